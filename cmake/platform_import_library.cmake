# The import library that the Windows platform's linker (link.exe, lld-link)
# takes, made from the DLL's export list (its .def file):
#   cmake -DEXPORTS=<.def> -DMODULE=<dll name> -DDLLTOOL=<llvm-dlltool> -DMACHINE=<i386|i386:x86-64>
#         -DOUTPUT=<.lib> -P platform_import_library.cmake
# The export list names each export, some as `name = internal`; an import
# library knows the exported names alone, so the script writes them without
# their internal names to <.lib>.def and lets llvm-dlltool make the library
# from that. On x86 llvm-dlltool gives C names their leading underscore and
# keeps the platform's decorated names (?...) as they are, as link.exe wants.
cmake_policy(VERSION 3.25)
file(READ ${EXPORTS} text)
string(REGEX REPLACE ";[^\n]*" "" text "${text}")  # comments
string(REPLACE "\n" ";" lines "${text}")
set(def "LIBRARY ${MODULE}\nEXPORTS\n")
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  elseif(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
    continue()
  elseif(NOT in_exports)
    continue()
  endif()
  if(NOT line MATCHES "^(\"[^\"]+\"|[^ =]+)( *= *[^ ]+)?( +DATA)?$")
    message(FATAL_ERROR "${EXPORTS}: cannot read the export '${line}'")
  endif()
  string(REPLACE "\"" "" name "${CMAKE_MATCH_1}")
  string(APPEND def "  ${name}${CMAKE_MATCH_3}\n")
endforeach()
file(WRITE ${OUTPUT}.def "${def}")
execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} -d ${OUTPUT}.def -D ${MODULE} -l ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "llvm-dlltool failed on ${OUTPUT}.def")
endif()
