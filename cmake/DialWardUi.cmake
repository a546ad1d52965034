# The window kit's built-in resources (pictures, hand cursor "HANDRICH", program and tray icons),
# drawn at build time by console/ui/pictures/make-pictures.sh into the build folder.
#
#   dw_ui_resources(<target>)
#     Adds the resources to a program that links dw_ui. Included from the top-level CMakeLists
#     before any program folder, so every program can call it.

set(DW_UI_PICTURES_DIR ${CMAKE_BINARY_DIR}/ui-pictures)
set(DW_UI_PICTURE_SCRIPT ${CMAKE_SOURCE_DIR}/console/ui/pictures/make-pictures.sh)
set(DW_UI_PICTURE_NAMES
    DialWard.ico Tray.ico HandRich.cur HeaderExtension.jpg AlertHeader.bmp
    MenuStatus.bmp MenuScanPC.bmp MenuQuarantine.bmp MenuConfiguration.bmp MenuHelp.bmp
    CaptionExtension.bmp FooterExtension.bmp
    MinUp.bmp MinDown.bmp Min.bmp MaxUp.bmp MaxDown.bmp Max.bmp
    RestoreUp.bmp RestoreDown.bmp Restore.bmp CloseUp.bmp CloseDown.bmp Close.bmp)
list(TRANSFORM DW_UI_PICTURE_NAMES PREPEND ${DW_UI_PICTURES_DIR}/ OUTPUT_VARIABLE DW_UI_PICTURE_FILES)

add_custom_command(OUTPUT ${DW_UI_PICTURE_FILES}
  COMMAND ${DW_UI_PICTURE_SCRIPT} ${DW_UI_PICTURES_DIR}
  DEPENDS ${DW_UI_PICTURE_SCRIPT}
  COMMENT "Drawing the window kit's pictures"
  VERBATIM)
add_custom_target(dw_ui_pictures DEPENDS ${DW_UI_PICTURE_FILES})

set(DW_UI_RESOURCE_SCRIPT ${DW_UI_PICTURES_DIR}/KitResources.rc)
configure_file(${CMAKE_SOURCE_DIR}/console/ui/pictures/KitResources.rc.in ${DW_UI_RESOURCE_SCRIPT} @ONLY)

function(dw_ui_resources target)
  target_sources(${target} PRIVATE ${DW_UI_RESOURCE_SCRIPT})
  set_source_files_properties(${DW_UI_RESOURCE_SCRIPT} PROPERTIES OBJECT_DEPENDS "${DW_UI_PICTURE_FILES}")
  add_dependencies(${target} dw_ui_pictures)
endfunction()
