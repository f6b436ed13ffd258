# Fails unless PROGRAM was built hardened, as a distribution builds its own.
# Usage: cmake -DREADELF=... -DPROGRAM=... -P check-hardening.cmake (Linux)
#        cmake -DREADELF=... -DOBJDUMP=... -DPROGRAM=... -P ... (static Linux)
#        cmake -DREADELF=... -DOBJDUMP=... -DPROGRAM=... -P ... (Linux on arm64)
#        cmake -DOBJDUMP=... -DPROGRAM=... [-DWINE=...] -P check-hardening.cmake (Windows)
# WINE: the command that runs a Windows program, as a list; with it, the
# DLLs that the program loads when it runs are checked too.
cmake_minimum_required(VERSION 3.25)

function(dump tool)
  execute_process(COMMAND ${tool} ${ARGN} ${PROGRAM} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read ${PROGRAM} with ${tool}")
  endif()
  set(text "${text}" PARENT_SCOPE)
endfunction()

function(require text pattern what)
  if(NOT text MATCHES "${pattern}")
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
  dump(${READELF} -hldW --dyn-syms)
  # A static program (-static-pie) names no interpreter and imports
  # nothing, and the C library's own code in it calls the checked
  # functions: what counts is what main calls, where link-time
  # optimisation puts the conversation, read from its disassembly (so the
  # program must keep its symbols).
  if(NOT text MATCHES "Requesting program interpreter")
    set(headers "${text}")
    dump(${OBJDUMP} -d --no-show-raw-insn)
    string(REGEX MATCH "\n[0-9a-f]+ <main>:\n.*" main "${text}")
    string(REGEX REPLACE "\n\n.*" "" main "${main}")
    string(REGEX MATCHALL "(call|bl)[ \t]+[0-9a-f]+ <[^>+]+>" calls "${main}")
    list(TRANSFORM calls REPLACE ".*<(.*)>" "UND \\1")
    string(JOIN "\n" calls ${calls})
    set(text "${headers}\n${calls}\n")
  endif()
  require("${text}" "Type: +DYN" "position independence (PIE)")
  require("${text}" "GNU_RELRO" "a read-only relocation segment (RELRO)")
  require("${text}" "BIND_NOW|FLAGS_1\\)[^\n]* NOW" "relocations at start-up (BIND_NOW)")
  require("${text}" "UND __stack_chk_fail" "the stack protector")
  require("${text}" "UND __[a-z]+_chk" "checked string and I/O functions (FORTIFY_SOURCE)")
  # On 64-bit Arm the program's own functions sign their return addresses.
  # readelf -n shows no branch-protection property: the C library's start
  # files of the cross compiler carry none, and the linker marks a program
  # only when every object it links is marked.
  if(text MATCHES "Machine: +AArch64")
    dump(${OBJDUMP} -d --no-show-raw-insn)
    require("${text}" "<main>:\n[^\n]*paciasp\n" "return addresses signed (-mbranch-protection)")
    require("${text}" "\tautiasp\n" "return addresses authenticated (-mbranch-protection)")
  endif()
else()
  dump(${OBJDUMP} -p -t)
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
