# tobrenzel_cross_build(NAME DIR TOOLCHAIN FILE [CMAKE_ARGS ...]
#                       [CMAKE_CACHE_ARGS ...] [DEPENDS ...]
#                       [INSTALL_COMMAND ...] [BUILD_BYPRODUCTS ...]):
# cross-builds the program with the toolchain file FILE, in a Release build
# tree of its own in DIR, as the external project NAME. The build tree's
# program is what its callers test or pack, so nothing is installed unless
# INSTALL_COMMAND names a command: the inner project's own install would
# write into the system's prefix, outside the build tree.
include(ExternalProject)

function(tobrenzel_cross_build name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TOOLCHAIN" "CMAKE_ARGS;CMAKE_CACHE_ARGS;DEPENDS;INSTALL_COMMAND;BUILD_BYPRODUCTS")
  if(NOT arg_TOOLCHAIN OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tobrenzel_cross_build(${name}): needs TOOLCHAIN, and takes only"
                        " CMAKE_ARGS, CMAKE_CACHE_ARGS, DEPENDS, INSTALL_COMMAND and"
                        " BUILD_BYPRODUCTS besides")
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${arg_TOOLCHAIN}
      -DCMAKE_BUILD_TYPE=Release
      -DBUILD_TESTING=OFF
      -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
      ${arg_CMAKE_ARGS}
    # The maintainers' address and home page, as the packages give them.
    CMAKE_CACHE_ARGS
      -DTOBRENZEL_CONTACT:STRING=${TOBRENZEL_CONTACT}
      -DTOBRENZEL_HOMEPAGE:STRING=${TOBRENZEL_HOMEPAGE}
      ${arg_CMAKE_CACHE_ARGS}
    DEPENDS ${arg_DEPENDS}
    BUILD_ALWAYS ON
    # Quoted, so that an empty command stays an empty install step.
    INSTALL_COMMAND "${arg_INSTALL_COMMAND}"
    BUILD_BYPRODUCTS ${arg_BUILD_BYPRODUCTS})
endfunction()

