# Export lists (.def files) for both builds.
#
# The lists name each stdcall function as "Name = Name@bytes" (or "Name@bytes" for an import
# library), so that 32-bit libraries export the plain names without their decoration. 64-bit code
# has a single calling convention and no decoration, so that build uses a copy of the list with the
# aliases and decorations taken out: the names stay the same.

# dw_arch_def(<file.def> <out-var>): the list to use in this build.
function(dw_arch_def def out)
  get_filename_component(def "${def}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def}")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(${out} "${def}" PARENT_SCOPE)
    return()
  endif()
  file(READ "${def}" text)
  string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*[A-Za-z_][A-Za-z0-9_]*@[0-9]+" "\\1" text "${text}")
  string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" text "${text}")
  get_filename_component(name "${def}" NAME)
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/x64-${name}")
  file(WRITE "${copy}.tmp" "${text}")
  configure_file("${copy}.tmp" "${copy}" COPYONLY)
  set(${out} "${copy}" PARENT_SCOPE)
endfunction()

# dw_exports(<target> <file.def>): links <target> with the export list of <file.def>.
function(dw_exports target def)
  dw_arch_def("${def}" list)
  target_sources(${target} PRIVATE "${list}")
endfunction()
