cmake_policy(SET CMP0057 NEW)
# Lists the exported names of BINARY and compares them with what its ROLE allows:
#   provider  the provider library: createProvider, fsProviderVersion, fsProviderDigestKernels,
#             fsProviderSelectDigestKernel,
#             the extensions fsRequestDigests, fsVisitedFileDetails, fsScanProgress, fsReportProblems,
#             fsSelectFiles and fsRequestNoStatus, the filter check fsCheckFilter, and the
#             shared query's four fsSharedQuery functions (undecorated) and FsProvider, nothing
#             else; on Windows FsProvider also under the
#             platform C++ ABI's decorated names
#   host      a program that links some of the provider's code (fscan): none of the provider's exports
if(WINDOWS)
  execute_process(COMMAND ${TOOL} -p ${BINARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  # Brackets confuse list handling: make them plain characters first.
  string(REPLACE "[" "<" dump "${dump}")
  string(REPLACE "]" ">" dump "${dump}")
  string(REGEX MATCH "<Ordinal/Name Pointer> Table\n([^\n]+\n)+" table "${dump}")
  string(REGEX MATCHALL "< *[0-9]+> [^\n]+" lines "${table}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^< *[0-9]+> " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
else()
  execute_process(COMMAND ${TOOL} -D --defined-only ${BINARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  string(REGEX MATCHALL "[^\n ]+\n" lines "${dump}")
  set(names "")
  foreach(line ${lines})
    string(STRIP "${line}" name)
    list(APPEND names ${name})
  endforeach()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the exports of ${BINARY}")
endif()

set(provider_functions createProvider fsProviderVersion fsProviderDigestKernels fsProviderSelectDigestKernel
    fsRequestDigests fsVisitedFileDetails fsScanProgress fsReportProblems fsSelectFiles fsRequestNoStatus
    fsCheckFilter
    fsSharedQueryStart fsSharedQueryWork fsSharedQueryLeave fsSharedQueryEnd)
list(JOIN provider_functions "|" provider_alternatives)
set(provider_pattern "^(${provider_alternatives}|_Z(N10FsProvider|T[VIS]10FsProvider).*|\\?.*FsProvider@@.*)$")
if(ROLE STREQUAL "provider")
  foreach(function ${provider_functions})
    if(NOT function IN_LIST names)
      message(FATAL_ERROR "${function} is not exported undecorated: ${names}")
    endif()
  endforeach()
  if(WINDOWS)
    # Constructors, destructor, copy assignment, dispatch table, reset, shutdown.
    foreach(prefix "??0FsProvider@@" "??1FsProvider@@" "??4FsProvider@@" "??_7FsProvider@@6B@"
                   "?reset@FsProvider@@" "?shutdown@FsProvider@@")
      set(found 0)
      foreach(name ${names})
        string(FIND "${name}" "${prefix}" at)
        if(at EQUAL 0)
          math(EXPR found "${found} + 1")
        endif()
      endforeach()
      if(found EQUAL 0)
        message(FATAL_ERROR "no export under the platform's name ${prefix}...: ${names}")
      endif()
    endforeach()
  endif()
  foreach(name ${names})
    if(NOT name MATCHES "${provider_pattern}")
      message(FATAL_ERROR "unexpected export ${name}")
    endif()
  endforeach()
else()
  foreach(name ${names})
    if(name MATCHES "${provider_pattern}")
      message(FATAL_ERROR "${BINARY} exports ${name}: only the provider library may")
    endif()
  endforeach()
endif()
message(STATUS "exports: ${names}")
