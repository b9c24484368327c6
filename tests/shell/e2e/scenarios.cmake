# The whole program end to end: one ctest entry per scenario of this folder
# and per platform its "# platforms:" line names (x11, wayland, weston, mutter,
# kwin, wine), each run by tests/lib/program.sh in namespaces and on an Xvfb
# (wayland: a headless sway; weston: weston nested in one; mutter, kwin: those
# headless) of its own (root; 77 =
# skipped). A scenario's header may also say
#   # labels: L...        labels it has besides the platform's
#   # own labels: L...    labels it has instead of the platform's
#   # normal build only   not again under the sanitizers (it tries a desktop stack)
#   # variants: V...      one entry per V (e2e.PLATFORM.SCENARIO.V), which it reads
#                         from SCENARIO_VARIANT; a V written PLATFORM:V is that platform's alone
# Every *.sh here is a scenario; a new one is picked up at the next configure.
file(GLOB quendra_e2e_scenarios CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.sh)

# PLATFORM ARGS the arguments after the platform (the build, for wine the
# Linux build) LABELS the platform's labels.
function(quendra_e2e_tests platform)
  cmake_parse_arguments(PARSE_ARGV 1 e2e "" "" "LABELS;ARGS")
  foreach(script ${quendra_e2e_scenarios})
    get_filename_component(scenario ${script} NAME_WE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    file(STRINGS ${script} platforms REGEX "^# platforms:")
    file(STRINGS ${script} extra REGEX "^# labels:")
    file(STRINGS ${script} own REGEX "^# own labels:")
    file(STRINGS ${script} normal_only REGEX "^# normal build only$")
    file(STRINGS ${script} variants REGEX "^# variants:")
    foreach(list platforms extra own variants)
      string(REGEX REPLACE "^# [a-z ]+: *" "" ${list} "${${list}}")
      separate_arguments(${list})
    endforeach()
    if(NOT platforms)
      message(FATAL_ERROR "${script}: no '# platforms:' line")
    endif()
    if(NOT platform IN_LIST platforms OR (normal_only AND NOT QUENDRA_SANITIZE STREQUAL ""))
      continue()
    endif()
    if(own)
      set(labels ${own})
    else()
      set(labels ${e2e_LABELS} ${extra})
    endif()
    if(NOT variants)
      set(variants "-")
    endif()
    foreach(variant ${variants})
      if(variant MATCHES "^([a-z0-9]+):(.+)$")
        if(NOT CMAKE_MATCH_1 STREQUAL platform)
          continue()
        endif()
        set(variant ${CMAKE_MATCH_2})
      endif()
      set(name e2e.${platform}.${scenario})
      set(environment "")
      if(NOT variant STREQUAL "-")
        set(name ${name}.${variant})
        set(environment "SCENARIO_VARIANT=${variant}")
      endif()
      add_test(NAME ${name}
               COMMAND bash ${script} ${platform} ${e2e_ARGS} ${CMAKE_BINARY_DIR}/artifacts/${name})
      set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS "${labels}"
                           ENVIRONMENT "${environment}")
    endforeach()
  endforeach()
endfunction()
