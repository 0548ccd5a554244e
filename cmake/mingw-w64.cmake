# What the two Windows cross builds share: Debian's mingw-w64 of the posix
# thread model for FSCANNER_MINGW_TRIPLE, tests run under Wine through CTest's
# emulator in the build's own Wine prefix. The toolchain files set the triple.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${FSCANNER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FSCANNER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FSCANNER_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FSCANNER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(WINE_EXECUTABLE wine REQUIRED)
# Wine runs in a prefix of this build's own, never the user's ~/.wine: a
# 64-bit prefix, where 32-bit programs run as WOW64 processes.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
