# The whole program end to end: one ctest entry per scenario of this folder
# and per platform its "# platforms:" line names (x11, wine), each run by
# tests/lib/program.sh in namespaces and on an Xvfb of its own (root; 77 =
# skipped). A "# labels: stacks" line marks a scenario that tries a desktop
# stack: the normal build only, not again under the sanitizers.
set(quendra_e2e_scenarios
    first_run openbox no_phone escape store_fails signals ibus dpi144 xwayland accessibility key_burst
    wine_guard preset busy_port key_table dpi_awareness end_session)

# PLATFORM, then the arguments after it (the build, for wine the Linux build);
# LABELS: the labels every entry gets.
function(quendra_e2e_tests platform)
  cmake_parse_arguments(PARSE_ARGV 1 e2e "" "" "LABELS;ARGS")
  foreach(scenario ${quendra_e2e_scenarios})
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${scenario}.sh)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    file(STRINGS ${script} platforms REGEX "^# platforms:")
    file(STRINGS ${script} extra REGEX "^# labels:")
    string(REGEX REPLACE "^# platforms: *" "" platforms "${platforms}")
    string(REGEX REPLACE "^# labels: *" "" extra "${extra}")
    separate_arguments(platforms)
    separate_arguments(extra)
    if(NOT platform IN_LIST platforms OR ("stacks" IN_LIST extra AND NOT QUENDRA_SANITIZE STREQUAL ""))
      continue()
    endif()
    set(labels ${e2e_LABELS} ${extra})
    add_test(NAME e2e.${platform}.${scenario}
             COMMAND bash ${script} ${platform} ${e2e_ARGS} ${CMAKE_BINARY_DIR}/artifacts/e2e-${platform}-${scenario})
    set_tests_properties(e2e.${platform}.${scenario} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                         LABELS "${labels}")
  endforeach()
endfunction()
