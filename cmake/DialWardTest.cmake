# Test helpers: GoogleTest cross-built from Debian's sources, and one ctest entry per test program,
# each run under Wine in the build's own 32-bit prefix.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

set(DW_TEST_ENVIRONMENT
    "WINEPREFIX=${DW_WINEPREFIX}"
    "WINEARCH=win32"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml=")

# The prefix is made once per build folder and shared by every test.
add_test(NAME wine_prefix COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${DW_WINEPREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${DW_TEST_ENVIRONMENT}")
add_test(NAME wine_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-stop.sh ${DW_WINEPREFIX})
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# dw_add_test(<name> SOURCES <files...> [LIBS <libs...>] [DEPENDS <targets...>])
# Builds <name>.exe with GoogleTest and registers it; the test runs in the folder of the binaries.
function(dw_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE gtest_main gtest ${ARG_LIBS})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${DW_TEST_ENVIRONMENT}" TIMEOUT 300)
endfunction()

# dw_add_script_test(<name> <script> [args...]): a Linux-side test that drives Windows programs.
function(dw_add_script_test name script)
  add_test(NAME ${name} COMMAND ${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${DW_TEST_ENVIRONMENT}" TIMEOUT 300)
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
