# Packages built from one commit are the same bytes wherever, whenever and
# by whomever they are built. Every time they carry is SOURCE_DATE_EPOCH:
# the one passed in, else the environment's, else the time of the commit,
# from release/commit-time in a source archive (git archive writes it there)
# or from git in a clone.
if("${TOBRENZEL_SOURCE_DATE_EPOCH}" STREQUAL "")
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/commit-time archive_time)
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
