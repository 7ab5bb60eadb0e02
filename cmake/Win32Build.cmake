# What a cross build for 32-bit Windows needs besides the toolchain file:
# the drawing tools built for the build machine, and GoogleTest built from
# Debian's sources with mingw.
include(ExternalProject)

# tools/ configured on its own with the build machine's compiler; the module
# rules run its draw_bitmaps, so both builds draw the very same bitmaps.
set(GAUGE_NATIVE_TOOLS_DIR ${CMAKE_BINARY_DIR}/native-tools)
ExternalProject_Add(native_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools
  BINARY_DIR ${GAUGE_NATIVE_TOOLS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${GAUGE_NATIVE_TOOLS_DIR}/draw_bitmaps)
set(GAUGE_DRAW_BITMAPS ${GAUGE_NATIVE_TOOLS_DIR}/draw_bitmaps native_tools)

if(GAUGES_BUILD_TESTS)
  set(GAUGES_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build with mingw")
  if(NOT EXISTS ${GAUGES_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources at ${GAUGES_GTEST_SOURCE} (Debian: googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GAUGES_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
endif()

# The header-only libraries, Debian's own (CLI11, nlohmann_json, {fmt}),
# seen by mingw through a folder of their own: /usr/include itself holds the
# build machine's C library headers, which must not reach a Windows program.
set(GAUGES_HEADER_LIBRARIES ${CMAKE_BINARY_DIR}/header-libraries)
foreach(library CLI nlohmann fmt)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "no /usr/include/${library} (Debian: libcli11-dev, nlohmann-json3-dev, libfmt-dev)")
  endif()
  file(MAKE_DIRECTORY ${GAUGES_HEADER_LIBRARIES})
  file(CREATE_LINK /usr/include/${library} ${GAUGES_HEADER_LIBRARIES}/${library} SYMBOLIC)
endforeach()
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json fmt::fmt-header-only)
  string(REPLACE "::" "_" name ${target})
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${GAUGES_HEADER_LIBRARIES})
  add_library(${target} ALIAS ${name})
endforeach()
target_compile_definitions(fmt_fmt-header-only INTERFACE FMT_HEADER_ONLY=1)

# The C and C++ runtimes linked in: modules and test programs import system
# DLLs only, and no mingw runtime DLL has to be found beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

# The Linux build that panelhost.exe's flights and pictures are held against
# (scripts/test builds it first); its tests report themselves skipped without it.
set(GAUGES_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/default CACHE PATH "the Linux build to compare panelhost.exe with")

# Test programs run under wine, in a prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
