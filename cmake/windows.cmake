# The Windows build (cross-built with cmake/mingw-w64.cmake): GoogleTest from
# its sources, tests run under Wine in a private prefix kept in the build
# folder, test discovery at test time (the build itself never starts Wine).

# GoogleTest has no Windows build in the distribution: build it here, and let
# every find_package(GTest) find these targets. Only for the tests.
if(QUENDRA_TESTS)
  set(QUENDRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUENDRA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
       "# GoogleTest is built in this tree (cmake/windows.cmake).\n")
endif()

enable_language(RC)

# The emulator gets the build folder's Wine state folder first.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(QUENDRA_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 quendra_wine_run)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${quendra_wine_run} --state ${QUENDRA_WINE_STATE})
endif()
# Tests are listed when they run (quendra_discover_tests, cmake/testing.cmake).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# A program's header carries no link time: the same source links to the same
# .exe whenever it is built.
add_link_options(-Wl,--no-insert-timestamp)
