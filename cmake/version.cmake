# The program's version has one place: project(... VERSION) in the top
# CMakeLists.txt. From it come the generated header resources/version.h (the
# program's title, the Windows version resource and manifest), the .deb's and
# the MSI's versions, the manual page, and <build>/version.env for the scripts
# that test, bench or demonstrate a build. A test (tests/packaging) holds the
# changelog's newest entry and the AppStream release to the same version.

# String 103 of the resources: the name the title starts with.
set(QUENDRA_NAME "Quendra K&M Client")
set(QUENDRA_VERSION ${PROJECT_VERSION})
set(QUENDRA_TITLE "${QUENDRA_NAME} - Version ${QUENDRA_VERSION}")
# Windows counts in numbers (the version resource, the manifest): "2.07" is 2, 7.
math(EXPR QUENDRA_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}")
math(EXPR QUENDRA_VERSION_MINOR "${PROJECT_VERSION_MINOR}")

set(QUENDRA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${QUENDRA_GENERATED_DIR}/resources/version.h @ONLY)
include_directories(${QUENDRA_GENERATED_DIR})

file(CONFIGURE OUTPUT version.env @ONLY CONTENT
  "QUENDRA_VERSION='@QUENDRA_VERSION@'\nQUENDRA_TITLE='@QUENDRA_TITLE@'\n")
