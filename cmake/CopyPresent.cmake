# cmake -DFROM=<folder> -DTO=<folder> -DPAIRS="<file>=<name>;..." -P CopyPresent.cmake
# Copies each <file> below FROM to TO under <name> when it exists there (and differs); missing files
# are skipped: the other build may not have been made.
foreach(pair IN LISTS PAIRS)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 file)
  list(GET parts 1 name)
  if(EXISTS "${FROM}/${file}")
    file(MAKE_DIRECTORY "${TO}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${FROM}/${file}" "${TO}/${name}")
  endif()
endforeach()
