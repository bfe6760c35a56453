# Building guest programs for the R3000A with Debian's mipsel cross toolchain.
#
# Guest code never goes through CMake's host compilers: every step is a custom
# command calling mipsel-linux-gnu-gcc directly with the flags below, linking
# the kit's crt0 and runtime (never the toolchain's libgcc, which is MIPS32r2
# with FPU code), then auditing the ELF for instructions the R3000A lacks and
# converting it into a PS-X EXE.
#
#   tw_guest_kit()      builds guest/kit (called once, from guest/)
#   tw_guest_program(NAME <name> SOURCES <files...>
#                    [LOAD_ADDRESS 0x80010000] [STACK_BASE 0x801FFF00]
#                    [NO_CRT0] [LINKER_SCRIPT <file>] [C_FLAGS <flags...>])
#       builds <name>.elf and <name>.exe in the calling folder's build
#       directory. Target guest_<name> (part of ALL) carries the paths in the
#       properties TW_GUEST_ELF and TW_GUEST_EXE; the variables <name>_ELF and
#       <name>_EXE are set in the caller's scope. The build fails when the
#       audit finds an instruction the R3000A does not have. NO_CRT0 leaves
#       out the kit's start-up code (the program brings its own _start);
#       LINKER_SCRIPT replaces guest/kit/guest.ld (it receives the same
#       TW_GUEST_LOAD_ADDRESS and TW_GUEST_STACK_TOP symbols).

find_program(TW_GUEST_CC mipsel-linux-gnu-gcc)
find_program(TW_GUEST_AR mipsel-linux-gnu-ar)
find_program(TW_GUEST_OBJDUMP mipsel-linux-gnu-objdump)
if(NOT TW_GUEST_CC OR NOT TW_GUEST_AR OR NOT TW_GUEST_OBJDUMP)
  message(FATAL_ERROR
    "The mipsel cross toolchain (mipsel-linux-gnu-gcc, -ar, -objdump) was not "
    "found; guest programs cannot be built. Install it with tools/setup-deps.sh "
    "(Debian packages gcc-mipsel-linux-gnu and binutils-mipsel-linux-gnu).")
endif()

set(TW_GUEST_KIT_DIR ${CMAKE_CURRENT_LIST_DIR}/../guest/kit)
get_filename_component(TW_GUEST_KIT_DIR ${TW_GUEST_KIT_DIR} ABSOLUTE)
set(TW_GUEST_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools)
get_filename_component(TW_GUEST_TOOLS_DIR ${TW_GUEST_TOOLS_DIR} ABSOLUTE)
set(TW_GUEST_ELF2EXE ${TW_GUEST_TOOLS_DIR}/psxexe/elf2psxexe.py)
set(TW_GUEST_AUDIT ${TW_GUEST_TOOLS_DIR}/guest_audit/r3000_audit.py)

# R3000A code, no PIC/abicalls, no small-data gp use, no FPU, no ll/sc (gcc
# enables them for a Linux target even at -march=r3000; without them atomics
# become calls, which fail to link instead of faulting), no libc or libgcc.
set(TW_GUEST_CFLAGS
  -march=r3000 -mtune=r3000 -mabi=32 -EL
  -mno-abicalls -fno-pic -G0 -msoft-float -mno-llsc
  -ffreestanding -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections
  -O2 -g -Wall -Wextra)
set(TW_GUEST_LDFLAGS
  -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none)
# The runtime's own loops must not be turned back into memcpy/memset calls.
set(TW_GUEST_RUNTIME_CFLAGS
  -fno-builtin -fno-tree-loop-distribute-patterns -fno-strict-aliasing)
set(TW_GUEST_RUNTIME_SOURCES
  runtime_div64.c runtime_mul64.c runtime_shift64.c runtime_bits.c runtime_mem.c)

# Compiles one guest source into obj_dir; appends the object path to out_var.
function(_tw_guest_compile src obj_dir extra_flags out_var)
  get_filename_component(abs ${src} ABSOLUTE)
  get_filename_component(base ${src} NAME)
  set(obj ${obj_dir}/${base}.o)
  add_custom_command(
    OUTPUT ${obj}
    COMMAND ${TW_GUEST_CC} ${TW_GUEST_CFLAGS} ${extra_flags} -I${TW_GUEST_KIT_DIR}
            -MD -MF ${obj}.d -c ${abs} -o ${obj}
    DEPENDS ${abs}
    DEPFILE ${obj}.d
    COMMENT "Guest CC ${base}"
    VERBATIM)
  set(${out_var} ${${out_var}} ${obj} PARENT_SCOPE)
endfunction()

