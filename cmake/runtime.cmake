# How the Linux program links the C++ runtime and libgcc: the cache
# variable TOBRENZEL_RUNTIME. (The Windows program always links them in.)
#   static-runtime  the little of them that the program uses goes into it,
#                   and it needs only the C library (the release's .deb
#                   and RPM). Loading them as shared libraries, it started
#                   twice as slowly as an empty C program
#                   (doc/performance.md).
#   shared          both as shared libraries, as a distribution links its
#                   own C++ programs: the program then needs libstdc++.so.6
#                   for operator delete.
#   static          -static-pie: it needs nothing from the system, not even
#                   a dynamic loader (the portable archive), and is still
#                   position-independent for address space layout
#                   randomisation.
# It neither throws nor catches, so without exceptions no unwinder comes
# with the runtime, and nothing of theirs runs at start-up.
set(TOBRENZEL_RUNTIME static-runtime CACHE STRING
    "How the Linux program links the C++ runtime: static-runtime, shared or static")
set_property(CACHE TOBRENZEL_RUNTIME PROPERTY STRINGS static-runtime shared static)
if(NOT TOBRENZEL_RUNTIME MATCHES "^(static-runtime|shared|static)$")
  message(FATAL_ERROR "TOBRENZEL_RUNTIME is ${TOBRENZEL_RUNTIME}: "
                      "it takes static-runtime, shared or static")
endif()

# On the options that every build of the program links (tobrenzel_options).
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  target_compile_options(tobrenzel_options INTERFACE -fno-exceptions)
  if(TOBRENZEL_RUNTIME STREQUAL "static-runtime")
    target_link_options(tobrenzel_options INTERFACE -static-libstdc++ -static-libgcc)
  elseif(TOBRENZEL_RUNTIME STREQUAL "static")
    # A C library without its static archive (Debian: libc6-dev has it)
    # or a compiler without -static-pie fails here, at configure time.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    check_cxx_source_compiles("int main() {}" TOBRENZEL_HAVE_STATIC_PIE)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_FLAGS)
    if(NOT TOBRENZEL_HAVE_STATIC_PIE)
      message(FATAL_ERROR "TOBRENZEL_RUNTIME=static: ${CMAKE_CXX_COMPILER} cannot link "
                          "-static-pie (it needs the C library's static archive)")
    endif()
    # Among the libraries, so that it comes after CMake's own -pie on the
    # link line, which would otherwise undo it.
    target_link_libraries(tobrenzel_options INTERFACE -static-pie)
  endif()
endif()
if(MINGW)
  # Every Windows has KERNEL32.dll and msvcrt.dll; the C++ runtime, libgcc
  # and winpthread go into the program, so it runs on its own.
  target_link_options(tobrenzel_options INTERFACE -static)
endif()
