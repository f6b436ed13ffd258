# The Windows program's .zip, tobrenzel-VERSION-win64.zip: a cross-build of
# the project with MinGW-w64 in a tree of its own, with the release's
# layout, packed by its own CPack into this build's folder, with the
# Windows manual as an HTML page.
set(windows_zip ${PROJECT_BINARY_DIR}/tobrenzel-${PROJECT_VERSION}-win64.zip)
# Looked up as the cross-build looks up its compiler: on the PATH only.
find_program(TOBRENZEL_MINGW_CXX x86_64-w64-mingw32-g++-posix NO_CACHE
             NO_PACKAGE_ROOT_PATH NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
if(NOT TOBRENZEL_MINGW_CXX)
  file(REMOVE ${windows_zip})
  message(NOTICE "The Windows .zip is left out: x86_64-w64-mingw32-g++-posix not found "
                 "(Debian: g++-mingw-w64-x86-64-posix).")
  return()
endif()

find_program(MANDOC mandoc REQUIRED)
set(windows_manual ${PROJECT_BINARY_DIR}/doc/tobrenzel-windows.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/tobrenzel-windows.1.in ${windows_manual} @ONLY)
set(manual_html ${PROJECT_BINARY_DIR}/doc/tobrenzel.html)
add_custom_command(OUTPUT ${manual_html}
  COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC} -DMANUAL=${windows_manual}
          -DSTYLE=${CMAKE_CURRENT_SOURCE_DIR}/manual.css -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${manual_html} -P ${CMAKE_CURRENT_SOURCE_DIR}/manual-html.cmake
  DEPENDS ${windows_manual} ${CMAKE_CURRENT_SOURCE_DIR}/manual.css
          ${CMAKE_CURRENT_SOURCE_DIR}/manual-html.cmake
  VERBATIM)
add_custom_target(tobrenzel_manual_html DEPENDS ${manual_html})

include(${PROJECT_SOURCE_DIR}/cmake/windows-build.cmake)
set(windows_dir ${PROJECT_BINARY_DIR}/windows)
tobrenzel_windows_build(tobrenzel_windows_zip ${windows_dir}
  DEPENDS tobrenzel_manual_html
  CMAKE_ARGS -DTOBRENZEL_RELEASE=ON
  CMAKE_CACHE_ARGS -DTOBRENZEL_MANUAL_HTML:FILEPATH=${manual_html}
                   -DTOBRENZEL_SOURCE_DATE_EPOCH:STRING=${TOBRENZEL_SOURCE_DATE_EPOCH}
  INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${windows_dir}/CPackConfig.cmake
                  -B ${PROJECT_BINARY_DIR})
