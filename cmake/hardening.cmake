# Hardening for optimised builds, as a distribution builds its own programs:
# the interface library tobrenzel_hardening. Debug builds, the sanitizers'
# among them, keep only their own flags.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

option(TOBRENZEL_HARDENING "Harden optimised builds" ON)
add_library(tobrenzel_hardening INTERFACE)

# The flags below are those of GCC and Clang; no build here tests any
# other compiler's.
if(TOBRENZEL_HARDENING AND NOT MSVC)
  set(optimised "$<NOT:$<CONFIG:Debug>>")
  # Level 2, as Debian builds its own programs. Level 3 also checks sizes
  # known only at run time, but it turns every copy into the output buffer
  # into a library call and doubles the work per line, so it is a choice.
  set(TOBRENZEL_FORTIFY_LEVEL 2 CACHE STRING "_FORTIFY_SOURCE level: 2, or 3 where supported")
  set(fortify ${TOBRENZEL_FORTIFY_LEVEL})
  if(fortify EQUAL 3)
    check_cxx_source_compiles([[
      #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
      #error no dynamic object sizes
      #endif
      int main() {}]] TOBRENZEL_HAVE_FORTIFY_3)
    if(NOT TOBRENZEL_HAVE_FORTIFY_3)
      message(STATUS "_FORTIFY_SOURCE=3 is not supported here; using 2")
      set(fortify 2)
    endif()
  endif()
  target_compile_options(tobrenzel_hardening INTERFACE
    $<${optimised}:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${fortify}>
    $<${optimised}:-fstack-protector-strong>)
  # MinGW-w64 links its stack protector and checked functions in only when
  # the link asks for them.
  target_link_options(tobrenzel_hardening INTERFACE $<${optimised}:-fstack-protector-strong>)
  check_cxx_compiler_flag(-fcf-protection TOBRENZEL_HAVE_CF_PROTECTION)
  if(TOBRENZEL_HAVE_CF_PROTECTION AND NOT WIN32)
    target_compile_options(tobrenzel_hardening INTERFACE $<${optimised}:-fcf-protection>)
  endif()
  # On 64-bit Arm the same guard is pointer authentication of return
  # addresses and branch target marks; s390x has neither. Only there: clang
  # 14 for x86-64 takes the flag with a warning, which the check lets pass.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    check_cxx_compiler_flag(-mbranch-protection=standard TOBRENZEL_HAVE_BRANCH_PROTECTION)
    if(TOBRENZEL_HAVE_BRANCH_PROTECTION)
      target_compile_options(tobrenzel_hardening INTERFACE
        $<${optimised}:-mbranch-protection=standard>)
    endif()
  endif()
  if(NOT WIN32)
    # Full RELRO: the relocations are done before main, then read-only.
    target_link_options(tobrenzel_hardening INTERFACE
      $<${optimised}:LINKER:-z,relro,-z,now>)
  endif()
endif()

# Position-independent executables, for address space layout randomisation.
# MinGW-w64's linker already marks a Windows program for high-entropy ASLR
# and DEP.
if(NOT WIN32)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
