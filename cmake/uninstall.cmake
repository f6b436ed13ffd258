# Removes what the last cmake --install of this build tree put in place, as
# install_manifest.txt lists it (one path a line, so spaces in the prefix
# are kept), and then each folder under the install's prefix that the
# removal left empty. The prefix itself stays, and nothing above it is
# touched: a home folder that held only ~/.local is no folder of the
# install's.
# Usage: cmake -DMANIFEST=BUILD/install_manifest.txt -DPREFIX_FILE=BUILD/install_prefix.txt
#              -P cmake/uninstall.cmake
cmake_minimum_required(VERSION 3.25)
# Run again, it finds nothing left to take back, which is no error.
if(NOT EXISTS "${MANIFEST}")
  message(STATUS "Nothing to uninstall: no install from this build tree is left.")
  return()
endif()
file(STRINGS "${MANIFEST}" installed)
# Written by the install, with the prefix it used (--prefix, and DESTDIR).
file(READ "${PREFIX_FILE}" prefix)
file(TO_CMAKE_PATH "${prefix}" prefix)
string(REGEX REPLACE "/+$" "" prefix "${prefix}")
set(folders "")
foreach(path IN LISTS installed)
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    message(STATUS "Removed ${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
# Deepest first, so that a folder is tried after the folders inside it.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(LENGTH "${prefix}/" length)
  while(IS_DIRECTORY "${folder}")
    string(SUBSTRING "${folder}/" 0 ${length} start)
    if(folder STREQUAL prefix OR NOT start STREQUAL "${prefix}/")
      break()
    endif()
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(left)
      break()
    endif()
    file(REMOVE_RECURSE "${folder}")
    message(STATUS "Removed the empty folder ${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
file(REMOVE "${MANIFEST}" "${PREFIX_FILE}")
