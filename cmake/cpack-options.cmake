# Read by cpack before it makes each package.

# Every time in the packages is the commit's: rpmbuild dates the RPM by
# SOURCE_DATE_EPOCH, and MinGW-w64's strip writes it as the Windows
# program's time stamp. The .zip's times, which are local times, are taken
# in UTC.
if(DEFINED CPACK_TOBRENZEL_SOURCE_DATE_EPOCH AND NOT CPACK_TOBRENZEL_SOURCE_DATE_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TOBRENZEL_SOURCE_DATE_EPOCH})
endif()
set(ENV{TZ} UTC)

# The .deb and the RPM share the program, its manual and its documents;
# each adds the files of its own kind (the components of cmake/install.cmake).
if(NOT CPACK_TOBRENZEL_PACKAGE_LAYOUT)
  # A plain install has no components; everything goes in.
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_TOBRENZEL_BINARY_DIR};tobrenzel;program;/"
      "${CPACK_TOBRENZEL_BINARY_DIR};tobrenzel;debian;/")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_TOBRENZEL_BINARY_DIR};tobrenzel;program;/"
      "${CPACK_TOBRENZEL_BINARY_DIR};tobrenzel;rpm;/")
endif()
