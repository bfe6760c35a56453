/* The binary interface between the runtime and the BIOS module libraries it
 * builds from a BIOS image, and the identity of the code generator that
 * writes them.
 *
 * Read by the runtime (C++) and by the module entry unit that is compiled
 * into every module (native/module/bios_module_entry.cpp). Change
 * BIOS_MODULE_CODEGEN_HASH whenever the translated BIOS code changes meaning
 * (tools/translator/emit_bios.py, the dispatcher contract), and
 * BIOS_MODULE_ABI_TAG whenever the export signatures, the backend records or
 * the host table change: cached modules with another value are rebuilt. */
#ifndef TARNWICK_BIOS_MODULE_IDENTITY_H
#define TARNWICK_BIOS_MODULE_IDENTITY_H

#define BIOS_MODULE_ABI_TAG 0x00020002u
#define BIOS_MODULE_CODEGEN_HASH 0x5E1F0B02u
#define BIOS_MODULE_FORMAT 2
#define BIOS_MODULE_FLAVOR 2

/* <exe dir>/cache/bios/<arch>/bm<format>_<hash>_f<flavor>/<profile>_<CRC>.so */
#define BIOS_MODULE_PATH_FORMAT "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X%s"

/* Exports of a module library. */
#define BIOS_MODULE_EXPORT_ABI "psx_bios_module_abi"
#define BIOS_MODULE_EXPORT_CODEGEN "psx_bios_module_codegen_hash"
#define BIOS_MODULE_EXPORT_INIT "psx_bios_module_init"
#define BIOS_MODULE_EXPORT_BACKEND "psx_bios_module_backend"

/* The host table handed to psx_bios_module_init: 24 64-bit words, word 0
 * the table's size in bytes. */
#define BIOS_HOST_TABLE_WORDS 24
#define BIOS_HOST_OVERFLOW_FATAL 1
#define BIOS_HOST_BREAK_FATAL 2
#define BIOS_HOST_ADDRESS_ERROR_FATAL 3
#define BIOS_HOST_EXCEPTION_RETURN_UNWIND 4
#define BIOS_HOST_DISPATCH_SLOW_PATH 5
#define BIOS_HOST_ADDR_NEEDS_INTERP 6
#define BIOS_HOST_CODE_PAGE_INTACT 7
#define BIOS_HOST_KERNEL_BLESS_CHECK 8
#define BIOS_HOST_GAME_CODE_IN_RANGE 9
#define BIOS_HOST_GAME_STARTED 10
#define BIOS_HOST_FN_ENTRY_HOOK 11
#define BIOS_HOST_NOTE_BLOCK_KEY 12
#define BIOS_HOST_TRACE_HOOK 13
#define BIOS_HOST_SEGMISS_RECORD 14
#define BIOS_HOST_CALL_HOOK_PTR 15
#define BIOS_HOST_DISPATCH_DEPTH 16
#define BIOS_HOST_STATIC_HITS 17
#define BIOS_HOST_LAST_DISPATCH_KEY 18
#define BIOS_HOST_BAIL_COUNTER 19
#define BIOS_HOST_RAM_MASK 20
#define BIOS_HOST_FRAME_COUNT 21
#define BIOS_HOST_SPRITE_HOOK_COUNT 22
#define BIOS_HOST_SPRITE_HOOK 23

#endif
