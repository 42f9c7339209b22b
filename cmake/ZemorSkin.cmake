# zemor_add_skin(<name> [QRC <file.qrc>])
# Compiles a skin (a Qt resource collection: skin.json and its art) with `rcc -binary` into
# <name>.skn in the programs' folder, where a program named <name> looks for it. The default
# QRC is the product skin, ui/skin/skin.qrc. The target <name>_skin builds it (part of "all");
# when a target <name> already exists it depends on it.
function(zemor_add_skin name)
  cmake_parse_arguments(ARG "" "QRC" "" ${ARGN})
  if(NOT ARG_QRC)
    set(ARG_QRC ${PROJECT_SOURCE_DIR}/ui/skin/skin.qrc)
  endif()
  get_filename_component(qrc_dir ${ARG_QRC} DIRECTORY)
  # The art listed in the collection: rebuilding follows edits to any of it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_QRC})
  file(STRINGS ${ARG_QRC} entries REGEX "<file[^>]*>.*</file>")
  set(deps ${ARG_QRC})
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*<file[^>]*>(.*)</file>.*" "\\1" file "${entry}")
    list(APPEND deps ${qrc_dir}/${file})
  endforeach()
  set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.skn)
  add_custom_command(OUTPUT ${out}
    COMMAND Qt6::rcc -binary ${ARG_QRC} -o ${out}
    DEPENDS ${deps}
    COMMENT "Compiling skin ${name}.skn"
    VERBATIM)
  add_custom_target(${name}_skin ALL DEPENDS ${out})
  if(TARGET ${name})
    add_dependencies(${name} ${name}_skin)
  endif()
endfunction()
