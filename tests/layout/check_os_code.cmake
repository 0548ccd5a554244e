# Fails when a file under ROOT, outside its platform/ folder, tests an
# operating system or compiler (_WIN32, __linux__, _MSC_VER and kin) or
# includes an operating-system header: such code belongs to the platform layer.
# Comments are not looked at.
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "no such directory: ${ROOT}")
endif()

set(macro_pattern
    "(^|[^A-Za-z0-9_])(_WIN32|_WIN64|WIN32|_WIN32_WINNT|__linux__|__linux|__gnu_linux__|__unix__|__unix|__APPLE__|__MACH__|__MINGW32__|__MINGW64__|__CYGWIN__|_MSC_VER)([^A-Za-z0-9_]|$)")
set(include_pattern "#[ \t]*include[ \t]*[<\"][^>\"\n]+[>\"]")
set(header_pattern
    "^(sys|linux|asm|arpa|netinet|net|mach|bits)/|^(windows|winbase|windef|winnt|winerror|winuser|winternl|winsock|winsock2|ws2tcpip|shlobj|shellapi|shlwapi|knownfolders|objbase|tlhelp32|psapi|io|direct|process|malloc|unistd|fcntl|dirent|pthread|dlfcn|mntent|poll|termios|pwd|grp|syslog|semaphore|sched|spawn|libgen|fnmatch|glob|wordexp|aio)\\.h$")

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT files)
set(found "")
foreach(file ${files})
  if(file MATCHES "^platform/" OR NOT file MATCHES "\\.(h|hpp|c|cc|cpp|inc|def)$")
    continue()
  endif()
  file(READ "${ROOT}/${file}" text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")

  string(REGEX MATCHALL "${macro_pattern}" macros "${text}")
  foreach(match ${macros})
    string(REGEX REPLACE "${macro_pattern}" "\\2" name "${match}")
    list(APPEND found "${file}: tests ${name}")
  endforeach()

  string(REGEX MATCHALL "${include_pattern}" includes "${text}")
  foreach(include ${includes})
    string(REGEX REPLACE "^#[ \t]*include[ \t]*[<\"]([^>\"\n]+)[>\"]$" "\\1" header "${include}")
    string(TOLOWER "${header}" lowered)
    if(lowered MATCHES "${header_pattern}")
      list(APPEND found "${file}: includes <${header}>")
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " report)
  message(FATAL_ERROR "operating-system code outside platform/:\n  ${report}")
endif()
message(STATUS "no operating-system code outside platform/ in ${ROOT}")
