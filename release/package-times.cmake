# Run by cpack between installing the files of a package and packing them.
# Every folder gets mode 0755: cpack makes the staging folders under the
# user's umask (0700 under 0077), and its default directory permissions do
# not reach them. Every file and folder gets SOURCE_DATE_EPOCH as its
# time, whatever time the checkout gave the sources: the .deb and the .zip
# would keep a time from the checkout.
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
set(folders ${CPACK_TEMPORARY_DIRECTORY})
foreach(path IN LISTS staged)
  if(IS_DIRECTORY ${path} AND NOT IS_SYMLINK ${path})
    list(APPEND folders ${path})
  endif()
endforeach()
execute_process(COMMAND chmod 0755 ${folders} COMMAND_ERROR_IS_FATAL ANY)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${CPACK_TEMPORARY_DIRECTORY} ${staged}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
