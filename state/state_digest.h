// State digests: the console condensed into CRC-32 words, one per part of
// the machine, each computed from the same bytes a save state holds, so a
// part that survives a save and load unchanged digests to the same word.
// The rollback self-check records one frame of them per emulated frame.
#pragma once

#include "core/types.h"

struct cpu_state;

struct cpu_state_digest {
  u32 cpu;    // registers, pc, hi, lo, COP0 12..14, GTE data and control
  u32 clk;    // clock_cycles, I_STAT, I_MASK, VBlank accumulator, icache tags
  u32 tim;    // root counters as timers_state_get packs them
  u32 ram;    // active main RAM
  u32 dirty;  // dirty-page bitmap words
  u32 hook;   // the title profile's word (0: no profile is registered)
  u32 core;   // CRC-32 of words 0..4 (and 5 when a profile supplies it)
};
static_assert(sizeof(cpu_state_digest) == 28);

struct selfcheck_input_entry {
  u8 bytes[8];  // one pad's input of the frame (the self-check fills it)
};

struct state_digest_frame {
  selfcheck_input_entry input[8];  // 0..63
  cpu_state_digest cpu;            // 64..91
  u32 av;                          // 92: GPU state and VRAM
  u32 aux;                         // 96: SPU, sound RAM and MDEC
  u32 cd;                          // 100
  u32 spad;                        // 104
  u32 dma;                         // 108
  u32 sio[5];                      // 112..131: sioR, sioP, sioM, sioT, the rest
};
static_assert(sizeof(state_digest_frame) == 132);

void rb_digest_cpu(const cpu_state* cpu, cpu_state_digest* out);
u32 rb_digest_av();
u32 rb_digest_spu();
u32 rb_digest_spu_full();
u32 rb_digest_mdec();
u32 rb_digest_aux();
u32 rb_digest_cdrom();
u32 rb_digest_scratchpad();
u32 rb_digest_dma();
u32 rb_digest_sio();
void rb_digest_sio_parts(u32 out[5]);
u32 rb_digest_core(const cpu_state* cpu);
// Fills bytes 64..131 of frame from cpu (its pc set to 0 in a copy).
void state_digest_capture(const cpu_state* cpu, state_digest_frame* frame);
// Forgets the cached PSX_RB_SPU_DIG_REGS_ONLY (tests).
void rb_digest_reset_switches();
