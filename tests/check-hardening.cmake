# Fails unless PROGRAM was built hardened, as a distribution builds its own.
# Usage: cmake -DREADELF=... -DOBJDUMP=... -DPROGRAM=... -DPROBE=... -P check-hardening.cmake (Linux)
#        (a static program and probe must keep their symbols)
#        cmake -DOBJDUMP=... -DPROGRAM=... -DPROBE=... [-DWINE=...] -P check-hardening.cmake (Windows)
# PROBE: the hardening probe (tests/hardening-probe.cpp) built with the
# program's options, which shows FORTIFY_SOURCE's checked calls and stack
# clash protection's probes where the program's code has none to show.
# WINE: the command that runs a Windows program, as a list; with it, the
# DLLs that the program loads when it runs are checked too.
# SKIP: true for a Debug build, which is not hardened: the check says so.
cmake_minimum_required(VERSION 3.25)
if(SKIP)
  message(STATUS "skipped in a Debug build")
  return()
endif()

# dump(FILE TOOL ARGS...): text is what TOOL prints for FILE.
function(dump file tool)
  execute_process(COMMAND ${tool} ${ARGN} ${file} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read ${file} with ${tool}")
  endif()
  set(text "${text}" PARENT_SCOPE)
endfunction()

# main_of(FILE): main is main's disassembly in FILE, which must keep its
# symbols.
function(main_of file)
  dump(${file} ${OBJDUMP} -d --no-show-raw-insn)
  string(REGEX MATCH "\n[0-9a-f]+ <main>:\n.*" main "${text}")
  string(REGEX REPLACE "\n\n.*" "" main "${main}")
  set(main "${main}" PARENT_SCOPE)
endfunction()

# headers_of(FILE): text is FILE's headers, dynamic section and dynamic
# symbols. A static program (-static-pie) names no interpreter and imports
# nothing, and the C library's own code in it calls the checked functions:
# what counts there is what main calls, where link-time optimisation puts
# the conversation, given as the imports it would be ("UND name@"), and
# static is true.
function(headers_of file)
  dump(${file} ${READELF} -hldW --dyn-syms)
  set(static FALSE)
  if(NOT text MATCHES "Requesting program interpreter")
    set(static TRUE)
    set(headers "${text}")
    main_of(${file})
    string(REGEX MATCHALL "(call|bl)[ \t]+[0-9a-f]+ <[^>+]+>" calls "${main}")
    list(TRANSFORM calls REPLACE ".*<(.*)>" "UND \\1@")
    string(JOIN "\n" calls ${calls})
    set(text "${headers}\n${calls}\n")
  endif()
  set(text "${text}" PARENT_SCOPE)
  set(static ${static} PARENT_SCOPE)
endfunction()

function(require text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(STATUS "lacks ${what}")
    message(FATAL_ERROR "${PROGRAM} lacks ${what}")
  endif()
  message(STATUS "has ${what}")
endfunction()

function(refuse text pattern what)
  if(text MATCHES "${pattern}")
    message(FATAL_ERROR "${PROGRAM} has ${what}: ${CMAKE_MATCH_0}")
  endif()
  message(STATUS "has not ${what}")
endfunction()

if(READELF)
  headers_of(${PROGRAM})
  string(REGEX MATCH "Machine: +[^\n]*" machine "${text}")
  require("${text}" "Type: +DYN" "position independence (PIE)")
  require("${text}" "GNU_RELRO" "a read-only relocation segment (RELRO)")
  require("${text}" "BIND_NOW|FLAGS_1\\)[^\n]* NOW" "relocations at start-up (BIND_NOW)")
  require("${text}" "UND __stack_chk_fail" "the stack protector")
  # FORTIFY_SOURCE turns a copy into a checked call (__memcpy_chk and the
  # like) where the compiler knows the size of the destination. The
  # program's copies go into buffers allocated at run time, and with
  # link-time optimisation GCC leaves none, so the probe, built with the
  # program's options, holds one; it compiles only at the level the build
  # chose.
  set(checked "UND __[a-z0-9_]+_chk@")
  if(NOT text MATCHES "${checked}")
    if(NOT PROBE)
      message(FATAL_ERROR "${PROGRAM} holds no checked call, and no PROBE was given")
    endif()
    headers_of(${PROBE})
  endif()
  require("${text}" "${checked}" "checked string and I/O functions (FORTIFY_SOURCE)")
  # A frame larger than a page is touched a page at a time as it grows, so
  # that it cannot jump over the guard page into another mapping. The
  # program's frames are small; the probe has one of 64 KiB.
  if(PROBE AND machine MATCHES "X86-64|AArch64")
    # In a static probe, the C library's own functions probe their frames
    # too: only main's count there.
    headers_of(${PROBE})
    if(static)
      main_of(${PROBE})
      set(text "${main}\n")
    else()
      dump(${PROBE} ${OBJDUMP} -d --no-show-raw-insn)
    endif()
    if(machine MATCHES "AArch64")
      set(probe_pattern "\tstr\txzr, \\[sp, #1024\\]\n")
    else()
      # GNU objdump writes $0x0,(%rsp); LLVM's, Clang's default, $0, (%rsp).
      set(probe_pattern "\t(or|mov)q[ \t]+\\$0(x0)?, ?\\(%rsp\\)\n")
    endif()
    require("${text}" "${probe_pattern}" "probes of large stack frames (stack clash protection)")
  endif()
  # On 64-bit Arm the program's own functions sign their return addresses.
  # readelf -n shows no branch-protection property: the C library's start
  # files of the cross compiler carry none, and the linker marks a program
  # only when every object it links is marked.
  if(machine MATCHES "AArch64")
    dump(${PROGRAM} ${OBJDUMP} -d --no-show-raw-insn)
    require("${text}" "<main>:\n[^\n]*paciasp\n" "return addresses signed (-mbranch-protection)")
    require("${text}" "\tautiasp\n" "return addresses authenticated (-mbranch-protection)")
  endif()
else()
  dump(${PROGRAM} ${OBJDUMP} -p -t)
  require("${text}" "HIGH_ENTROPY_VA" "high-entropy address space layout randomisation")
  require("${text}" "DYNAMIC_BASE" "address space layout randomisation")
  require("${text}" "NX_COMPAT" "data execution prevention")
  require("${text}" " __stack_chk_fail\n" "the stack protector")
  # The guard is the program's own, seeded through RtlGenRandom before the
  # entry point; the compiler runtime's, whose constructor loads the crypto
  # providers through CryptAcquireContext, is not linked.
  # Link-time optimisation drops a callback that nothing marks as used and
  # leaves its name behind as an absolute symbol, outside every section
  # (sec -1), so the name alone is not enough.
  require("${text}" "\\(sec +[1-9][0-9]*\\)[^\n]* tobrenzel_seed_stack_guard\n"
          "its own seeding of the stack guard")
  require("${text}" " SystemFunction036\n" "the guard's seed from RtlGenRandom")
  refuse("${text}" " __stack_chk_fail_local\n|Crypt[A-Za-z]+|crypt32|rsaenh"
         "the compiler runtime's stack guard")
  # FORTIFY_SOURCE's checked calls come from libssp, linked in, as on
  # Linux: in the program, or in the probe built with its options.
  set(checked " __[a-z0-9]+_chk\n")
  if(NOT text MATCHES "${checked}" AND PROBE)
    dump(${PROBE} ${OBJDUMP} -t)
  endif()
  require("${text}" "${checked}" "checked string and I/O functions (FORTIFY_SOURCE)")
  if(WINE)
    execute_process(COMMAND ${WINE} ${PROGRAM} INPUT_FILE /dev/null OUTPUT_QUIET
                    ERROR_VARIABLE loaded RESULT_VARIABLE status)
    string(TOLOWER "${loaded}" loaded)
    if(NOT status EQUAL 0 OR NOT loaded MATCHES "kernel32\\.dll")
      message(FATAL_ERROR "cannot trace the DLLs that ${PROGRAM} loads: ${loaded}")
    endif()
    refuse("${loaded}" "[a-z0-9_]*(crypt32|rsaenh)\\.dll"
           "loaded a crypto provider when it ran")
  endif()
endif()
