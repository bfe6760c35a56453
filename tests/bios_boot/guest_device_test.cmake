# tw_guest_device_test(<area> <program> <define>): a guest kit program
# (<program>.c on the boot probe's start) that the test <program>_test.cpp
# boots through the bundled BIOS with the boot test helpers. The test finds
# the program's PS-X EXE through the macro <define>; its cases are listed as
# "<area>.".
function(tw_guest_device_test area program define)
  set(guest ${area}_${program})
  tw_guest_program(NAME ${guest} NO_CRT0
    SOURCES ${PROJECT_SOURCE_DIR}/tests/bios_boot/probe/start.S
            ${CMAKE_CURRENT_SOURCE_DIR}/${program}.c)
  set(target test_${guest})
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${program}_test.cpp)
  target_link_libraries(${target} PRIVATE tw_runtime GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/bios_boot)
  target_compile_definitions(${target} PRIVATE
    TW_BIOS_IMAGE_PATH="${TW_BIOS_IMAGE_USED}"
    ${define}="${${guest}_EXE}")
  add_dependencies(${target} tw_generated_sources guest_${guest})
  gtest_discover_tests(${target} TEST_PREFIX "${area}." DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
