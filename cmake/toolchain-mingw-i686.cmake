# Cross-compiles the suite as 32-bit Windows binaries with Debian's mingw-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${DW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${DW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test program runs under Wine in the build's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
