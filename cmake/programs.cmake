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

# The window backend first: NO_WINDOW drops it.
set(QUENDRA_REAL_BACKENDS qplat_window qplat_net qplat_clock qplat_thread qplat_store qplat_secure qplat_process)
set(QUENDRA_SCRIPTED_BACKENDS qplat_window_scripted qplat_net_scripted qplat_clock_virtual qplat_store qplat_secure)

function(quendra_program_with target backends)
  cmake_parse_arguments(PARSE_ARGV 2 arg NO_WINDOW "" "")
  if(arg_NO_WINDOW)
    list(REMOVE_AT backends 0)
  endif()
  target_link_libraries(${target} PRIVATE ${QUENDRA_CLIENT_LIBRARIES} ${backends} Threads::Threads
                        ${arg_UNPARSED_ARGUMENTS})
endfunction()

function(quendra_real_program target)
  quendra_program_with(${target} "${QUENDRA_REAL_BACKENDS}" ${ARGN})
endfunction()

function(quendra_scripted_program target)
  quendra_program_with(${target} "${QUENDRA_SCRIPTED_BACKENDS}" ${ARGN})
endfunction()
