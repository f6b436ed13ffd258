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

# tobrenzel_source_date(): TOBRENZEL_SOURCE_DATE_EPOCH, the one time that
# the release's files carry, so that packages built from one commit are
# the same bytes wherever, whenever and by whomever they are built, and the
# date of an unreleased build's manuals: the one passed in, else the
# environment's SOURCE_DATE_EPOCH, else the time of the commit, from
# release/commit-time in a source archive (git archive writes it there) or
# from git in a clone. Unset when none is known.
function(tobrenzel_source_date)
  if(tobrenzel_source_date_looked_up)
    return()
  endif()
  set(tobrenzel_source_date_looked_up ON PARENT_SCOPE)
  set(epoch "${TOBRENZEL_SOURCE_DATE_EPOCH}")
  set(archive_time "")
  if(EXISTS ${PROJECT_SOURCE_DIR}/release/commit-time)
    file(STRINGS ${PROJECT_SOURCE_DIR}/release/commit-time archive_time)
  endif()
  if(NOT epoch STREQUAL "")
  elseif(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  elseif(archive_time MATCHES "^[0-9]+$")
    set(epoch ${archive_time})
  else()
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(
        COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE epoch
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      # A new commit configures again, for its own time.
      execute_process(
        COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE head_log
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS "${head_log}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
      endif()
    endif()
  endif()
  if(epoch MATCHES "^[0-9]+$")
    set(TOBRENZEL_SOURCE_DATE_EPOCH ${epoch} PARENT_SCOPE)
  else()
    message(NOTICE "Neither SOURCE_DATE_EPOCH nor a commit time is known: "
                   "the build's files carry the time of the build.")
    unset(TOBRENZEL_SOURCE_DATE_EPOCH PARENT_SCOPE)
  endif()
endfunction()
