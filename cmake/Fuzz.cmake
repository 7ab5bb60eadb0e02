# add_fuzz_target(NAME SOURCES <files...> [LIBS <libraries...>] CORPUS <folder> [DICT <file>])
#
# A libFuzzer program NAME in the `fuzz` preset (clang; every library built
# with -fsanitize=fuzzer-no-link,address,undefined, the program linked with
# -fsanitize=fuzzer). CORPUS is the committed folder of seed inputs, DICT an
# optional dictionary of the input's words, both relative to the calling
# folder. scripts/fuzz runs every target listed in <build>/fuzz_targets.txt.
# Outside the fuzz preset it does nothing, so fuzz/ folders can always be added.
function(add_fuzz_target name)
  if(NOT GAUGES_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_CORPUS)
    message(FATAL_ERROR "add_fuzz_target(${name}): SOURCES and CORPUS are required")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # The libraries' folders are left out of `all`: only what a fuzzer links is built.
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL FALSE RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  cmake_path(ABSOLUTE_PATH ARG_CORPUS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(dict "")
  if(ARG_DICT)
    cmake_path(ABSOLUTE_PATH ARG_DICT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set(dict ${ARG_DICT})
  endif()
  set_property(GLOBAL APPEND PROPERTY GAUGE_FUZZ_TARGETS "${name}\t$<TARGET_FILE:${name}>\t${ARG_CORPUS}\t${dict}\n")
endfunction()

# Writes <build>/fuzz_targets.txt: name, program, corpus and dictionary of
# each fuzzer, tab-separated, one a line. Called once, after every folder.
function(write_fuzz_target_list)
  get_property(lines GLOBAL PROPERTY GAUGE_FUZZ_TARGETS)
  string(REPLACE ";" "" lines "${lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${lines}")
endfunction()
