# The Windows program's .zip, tobrenzel-VERSION-win64.zip: a cross-build of
# the project with MinGW-w64 in a tree of its own, with the release's
# layout, packed by its own CPack into the release's folder, with the
# Windows manual as an HTML page.
# Its compiler is looked up as the cross-build looks it up: on the PATH.
tobrenzel_find_tool(TOBRENZEL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
tobrenzel_find_tool(MANDOC mandoc)
set(missing "")
set(packages "")
if(NOT TOBRENZEL_MINGW_CXX)
  list(APPEND missing x86_64-w64-mingw32-g++-posix)
  list(APPEND packages g++-mingw-w64-x86-64-posix)
endif()
if(NOT MANDOC)
  list(APPEND missing mandoc)
  list(APPEND packages mandoc)
endif()
if(missing)
  tobrenzel_left_out("The Windows .zip is" MISSING ${missing} PACKAGES ${packages})
  return()
endif()
tobrenzel_release_file(tobrenzel-${PROJECT_VERSION}-win64.zip)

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
                  -B ${windows_dir} -D CPACK_OUTPUT_FILE_PREFIX=${TOBRENZEL_RELEASE_DIR})
