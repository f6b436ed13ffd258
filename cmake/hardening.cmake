# Hardening for optimised builds, as a distribution builds its own programs:
# the interface library tobrenzel_hardening. Debug builds, the sanitizers'
# among them, keep only their own flags.
#
# A distribution's own flags come in through CXXFLAGS (CMAKE_CXX_FLAGS,
# where its packaging also puts CPPFLAGS) and LDFLAGS
# (CMAKE_EXE_LINKER_FLAGS). Where they already choose a hardening option,
# its level included (-D_FORTIFY_SOURCE=3, Fedora's
# -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3, -fstack-protector-all,
# -fno-stack-clash-protection, -fno-cf-protection, -Wl,-z,lazy), theirs
# stands and only what they leave out is added; a plain build gets all of
# the project's defaults.
#
# tobrenzel_fortify_built is the FORTIFY_SOURCE level that an optimised
# build applies, theirs or the project's (0 for none), which the hardening
# probe is held to.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

option(TOBRENZEL_HARDENING "Harden optimised builds" ON)
add_library(tobrenzel_hardening INTERFACE)

# The flags below are those of GCC and Clang; no build here tests any
# other compiler's.
if(TOBRENZEL_HARDENING AND NOT MSVC)
  set(optimised "$<NOT:$<CONFIG:Debug>>")
  set(given_compile " ${CMAKE_CXX_FLAGS} ")
  set(given_link " ${CMAKE_EXE_LINKER_FLAGS} ")
  # given(VAR FLAGS REGEX): VAR is true when the packager's FLAGS have an
  # option that REGEX matches at its start.
  function(given var flags regex)
    if(flags MATCHES "[ \t]${regex}")
      set(${var} TRUE PARENT_SCOPE)
    else()
      set(${var} FALSE PARENT_SCOPE)
    endif()
  endfunction()
  # The preprocessor's options may come one by one or in a -Wp, list.
  string(REGEX MATCHALL "[ \t,]-[DU]_FORTIFY_SOURCE(=[0-9]*)?" fortify_given "${given_compile}")
  given(given_stack_clash "${given_compile}" "-f(no-)?stack-clash-protection")
  given(given_stack_protector "${given_compile}" "-f(no-)?stack-protector")
  given(given_cf_protection "${given_compile}" "-f(no-)?cf-protection")
  given(given_branch_protection "${given_compile}" "-mbranch-protection")
  # -Wl,-z,relro, -Wl,-z,norelro, -Wl,-z,now and -Wl,-z,lazy, in any of the
  # ways of passing them to the linker.
  given(given_relro "${given_link}" "[^ \t]*(,|-z[ \t]*)(no)?relro")
  given(given_now "${given_link}" "[^ \t]*(,|-z[ \t]*)(now|lazy)([ \t,]|$)")
  # Level 2, as Debian builds its own programs. Level 3 also checks sizes
  # known only at run time; doc/building.md says what each level checks in
  # this program.
  set(TOBRENZEL_FORTIFY_LEVEL 2 CACHE STRING "_FORTIFY_SOURCE level: 2, or 3 where supported")
  set(fortify ${TOBRENZEL_FORTIFY_LEVEL})
  if(fortify EQUAL 3)
    check_cxx_source_compiles([[
      #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
      #error no dynamic object sizes
      #endif
      #if defined(__MINGW32__)
      #error MinGW-w64's headers apply level 2 at most
      #endif
      int main() {}]] TOBRENZEL_HAVE_FORTIFY_3)
    if(NOT TOBRENZEL_HAVE_FORTIFY_3)
      message(STATUS "_FORTIFY_SOURCE=3 is not supported here; using 2")
      set(fortify 2)
    endif()
  endif()
  # The compiler may define _FORTIFY_SOURCE itself, at a level of its own.
  # Of the packager's, the last stands, as it does for the preprocessor.
  if(NOT fortify_given)
    target_compile_options(tobrenzel_hardening INTERFACE
      $<${optimised}:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${fortify}>)
    set(tobrenzel_fortify_built ${fortify})
  else()
    list(GET fortify_given -1 last)
    if(last MATCHES "-U")
      set(tobrenzel_fortify_built 0)
    elseif(last MATCHES "=([0-9]+)$")
      set(tobrenzel_fortify_built ${CMAKE_MATCH_1})
    else()
      set(tobrenzel_fortify_built 1)
    endif()
  endif()
  # The packager's CXXFLAGS are on the link line too, where MinGW-w64 needs
  # the stack protector named to link it in.
  if(NOT given_stack_protector)
    target_compile_options(tobrenzel_hardening INTERFACE $<${optimised}:-fstack-protector-strong>)
    target_link_options(tobrenzel_hardening INTERFACE $<${optimised}:-fstack-protector-strong>)
  endif()
  # A stack that grows into another mapping is probed a page at a time
  # instead. Windows probes every large frame anyway.
  check_cxx_compiler_flag(-fstack-clash-protection TOBRENZEL_HAVE_STACK_CLASH_PROTECTION)
  if(TOBRENZEL_HAVE_STACK_CLASH_PROTECTION AND NOT WIN32 AND NOT given_stack_clash)
    target_compile_options(tobrenzel_hardening INTERFACE $<${optimised}:-fstack-clash-protection>)
  endif()
  check_cxx_compiler_flag(-fcf-protection TOBRENZEL_HAVE_CF_PROTECTION)
  if(TOBRENZEL_HAVE_CF_PROTECTION AND NOT WIN32 AND NOT given_cf_protection)
    target_compile_options(tobrenzel_hardening INTERFACE $<${optimised}:-fcf-protection>)
  endif()
  # On 64-bit Arm the same guard is pointer authentication of return
  # addresses and branch target marks; s390x has neither. Only there: clang
  # 14 for x86-64 takes the flag with a warning, which the check lets pass.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$" AND NOT given_branch_protection)
    check_cxx_compiler_flag(-mbranch-protection=standard TOBRENZEL_HAVE_BRANCH_PROTECTION)
    if(TOBRENZEL_HAVE_BRANCH_PROTECTION)
      target_compile_options(tobrenzel_hardening INTERFACE
        $<${optimised}:-mbranch-protection=standard>)
    endif()
  endif()
  # Full RELRO: the relocations are done before main, then read-only.
  if(NOT WIN32 AND NOT given_relro)
    target_link_options(tobrenzel_hardening INTERFACE $<${optimised}:LINKER:-z,relro>)
  endif()
  if(NOT WIN32 AND NOT given_now)
    target_link_options(tobrenzel_hardening INTERFACE $<${optimised}:LINKER:-z,now>)
  endif()
endif()

# Position-independent executables, for address space layout randomisation.
# MinGW-w64's linker already marks a Windows program for high-entropy ASLR
# and DEP.
if(NOT WIN32)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
