# What both toolchain files share; they set DW_TRIPLET and the processor first.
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
