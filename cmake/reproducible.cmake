# The folders of the sources and the build do not show in the program, so
# that builds of one commit in any folder are the same bytes. The stripped
# program of the packages holds none even without the map (two
# builds in different folders gave the same bytes); it keeps them out of
# the debug information and __FILE__ of every other build too. A
# packager's flags that map paths themselves keep their own maps, and a
# packager whose tools read the real paths out of the debug information
# (RPM's debugedit, for the -debugsource package) turns the maps off.
option(TOBRENZEL_FILE_PREFIX_MAP "Map the source and build folders out of debug information and __FILE__" ON)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-ffile-prefix-map=a=b TOBRENZEL_HAVE_FILE_PREFIX_MAP)
if(" ${CMAKE_CXX_FLAGS} " MATCHES "[ \t]-f(file|debug|macro)-prefix-map=")
  message(STATUS "The packager's flags map the file paths: the project adds no map")
elseif(TOBRENZEL_FILE_PREFIX_MAP AND TOBRENZEL_HAVE_FILE_PREFIX_MAP)
  target_compile_options(tobrenzel_code_options INTERFACE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
  # GCC's link-time optimisation compiles the program once more at the
  # link, in the build folder, which the debugging information of that
  # compile names and the build ID hashes: two RPMs of one commit, built
  # with %{optflags}' -g in two folders, differed in their build IDs alone.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(tobrenzel_options INTERFACE -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  endif()
endif()
