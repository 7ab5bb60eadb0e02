# add_gauge_module(NAME SOURCES <files...>
#                  [DRAWING <files...>] [INFO <file>] [FLIGHT <file>]
#                  [SUMMARY <text>] [FOLDER <dir>])
#
# Builds a gauge module in the modules folder (FOLDER: another, as the host's
# test fixtures do), its bitmaps drawn by tools/draw_bitmaps, frame pointers
# kept, only what the host reads exported. DRAWING files are compiled into
# draw_bitmaps for this module alone (they register the recipes of its
# bitmaps, whose numbers are the bitmaps the module gets). INFO is what the
# module tells the host beside its records (host/sim/module_info.h: titles,
# places, help, its data log), put beside the module as <NAME>.cfg; its
# places are also the example window that scripts/package packs. FLIGHT is
# the module's part of the built-in flight (its presses), put beside it as
# <NAME>.flight.txt. SUMMARY says what the module holds.
# - on Linux a shared library "<NAME>.so" with the bitmaps embedded and
#   exported through ModuleBitmap, and the fault trap with its SetFaultHooks;
# - for Windows a 32-bit DLL "<NAME>.gau" with the bitmaps as RT_BITMAP
#   resources under their numbers, and the fault trap where the module uses it.
function(add_gauge_module name)
  cmake_parse_arguments(ARG "" "SUMMARY;INFO;FLIGHT;FOLDER" "SOURCES;DRAWING" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${GAUGE_MODULES_DIR})
  endif()
  if(WIN32)
    _add_gauge_module_win32(${name})
  else()
    _add_gauge_module_posix(${name})
  endif()
  target_compile_options(${name} PRIVATE -fno-omit-frame-pointer -fno-optimize-sibling-calls)
  set_property(TARGET ${name} PROPERTY GAUGE_SUMMARY "${ARG_SUMMARY}")
  foreach(part INFO FLIGHT)
    set(suffix .cfg)
    if(part STREQUAL FLIGHT)
      set(suffix .flight.txt)
    endif()
    if(ARG_${part})
      configure_file(${ARG_${part}} ${ARG_FOLDER}/${name}${suffix} COPYONLY)
    else()
      file(REMOVE ${ARG_FOLDER}/${name}${suffix})
    endif()
  endforeach()
  if(ARG_FOLDER STREQUAL GAUGE_MODULES_DIR)
    set_property(GLOBAL APPEND PROPERTY GAUGE_MODULE_TARGETS ${name})
  endif()
  list(TRANSFORM ARG_DRAWING PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(ARG_DRAWING AND TARGET draw_bitmaps)  # a cross build draws with its native tools
    target_sources(draw_bitmaps PRIVATE ${ARG_DRAWING})
    set_source_files_properties(${ARG_DRAWING} TARGET_DIRECTORY draw_bitmaps
      PROPERTIES COMPILE_DEFINITIONS GAUGE_DRAWING_MODULE="${name}")
  endif()
endfunction()

function(_add_gauge_module_posix name)
  add_library(${name} MODULE ${ARG_SOURCES})
  if(ARG_DRAWING)
    _draw_gauge_bitmaps(${name} bitmap_list)
    set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.cpp)
    add_custom_command(
      OUTPUT ${embedded}
      COMMAND embed_bitmaps ${embedded} ${bitmap_list}
      DEPENDS embed_bitmaps ${bitmap_list}
      COMMENT "Embedding the bitmaps of ${name}")
    target_sources(${name} PRIVATE ${embedded})
  endif()
  target_link_libraries(${name} PRIVATE gauge_framework_posix gauge_fault_trap)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_FOLDER}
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
  if(ARG_DRAWING)
    _draw_gauge_bitmaps(${name} bitmap_list)
    get_filename_component(bitmap_dir ${bitmap_list} DIRECTORY)
    set(res ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps.res.o)
    add_custom_command(
      OUTPUT ${res}
      COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${bitmap_dir}/bitmaps.rc -o ${res}
      WORKING_DIRECTORY ${bitmap_dir}
      DEPENDS ${bitmap_list}
      COMMENT "Compiling the bitmap resources of ${name}")
    target_sources(${name} PRIVATE ${res})
  endif()
  target_link_libraries(${name} PRIVATE gauge_framework_win32 gauge_fault_trap)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".gau"
    RUNTIME_OUTPUT_DIRECTORY ${ARG_FOLDER})
endfunction()

# Draws a module's bitmaps into <binary dir>/<name>_bitmaps/<number>.bmp; sets
# out_var to the list draw_bitmaps writes of them (bitmaps.txt, and
# bitmaps.rc beside it).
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
  set(bitmap_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_bitmaps)
  set(list ${bitmap_dir}/bitmaps.txt)
  add_custom_command(
    OUTPUT ${list} ${bitmap_dir}/bitmaps.rc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bitmap_dir}
    COMMAND ${draw} ${name} ${bitmap_dir}
    DEPENDS ${draw_target}
    COMMENT "Drawing the bitmaps of ${name}")
  add_custom_target(${name}_bitmaps DEPENDS ${list})
  set_property(TARGET ${name} PROPERTY BITMAP_DIR ${bitmap_dir})
  set(${out_var} ${list} PARENT_SCOPE)
endfunction()
