# Fails unless PROGRAM needs only libraries that every system of its kind
# has: on Linux the C library (and its dynamic loader), on Windows the DLLs
# of every Windows.
cmake_minimum_required(VERSION 3.25)
# Usage: cmake -DREADELF=... -DPROGRAM=... -P check-imports.cmake (Linux)
#        cmake -DREADELF=... -DPROGRAM=... -DSTATIC=ON -P check-imports.cmake
#        (a static Linux program, which needs nothing, not even the dynamic
#        loader)
#        cmake -DOBJDUMP=... -DPROGRAM=... -P check-imports.cmake (Windows)
# SKIP: true for a Debug build, which links the sanitizers' runtimes: the
# check says so.
if(SKIP)
  message(STATUS "skipped in a Debug build")
  return()
endif()
if(READELF AND STATIC)
  execute_process(COMMAND ${READELF} -dlW ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the headers of ${PROGRAM}")
  endif()
  if(dump MATCHES "\\(NEEDED\\)[^[]*\\[([^]\n]+)\\]|program interpreter: ([^]\n]+)")
    message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1}${CMAKE_MATCH_2}, where it should need nothing")
  endif()
  if(NOT dump MATCHES "There is no dynamic section|Dynamic section at")
    message(FATAL_ERROR "cannot read the dynamic section of ${PROGRAM}")
  endif()
  message(STATUS "needs no library and no dynamic loader")
  return()
endif()
if(READELF)
  execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  set(pattern "\\(NEEDED\\)[^[]*\\[([^]\n]+)\\]")
  # Each architecture names its dynamic loader in its own way.
  set(allowed_pattern "^(libc\\.so\\.6|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+|ld64\\.so\\.[0-9]+)$")
else()
  # ADVAPI32.dll's RtlGenRandom (SystemFunction036) seeds the stack
  # protector's guard.
  execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  set(pattern "DLL Name: ([^\n]+)")
  set(allowed_pattern "^(kernel32|msvcrt|advapi32)\\.dll$")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the imports of ${PROGRAM}")
endif()
string(REGEX MATCHALL "${pattern}" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM} needs no library at all, which no program here does")
endif()
foreach(line IN LISTS imports)
  string(REGEX REPLACE "${pattern}" "\\1" library "${line}")
  string(STRIP "${library}" library)
  string(TOLOWER "${library}" name)
  if(NOT name MATCHES "${allowed_pattern}")
    message(FATAL_ERROR "${PROGRAM} needs ${library}, which not every system has")
  endif()
  message(STATUS "needs ${library}")
endforeach()

# Nor does a Linux program carry the C++ runtime's exception support, which
# anything that calls operator new links in statically: it does work before
# main (an emergency pool for exceptions) that an empty C program does not.
if(READELF)
  execute_process(COMMAND ${READELF} -s -W ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${PROGRAM}")
  endif()
  if(symbols MATCHES "[ \t](__cxa_throw|_Unwind_RaiseException)[@\n]")
    message(FATAL_ERROR "${PROGRAM} carries the C++ runtime's exceptions (${CMAKE_MATCH_1})")
  endif()
endif()
