# quendra_discover_tests(TARGET ...): every GoogleTest executable's tests
# become ctest entries through this, with what the build adds to
# gtest_discover_tests. In the Windows build the tests run under Wine: they
# are discovered at test time, with room for Wine's start, and each needs the
# build's wineserver, which tests/wine ends after the last of them (the
# wine_unit fixture's cleanup).
function(quendra_discover_tests)
  if(WIN32)
    gtest_discover_tests(${ARGV} DISCOVERY_TIMEOUT 60 PROPERTIES FIXTURES_REQUIRED wine_unit)
  else()
    gtest_discover_tests(${ARGV})
  endif()
endfunction()

# A plain gtest_discover_tests in a test folder would lose the Windows
# build's additions without a word: stop the configure instead.
file(GLOB_RECURSE quendra_test_lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/CMakeLists.txt)
foreach(list ${quendra_test_lists})
  file(STRINGS ${list} plain REGEX "^[ \t]*gtest_discover_tests[ \t]*\\(")
  if(plain)
    message(FATAL_ERROR "${list}: register GoogleTest executables with quendra_discover_tests (cmake/testing.cmake)")
  endif()
endforeach()
