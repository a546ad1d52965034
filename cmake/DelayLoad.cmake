# Delay-loaded system libraries. A target that links dw_delay_<name> loads <dll> at its first call
# into it instead of at its start: the programs start sooner when the library (WinHTTP with the COM
# libraries it brings, CryptoAPI, the debugging help, the common dialogs) serves only some of their
# work. mingw-w64 ships no delay-import libraries, so one is made here from the toolchain's import
# library: every function it imports (data cannot be delay-loaded) goes into a module definition,
# which dlltool turns into a delay-import library; delayimp provides the loader helper.
#
# A call into a library that cannot be loaded raises an exception at that call, where a normal
# import would have stopped the program from starting at all.
#
# The 32-bit build links the plain import library instead: binutils' 32-bit delay-import libraries
# do not serve the headers' dllimport calls (through the "__imp_" slots), and the first call into
# the library jumped to address 0.
function(dw_delay_load name dll)
  set(target dw_delay_${name})
  if(TARGET ${target})
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${name})
    return()
  endif()
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${name}.a
                  OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${import_library}")
    message(FATAL_ERROR "no import library lib${name}.a for ${dll}")
  endif()
  execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${import_library}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "${CMAKE_NM} could not read ${import_library}")
  endif()

  # A function has both a code stub ("T <symbol>") and its import slot ("I __imp_<symbol>").
  string(REGEX MATCHALL "[^\n]+ T [^\n]+" code_lines "${symbols}")
  string(REGEX MATCHALL "[^\n]+ I __imp_[^\n]+" slot_lines "${symbols}")
  set(slots "")
  foreach(line IN LISTS slot_lines)
    string(REGEX REPLACE ".* I __imp_" "" symbol "${line}")
    list(APPEND slots "${symbol}")
  endforeach()
  set(exports "")
  foreach(line IN LISTS code_lines)
    string(REGEX REPLACE ".* T " "" symbol "${line}")
    list(FIND slots "${symbol}" found)
    if(found EQUAL -1)
      continue()
    endif()
    string(APPEND exports "  ${symbol}\n")
  endforeach()
  if(exports STREQUAL "")
    message(FATAL_ERROR "no functions found in ${import_library}")
  endif()

  set(folder ${CMAKE_BINARY_DIR}/delayload)
  file(MAKE_DIRECTORY ${folder})
  set(definition ${folder}/${name}.def)
  set(library ${folder}/lib${name}_delay.a)
  file(WRITE ${definition} "LIBRARY ${dll}\nEXPORTS\n${exports}")
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${definition} --dllname ${dll}
                          --output-delaylib ${library}
                  RESULT_VARIABLE dlltool_result)
  if(NOT dlltool_result EQUAL 0)
    message(FATAL_ERROR "dlltool could not make the delay-import library for ${dll}")
  endif()
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${library} delayimp)
endfunction()
