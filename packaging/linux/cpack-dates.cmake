# Read by cpack before it builds the .deb: the files in it are dated at
# SOURCE_DATE_EPOCH, by default the time of the commit the source is at
# (source-date-epoch.sh), so that a rebuild of the same source is the same .deb.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND bash "${CPACK_QUENDRA_SOURCE_DIR}/packaging/source-date-epoch.sh"
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no date for the packaged files (packaging/source-date-epoch.sh)")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
