# The portable archives, tobrenzel-<version>-<processor>-linux.tar.gz, for
# any Linux whatever its C library: the program linked -static-pie
# (TOBRENZEL_STATIC) and hardened as the packaged one, with its
# manual, README, licence and changelog, laid out as an installation prefix
# under tobrenzel-<version>-<processor>-linux/. One for this machine's
# processor, and one for arm64 where its cross compiler is installed. Each
# is built in a tree of its own, without the release, and installed by the
# product's own install; the package checks read its unstripped program
# and hardening probe for its hardening.
include(ExternalProject)
find_program(TAR tar REQUIRED)
find_program(GZIP gzip REQUIRED)

set(portable_processors ${CMAKE_SYSTEM_PROCESSOR})
set(portable_toolchain_${CMAKE_SYSTEM_PROCESSOR} "")
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  if(TOBRENZEL_AARCH64_CXX)
    list(APPEND portable_processors aarch64)
    set(portable_toolchain_aarch64 -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake)
  else()
    tobrenzel_left_out("The arm64 portable archive is" MISSING aarch64-linux-gnu-g++
                       PACKAGES g++-aarch64-linux-gnu)
  endif()
endif()

# GNU tar's options for an archive that depends on nothing but the files:
# names sorted, owner root, the commit's time, the usual modes whatever
# the umask.
set(portable_tar_options --format=ustar --sort=name --owner=0 --group=0 --numeric-owner
                         "--mode=u=rwX,go=rX")
if(TOBRENZEL_SOURCE_DATE_EPOCH)
  list(APPEND portable_tar_options --mtime=@${TOBRENZEL_SOURCE_DATE_EPOCH})
endif()

foreach(processor IN LISTS portable_processors)
  set(name tobrenzel-${PROJECT_VERSION}-${processor}-linux)
  set(dir ${PROJECT_BINARY_DIR}/portable-${processor})
  set(stage ${dir}-stage)
  set(archive ${TOBRENZEL_RELEASE_DIR}/${name}.tar.gz)
  ExternalProject_Add(tobrenzel_portable_${processor}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      ${portable_toolchain_${processor}}
      -DCMAKE_BUILD_TYPE=Release
      -DBUILD_TESTING=OFF
      -DTOBRENZEL_STATIC=ON
      -DTOBRENZEL_TEST_PROGRAMS=ON
      -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    # The maintainers' address, the home page and the time, as the other
    # packages give them.
    CMAKE_CACHE_ARGS
      -DTOBRENZEL_CONTACT:STRING=${TOBRENZEL_CONTACT}
      -DTOBRENZEL_HOMEPAGE:STRING=${TOBRENZEL_HOMEPAGE}
      -DTOBRENZEL_SOURCE_DATE_EPOCH:STRING=${TOBRENZEL_SOURCE_DATE_EPOCH}
    BUILD_ALWAYS ON
    INSTALL_COMMAND
      ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${CMAKE_COMMAND} --install ${dir} --strip --prefix ${stage}/${name}
      COMMAND ${TAR} ${portable_tar_options} -C ${stage} -cf ${stage}/${name}.tar ${name}
      COMMAND ${GZIP} -9nf ${stage}/${name}.tar
      COMMAND chmod 0644 ${stage}/${name}.tar.gz
      COMMAND ${CMAKE_COMMAND} -E rename ${stage}/${name}.tar.gz ${archive}
    BUILD_BYPRODUCTS ${archive})
  tobrenzel_release_file(${name}.tar.gz)
endforeach()
