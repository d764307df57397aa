# The UI resource archive of the programs: the folder resources/ui (layouts, images, language tables) zipped at
# build time with Debian's zip, sealed with the archive password, and embedded in a program as a resource of
# type "UI" (id 129 in the main program).
#
# The password is a build setting; the programs read it from the compile definition TESSARINE_UI_ARCHIVE_PASSWORD
# (given to every target that links the ui library).
set(TESSARINE_UI_ARCHIVE_PASSWORD "PaintBucket" CACHE STRING "Password of the UI resource archive (letters, digits, . _ -)")
if(NOT TESSARINE_UI_ARCHIVE_PASSWORD MATCHES "^[A-Za-z0-9._-]+$")
  message(FATAL_ERROR "TESSARINE_UI_ARCHIVE_PASSWORD may hold only letters, digits, '.', '_' and '-'")
endif()
find_program(TESSARINE_ZIP zip REQUIRED)

# tessarine_ui_archive(TARGET SOURCE_DIR dir OUTPUT file.zip PASSWORD pw [ROOT name])
# Zips the folder ROOT (default "ui") of SOURCE_DIR into OUTPUT, entries named "ROOT/...", without folder entries.
function(tessarine_ui_archive target)
  cmake_parse_arguments(A "" "SOURCE_DIR;OUTPUT;PASSWORD;ROOT" "" ${ARGN})
  if(NOT A_ROOT)
    set(A_ROOT ui)
  endif()
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${A_SOURCE_DIR}/${A_ROOT}/*)
  get_filename_component(_dir ${A_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${A_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${A_OUTPUT}
    COMMAND ${TESSARINE_ZIP} -q -r -X -D -P ${A_PASSWORD} ${A_OUTPUT} ${A_ROOT}
    WORKING_DIRECTORY ${A_SOURCE_DIR}
    DEPENDS ${_files}
    COMMENT "Packing ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${A_OUTPUT})
endfunction()

# tessarine_embed_archive(TARGET ARCHIVE_TARGET ZIP ID): adds ZIP to TARGET as resource ID of type "UI".
function(tessarine_embed_archive target archive_target zip id)
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_ui_archive.rc)
  file(WRITE ${_rc}.in "${id} UI \"${zip}\"\n")
  configure_file(${_rc}.in ${_rc} COPYONLY)
  target_sources(${target} PRIVATE ${_rc})
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS ${zip})
  add_dependencies(${target} ${archive_target})
endfunction()

# The program's archive, built once per build tree.
if(NOT TARGET ui_archive)
  tessarine_ui_archive(ui_archive
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/resources
    OUTPUT ${CMAKE_BINARY_DIR}/resources/ui.zip
    PASSWORD ${TESSARINE_UI_ARCHIVE_PASSWORD})
endif()
if(TARGET ui)
  target_compile_definitions(ui PUBLIC TESSARINE_UI_ARCHIVE_PASSWORD="${TESSARINE_UI_ARCHIVE_PASSWORD}")
endif()

# tessarine_embed_ui_archive(TARGET): the program's archive as resource 129 of type "UI".
function(tessarine_embed_ui_archive target)
  tessarine_embed_archive(${target} ui_archive ${CMAKE_BINARY_DIR}/resources/ui.zip 129)
endfunction()
