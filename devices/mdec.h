// The motion decoder (MDEC): run-length coded DCT blocks in through the data
// port (0x1F801820) or DMA channel 0, 16x16 colour macroblocks (15-bit or
// 24-bit) or 8x8 monochrome blocks out through the same port or channel 1.
// A command runs at once when its last parameter halfword arrives; the
// guest-visible timing is the DMA channels'.
//
// Command word (written to the data port when no parameters are awaited):
//   bits 29-31  1 decode (bits 0-15 = parameter words), 2 quantisation
//               tables (bit 0: both), 3 scale table; others end at once
//   bits 27-28  output depth: 0 4-bit (two samples a byte, the first in
//               the low nibble), 1 8-bit, 2 24-bit, 3 15-bit
//   bit 26      signed output      bit 25  set bit 15 of 15-bit pixels
//
// Control register (0x1F801824, write): bit 31 reset, bit 30 DMA-in
// enable, bit 29 DMA-out enable.
//
// Status word (0x1F801824, read):
//   bits 0-15   parameter words still missing minus one, else 0xFFFF
//   bits 16-18  current block       bit 23  bit 15 of 15-bit pixels
//   bit 24      signed output       bits 25-26  output depth
//   bit 27      data-out request    bit 28  data-in request
//   bit 29      busy                bit 30  input full
//   bit 31      no output waiting
//
// Main thread only.
#pragma once

#include <memory>

#include "core/types.h"

constexpr u32 MDEC_STATE_HEADER_BYTES = 340;
constexpr u32 MDEC_STATE_VERSION = 2;
constexpr u32 MDEC_PARAM_START = 256;           // halfwords
constexpr u32 MDEC_PARAM_LIMIT = 0x400000u;     // halfwords
constexpr u32 MDEC_OUTPUT_START = 4096;         // bytes
constexpr u32 MDEC_OUTPUT_LIMIT = 0x800000u;    // bytes
constexpr u64 MDEC_NO_DECODE = static_cast<u64>(-1000);
constexpr u64 MDEC_CYCLES_PER_FRAME = 338688;   // one 60 Hz field of CPU cycles

// Statistics of the last decode command: why it stopped.
enum mdec_stop_reason : u32 {
  MDEC_STOP_NONE = 0,
  MDEC_STOP_INPUT_END = 1,  // every parameter halfword consumed
  MDEC_STOP_CR = 2,         // 2..7: the block (Cr, Cb, Y1..Y4) found no input
  MDEC_STOP_Y4 = 7,
  MDEC_STOP_STREAMING = 8,  // the command is still taking its input
};

struct mdec_decoder {
  u32 command;              // the current or last command word
  u32 expected_halfwords;   // parameter halfwords the command needs
  u32 input_count;          // parameter halfwords received
  std::unique_ptr<i16[]> params;
  u32 param_capacity;       // halfwords; 0 = not allocated
  std::unique_ptr<u8[]> output;
  u32 output_capacity;      // bytes; 0 = not allocated
  u32 output_size;          // bytes of decoded output in the buffer
  u32 output_pos;           // bytes already read out
  u8 quant_luma[64];        // luminance quantisation, zigzag order
  u8 quant_chroma[64];      // chrominance quantisation, zigzag order
  i16 scale_table[64];      // IDCT matrix M, row-major
  u8 output_bit15;          // command bit 25
  u8 output_signed;         // command bit 26
  u8 output_depth;          // command bits 27-28
  u8 current_block;         // shown in the status; 4 after every command word
  u8 busy;                  // a command is collecting parameters
  u8 input_full;            // stored only (no operation sets it)
  u8 enable_dma_in;         // control bit 30
  u8 enable_dma_out;        // control bit 29
  u32 last_status;          // the status word last read
  u32 decode_macroblocks;   // macroblocks (or monochrome blocks) decoded
  u32 decode_blocks;        // 8x8 blocks decoded
  u32 decode_stop_reason;   // mdec_stop_reason
  u32 decode_input_pos;     // halfword position where the decode stopped
  u32 decode_input_end;     // halfwords the decode had
  u32 dma_in_words;         // words of completed channel-0 transfers
  u32 dma_out_words;        // output words read since the last decode
  u32 dma_read_underflows;  // output reads with no output left
  // A decode command's blocks are being decoded as their input arrives;
  // decode_input_pos is where the next starts. Not in the save block: a
  // loaded block streams when its stop reason says it was streaming.
  u8 streaming;
};
extern mdec_decoder mdec;
// Decode commands started since start-up.
extern u32 mdec_decode_counter;
// Guest cycle at which the last colour decode finished; MDEC_NO_DECODE = none.
extern u64 mdec_last_decode_cycle;

// ---- life cycle ----
// Clears everything (buffers released), tables of 1, depth 3, block 4, and
// runs the self-test of the fast IDCT and colour paths against their scalar
// definitions; a difference aborts the process.
void mdec_init();

