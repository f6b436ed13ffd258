# Installation and packages. cmake --install puts the program, its manual
# page, the licence, the README and the changelog where GNUInstallDirs says,
# which is what the RPM's spec installs. With TOBRENZEL_DEBIAN_PACKAGE the
# layout is that of the .deb instead: the manual page compressed, and
# Debian's own files in a component of their own (see
# cmake/cpack-options.cmake). The Windows program installs flat, for its
# .zip.
option(TOBRENZEL_DEBIAN_PACKAGE "Install in the layout of the .deb, and make the release's packages" OFF)

include(${PROJECT_SOURCE_DIR}/cmake/reproducible.cmake)

# Whom to write to and where the project lives, as the packages, their
# changelogs, the spec, the manual and the Windows README give them; a
# release or a fork sets its own here.
set(TOBRENZEL_CONTACT "tobrenzel@example.org" CACHE STRING
    "E-mail address of the maintainers, in the packages and the manual")
set(TOBRENZEL_HOMEPAGE "https://tobrenzel.example.org/" CACHE STRING
    "Home page of the project, in the packages and the Windows README")
set(tobrenzel_maintainer "The tobrenzel authors <${TOBRENZEL_CONTACT}>")
# A release names its own; the package build says once when it does not.
if(TOBRENZEL_DEBIAN_PACKAGE AND NOT CMAKE_CROSSCOMPILING
   AND (TOBRENZEL_CONTACT STREQUAL "tobrenzel@example.org"
        OR TOBRENZEL_HOMEPAGE STREQUAL "https://tobrenzel.example.org/"))
  message(NOTICE "The packages give placeholders as the contact and home page: "
                 "set TOBRENZEL_CONTACT and TOBRENZEL_HOMEPAGE for a release.")
endif()

# The manual page carries the project's version in its footer.
set(manual ${PROJECT_BINARY_DIR}/doc/tobrenzel.1)
configure_file(doc/tobrenzel.1.in ${manual} @ONLY)

if(WIN32)
  install(TARGETS tobrenzel RUNTIME DESTINATION .)
  # Texts that Windows users open as they are: a README of their own, and
  # every text with CR LF and a name that Notepad opens.
  set(windows_texts ${PROJECT_BINARY_DIR}/windows-texts)
  configure_file(doc/windows-readme.txt.in ${windows_texts}/README.txt @ONLY NEWLINE_STYLE CRLF)
  include(${PROJECT_SOURCE_DIR}/cmake/changelog.cmake)
  file(READ LICENSE licence)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  foreach(text LICENSE CHANGELOG)
    set(content "${licence}")
    if(text STREQUAL "CHANGELOG")
      set(content "${tobrenzel_text_changelog}")
    endif()
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${windows_texts}/${text}.txt "${content}")
  endforeach()
  install(FILES ${windows_texts}/README.txt ${windows_texts}/LICENSE.txt
                ${windows_texts}/CHANGELOG.txt DESTINATION .)
  # The Windows manual as a page a browser shows, made by the build that
  # packs the .zip, since the cross-build may run where no formatter is.
  if(TOBRENZEL_MANUAL_HTML)
    install(FILES ${TOBRENZEL_MANUAL_HTML} DESTINATION .)
  endif()
