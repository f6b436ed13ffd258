# tobrenzel_windows_build(NAME DIR ...): cross-builds the Windows program
# with MinGW-w64, as tobrenzel_cross_build does with the arguments that
# follow, such as its INSTALL_COMMAND.
include(${CMAKE_CURRENT_LIST_DIR}/cross-build.cmake)

function(tobrenzel_windows_build name dir)
  tobrenzel_cross_build(${name} ${dir} TOOLCHAIN ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
                        ${ARGN})
endfunction()
