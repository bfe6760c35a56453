# The program: main.cpp, the generated build identity, and the runtime.
get_property(identity_sources GLOBAL PROPERTY TW_RUNTIME_SOURCES)
list(APPEND identity_sources ${PROJECT_SOURCE_DIR}/app/main.cpp)
list(JOIN identity_sources "\n" identity_list)
file(WRITE ${PROJECT_BINARY_DIR}/build_identity_sources.txt.in "${identity_list}\n")
configure_file(${PROJECT_BINARY_DIR}/build_identity_sources.txt.in
               ${PROJECT_BINARY_DIR}/build_identity_sources.txt COPYONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/build_identity.cpp
  COMMAND ${CMAKE_COMMAND} -DOUT=${PROJECT_BINARY_DIR}/build_identity.cpp
          -DROOT=${PROJECT_SOURCE_DIR} -DLIST=${PROJECT_BINARY_DIR}/build_identity_sources.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/build_identity.cmake
  DEPENDS ${identity_sources} ${PROJECT_SOURCE_DIR}/cmake/build_identity.cmake
  COMMENT "Computing the build identity"
  VERBATIM)
add_executable(tarnwick ${PROJECT_SOURCE_DIR}/app/main.cpp ${PROJECT_BINARY_DIR}/build_identity.cpp)
# The game's translated code (cmake/game_build.cmake) runs through game_dispatch.
target_link_libraries(tarnwick PRIVATE tw_game_build tw_runtime)
# BIOS modules built at run time link against the program's own runtime.
set_target_properties(tarnwick PROPERTIES ENABLE_EXPORTS ON)
