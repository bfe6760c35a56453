# Running the ahead-of-time translator (tools/translator) at build time.
#
#   tw_translate(<library>
#     IMAGE <file> STEM <identifier> (BASE <guest address> | PSX_EXE)
#     [SEEDS <addr>...] [VECTOR_TABLES <addr:count>...] [SKIP <bytes>]
#     [FAMILY bios|game] [NO_STRICT] [PLAIN_CALLS] [THREAD_SWITCH_JR <addr>...]
#     [PARTS <n>|AUTO] [DEPENDS <targets or files>...])
#
# Translates the image into ${CMAKE_BINARY_DIR}/generated/<stem>/<stem>.cpp
# and .h (build tree only; the same input gives the same bytes) and compiles
# them into the static library <library>. The library leaves the runtime's
# entry points unresolved: whoever links it provides them (tw_runtime, or a
# test's own runtime). Consumers include "<stem>.h". PSX_EXE takes the load
# address, the header size and the entry seed from a PS-X EXE's header.
# With PLAIN_CALLS the same source is also compiled into <library>_plain
# with TW_AOT_PLAIN_CALLS, where every entry point stays a call (for a
# test's own runtime; core/aot_fast.h).
#
# PARTS <n> (both functions) writes the source as n translation units
# (<stem>.cpp, <stem>_p1.cpp ... <stem>_p<n-1>.cpp) that compile in parallel:
# for large programs, whose one file would keep one compiler busy for
# minutes (tools/translator/split_unit.py). PARTS AUTO settles the count at
# configure time (tw_sized_parts below): a larger game EXE gets more parts of
# the same bounded size, not larger ones, and an unchanged tree keeps its
# count, so a second build has nothing to do.
set(TW_TRANSLATOR_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools/translator)
tw_glob(TW_TRANSLATOR_SOURCES ${TW_TRANSLATOR_DIR}/*.py)

# Lines per part of a unit whose part count follows its size.
set(TW_PART_LINES 6000 CACHE STRING "Generated lines per translation unit of translated code")
if(NOT TW_PART_LINES MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TW_PART_LINES must be a positive number of lines, not '${TW_PART_LINES}'")
endif()

# tw_sized_parts(<out count> <out translator args> <default>
#   [<PS-X EXE to estimate from>])
#
# The part count of a unit split by size. The build must name every part file
# before the translator runs, and the count is settled here, at configure
# time, from what configure can see: <default>, or the estimate from the
# executable's text size when that is larger and the executable comes from
# outside the build tree (a game's own EXE). An image the build makes itself
# (the demo, the bundled BIOS) is not there yet on a fresh configure, so its
# count is the default, which must cover it: were the count to follow such an
# image, or the translator's output, the next build would configure again
# and translate and compile the whole unit anew. The translator fills as many
# of the parts as the unit needs (about TW_PART_LINES lines each) and leaves
# the rest empty; a unit larger than the count fills every part, larger, and
# says so.
function(tw_sized_parts out_n out_args default)
  set(n ${default})
  if(ARGC GREATER 3 AND EXISTS "${ARGV3}")
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${ARGV3}" NORMALIZE built_here)
    if(NOT built_here)
      execute_process(
        COMMAND ${Python3_EXECUTABLE} ${TW_TRANSLATOR_DIR}/translate.py --image ${ARGV3} --psx-exe
                --stem estimate --out-dir ${CMAKE_BINARY_DIR} --part-lines ${TW_PART_LINES} --estimate-parts
        RESULT_VARIABLE rc OUTPUT_VARIABLE est ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(rc EQUAL 0 AND est MATCHES "^[1-9][0-9]*$" AND est GREATER n)
        set(n ${est})
      endif()
    endif()
  endif()
  set(${out_n} ${n} PARENT_SCOPE)
  set(${out_args} --parts ${n} --part-lines ${TW_PART_LINES} PARENT_SCOPE)
endfunction()

# The part count of the units whose image the build makes: enough for the
# demo and the bundled BIOS (about 20 parts each) with room to grow.
set(TW_BUILT_IMAGE_PARTS 28)

# Compile options of a library of translated code. Its warnings are kept to
# the real ones (the code is large and flat). Its debug information is line
# tables only: the guest's registers live in the CPU record, not in locals,
# so full variable information buys the debugger nothing here while it costs
# about a quarter of the compile time and memory (the machine code is the
# same either way).
function(tw_translated_code_options lib)
  target_compile_options(${lib} PRIVATE -Wno-unused-variable -Wno-unused-but-set-variable
    $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endfunction()

# The parts written for a unit of <stem> in <dir> split <parts> ways.
function(tw_translated_parts out dir stem parts)
  set(files ${dir}/${stem}.cpp)
  if(parts GREATER 1)
    math(EXPR last "${parts} - 1")
    foreach(p RANGE 1 ${last})
      list(APPEND files ${dir}/${stem}_p${p}.cpp)
    endforeach()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(tw_translate lib)
  cmake_parse_arguments(TR "NO_STRICT;PSX_EXE;PLAIN_CALLS" "IMAGE;BASE;STEM;SKIP;FAMILY;PARTS"
    "SEEDS;VECTOR_TABLES;THREAD_SWITCH_JR;DEPENDS" ${ARGN})
  if(NOT TR_IMAGE OR NOT TR_STEM OR (NOT TR_BASE AND NOT TR_PSX_EXE))
    message(FATAL_ERROR "tw_translate(${lib}): IMAGE, STEM and BASE (or PSX_EXE) are required")
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/generated/${TR_STEM})
  set(args --image ${TR_IMAGE} --stem ${TR_STEM} --out-dir ${out_dir})
  if(TR_PSX_EXE)
    list(APPEND args --psx-exe)
  else()
    list(APPEND args --base ${TR_BASE})
  endif()
  foreach(s IN LISTS TR_SEEDS)
    list(APPEND args --seed ${s})
  endforeach()
  foreach(v IN LISTS TR_VECTOR_TABLES)
    list(APPEND args --vector-table ${v})
  endforeach()
  foreach(j IN LISTS TR_THREAD_SWITCH_JR)
    list(APPEND args --thread-switch-jr ${j})
  endforeach()
  if(TR_SKIP)
    list(APPEND args --skip ${TR_SKIP})
  endif()
  if(TR_FAMILY)
    list(APPEND args --family ${TR_FAMILY})
  endif()
  if(TR_NO_STRICT)
    list(APPEND args --no-strict)
  endif()
  if(NOT TR_PARTS)
    set(TR_PARTS 1)
  endif()
  if(TR_PARTS STREQUAL "AUTO")
    tw_sized_parts(TR_PARTS part_args ${TW_BUILT_IMAGE_PARTS} ${TR_IMAGE})
    list(APPEND args ${part_args})
  else()
    list(APPEND args --parts ${TR_PARTS})
  endif()
  tw_translated_parts(sources ${out_dir} ${TR_STEM} ${TR_PARTS})
  add_custom_command(
    OUTPUT ${sources} ${out_dir}/${TR_STEM}.h
    COMMAND ${Python3_EXECUTABLE} ${TW_TRANSLATOR_DIR}/translate.py ${args}
    DEPENDS ${TR_IMAGE} ${TW_TRANSLATOR_SOURCES} ${TR_DEPENDS}
    COMMENT "Translating ${TR_STEM}"
    VERBATIM)
  set(libs ${lib})
  if(TR_PLAIN_CALLS)
    list(APPEND libs ${lib}_plain)
  endif()
  foreach(l IN LISTS libs)
    add_library(${l} STATIC ${sources})
    target_include_directories(${l} PUBLIC ${out_dir} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    tw_translated_code_options(${l})
  endforeach()
  if(TR_PLAIN_CALLS)
    target_compile_definitions(${lib}_plain PRIVATE TW_AOT_PLAIN_CALLS)
  endif()
endfunction()

# The game forms of the translator:
#
#   tw_translate_game(<library>
#     IMAGE <PS-X EXE> STEM <identifier>
#     [SEEDS_FILE <file>] [ELF <guest ELF to take the seeds from>]
#     [DISCOVERY whole-image|reachable]
#     [BLOCK_RANGES <lo:hi>...] [COMPACT_RANGES <lo:hi>...]
#     [SECONDARY_ENTRIES <addr>...] [LOCKSTEP_HOOKS] [MUTATE_SUBU <addr|first>]
#     [PARTS <n>|AUTO] [CHUNK_INSTRUCTIONS <n>] [DEPENDS <targets or files>...])
#
# Translates the executable as the game: host functions, entry stubs and the
# game dispatch table <stem>_table, into
# ${CMAKE_BINARY_DIR}/generated/<stem>/<stem>.cpp, .h and .tables (the table
# manifest), compiled into the static library <library>. With ELF the seed
# list is written from the ELF's function symbols (tools/translator/
# elf_seeds.py). LOCKSTEP_HOOKS makes the verification build (every block
# start announced to lockstep); MUTATE_SUBU is for tests only.
# CHUNK_INSTRUCTIONS sets how large a guest function may be before it is
# emitted in chunks of about that many instructions (tools/translator/
# emit_game.py; the default suits the build, tests set a small one).
function(tw_translate_game lib)
  cmake_parse_arguments(TG "LOCKSTEP_HOOKS" "IMAGE;STEM;SEEDS_FILE;ELF;DISCOVERY;MUTATE_SUBU;PARTS;CHUNK_INSTRUCTIONS"
    "BLOCK_RANGES;COMPACT_RANGES;SECONDARY_ENTRIES;DEPENDS" ${ARGN})
  if(NOT TG_IMAGE OR NOT TG_STEM)
    message(FATAL_ERROR "tw_translate_game(${lib}): IMAGE and STEM are required")
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/generated/${TG_STEM})
  set(args --image ${TG_IMAGE} --psx-exe --game-unit --no-strict --stem ${TG_STEM} --out-dir ${out_dir})
  set(deps ${TG_IMAGE} ${TW_TRANSLATOR_SOURCES} ${TG_DEPENDS})
  if(TG_ELF)
    set(seeds ${out_dir}/${TG_STEM}.seeds)
    add_custom_command(
      OUTPUT ${seeds}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${Python3_EXECUTABLE} ${TW_TRANSLATOR_DIR}/elf_seeds.py ${TG_ELF} ${seeds}
      DEPENDS ${TG_ELF} ${TW_TRANSLATOR_DIR}/elf_seeds.py ${TG_DEPENDS}
      COMMENT "Seeds of ${TG_STEM}"
      VERBATIM)
    list(APPEND args --seeds-file ${seeds})
    list(APPEND deps ${seeds})
  endif()
  if(TG_SEEDS_FILE)
    list(APPEND args --seeds-file ${TG_SEEDS_FILE})
    list(APPEND deps ${TG_SEEDS_FILE})
  endif()
  if(TG_DISCOVERY)
    list(APPEND args --discovery ${TG_DISCOVERY})
  endif()
  foreach(r IN LISTS TG_BLOCK_RANGES)
    list(APPEND args --block-range ${r})
  endforeach()
  foreach(r IN LISTS TG_COMPACT_RANGES)
    list(APPEND args --compact-range ${r})
  endforeach()
  foreach(e IN LISTS TG_SECONDARY_ENTRIES)
    list(APPEND args --secondary-entry ${e})
  endforeach()
  if(TG_LOCKSTEP_HOOKS)
    list(APPEND args --lockstep-hooks)
  endif()
  if(TG_MUTATE_SUBU)
    list(APPEND args --mutate-subu ${TG_MUTATE_SUBU})
  endif()
  if(TG_CHUNK_INSTRUCTIONS)
    list(APPEND args --chunk-instructions ${TG_CHUNK_INSTRUCTIONS})
  endif()
  if(NOT TG_PARTS)
    set(TG_PARTS 1)
  endif()
  if(TG_PARTS STREQUAL "AUTO")
    tw_sized_parts(TG_PARTS part_args ${TW_BUILT_IMAGE_PARTS} ${TG_IMAGE})
    list(APPEND args ${part_args})
  else()
    list(APPEND args --parts ${TG_PARTS})
  endif()
  tw_translated_parts(sources ${out_dir} ${TG_STEM} ${TG_PARTS})
  add_custom_command(
    OUTPUT ${sources} ${out_dir}/${TG_STEM}.h ${out_dir}/${TG_STEM}.tables
    COMMAND ${Python3_EXECUTABLE} ${TW_TRANSLATOR_DIR}/translate.py ${args}
    DEPENDS ${deps}
    COMMENT "Translating ${TG_STEM} as the game"
    VERBATIM)
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${out_dir} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  tw_translated_code_options(${lib})
endfunction()
