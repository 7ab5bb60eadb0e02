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

# The C and C++ runtimes linked in: modules and test programs import system
# DLLs only, and no mingw runtime DLL has to be found beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

# Test programs run under wine, in a prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
