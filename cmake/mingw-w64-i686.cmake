# Cross build for 32-bit Windows (x86), tests under Wine as WOW64 processes.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(FSCANNER_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
