# add_gauge_module(NAME SOURCES <files...> [BITMAPS <resource numbers...>])
#
# Builds a gauge module as a shared library "<NAME>.so" in the modules folder:
# its bitmaps drawn by tools/draw_bitmaps and embedded, the fault trap
# linked in, only Linkage, ImportTable, ModuleBitmap and SetFaultHooks
# exported, frame pointers kept.
function(add_gauge_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;BITMAPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  if(ARG_BITMAPS)
    _embed_gauge_bitmaps(${name} ${ARG_BITMAPS})
  endif()
  target_link_libraries(${name} PRIVATE gauge_framework_posix gauge_fault_trap)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${GAUGE_MODULES_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -fno-omit-frame-pointer -fno-optimize-sibling-calls)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/posix/module.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/framework/posix/module.map)
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULE_TARGETS ${name})
endfunction()

# Draws a module's bitmaps with tools/draw_bitmaps and links them into it.
function(_embed_gauge_bitmaps name)
  set(bitmap_dir ${CMAKE_CURRENT_BINARY_DIR}/bitmaps)
  set(bitmap_files "")
  set(embed_args "")
  foreach(id IN LISTS ARG_BITMAPS)
    list(APPEND bitmap_files ${bitmap_dir}/${id}.bmp)
    list(APPEND embed_args ${id}=${bitmap_dir}/${id}.bmp)
  endforeach()
  add_custom_command(
    OUTPUT ${bitmap_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bitmap_dir}
    COMMAND draw_bitmaps ${name} ${bitmap_dir}
    DEPENDS draw_bitmaps
    COMMENT "Drawing the bitmaps of ${name}")
  set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.cpp)
  add_custom_command(
    OUTPUT ${embedded}
    COMMAND embed_bitmaps ${embedded} ${embed_args}
    DEPENDS embed_bitmaps ${bitmap_files}
    COMMENT "Embedding the bitmaps of ${name}")
  add_custom_target(${name}_bitmaps DEPENDS ${bitmap_files})
  target_sources(${name} PRIVATE ${embedded})
  set_property(TARGET ${name} PROPERTY BITMAP_DIR ${bitmap_dir})
endfunction()
