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
endif()

# fscanner_defaults(<target>): warnings for the project's own code.
function(fscanner_defaults target)
  target_compile_options(${target} PRIVATE ${FSCANNER_WARNINGS})
endfunction()

# Fuzz builds instrument all of the project's code for coverage.
if(FSCANNER_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