# Builds crt0.o and libtwguest.a (the runtime helpers) once.
function(tw_guest_kit)
  set(dir ${PROJECT_BINARY_DIR}/guest/kit)
  file(MAKE_DIRECTORY ${dir})
  set(objs)
  foreach(src IN LISTS TW_GUEST_RUNTIME_SOURCES)
    _tw_guest_compile(${TW_GUEST_KIT_DIR}/${src} ${dir} "${TW_GUEST_RUNTIME_CFLAGS}" objs)
  endforeach()
  set(crt0)
  _tw_guest_compile(${TW_GUEST_KIT_DIR}/crt0.S ${dir} "" crt0)
  add_custom_command(
    OUTPUT ${dir}/libtwguest.a
    COMMAND ${CMAKE_COMMAND} -E rm -f ${dir}/libtwguest.a
    COMMAND ${TW_GUEST_AR} rcs ${dir}/libtwguest.a ${objs}
    DEPENDS ${objs}
    COMMENT "Guest AR libtwguest.a"
    VERBATIM)
  add_custom_target(tw_guest_kit ALL DEPENDS ${crt0} ${dir}/libtwguest.a)
  set_property(GLOBAL PROPERTY TW_GUEST_CRT0 ${crt0})
  set_property(GLOBAL PROPERTY TW_GUEST_RUNTIME ${dir}/libtwguest.a)
  set_property(GLOBAL PROPERTY TW_GUEST_RUNTIME_OBJECTS ${objs})
endfunction()

function(tw_guest_program)
  cmake_parse_arguments(G "NO_CRT0" "NAME;LOAD_ADDRESS;STACK_BASE;LINKER_SCRIPT" "SOURCES;C_FLAGS"
                        ${ARGN})
  if(NOT G_NAME OR NOT G_SOURCES)
    message(FATAL_ERROR "tw_guest_program: NAME and SOURCES are required")
  endif()
  if(NOT TARGET tw_guest_kit)
    message(FATAL_ERROR "tw_guest_program(${G_NAME}): call tw_guest_kit() first")
  endif()
  if(NOT G_LOAD_ADDRESS)
    set(G_LOAD_ADDRESS 0x80010000)
  endif()
  if(NOT G_STACK_BASE)
    set(G_STACK_BASE 0x801FFF00)
  endif()
  get_property(crt0 GLOBAL PROPERTY TW_GUEST_CRT0)
  get_property(runtime GLOBAL PROPERTY TW_GUEST_RUNTIME)

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${G_NAME}.dir)
  file(MAKE_DIRECTORY ${dir})
  set(objs)
  foreach(src IN LISTS G_SOURCES)
    _tw_guest_compile(${src} ${dir} "${G_C_FLAGS}" objs)
  endforeach()
  set(start_objs ${crt0})
  if(G_NO_CRT0)
    set(start_objs)
  endif()

  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${G_NAME}.elf)
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/${G_NAME}.exe)
  set(stamp ${dir}/audit.ok)
  set(script ${TW_GUEST_KIT_DIR}/guest.ld)
  if(G_LINKER_SCRIPT)
    get_filename_component(script ${G_LINKER_SCRIPT} ABSOLUTE)
  endif()
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${TW_GUEST_CC} ${TW_GUEST_CFLAGS} ${TW_GUEST_LDFLAGS} -T ${script}
            -Wl,--defsym=TW_GUEST_LOAD_ADDRESS=${G_LOAD_ADDRESS}
            -Wl,--defsym=TW_GUEST_STACK_TOP=${G_STACK_BASE}
            -Wl,-Map=${dir}/${G_NAME}.map
            ${start_objs} ${objs} ${runtime} -o ${elf}
    DEPENDS ${start_objs} ${objs} ${runtime} ${script} tw_guest_kit
    COMMENT "Guest LD ${G_NAME}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${TW_GUEST_AUDIT} --quiet --objdump ${TW_GUEST_OBJDUMP}
            --stamp ${stamp} ${elf}
    DEPENDS ${elf} ${TW_GUEST_AUDIT}
    COMMENT "Guest R3000A audit ${G_NAME}.elf"
    VERBATIM)
  add_custom_command(
    OUTPUT ${exe}
    COMMAND ${Python3_EXECUTABLE} ${TW_GUEST_ELF2EXE} --stack-base ${G_STACK_BASE} ${elf} ${exe}
    DEPENDS ${elf} ${stamp} ${TW_GUEST_ELF2EXE}
    COMMENT "Guest PS-X EXE ${G_NAME}.exe"
    VERBATIM)
  add_custom_target(guest_${G_NAME} ALL DEPENDS ${exe} ${stamp})
  add_dependencies(guest_${G_NAME} tw_guest_kit)
  set_target_properties(guest_${G_NAME} PROPERTIES
    TW_GUEST_ELF ${elf}
    TW_GUEST_EXE ${exe}
    TW_GUEST_LOAD_ADDRESS ${G_LOAD_ADDRESS}
    TW_GUEST_STACK_BASE ${G_STACK_BASE})
  set(${G_NAME}_ELF ${elf} PARENT_SCOPE)
  set(${G_NAME}_EXE ${exe} PARENT_SCOPE)
endfunction()
