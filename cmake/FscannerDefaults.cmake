# Project-wide compiler settings: warnings, sanitizers, Windows linking.

set(FSCANNER_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # gcc 12 reports std::string concatenation at -O2 as overlapping copies (its bug 105329).
  list(APPEND FSCANNER_WARNINGS -Wno-restrict)
endif()
if(FSCANNER_WERROR)
  list(APPEND FSCANNER_WARNINGS -Werror)
endif()

if(FSCANNER_SANITIZE)
  add_compile_options(-fsanitize=${FSCANNER_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${FSCANNER_SANITIZE})
endif()

if(WIN32)
  # No compiler run-time DLLs to find under Wine or on a host machine.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The x86 platform ABI promises a callee 4-byte stack alignment; gcc
    # assumes 16 and keeps SSE values in 16-byte stack slots on that ground.
    # Told to assume 4, every function that needs more realigns its own
    # frame, so each entry point of the DLL (slots, extensions, what the host
    # or the system calls back) works at any legal alignment. Here rather
    # than in the toolchain's initial flags, which a build directory
    # configured before would not take up. docs/WINDOWS.md has the measurement.
    add_compile_options(-mincoming-stack-boundary=2)
  endif()
endif()

# fscanner_defaults(<target>): warnings for the project's own code.
function(fscanner_defaults target)
  target_compile_options(${target} PRIVATE ${FSCANNER_WARNINGS})
endfunction()

# Fuzz builds instrument all of the project's code for coverage.
if(FSCANNER_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
