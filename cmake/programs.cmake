# How an executable gets the client's libraries and one backend per seam.
# Libraries use the platform headers only; the backends are chosen at link
# time, one set per kind of executable:
#   quendra_real_program(TARGET [NO_WINDOW] [EXTRA...])
#       the platform being built: the program, the link driver, the probes;
#   quendra_scripted_program(TARGET [NO_WINDOW] [EXTRA...])
#       its twin for unit tests on either build: the scripted window driver
#       and socket, the virtual clock (which also starts the threads), and
#       the real store and wipe.
# The client's libraries come top layer first, then the backends, so that
# every call of a static library resolves in one that follows it; a library
# an executable does not call adds nothing to it. NO_WINDOW leaves the window
# backend out (the link without a window, or a test's own messageBox).
# EXTRA (a test framework, ...) is linked after them.
set(QUENDRA_CLIENT_LIBRARIES
    quendra_shell quendra_config quendra_link quendra_core quendra_digest quendra_resources)

function(quendra_real_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg NO_WINDOW "" "")
  set(window qplat_window)
  if(arg_NO_WINDOW)
    set(window)
  endif()
  target_link_libraries(${target} PRIVATE ${QUENDRA_CLIENT_LIBRARIES}
    ${window} qplat_net qplat_clock qplat_thread qplat_store qplat_secure qplat_process Threads::Threads
    ${arg_UNPARSED_ARGUMENTS})
endfunction()

function(quendra_scripted_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg NO_WINDOW "" "")
  set(window qplat_window_scripted)
  if(arg_NO_WINDOW)
    set(window)
  endif()
  target_link_libraries(${target} PRIVATE ${QUENDRA_CLIENT_LIBRARIES}
    ${window} qplat_net_scripted qplat_clock_virtual qplat_store qplat_secure Threads::Threads
    ${arg_UNPARSED_ARGUMENTS})
endfunction()
