# Fails unless each of the programs OTHERS is compiled and linked with the
# very options of PROGRAM, as ninja in the build tree BUILD would build
# them: the compile line of each program's own source and its link line,
# but for their files.
# Usage: cmake -DNINJA=... -DBUILD=... -DPROGRAM=... -DOTHERS=a;b -P check-same-build.cmake
cmake_minimum_required(VERSION 3.25)

# options(TARGET): compile and link are the options of TARGET's last
# compile line, that of its own source, and of its link line.
function(options target)
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands ${target}
                  OUTPUT_VARIABLE commands RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ninja knows no commands for ${target} in ${BUILD}")
  endif()
  string(REGEX REPLACE "\n$" "" commands "${commands}")
  string(REPLACE "\n" ";" lines "${commands}")
  list(GET lines -1 link)
  list(GET lines -2 compile)
  foreach(kind compile link)
    separate_arguments(words UNIX_COMMAND "${${kind}}")
    set(kept)
    set(skip FALSE)
    foreach(word IN LISTS words)
      if(skip)
        set(skip FALSE)
      elseif(word MATCHES "^-(o|MT|MF)$")
        set(skip TRUE)
      elseif(NOT word MATCHES "^(-c|:|&&|-Wl,--out-implib,.*|.*[.](cpp|obj|res))$")
        list(APPEND kept "${word}")
      endif()
    endforeach()
    set(${kind} "${kept}" PARENT_SCOPE)
  endforeach()
endfunction()

options(${PROGRAM})
set(program_compile "${compile}")
set(program_link "${link}")
foreach(other IN LISTS OTHERS)
  options(${other})
  foreach(kind compile link)
    if(NOT "${${kind}}" STREQUAL "${program_${kind}}")
      string(REPLACE ";" " " theirs "${${kind}}")
      string(REPLACE ";" " " ours "${program_${kind}}")
      message(FATAL_ERROR "${other} is not built as ${PROGRAM}: its ${kind} options are\n"
                          "  ${theirs}\nnot\n  ${ours}")
    endif()
  endforeach()
  message(STATUS "${other} is compiled and linked as ${PROGRAM}")
endforeach()
