# Runs clang-tidy, as .clang-tidy configures it, on one source file of the
# program, and fails on any finding. Run by CMake with
#   -DCLANG_TIDY=... -DSOURCE=... and either
#   -DBUILD_DIR=... (the build's compile_commands.json, for the files that
#   it compiles), or
#   -DMINGW_CXX=... -DCXX_STANDARD=... -DWINDOWS_DEFINITIONS=...
#   -DPLATFORM_DIR=... (the folder of the platform's header), for a
#   file of the Windows program, which this build does not compile: it is
#   checked for the Windows target, as the Windows build compiles it, with
#   the C++ library of the MinGW-w64 compiler MINGW_CXX.

if(BUILD_DIR)
  # The build's flags may be another compiler's, GCC's link-time
  # optimisation among them, which Clang's front end ignores with a warning
  # that the build's -Werror would make a finding.
  set(arguments -p ${BUILD_DIR} ${SOURCE} --extra-arg=-Wno-ignored-optimization-argument
      --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-unused-command-line-argument)
else()
  # The C++ library's folders among those that MinGW-w64's compiler
  # searches; Clang brings its own compiler headers, and finds the C
  # library's itself.
  execute_process(COMMAND ${MINGW_CXX} -x c++ -E -v - INPUT_FILE /dev/null
                  OUTPUT_QUIET ERROR_VARIABLE searched)
  string(REGEX MATCHALL "[^ \n]*/include/c\\+\\+[^ \n]*" library_dirs "${searched}")
  if(NOT library_dirs)
    message(FATAL_ERROR "${MINGW_CXX} names no C++ library folders:\n${searched}")
  endif()
  set(arguments ${SOURCE} -- --target=x86_64-w64-mingw32 -std=c++${CXX_STANDARD} -nostdinc++)
  foreach(dir IN LISTS library_dirs)
    list(APPEND arguments -isystem ${dir})
  endforeach()
  list(APPEND arguments -I${PLATFORM_DIR})
  foreach(definition IN LISTS WINDOWS_DEFINITIONS)
    list(APPEND arguments -D${definition})
  endforeach()
endif()
execute_process(COMMAND ${CLANG_TIDY} --quiet ${arguments} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "clang-tidy found faults in ${SOURCE} (above)")
endif()
