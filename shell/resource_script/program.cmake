# The Windows program (included by shell/CMakeLists.txt): a GUI-subsystem .exe with its resources. The resource
# script is written at build time from resources/ by a small tool built with
# the build machine's own compiler (it runs here, not under Wine).
set_target_properties(quendra-km PROPERTIES WIN32_EXECUTABLE ON)

find_program(QUENDRA_HOST_CXX NAMES c++ g++ clang++ REQUIRED
             DOC "The build machine's C++ compiler, for the resource script tool")
file(GLOB quendra_resource_tables CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.cpp)
set(quendra_rc_dir ${CMAKE_CURRENT_BINARY_DIR}/windows)
file(MAKE_DIRECTORY ${quendra_rc_dir})
set(tool ${quendra_rc_dir}/quendra-resource-script)
add_custom_command(
  OUTPUT ${tool}
  COMMAND ${QUENDRA_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -I${PROJECT_SOURCE_DIR} -I${QUENDRA_GENERATED_DIR}
          ${CMAKE_CURRENT_LIST_DIR}/resource_script.cpp ${quendra_resource_tables} -o ${tool}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/resource_script.cpp ${quendra_resource_tables}
          ${PROJECT_SOURCE_DIR}/resources/resources.h ${QUENDRA_GENERATED_DIR}/resources/version.h
          ${PROJECT_SOURCE_DIR}/platform/window/window.h
  COMMENT "Resource script tool (build machine)"
  VERBATIM)
set(script ${quendra_rc_dir}/quendra-km.rc)
add_custom_command(
  OUTPUT ${script} ${quendra_rc_dir}/icon107.ico ${quendra_rc_dir}/icon108.ico
         ${quendra_rc_dir}/quendra-km.manifest
  COMMAND ${tool} ${quendra_rc_dir}
  DEPENDS ${tool}
  COMMENT "Resource script quendra-km.rc"
  VERBATIM)
target_sources(quendra-km PRIVATE ${script})
