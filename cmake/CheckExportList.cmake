# Compares a library's .def file with the export list of its public header, and fails on any name
# that one has and the other lacks.
#
#   cmake -DDEF=<file.def> -DLIST=<macro> -DHEADERS=<h1;h2;...> -DSTAMP=<file> -P CheckExportList.cmake
#
# The list is an X-macro whose rows are X(Name, ...) or other lists written as LIST(X); the headers
# given must hold every list it names.
cmake_minimum_required(VERSION 3.20)

set(definitions "")
foreach(header IN LISTS HEADERS)
  file(READ "${header}" text)
  string(REGEX REPLACE "\\\\\r?\n" " " text "${text}")   # one line per macro
  string(REGEX MATCHALL "#define[ \t]+[A-Za-z0-9_]+\\(X\\)[^\n]*" found "${text}")
  foreach(definition IN LISTS found)
    string(REGEX MATCH "#define[ \t]+([A-Za-z0-9_]+)\\(X\\)(.*)" _ "${definition}")
    set(body_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    list(APPEND definitions ${CMAKE_MATCH_1})
  endforeach()
endforeach()

function(expand macro out)
  if(NOT macro IN_LIST definitions)
    message(FATAL_ERROR "export list ${macro} is not defined in ${HEADERS}")
  endif()
  set(names "")
  string(REGEX MATCHALL "([A-Za-z0-9_]+)\\(X\\)|[^A-Za-z0-9_]X\\([ ]*[A-Za-z0-9_]+" tokens " ${body_${macro}}")
  foreach(token IN LISTS tokens)
    if(token MATCHES "^([A-Za-z0-9_]+)\\(X\\)$")
      expand(${CMAKE_MATCH_1} nested)
      list(APPEND names ${nested})
    elseif(token MATCHES "X\\([ ]*([A-Za-z0-9_]+)$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

expand(${LIST} listed)

file(STRINGS "${DEF}" lines)
set(exported "")
set(in_exports FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*;" OR line MATCHES "^[ \t]*$")
    continue()
  elseif(line MATCHES "^EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^[ \t]+([A-Za-z0-9_]+)")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()

set(only_def ${exported})
list(REMOVE_ITEM only_def ${listed})
set(only_list ${listed})
list(REMOVE_ITEM only_list ${exported})
list(LENGTH listed listed_count)
list(REMOVE_DUPLICATES listed)
list(LENGTH listed unique_count)
if(only_def OR only_list OR NOT listed_count EQUAL unique_count)
  message(FATAL_ERROR "${DEF} and the export list ${LIST} differ:\n"
                      "  exported but not listed: ${only_def}\n"
                      "  listed but not exported: ${only_list}\n"
                      "  rows in the list: ${listed_count}, names: ${unique_count}")
endif()
file(WRITE "${STAMP}" "${listed_count} exports\n")
