# add_gauge_module(NAME SOURCES <files...>
#                  [BITMAPS <resource numbers...> DRAWING <files...>]
#                  [INFO <file>] [SUMMARY <text>])
#
# Builds a gauge module in the modules folder, its bitmaps drawn by
# tools/draw_bitmaps, frame pointers kept, only what the host reads exported.
# DRAWING files are compiled into draw_bitmaps (they register the recipes of
# the module's bitmaps). INFO is what the module tells the host beside its
# records (host/sim/module_info.h: titles, places, zone help), put beside the
# module as <NAME>.cfg; its places are also the example window that
# scripts/package packs. SUMMARY says what the module holds.
# - on Linux a shared library "<NAME>.so" with the bitmaps embedded and
#   exported through ModuleBitmap, and the fault trap with its SetFaultHooks;
# - for Windows a 32-bit DLL "<NAME>.gau" with the bitmaps as RT_BITMAP
#   resources under their numbers, and the fault trap where the module uses it.
function(add_gauge_module name)
  cmake_parse_arguments(ARG "" "SUMMARY;INFO" "SOURCES;BITMAPS;DRAWING" ${ARGN})
  if(WIN32)
    _add_gauge_module_win32(${name})
  else()
    _add_gauge_module_posix(${name})
  endif()
  target_compile_options(${name} PRIVATE -fno-omit-frame-pointer -fno-optimize-sibling-calls)
  set_property(TARGET ${name} PROPERTY GAUGE_BITMAPS ${ARG_BITMAPS})
  set_property(TARGET ${name} PROPERTY GAUGE_SUMMARY "${ARG_SUMMARY}")
  if(ARG_INFO)
    configure_file(${ARG_INFO} ${GAUGE_MODULES_DIR}/${name}.cfg COPYONLY)
  endif()
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULE_TARGETS ${name})
  list(TRANSFORM ARG_DRAWING PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(ARG_DRAWING AND TARGET draw_bitmaps)  # a cross build draws with its native tools
    target_sources(draw_bitmaps PRIVATE ${ARG_DRAWING})
  endif()
endfunction()

function(_add_gauge_module_posix name)
  add_library(${name} MODULE ${ARG_SOURCES})
  if(ARG_BITMAPS)
    _draw_gauge_bitmaps(${name} bitmap_files)
    set(embed_args "")
    foreach(id IN LISTS ARG_BITMAPS)
      list(APPEND embed_args ${id}=${CMAKE_CURRENT_BINARY_DIR}/bitmaps/${id}.bmp)
    endforeach()
    set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.cpp)
    add_custom_command(
      OUTPUT ${embedded}
      COMMAND embed_bitmaps ${embedded} ${embed_args}
      DEPENDS embed_bitmaps ${bitmap_files}
      COMMENT "Embedding the bitmaps of ${name}")
    target_sources(${name} PRIVATE ${embedded})
  endif()
  target_link_libraries(${name} PRIVATE gauge_framework_posix gauge_fault_trap)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${GAUGE_MODULES_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/posix/module.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/framework/posix/module.map)
endfunction()

# The DLL exports only what is marked GAUGE_EXPORT (Linkage, ImportTable);
# the runtimes are linked in (cmake/Win32Build.cmake).
function(_add_gauge_module_win32 name)
  add_library(${name} SHARED ${ARG_SOURCES})
  if(ARG_BITMAPS)
    _draw_gauge_bitmaps(${name} bitmap_files)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.rc)
    set(rc_text "")
    foreach(id IN LISTS ARG_BITMAPS)
      string(APPEND rc_text "${id} BITMAP \"bitmaps/${id}.bmp\"\n")
    endforeach()
    file(GENERATE OUTPUT ${rc} CONTENT "${rc_text}")
    set(res ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.res.o)
    add_custom_command(
      OUTPUT ${res}
      COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${rc} -o ${res}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DEPENDS ${rc} ${bitmap_files}
      COMMENT "Compiling the bitmap resources of ${name}")
    target_sources(${name} PRIVATE ${res})
  endif()
  target_link_libraries(${name} PRIVATE gauge_framework_win32 gauge_fault_trap)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".gau"
    RUNTIME_OUTPUT_DIRECTORY ${GAUGE_MODULES_DIR})
endfunction()

# Draws a module's bitmaps into <binary dir>/bitmaps/<number>.bmp; sets
# out_var to the files.
function(_draw_gauge_bitmaps name out_var)
  # GAUGE_DRAW_BITMAPS: the program and the target that builds it, where
  # that is not the draw_bitmaps target of this build (a cross build).
  if(DEFINED GAUGE_DRAW_BITMAPS)
    list(GET GAUGE_DRAW_BITMAPS 0 draw)
    list(GET GAUGE_DRAW_BITMAPS 1 draw_target)
  else()
    set(draw draw_bitmaps)
    set(draw_target draw_bitmaps)
  endif()
  set(bitmap_dir ${CMAKE_CURRENT_BINARY_DIR}/bitmaps)
  set(bitmap_files "")
  foreach(id IN LISTS ARG_BITMAPS)
    list(APPEND bitmap_files ${bitmap_dir}/${id}.bmp)
  endforeach()
  add_custom_command(
    OUTPUT ${bitmap_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bitmap_dir}
    COMMAND ${draw} ${name} ${bitmap_dir}
    DEPENDS ${draw_target}
    COMMENT "Drawing the bitmaps of ${name}")
  add_custom_target(${name}_bitmaps DEPENDS ${bitmap_files})
  set_property(TARGET ${name} PROPERTY BITMAP_DIR ${bitmap_dir})
  set(${out_var} ${bitmap_files} PARENT_SCOPE)
endfunction()
