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
elseif(READELF)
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
if(NOT STATIC OR NOT READELF)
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
endif()

# Nor does a Linux program import or carry anything of the C++ runtime: its
# allocation (operator new and delete), its exception support (__cxa_*,
# the personality routine) or libgcc's unwinder. Whatever brings one in,
# such as a call that may throw, fails here, where a static runtime would
# have let it pass unseen. The C library's own __cxa_atexit,
# __cxa_finalize and __cxa_thread_atexit_impl are no part of it; nor, in a
# static program, is the unwinder, which the C library's static archive
# brings for itself (an empty static C program holds it too).
if(READELF)
  execute_process(COMMAND ${READELF} -sW ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${PROGRAM}")
  endif()
  set(runtime "_Znw|_Zna|_ZdlPv|_ZdaPv|__cxa_|__gxx_personality|_Unwind_")
  if(STATIC)
    set(runtime "_Znw|_Zna|_ZdlPv|_ZdaPv|__cxa_|__gxx_personality")
  endif()
  # Each symbol's line: number, value, size, type, binding, visibility,
  # section (UND where it is imported) and name, with @VERSION where it is
  # imported. An imported name that is C++ (_Z) is the C++ runtime's too.
  set(fields ":[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Z_]+[ \t]+[A-Z_]+[ \t]+[A-Z_]+[ \t]+")
  string(REGEX MATCHALL "${fields}(UND[ \t]+_Z|[A-Z0-9]+[ \t]+(${runtime}))[^ \t\n]*" found
         "${symbols}")
  foreach(line IN LISTS found)
    string(REGEX MATCH "[^ \t]+$" name "${line}")
    if(NOT name MATCHES "^__cxa_(atexit|finalize|thread_atexit_impl)(@|$)")
      message(FATAL_ERROR "${PROGRAM} imports or carries the C++ runtime's ${name}")
    endif()
  endforeach()
  message(STATUS "holds nothing of the C++ runtime")
endif()
