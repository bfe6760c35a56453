# Every subsystem folder becomes an object library of its own; the objects of
# all of them form one library, tw_runtime, that the program, the tests and
# the benches link: static, or shared where TW_RUNTIME_KIND says so (the
# AddressSanitizer build, see sanitize.cmake). A folder's sources are its *.cpp, *.c and *.S
# files (subfolders included), so adding a file needs no CMake edit.
#
#   tw_subsystem(NAME core [LIBS fmt::fmt ...] [EXCLUDE file.cpp ...])
#
# LIBS are external libraries the subsystem calls; they are linked into
# everything that links tw_runtime.
function(tw_subsystem)
  cmake_parse_arguments(TW "" "NAME" "LIBS;EXCLUDE" ${ARGN})
  tw_glob(sources RECURSE
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  foreach(ex IN LISTS TW_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  tw_glob(headers RECURSE ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set_property(GLOBAL APPEND PROPERTY TW_RUNTIME_SOURCES ${sources} ${headers})
  if(NOT sources)
    return()
  endif()
  add_library(tw_${TW_NAME} OBJECT ${sources})
  target_include_directories(tw_${TW_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  if(TW_LIBS)
    target_link_libraries(tw_${TW_NAME} PUBLIC ${TW_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TW_RUNTIME_OBJECT_LIBS tw_${TW_NAME})
endfunction()

# Called once all subsystem folders are added.
function(tw_runtime_library)
  get_property(libs GLOBAL PROPERTY TW_RUNTIME_OBJECT_LIBS)
  set(objects)
  foreach(lib IN LISTS libs)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  if(NOT TW_RUNTIME_KIND)
    set(TW_RUNTIME_KIND STATIC)
  endif()
  add_library(tw_runtime ${TW_RUNTIME_KIND} ${objects})
  target_include_directories(tw_runtime PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  foreach(lib IN LISTS libs)
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      target_link_libraries(tw_runtime PUBLIC ${deps})
    endif()
  endforeach()
  target_link_libraries(tw_runtime PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endfunction()
