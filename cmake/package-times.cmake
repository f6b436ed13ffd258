# Run by cpack between installing the files of a package and packing them:
# every file and folder gets SOURCE_DATE_EPOCH as its time, whatever time
# the checkout gave the sources. rpmbuild only lowers later times to it,
# and the .deb and the .zip would keep a time from the checkout.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
  execute_process(
    COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${CPACK_TEMPORARY_DIRECTORY} ${staged}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
