# The Debian package of the Linux program for arm64, beside the host's:
# with TOBRENZEL_PACKAGE_ARM64 the package build cross-builds the program
# in a tree of its own and packs tobrenzel_VERSION_arm64.deb into the
# release's folder. That inner build comes back here as a cross build of a Debian
# package, and names its architecture for CPack.
#
# The package's dependencies come from dpkg-shlibdeps, as for the host's,
# with DEB_HOST_ARCH=arm64: it then reads the symbols file of the arm64 C
# library installed through multiarch (libc6:arm64), the only library the
# program needs, as a cross build of a Debian package does. The cross
# compiler's own copy of it belongs to libc6-arm64-cross, which no arm64
# machine has.
option(TOBRENZEL_PACKAGE_ARM64 "Also cross-build the Linux program for arm64 and pack its .deb" OFF)

if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(debian_architectures_aarch64 arm64)
  set(debian_architectures_s390x s390x)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_architectures_${CMAKE_SYSTEM_PROCESSOR}})
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  # Its own folder under _CPack_Packages.
  set(CPACK_SYSTEM_NAME Linux-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
# On arm64 the host's own package is the arm64 one.
elseif(TOBRENZEL_PACKAGE_ARM64 AND NOT CMAKE_CROSSCOMPILING
       AND NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  # Everything that it needs, named at once.
  set(missing ${tobrenzel_deb_missing})
  set(packages ${tobrenzel_deb_packages})
  set(not_installed "")
  if(NOT TOBRENZEL_AARCH64_CXX)
    list(APPEND missing aarch64-linux-gnu-g++)
    list(APPEND packages g++-aarch64-linux-gnu)
  endif()
  # Of the version of the host's, as multiarch installs it.
  execute_process(COMMAND dpkg-query -W libc6:arm64
                  RESULT_VARIABLE arm64_libraries_missing OUTPUT_QUIET ERROR_QUIET)
  if(arm64_libraries_missing)
    list(APPEND not_installed libc6:arm64)
    list(APPEND packages libc6:arm64)
  endif()
  if(missing OR not_installed)
    tobrenzel_left_out("The arm64 .deb is" MISSING ${missing} NOT_INSTALLED ${not_installed}
                       PACKAGES ${packages})
  else()
    include(${PROJECT_SOURCE_DIR}/cmake/cross-build.cmake)
    set(arm64_dir ${PROJECT_BINARY_DIR}/arm64)
    tobrenzel_cross_build(tobrenzel_arm64_deb ${arm64_dir}
      TOOLCHAIN ${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
      CMAKE_ARGS -DTOBRENZEL_RELEASE=ON
      CMAKE_CACHE_ARGS -DTOBRENZEL_SOURCE_DATE_EPOCH:STRING=${TOBRENZEL_SOURCE_DATE_EPOCH}
      INSTALL_COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=arm64
                      ${CMAKE_CPACK_COMMAND} -G DEB --config ${arm64_dir}/CPackConfig.cmake
                      -B ${arm64_dir} -D CPACK_OUTPUT_FILE_PREFIX=${TOBRENZEL_RELEASE_DIR})
    tobrenzel_release_file(tobrenzel_${PROJECT_VERSION}_arm64.deb)
  endif()
endif()
