# Test helpers: GoogleTest cross-built from Debian's sources, and one ctest entry per test program,
# each run under Wine in the build's own prefix: a 32-bit one for the i686 build, a 64-bit one for the
# x86_64 build.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(DW_WINEARCH win64)
else()
  set(DW_WINEARCH win32)
endif()
set(DW_TEST_ENVIRONMENT
    "WINEPREFIX=${DW_WINEPREFIX}"
    "WINEARCH=${DW_WINEARCH}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml=")

# The 64-bit suite runs through the 64-bit loader (scripts/wine64), also where the 32-bit one cannot run.
set(DW_TEST_PATH "")
if(DW_WINEARCH STREQUAL "win64")
  set(DW_TEST_PATH "PATH=path_list_prepend:${CMAKE_SOURCE_DIR}/scripts/wine64")
endif()

# dw_test_environment(<tests...>): the Wine environment of the build's prefix for each test.
function(dw_test_environment)
  set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${DW_TEST_ENVIRONMENT}")
  if(DW_TEST_PATH)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "${DW_TEST_PATH}")
  endif()
endfunction()

# The prefix is made once per build folder and shared by every test.
add_test(NAME wine_prefix COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${DW_WINEPREFIX} ${DW_WINEARCH})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)
dw_test_environment(wine_prefix)
add_test(NAME wine_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-stop.sh ${DW_WINEPREFIX})
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
dw_test_environment(wine_stop)

# dw_add_test(<name> [ALONE] SOURCES <files...> [LIBS <libs...>] [DEPENDS <targets...>])
# Builds <name>.exe with GoogleTest and registers it; the test runs in the folder of the binaries.
# ALONE: the test hooks every process of the prefix, so it runs with no other test beside it and
# with a fresh wineserver (scripts/wine-fresh.sh): nothing a test before it left running can answer
# its questions or hold what it needs.
function(dw_add_test name)
  cmake_parse_arguments(ARG "ALONE" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/UnbufferedOutput.cpp)
  target_link_libraries(${name} PRIVATE gtest_main gtest ${ARG_LIBS})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(ARG_ALONE)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-fresh.sh ${DW_WINEPREFIX} ${DW_WINEARCH}
             $<TARGET_FILE:${name}> WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>)
  endif()
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
  dw_test_environment(${name})
endfunction()

# dw_add_script_test(<name> <script> [args...]): a Linux-side test that drives Windows programs.
function(dw_add_script_test name script)
  add_test(NAME ${name} COMMAND ${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
  dw_test_environment(${name})
endfunction()

# dw_place_files(<name> <folder> <target> <file name> [<target> <file name> ...])
# Copies each target's output into <folder> under the given name after every rebuild of it, for
# tests that start or load programs and libraries from their own folder; <name> is the custom
# target to list in a test's DEPENDS.
function(dw_place_files name folder)
  set(outputs)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${folder})
  set(depends)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs target file)
    list(APPEND outputs ${folder}/${file})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${folder}/${file})
    list(APPEND depends ${target})
  endwhile()
  add_custom_command(OUTPUT ${outputs} ${commands} DEPENDS ${depends} COMMENT "Placing ${outputs}")
  add_custom_target(${name} DEPENDS ${outputs})
endfunction()

# The pairs for dw_place_files that make a folder where the tray guard intercepts by itself: the
# guard, the interception core with its hook library and injector, the client library, and a dialer
# (the core tests' actor) under the name the guard tests and benchmark start it by.
set(DW_GUARD_SUITE_PAIRS
  vtdwsentry vtdwsentry.exe
  core core.dll
  vthook vthook.dll
  vtinject vtinject.exe
  vtframe vtframe.dll
  interception_actor dialer.exe)
