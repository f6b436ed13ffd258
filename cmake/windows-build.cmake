# tobrenzel_windows_build(NAME DIR ...): cross-builds the Windows program
# with MinGW-w64, in a Release build tree of its own in DIR, as the external
# project NAME. The arguments that follow go to ExternalProject_Add, such as
# its INSTALL_COMMAND. They are passed on quoted: unquoted, an empty argument
# such as that of INSTALL_COMMAND "" would vanish, and the inner project
# would install itself into the default prefix.
include(ExternalProject)

function(tobrenzel_windows_build name dir)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DBUILD_TESTING=OFF
      -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    BUILD_ALWAYS ON
    "${ARGN}")
endfunction()
