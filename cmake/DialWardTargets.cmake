# One way to make each kind of deliverable, the same in both builds:
#
#   dw_program(<target> SOURCES <files...> [LINK <libs...>] [WINDOWED] DESCRIPTION <text>)
#     A Unicode program (wmain / wWinMain) with a version resource. WINDOWED makes it a GUI program
#     with the manifest every windowed program carries (common controls 6, DPI awareness, runs
#     as the invoker).
#   dw_library(<target> DEF <file.def> [SOURCES <files...>] [LINK <libs...>]
#              [EXPORT_LIST <macro> HEADERS <headers...>] DESCRIPTION <text>)
#     A DLL loaded by name (no "lib" prefix) exporting the undecorated stdcall names of <file.def>,
#     with a version resource. With EXPORT_LIST the build compares the .def file with that X-macro
#     of the public headers and fails on any difference.

include(${CMAKE_CURRENT_LIST_DIR}/DialWardExports.cmake)
enable_language(RC)

set(DW_VERSION_MAJOR 1)
set(DW_VERSION_MINOR 0)
set(DW_VERSION_PATCH 0)
set(DW_VERSION_TEXT "${DW_VERSION_MAJOR}.${DW_VERSION_MINOR}.${DW_VERSION_PATCH}")

# The version resource of <target> (and its manifest when <manifest> is not empty).
function(dw_add_resources target description manifest)
  get_target_property(type ${target} TYPE)
  get_target_property(output ${target} OUTPUT_NAME)
  if(NOT output)
    set(output ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(DW_FILE_TYPE VFT_APP)
    set(DW_ORIGINAL_NAME "${output}.exe")
  else()
    set(DW_FILE_TYPE VFT_DLL)
    set(DW_ORIGINAL_NAME "${output}.dll")
  endif()
  set(DW_DESCRIPTION "${description}")
  set(DW_INTERNAL_NAME "${output}")
  set(DW_MANIFEST_LINE "")
  if(manifest)
    set(DW_MANIFEST_LINE "1 RT_MANIFEST \"${manifest}\"")
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc")
  configure_file(${DW_CMAKE_DIR}/VersionInfo.rc.in "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
set(DW_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Every deliverable carries the stand-ins for the system functions that Windows XP and 2000 lack
# (shared/LegacyImports.cpp says why it cannot come from a static library).
function(dw_add_legacy_imports target)
  target_sources(${target} PRIVATE ${DW_CMAKE_DIR}/../shared/LegacyImports.cpp)
  target_include_directories(${target} PRIVATE ${DW_CMAKE_DIR}/../shared)
endfunction()

# Wine reads a whole image into private memory when it loads it, debugging sections included, and
# those are most of our images: the idle guard would carry about 12 MB of them. Each deliverable
# therefore ships without them; they go to <file>.debug beside it, which gdb and addr2line find
# through the link left in the image. Unwinding (crash reports, exceptions) needs only the unwind
# tables, which stay.
function(dw_split_debug target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>)
endfunction()

function(dw_program target)
  cmake_parse_arguments(ARG "WINDOWED" "DESCRIPTION" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  dw_add_legacy_imports(${target})
  target_link_options(${target} PRIVATE -municode)
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  set(manifest "")
  if(ARG_WINDOWED)
    target_link_options(${target} PRIVATE -mwindows)
    set(manifest "${DW_CMAKE_DIR}/WindowedProgram.manifest")
  endif()
  dw_add_resources(${target} "${ARG_DESCRIPTION}" "${manifest}")
  dw_split_debug(${target})
endfunction()

function(dw_library target)
  cmake_parse_arguments(ARG "" "DEF;EXPORT_LIST;DESCRIPTION" "SOURCES;LINK;HEADERS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  dw_add_legacy_imports(${target})
  dw_exports(${target} ${ARG_DEF})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target})
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  dw_add_resources(${target} "${ARG_DESCRIPTION}" "")
  dw_split_debug(${target})
  if(ARG_EXPORT_LIST)
    get_filename_component(def "${ARG_DEF}" ABSOLUTE)
    set(headers "")
    foreach(header IN LISTS ARG_HEADERS)
      get_filename_component(header "${header}" ABSOLUTE)
      list(APPEND headers "${header}")
    endforeach()
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.checked")
    add_custom_command(OUTPUT "${stamp}"
      COMMAND ${CMAKE_COMMAND} "-DDEF=${def}" "-DLIST=${ARG_EXPORT_LIST}" "-DHEADERS=${headers}"
              "-DSTAMP=${stamp}" -P ${DW_CMAKE_DIR}/CheckExportList.cmake
      DEPENDS "${def}" ${headers} ${DW_CMAKE_DIR}/CheckExportList.cmake
      COMMENT "Comparing ${ARG_DEF} with the export list ${ARG_EXPORT_LIST}"
      VERBATIM)
    add_custom_target(${target}_export_list DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_export_list)
  endif()
endfunction()