elseif(TOBRENZEL_DEBIAN_PACKAGE)
  find_program(GZIP gzip REQUIRED)
  set(package_dir ${PROJECT_BINARY_DIR}/package-files)
  # gzip -n leaves out the name and time of the file, so the package is
  # the same from one build to the next.
  include(${PROJECT_SOURCE_DIR}/cmake/changelog.cmake)
  set(debian_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
  file(CONFIGURE OUTPUT ${debian_changelog} CONTENT "${tobrenzel_debian_changelog}")
  add_custom_command(
    OUTPUT ${package_dir}/tobrenzel.1.gz ${package_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}
    COMMAND ${GZIP} -9n -c ${manual} > ${package_dir}/tobrenzel.1.gz
    COMMAND ${GZIP} -9n -c ${debian_changelog} > ${package_dir}/changelog.gz
    DEPENDS ${manual} ${debian_changelog}
    VERBATIM)
  add_custom_target(tobrenzel_package_files ALL
    DEPENDS ${package_dir}/tobrenzel.1.gz ${package_dir}/changelog.gz)
  install(TARGETS tobrenzel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${package_dir}/tobrenzel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT program)
  install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  # Debian wants the licence as copyright, and its own changelog.
  install(FILES doc/copyright ${package_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian)
else()
  install(TARGETS tobrenzel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# cmake --build BUILD --target uninstall takes back the last install from
# this tree, up to the prefix that it was given, which it records.
install(CODE "file(WRITE \"${PROJECT_BINARY_DIR}/install_prefix.txt\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -DPREFIX_FILE=${PROJECT_BINARY_DIR}/install_prefix.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

set(CPACK_PACKAGE_NAME tobrenzel)
set(CPACK_PACKAGE_VENDOR "The tobrenzel authors")
set(CPACK_PACKAGE_CONTACT "${tobrenzel_maintainer}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TOBRENZEL_HOMEPAGE}")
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
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
# Directories get the usual modes whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-times.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake)
set(CPACK_TOBRENZEL_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_TOBRENZEL_PACKAGE_LAYOUT ${TOBRENZEL_DEBIAN_PACKAGE})
set(CPACK_TOBRENZEL_SOURCE_DATE_EPOCH ${TOBRENZEL_SOURCE_DATE_EPOCH})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-modes.cmake
                               ${PROJECT_SOURCE_DIR}/cmake/package-checksums.cmake)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# One source archive, of the files git tracks; package_source is not it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git" "/build/")

include(${PROJECT_SOURCE_DIR}/cmake/arm64-package.cmake)

include(CPack)

# The release's packages, with TOBRENZEL_DEBIAN_PACKAGE: the source archive,
# the RPMs from it, the portable archives and the Windows program's .zip are
# made by the build, the .deb by cpack. A cross-build for another machine's packages leaves the
# source archive to the build that starts it.
if(TOBRENZEL_DEBIAN_PACKAGE AND NOT CMAKE_CROSSCOMPILING)
  include(${PROJECT_SOURCE_DIR}/cmake/source-archive.cmake)
  include(${PROJECT_SOURCE_DIR}/cmake/portable-archive.cmake)
endif()

# The Windows program's .zip beside the .deb: a cross-build of its own,
# packed by its own CPack into this build's folder.
option(TOBRENZEL_PACKAGE_WINDOWS "Also cross-build the Windows program and pack its .zip" OFF)
if(TOBRENZEL_PACKAGE_WINDOWS)
  set(windows_zip ${PROJECT_BINARY_DIR}/tobrenzel-${PROJECT_VERSION}-win64.zip)
  # Looked up as the cross-build looks up its compiler: on the PATH only.
  find_program(TOBRENZEL_MINGW_CXX x86_64-w64-mingw32-g++-posix NO_CACHE
               NO_PACKAGE_ROOT_PATH NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
  if(NOT TOBRENZEL_MINGW_CXX)
    file(REMOVE ${windows_zip})
    message(NOTICE "The Windows .zip is left out: x86_64-w64-mingw32-g++-posix not found "
                   "(Debian: g++-mingw-w64-x86-64-posix).")
  else()
    find_program(MANDOC mandoc REQUIRED)
    set(windows_manual ${PROJECT_BINARY_DIR}/doc/tobrenzel-windows.1)
    configure_file(doc/tobrenzel-windows.1.in ${windows_manual} @ONLY)
    set(manual_html ${PROJECT_BINARY_DIR}/doc/tobrenzel.html)
    # With CR LF, as every text in the .zip, and titled as a Windows
    # program's manual, where mandoc names a Unix manual's section and
    # volume ("TOBRENZEL.EXE(1)", "General Commands Manual").
    add_custom_command(OUTPUT ${manual_html}
      COMMAND ${MANDOC} -Thtml ${windows_manual}
              | sed -e "s|<title>[^<]*</title>|<title>tobrenzel.exe ${PROJECT_VERSION}: manual</title>|"
                    -e "s|>TOBRENZEL[.]EXE(1)<|>tobrenzel.exe<|"
                    -e "s|>General Commands Manual<|>Manual for Windows<|"
                    -e "s/$/\\r/" > ${manual_html}
      DEPENDS ${windows_manual}
      VERBATIM)
    add_custom_target(tobrenzel_manual_html DEPENDS ${manual_html})
    include(${PROJECT_SOURCE_DIR}/cmake/windows-build.cmake)
    set(windows_dir ${PROJECT_BINARY_DIR}/windows)
    tobrenzel_windows_build(tobrenzel_windows_zip ${windows_dir}
      DEPENDS tobrenzel_manual_html
      CMAKE_CACHE_ARGS -DTOBRENZEL_MANUAL_HTML:FILEPATH=${manual_html}
                       -DTOBRENZEL_SOURCE_DATE_EPOCH:STRING=${TOBRENZEL_SOURCE_DATE_EPOCH}
      INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${windows_dir}/CPackConfig.cmake
                      -B ${PROJECT_BINARY_DIR})
  endif()
endif()
