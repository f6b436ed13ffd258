# Installation and packages. cmake --install puts the program, its manual
# page, the licence and the README where GNUInstallDirs says. With
# TOBRENZEL_DEBIAN_PACKAGE the layout is Debian's instead: the manual page
# compressed, and the licence as copyright beside a changelog, as the
# .deb that CPack makes needs them. The Windows program installs flat, for
# its .zip.
option(TOBRENZEL_DEBIAN_PACKAGE "Install in the layout of a Debian package" OFF)

if(WIN32)
  install(TARGETS tobrenzel RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
elseif(TOBRENZEL_DEBIAN_PACKAGE)
  find_program(GZIP gzip REQUIRED)
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)
  # gzip -n leaves out the name and time of the file, so the package is
  # the same from one build to the next.
  add_custom_command(
    OUTPUT ${debian_dir}/tobrenzel.1.gz ${debian_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_dir}
    COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/tobrenzel.1 > ${debian_dir}/tobrenzel.1.gz
    COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/changelog > ${debian_dir}/changelog.gz
    DEPENDS doc/tobrenzel.1 doc/changelog
    VERBATIM)
  add_custom_target(tobrenzel_debian_files ALL
    DEPENDS ${debian_dir}/tobrenzel.1.gz ${debian_dir}/changelog.gz)
  install(TARGETS tobrenzel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${debian_dir}/tobrenzel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${debian_dir}/changelog.gz README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(TARGETS tobrenzel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/tobrenzel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tobrenzel)
set(CPACK_PACKAGE_VENDOR "The tobrenzel authors")
set(CPACK_PACKAGE_CONTACT "The tobrenzel authors <tobrenzel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "tobrenzel greets the person at the other end, asks for a message, and\n"
    "answers each line with the same line after its own name, until the line\n"
    "!stop or the end of the input. It reads only lines on standard input and\n"
    "writes only to standard output, so it works the same in a terminal and\n"
    "between pipes.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(${PROJECT_SOURCE_DIR}/cmake/arm64-package.cmake)
include(CPack)

# The Windows program's .zip beside the .deb: a cross-build of its own,
# packed by its own CPack into this build's folder.
option(TOBRENZEL_PACKAGE_WINDOWS "Also cross-build the Windows program and pack its .zip" OFF)
if(TOBRENZEL_PACKAGE_WINDOWS)
  include(${PROJECT_SOURCE_DIR}/cmake/windows-build.cmake)
  set(windows_dir ${PROJECT_BINARY_DIR}/windows)
  tobrenzel_windows_build(tobrenzel_windows_zip ${windows_dir}
    INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${windows_dir}/CPackConfig.cmake
                    -B ${PROJECT_BINARY_DIR})
endif()
