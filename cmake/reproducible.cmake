# Packages built from one commit are the same bytes wherever, whenever and
# by whomever they are built. Every time they carry is SOURCE_DATE_EPOCH:
# the one passed in, else the environment's, else the time of the commit,
# from cmake/commit-time in a source archive (git archive writes it there)
# or from git in a clone.
if("${TOBRENZEL_SOURCE_DATE_EPOCH}" STREQUAL "")
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/commit-time archive_time)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(TOBRENZEL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  elseif(archive_time MATCHES "^[0-9]+$")
    set(TOBRENZEL_SOURCE_DATE_EPOCH ${archive_time})
  else()
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(
        COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE TOBRENZEL_SOURCE_DATE_EPOCH
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      # A new commit configures again, for its own time.
      execute_process(
        COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE head_log
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS "${head_log}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
      endif()
    endif()
  endif()
endif()
if(NOT TOBRENZEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(NOTICE "Neither SOURCE_DATE_EPOCH nor a commit time is known: "
                 "the packages carry the time of the build.")
  unset(TOBRENZEL_SOURCE_DATE_EPOCH)
endif()

# Nor do the folders of the sources and the build show in the program. The
# stripped program of the packages holds none even without the map (two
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
