# Run by cpack as the package step's last act, after the .deb (or, where
# no .deb is made, alone, as the generator External's script): writes
# SHA256SUMS, in the format that sha256sum -c reads, for the release's
# files, and says what was made, what was left out and why, and the one
# line that installs what makes the rest. The release's folder must hold
# exactly the files that the configure planned (release-plan.cmake), so
# that a step that failed to make one, or a file that no step makes, is
# found here and not by whoever downloads the release.
#
# The .deb just made is not in the folder yet but in cpack's own, under
# the same name. A .deb packed again into another folder (cpack -B with
# CPACK_OUTPUT_FILE_PREFIX) is no release, and gets no summary.
set(folder ${CPACK_TOBRENZEL_RELEASE_DIR})
if(NOT CPACK_GENERATOR STREQUAL "External" AND NOT CPACK_OUTPUT_FILE_PREFIX STREQUAL folder)
  return()
endif()
include(${CPACK_TOBRENZEL_BINARY_DIR}/release-plan.cmake)

set(planned ${tobrenzel_files})
set(names "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "[.]deb$")
    get_filename_component(name ${package} NAME)
    list(APPEND planned ${name})
    list(APPEND names ${name})
    set(path_${name} ${package})
  endif()
endforeach()
file(GLOB present RELATIVE ${folder} ${folder}/*)
list(REMOVE_ITEM present SHA256SUMS)
foreach(name IN LISTS present)
  if(NOT DEFINED path_${name})
    list(APPEND names ${name})
    set(path_${name} ${folder}/${name})
  endif()
endforeach()
list(SORT names)
list(SORT planned)
if(NOT names STREQUAL planned)
  set(not_made ${planned})
  list(REMOVE_ITEM not_made ${names})
  set(not_planned ${names})
  list(REMOVE_ITEM not_planned ${planned})
  message(FATAL_ERROR "The release's folder ${folder} does not hold what the build makes:\n"
                      "  not made: ${not_made}\n  made by no step of this build: ${not_planned}\n"
                      "Run the package workflow again (cmake --workflow --preset package).")
endif()

set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${path_${name}} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")

# Named from the source folder where the release's folder is inside it,
# as the workflow is run there.
file(RELATIVE_PATH shown ${CPACK_TOBRENZEL_SOURCE_DIR} ${folder})
if(shown MATCHES "^[.][.]/" OR IS_ABSOLUTE "${shown}")
  set(shown ${folder})
endif()
set(summary "The release's files are in ${shown}/:\n")
foreach(name IN LISTS names ITEMS SHA256SUMS)
  string(APPEND summary "  ${name}\n")
endforeach()
foreach(line IN LISTS tobrenzel_left_out)
  string(APPEND summary "${line}\n")
endforeach()
if(tobrenzel_install_line)
  string(APPEND summary "To make the rest, install as root on Debian 12, then run the workflow again:\n"
                        "  ${tobrenzel_install_line}\n")
elseif(NOT tobrenzel_left_out)
  string(APPEND summary "Nothing is left out.\n")
endif()
string(REGEX REPLACE "\n$" "" summary "${summary}")
message(NOTICE "${summary}")
