# The low-level CD calls and the card calls (bios_cd_card_test.cpp):
# included by this folder's CMakeLists.txt after its own programs, with
# bs_dir and bs_start set there.
set(cc_defs)
foreach(p cd_calls card_calls)
  tw_guest_program(NAME bios_services_${p} NO_CRT0
    SOURCES ${bs_start} ${bs_dir}/programs/${p}_main.c ${bs_dir}/programs/kcalls.S)
  string(TOUPPER ${p} up)
  list(APPEND cc_defs TW_SERVICES_${up}_EXE="${bios_services_${p}_EXE}")
endforeach()

# The CD calls' disc: its program, the 300 KiB data file and a copy of it
# one folder down; booted as raw 2352-byte Mode 2 sectors (BIN and cue
# sheet, tools/discgen.py) so whole-sector reads have the full framing.
set(cc_root ${CMAKE_CURRENT_BINARY_DIR}/disc_root_cd_calls)
set(cc_iso ${CMAKE_CURRENT_BINARY_DIR}/services_cd_calls.iso)
set(cc_bin ${CMAKE_CURRENT_BINARY_DIR}/services_cd_calls.bin)
set(cc_cue ${CMAKE_CURRENT_BINARY_DIR}/services_cd_calls.cue)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/SYSTEM_CD_CALLS.CNF "BOOT = cdrom:\\CDCALLS.EXE;1\r\n")
add_custom_command(OUTPUT ${cc_iso}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${cc_root}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${cc_root}/SUB
  COMMAND ${CMAKE_COMMAND} -E copy ${bios_services_cd_calls_EXE} ${cc_root}/CDCALLS.EXE
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/SYSTEM_CD_CALLS.CNF ${cc_root}/SYSTEM.CNF
  COMMAND ${Python3_EXECUTABLE} ${bs_dir}/programs/make_data.py ${cc_root}/DATA.BIN
  COMMAND ${Python3_EXECUTABLE} ${bs_dir}/programs/make_data.py ${cc_root}/SUB/INNER.BIN
  COMMAND ${TW_RUN_BOUNDED} ${GENISOIMAGE} -quiet -V TWCDCALLS -sysid PLAYSTATION -o ${cc_iso} ${cc_root}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/discgen.py
          ${bs_dir}/programs/cd_calls_raw.json ${CMAKE_CURRENT_BINARY_DIR}
  BYPRODUCTS ${cc_bin} ${cc_cue}
  DEPENDS guest_bios_services_cd_calls ${bios_services_cd_calls_EXE} ${bs_dir}/programs/make_data.py
          ${bs_dir}/programs/cd_calls_raw.json ${PROJECT_SOURCE_DIR}/tools/discgen.py
  COMMENT "CD calls test disc")
add_custom_target(bios_services_disc_cd_calls ALL DEPENDS ${cc_iso})

add_executable(test_bios_cd_card bios_cd_card_test.cpp)
target_link_libraries(test_bios_cd_card PRIVATE tw_runtime GTest::gtest GTest::gtest_main)
target_include_directories(test_bios_cd_card PRIVATE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/tests/bios_boot ${bs_dir}/programs)
target_compile_definitions(test_bios_cd_card PRIVATE
  TW_BIOS_IMAGE_PATH="${TW_BIOS_IMAGE_USED}"
  TW_BIOS_MANIFEST="${PROJECT_BINARY_DIR}/bios/openbios.manifest"
  TW_SERVICES_CD_CALLS_ISO="${cc_iso}" TW_SERVICES_CD_CALLS_BIN="${cc_bin}"
  TW_SERVICES_CD_CALLS_CUE="${cc_cue}" TW_SERVICES_CD_CALLS_DATA="${cc_root}/DATA.BIN"
  ${cc_defs})
add_dependencies(test_bios_cd_card tw_generated_sources guest_bios_services_cd_calls
  guest_bios_services_card_calls bios_services_disc_cd_calls)
gtest_discover_tests(test_bios_cd_card TEST_PREFIX "bios_services." DISCOVERY_TIMEOUT 60
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
