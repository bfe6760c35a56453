/* The identity of this runtime's native code generation, and the binary
 * interface between the runtime and the shard libraries built for it.
 *
 * One header, read three ways: the runtime includes it (C++), the shard
 * libraries include it (C, built with gcc or tcc), and the translator reads
 * its #define lines when it writes a shard (tools/translator/emit_shard.py),
 * so that the cache folder name, the ABI tag and the table order are written
 * down once. Change OVL_CODEGEN_VERSION or OVL_CODEGEN_HASH whenever the code
 * the translator writes for a shard changes meaning; change OVL_ABI_TAG
 * whenever the CPU record or the host-API table changes. */
#ifndef TARNWICK_OVL_IDENTITY_H
#define TARNWICK_OVL_IDENTITY_H

#include <stdint.h>

#define OVL_CODEGEN_VERSION 1
#define OVL_CODEGEN_HASH 0x7A31C0DEu
#define OVL_CACHE_FLAGS 2u
#define OVL_ABI_TAG 0x00030001u
#define OVL_ARCH_NAME "linux-x64"
#define OVL_SHARD_EXT ".so"
/* Folder of one toolchain's shards under the cache root:
 * root/game/toolchain/arch/cg<version>_<hash>_gc<config>_f<flags> */
#define OVL_CACHE_DIR_FORMAT "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u"

/* Number of entries of the host-API table a shard's overlay_init receives. */
#define OVL_HOST_API_SLOTS 52

/* Slots of the host-API table a shard calls back through. */
#define OVL_API_GUEST_CALL 0      /* (ctx, target pc, return pc) */
#define OVL_API_IRQ_CHECK 1       /* (ctx) */
#define OVL_API_IRQ_CHECK_AT 2    /* (ctx, resume pc) */
#define OVL_API_CHARGE 3          /* (cycles) */
#define OVL_API_GTE_COMMAND 4     /* (ctx, command, mode) */
#define OVL_API_SYSCALL 5         /* (ctx) -> nonzero when redirected */
#define OVL_API_UNKNOWN_TARGET 6  /* (ctx, target pc, key) */
#define OVL_API_THREAD_SWITCH 8   /* () */
#define OVL_API_REENTRY 9         /* data: int32 bail flag */
#define OVL_API_BAILOUT 16        /* (ctx, word a, word b) */
#define OVL_API_LOAD32 17         /* (ctx, address, rt) -> value */
#define OVL_API_LOAD16 18
#define OVL_API_LOAD8 19
#define OVL_API_LOAD32_REGION 20
#define OVL_API_FETCH 21          /* (ctx, pc) */
#define OVL_API_MULDIV_BEGIN 22
#define OVL_API_MULDIV_WAIT 23
#define OVL_API_MULT_LAT_S 24
#define OVL_API_MULT_LAT_U 25
#define OVL_API_GTE_WAIT 26
#define OVL_API_GTE_WAIT_LOAD 27
#define OVL_API_GTE_READ_DATA 29
#define OVL_API_GTE_READ_CTRL 30
#define OVL_API_GTE_WRITE_DATA 31
#define OVL_API_GTE_WRITE_CTRL 32
#define OVL_API_EXC_RETURN_MARK 33 /* () */
#define OVL_API_GTE_SWC2_HOOK 35  /* (address, register) */
#define OVL_API_STORE_PC 46       /* data: uint32 guest pc of the store */

/* The CPU record as shards address it (core/cpu_state.h pins the same
 * offsets; 632 bytes). */
struct ovl_cpu {
  uint32_t gpr[32];
  uint32_t pc, hi, lo;
  uint32_t cop0[32];
  uint32_t gte_data[32];
  uint32_t gte_ctrl[32];
  uint32_t pad_524;
  uint32_t (*read32)(uint32_t address);
  void (*write32)(uint32_t address, uint32_t value);
  uint16_t (*read16)(uint32_t address);
  void (*write16)(uint32_t address, uint32_t value);
  uint8_t (*read8)(uint32_t address);
  void (*write8)(uint32_t address, uint32_t value);
  uint64_t hilo_ready_cycle;
  uint64_t gte_ready_cycle;
  uint8_t absorb[33];
  uint8_t absorb_which;
  uint8_t read_fudge;
  uint8_t ld_which;
  uint32_t ld_absorb;
};

/* A shard declares its ABI tag with OVL_SHARD_ABI_TAG; the runtime reads
 * the constant from the file before it loads anything, and the function
 * overlay_abi answers the same value once loaded. */
#define OVL_SHARD_ABI_TAG_SYMBOL "overlay_abi_tag"
#define OVL_SHARD_ABI_TAG                                    \
  const uint32_t overlay_abi_tag = OVL_ABI_TAG;              \
  uint32_t overlay_abi(void) { return overlay_abi_tag; }

#endif
