include(GoogleTest)

# Registers a GoogleTest program with ctest. On Linux each case is a test of its own, <area>.<Suite>.<Case>.
# The Windows build runs each program once under Wine, as windows.<area>: a Wine process costs a second or
# more to start, once per program instead of once per case.
function(torvel_gtest target area)
  if(WIN32)
    add_test(NAME windows.${area} COMMAND ${target} --gtest_color=no)
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${area}." DISCOVERY_MODE PRE_TEST ${ARGN})
  endif()
endfunction()
