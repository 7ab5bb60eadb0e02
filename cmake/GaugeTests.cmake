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
