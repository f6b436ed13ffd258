# Fails unless PROGRAM imports only DLLs that every Windows has.
cmake_minimum_required(VERSION 3.25)
# Usage: cmake -DOBJDUMP=... -DPROGRAM=... -P check-imports.cmake
# ADVAPI32.dll's RtlGenRandom (SystemFunction036) seeds the stack protector's
# guard.
set(allowed kernel32.dll msvcrt.dll advapi32.dll)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the imports of ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM} imports no DLL at all, which no Windows program does")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  if(NOT name IN_LIST allowed)
    message(FATAL_ERROR "${PROGRAM} needs ${dll}, which not every Windows has")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
