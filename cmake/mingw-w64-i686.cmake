# Cross build for 32-bit Windows (x86), tests under Wine as WOW64 processes.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(FSCANNER_MINGW_TRIPLE i686-w64-mingw32)
# The x86 platform ABI promises a callee 4-byte stack alignment; gcc assumes
# 16 and keeps SSE values in 16-byte stack slots on that ground. Told to
# assume 4, every function that needs more realigns its own frame, so each
# entry point of the DLL (slots, extensions, what the host or the system calls
# back) works at any legal alignment. docs/WINDOWS.md has the measurement.
set(CMAKE_C_FLAGS_INIT "-mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