// ---- registers ----
// (address & 7) == 0: the data port (next output word); otherwise the
// status word, which is also kept in last_status.
u32 mdec_read_reg(u32 address);
// (address & 7) == 0: the data port; otherwise the control register.
void mdec_write_reg(u32 address, u32 value);
u32 mdec_status();

// ---- data ----
// One input word: a parameter while a command collects them, else a
// command word. The CPU's writes are taken even while output waits.
void mdec_write_data(u32 word);
void mdec_dma_in_word(u32 word);
// Feeds words while the decoder accepts them; answers how many it took.
u32 mdec_dma_in_block(const u32* words, u32 count);
// The next output word; 0 (and a counted underflow) when none is left.
u32 mdec_read_output_word();
// No output waiting, and not busy or still collecting parameters.
bool mdec_dma_in_ready();
// Output is waiting.
bool mdec_dma_out_ready();
// A finished channel-0 transfer's words.
void mdec_dma_in_done(u32 words);

// ---- queries ----
u32 mdec_decode_count();
// A colour decode finished within the last n frames (and a half).
bool mdec_active_within(u32 n);
// Cycles since the last colour decode; all ones when none or the clock is
// behind it.
u64 mdec_cycles_since_decode();

struct mdec_snapshot {
  u32 command, expected_halfwords, input_count, output_size, output_pos;
  u8 output_bit15, output_signed, output_depth, current_block, busy, input_full;
  u8 enable_dma_in, enable_dma_out;
  u32 last_status;
  u32 decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
  u32 dma_in_words, dma_out_words, dma_read_underflows;
  u32 decode_count;
  u64 cycles_since_decode;
};
void mdec_state_snapshot(mdec_snapshot* out);
// This decoder keeps no trace ring: count 0, no entries, reset does nothing.
u32 mdec_trace_count();
bool mdec_trace_entry(u32 index, u32* out);
void mdec_trace_reset();

// ---- decoding core (shared with the self-test and the tests) ----
// Transposed zigzag: destination index of zigzag position k.
extern const u8 mdec_zigzag[64];
// How the IDCT's second pass brings its sums to samples: a block with a
// quantisation scale rounds them to the nearest level (a sum half-way
// between two goes down); a block of scale 0, which the decoder takes
// unquantised and in row order, truncates them. Its 4-bit output keeps the
// top four bits of each 8-bit sample, where a scaled block's rounds them.
enum class mdec_rounding : u8 { nearest, truncate };
inline mdec_rounding mdec_rounding_of_scale(u32 q_scale) {
  return q_scale != 0 ? mdec_rounding::nearest : mdec_rounding::truncate;
}
// The two-pass integer IDCT of block b with matrix m, in place; samples
// come out -128..127. Fast path (zero rows skipped, DC-only shortcut).
void mdec_idct(i16* b, const i16* m, mdec_rounding rounding);
// The same by the plain definition.
void mdec_idct_reference(i16* b, const i16* m, mdec_rounding rounding);
// The 4-bit sample (0..15) of an unsigned 8-bit one u: min(15, (u + 8) >> 4)
// when rounding to the nearest, u >> 4 when truncating. Signed output is
// this nibble with its top bit flipped.
inline u8 mdec_nibble(u8 u, mdec_rounding rounding) {
  if (rounding == mdec_rounding::truncate) return static_cast<u8>(u >> 4);
  const u32 n = (static_cast<u32>(u) + 8u) >> 4;
  return static_cast<u8>(n < 15u ? n : 15u);
}
// One pixel's conversion by the plain formula: r, g, b each -128..127.
void mdec_yuv_reference(int y, int cb, int cr, int* r, int* g, int* b);
// Converts a macroblock (Cr, Cb, Y1..Y4 blocks, 64 samples each) to 16x16
// pixels: 768 bytes (24-bit) or 512 bytes (15-bit).
void mdec_macroblock_24(const i16* blocks, u8* out, bool is_signed);
void mdec_macroblock_15(const i16* blocks, u8* out, bool is_signed, bool bit15);
// 9-bit wrap, then clamp to -128..127.
inline int mdec_clamp9(int v) {
  v = static_cast<int>(static_cast<u32>(v) << 23) >> 23;
  return v < -128 ? -128 : (v > 127 ? 127 : v);
}
// Buffer growth: doubling from the start capacity up to the limit; false
// when the limit or the allocation stops it.
bool mdec_grow_params(mdec_decoder& d, u32 halfwords);
bool mdec_grow_output(mdec_decoder& d, u32 bytes);

// ---- save block (version 2: 340 + 2n + m bytes, little-endian) ----
// 0 when the size does not fit in 32 bits.
u32 mdec_state_size();
void mdec_state_save(u8* out);
// The checks of mdec_state_load alone: present, size, version 1 or 2, counts
// and position in range with enough bytes for them, and every field, flag
// and scale entry in range. Changes nothing.
bool mdec_state_check(const u8* block, u32 size);
// Parses into a copy, checks every field, then replaces the decoder; a
// refused block changes nothing.
bool mdec_state_load(const u8* block, u32 size);
