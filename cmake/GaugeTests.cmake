# add_gauge_tests(TARGET)
#
# Registers a GoogleTest program that drives gauge modules through the host.
# The program finds the built modules as MODULES_DIR "/<module>" MODULE_SUFFIX:
# the .so files on Linux, where each case is a test of its own; the .gau files
# in a Windows build, where the program runs under wine once with all its
# cases (each wine start costs seconds), the host calling the modules at the
# x87 precision the simulator's thread has (24 bits).
function(add_gauge_tests target)
  if(WIN32)
    # wine sees the build machine's root as drive Z:
    target_compile_definitions(${target} PRIVATE
      MODULES_DIR="Z:${GAUGE_MODULES_DIR}" MODULE_SUFFIX=".gau")
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if("panel_host" IN_LIST libraries)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/host/test_support/simulator_thread_precision.cpp)
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES SKIP_RETURN_CODE 77 LABELS win32)
  else()
    target_compile_definitions(${target} PRIVATE
      MODULES_DIR="${GAUGE_MODULES_DIR}" MODULE_SUFFIX=".so")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${GTEST_LISTING_TIMEOUT})
  endif()
endfunction()

# add_module_tests(MODULE source...)
#
# A module's own tests, in gauges/<module>/tests: the behaviour tests built
# from the sources given (add_gauge_tests, so both builds), and on Linux its
# reference renders, render_test.cpp against reference/*.png, when the folder
# has them.
function(add_module_tests module)
  add_executable(${module}_tests ${ARGN})
  target_link_libraries(${module}_tests PRIVATE panel_host GTest::gtest_main)
  add_dependencies(${module}_tests ${module})
  add_gauge_tests(${module}_tests)
  if(NOT WIN32 AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/render_test.cpp)
    add_executable(${module}_render_tests render_test.cpp)
    target_link_libraries(${module}_render_tests PRIVATE reference_render GTest::gtest_main)
    target_compile_definitions(${module}_render_tests PRIVATE
      MODULES_DIR="${GAUGE_MODULES_DIR}" REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reference")
    add_dependencies(${module}_render_tests ${module})
    gtest_discover_tests(${module}_render_tests DISCOVERY_TIMEOUT ${GTEST_LISTING_TIMEOUT})
  endif()
endfunction()
