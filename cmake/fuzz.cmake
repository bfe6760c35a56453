# TW_FUZZ=ON (clang only): the libFuzzer targets, every target of the build
# compiled with coverage instrumentation, AddressSanitizer and UBSan.
# tools/run-fuzzers.sh configures build-fuzz/, builds the targets and runs
# each for a fixed time on its seed corpus.
#
# tw_fuzz_target(<name> SOURCES <files>... [LIBS <targets>...]
#                [SEEDS <files or folders>...] [DEPENDS <targets>...]
#                [MALLOC_LIMIT_MB <n>])
# builds fuzz_<name> (linked with tw_runtime unless LIBS is given) and records
# its seeds and limits for the runner. Outside a fuzz build it does nothing.
option(TW_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TW_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined
    -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/cmake/fuzz_coverage_ignore.txt)
  add_link_options(-fsanitize=address,undefined)
  # The ignore list's contents are part of every compile command, so that a
  # compiler cache, which hashes the command but not the list, cannot hand
  # back objects instrumented under an older list.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/fuzz_coverage_ignore.txt)
  file(SHA1 ${PROJECT_SOURCE_DIR}/cmake/fuzz_coverage_ignore.txt tw_fuzz_ignore_sha1)
  add_compile_definitions(TW_FUZZ_COVERAGE_IGNORE=${tw_fuzz_ignore_sha1})
endif()
add_custom_target(tw_fuzzers)

function(tw_fuzz_target name)
  cmake_parse_arguments(F "" "MALLOC_LIMIT_MB" "SOURCES;LIBS;SEEDS;DEPENDS" ${ARGN})
  if(NOT TW_FUZZ)
    return()
  endif()
  if(NOT F_LIBS)
    set(F_LIBS tw_runtime)
  endif()
  if(NOT F_MALLOC_LIMIT_MB)
    set(F_MALLOC_LIMIT_MB 64)
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  # The runner finds every target at the top of the build folder, wherever
  # the area that declares it lives.
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_compile_definitions(fuzz_${name} PRIVATE
    TW_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TW_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TW_FUZZ_TAG="${name}")
  if(F_DEPENDS)
    add_dependencies(fuzz_${name} ${F_DEPENDS})
  endif()
  add_dependencies(tw_fuzzers fuzz_${name})
  string(REPLACE ";" "\n" seeds "${F_SEEDS}")
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz/${name}.seeds "${seeds}\n")
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz/${name}.limit "${F_MALLOC_LIMIT_MB}\n")
endfunction()
