# The manual page, and what cmake --install puts where GNUInstallDirs says:
# the program, its manual, the licence, the README and the changelog. The
# release's packages lay these out in their own ways (release/).

# Whom to write to and where the project lives, as the manual, the
# packages and the Windows README give them; a release or a fork sets its
# own here. Until then they are placeholders, which the package build
# names (release/).
set(tobrenzel_placeholder_contact "tobrenzel@example.org")
set(tobrenzel_placeholder_homepage "https://tobrenzel.example.org/")
set(TOBRENZEL_CONTACT "${tobrenzel_placeholder_contact}" CACHE STRING
    "E-mail address of the maintainers, in the packages and the manual")
set(TOBRENZEL_HOMEPAGE "${tobrenzel_placeholder_homepage}" CACHE STRING
    "Home page of the project, in the packages and the Windows README")

# The manuals carry the version in their footer and the date of what the
# build is of, from CHANGELOG.md's newest section: a release's own date
# ("## VERSION (YYYY-MM-DD)"), or for a version not yet released
# ("## VERSION (unreleased)") the date of the last commit, in UTC, the
# time that the packages carry (cmake/reproducible.cmake).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md newest_section REGEX "^## " LIMIT_COUNT 1)
if(newest_section MATCHES "^## [^ ]+ \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
  set(tobrenzel_date ${CMAKE_MATCH_1})
elseif(newest_section MATCHES "^## [^ ]+ \\(unreleased\\)$")
  tobrenzel_source_date()
  # string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH when it is set.
  set(environment_epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(DEFINED TOBRENZEL_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${TOBRENZEL_SOURCE_DATE_EPOCH})
  endif()
  string(TIMESTAMP tobrenzel_date "%Y-%m-%d" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${environment_epoch}")
else()
  message(FATAL_ERROR "CHANGELOG.md: \"${newest_section}\" is neither \"## VERSION (YYYY-MM-DD)\" "
                      "nor \"## VERSION (unreleased)\"")
endif()
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" date_parts "${tobrenzel_date}")
set(month_names January February March April May June July August September October November December)
math(EXPR month_index "${CMAKE_MATCH_2} - 1")
list(GET month_names ${month_index} month_name)
math(EXPR day "${CMAKE_MATCH_3}")
set(TOBRENZEL_RELEASE_DATE "${month_name} ${day}, ${CMAKE_MATCH_1}")
set(manual ${PROJECT_BINARY_DIR}/doc/tobrenzel.1)
configure_file(doc/tobrenzel.1.in ${manual} @ONLY)

install(TARGETS tobrenzel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cmake --build BUILD --target uninstall takes back the last install from
# this tree, up to the prefix that it was given, which it records.
install(CODE "file(WRITE \"${PROJECT_BINARY_DIR}/install_prefix.txt\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -DPREFIX_FILE=${PROJECT_BINARY_DIR}/install_prefix.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)
