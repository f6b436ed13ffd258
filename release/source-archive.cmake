# The source archive tobrenzel-<version>.tar.gz: the files of the last
# commit and the RPM spec, under tobrenzel-<version>/, dated by the commit
# as git archive does, with the usual modes whatever the user's git
# configuration says. Only a clone has one to make; the archive itself
# builds without git. The RPM is made from it.
include(${CMAKE_CURRENT_LIST_DIR}/rpm.cmake)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE work_tree
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_dir)
if(work_tree AND work_tree STREQUAL source_dir)
  find_program(GZIP gzip REQUIRED)
  set(source_name tobrenzel-${PROJECT_VERSION})
  # Always made again, since a new commit changes it and the build cannot
  # tell; the commit, not the build, decides its bytes.
  # What is not committed is not in the archive: one line says so.
  set(uncommitted [[test -z "$("$0" status --porcelain)" || echo "The source archive holds the last commit: the tree's uncommitted changes are not in it."]])
  set(source_archive ${TOBRENZEL_RELEASE_DIR}/${source_name}.tar.gz)
  add_custom_target(tobrenzel_source_archive ALL
    COMMAND sh -c ${uncommitted} ${GIT_EXECUTABLE}
    COMMAND ${GIT_EXECUTABLE} -c tar.umask=0022 archive --format=tar --prefix=${source_name}/
            --add-file=${TOBRENZEL_SPEC} -o ${PROJECT_BINARY_DIR}/${source_name}.tar HEAD
    COMMAND ${GZIP} -9nf ${PROJECT_BINARY_DIR}/${source_name}.tar
    # A source RPM holds the archive with its mode, which gzip took from
    # the user's umask (0664 under 0002).
    COMMAND chmod 0644 ${PROJECT_BINARY_DIR}/${source_name}.tar.gz
    COMMAND ${CMAKE_COMMAND} -E rename ${PROJECT_BINARY_DIR}/${source_name}.tar.gz ${source_archive}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    BYPRODUCTS ${source_archive}
    DEPENDS ${TOBRENZEL_SPEC}
    VERBATIM)
  tobrenzel_release_file(${source_name}.tar.gz)
  tobrenzel_rpm(${source_archive})
else()
  if(NOT GIT_FOUND)
    set(why MISSING git PACKAGES git)
  else()
    set(why REASON "${PROJECT_SOURCE_DIR} is not a git clone")
  endif()
  tobrenzel_left_out("The source archive is" ${why})
  tobrenzel_left_out("The RPM is" REASON "it is built from the source archive, which is left out")
endif()
