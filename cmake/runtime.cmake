# How the Linux program is linked. It uses nothing of the C++ runtime and
# neither throws nor catches, so built without exceptions it needs only the
# C library, with nothing linked statically (tests/check-imports.cmake
# holds it to that). The Windows program always links in what it uses.
#
# TOBRENZEL_STATIC links it -static-pie, for the portable archive: it then
# needs nothing from the system, not even a dynamic loader, and is still
# position-independent for address space layout randomisation.
option(TOBRENZEL_STATIC "Link the Linux program -static-pie, needing nothing from the system" OFF)

# On the options that every build of the program links (tobrenzel_options).
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  target_compile_options(tobrenzel_options INTERFACE -fno-exceptions)
  if(TOBRENZEL_STATIC)
    # A C library without its static archive (Debian: libc6-dev has it)
    # or a compiler without -static-pie fails here, at configure time.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    check_cxx_source_compiles("int main() {}" TOBRENZEL_HAVE_STATIC_PIE)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_FLAGS)
    if(NOT TOBRENZEL_HAVE_STATIC_PIE)
      message(FATAL_ERROR "TOBRENZEL_STATIC: ${CMAKE_CXX_COMPILER} cannot link -static-pie "
                          "(it needs the C library's static archive)")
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
