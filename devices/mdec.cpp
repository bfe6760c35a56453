// The MDEC's registers, input pipeline, commands, decoding of macroblocks
// and output reads.
#include "devices/mdec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/clock.h"

mdec_decoder mdec;
u32 mdec_decode_counter = 0;
u64 mdec_last_decode_cycle = MDEC_NO_DECODE;

void mdec_self_test();  // mdec_self_test.cpp

constexpr u32 CMD_DECODE = 1;
constexpr u32 CMD_QUANT = 2;
constexpr u32 CMD_SCALE = 3;
constexpr u16 END_OF_BLOCK = 0xFE00;

// ---- buffers ----

// Doubles the capacity from start (or from what it is) until it holds
// want elements, up to limit; the contents move to the new buffer.
template <typename T>
static bool grow_buffer(std::unique_ptr<T[]>& buf, u32& capacity, u32 want, u32 start, u32 limit) {
  if (want <= capacity) return true;
  u32 cap = capacity ? capacity : start;
  while (cap < want && cap < limit) cap *= 2;
  if (cap < want) return false;
  std::unique_ptr<T[]> p(new (std::nothrow) T[cap]());
  if (!p) return false;
  if (buf) std::memcpy(p.get(), buf.get(), static_cast<size_t>(capacity) * sizeof(T));
  buf = std::move(p);
  capacity = cap;
  return true;
}

bool mdec_grow_params(mdec_decoder& d, u32 halfwords) {
  return grow_buffer(d.params, d.param_capacity, halfwords, MDEC_PARAM_START, MDEC_PARAM_LIMIT);
}

bool mdec_grow_output(mdec_decoder& d, u32 bytes) {
  return grow_buffer(d.output, d.output_capacity, bytes, MDEC_OUTPUT_START, MDEC_OUTPUT_LIMIT);
}

// ---- life cycle ----

static void clear_registers(mdec_decoder& d) {
  std::unique_ptr<i16[]> params = std::move(d.params);
  std::unique_ptr<u8[]> output = std::move(d.output);
  const u32 pc = d.param_capacity, oc = d.output_capacity;
  u8 ql[64], qc[64];
  i16 st[64];
  std::memcpy(ql, d.quant_luma, 64);
  std::memcpy(qc, d.quant_chroma, 64);
  std::memcpy(st, d.scale_table, sizeof st);
  d = mdec_decoder{};
  d.params = std::move(params);
  d.output = std::move(output);
  d.param_capacity = pc;
  d.output_capacity = oc;
  std::memcpy(d.quant_luma, ql, 64);
  std::memcpy(d.quant_chroma, qc, 64);
  std::memcpy(d.scale_table, st, sizeof st);
  d.output_depth = 3;
  d.current_block = 4;
}

void mdec_init() {
  mdec = mdec_decoder{};
  mdec_decode_counter = 0;
  mdec_last_decode_cycle = MDEC_NO_DECODE;
  std::memset(mdec.quant_luma, 1, 64);
  std::memset(mdec.quant_chroma, 1, 64);
  mdec.output_depth = 3;
  mdec.current_block = 4;
  mdec_self_test();
  std::memset(mdec.scale_table, 0, sizeof mdec.scale_table);
  mdec.output_signed = 0;
  mdec.output_depth = 3;
}

// ---- status ----

static inline bool output_waiting() { return mdec.output_pos < mdec.output_size; }
static inline bool needs_params() { return mdec.input_count < mdec.expected_halfwords; }
// Input is taken while a command still needs parameters (a decode's early
// output does not hold up the rest of its input); a new command waits for
// the output to be read.
static inline bool accepts_input() { return mdec.busy ? needs_params() : !output_waiting(); }

u32 mdec_status() {
  const mdec_decoder& d = mdec;
  u32 s = 0xFFFFu;
  if (d.busy && needs_params()) s = ((d.expected_halfwords - d.input_count + 1) / 2 - 1) & 0xFFFFu;
  s |= static_cast<u32>(d.current_block & 7u) << 16;
  s |= static_cast<u32>(d.output_bit15 & 1u) << 23;
  s |= static_cast<u32>(d.output_signed & 1u) << 24;
  s |= static_cast<u32>(d.output_depth & 3u) << 25;
  if (output_waiting() && d.enable_dma_out) s |= 1u << 27;
  if (accepts_input() && d.enable_dma_in) s |= 1u << 28;
  if (d.busy) s |= 1u << 29;
  // Input full: the command's last word has arrived and its output has not
  // all been read. Output that a decode streams out while its input is
  // still arriving leaves the bit clear, so a program that writes each
  // word once the bit is clear can feed the rest of the command.
  const bool collecting = d.busy && needs_params();
  if (!collecting && (d.busy || output_waiting())) s |= 1u << 30;
  if (!output_waiting()) s |= 1u << 31;
  return s;
}

u32 mdec_read_reg(u32 address) {
  if ((address & 7u) == 0) return mdec_read_output_word();
  mdec.last_status = mdec_status();
  return mdec.last_status;
}

void mdec_write_reg(u32 address, u32 value) {
  if ((address & 7u) == 0) {
    mdec_write_data(value);
    return;
  }
  if (value & 0x80000000u) clear_registers(mdec);
  mdec.enable_dma_in = (value >> 30) & 1u;
  mdec.enable_dma_out = (value >> 29) & 1u;
}

// ---- decoding ----

namespace {

// One decode command's walk over its parameter halfwords.
struct block_reader {
  const u16* in;
  u32 n;
  u32 p;
};

inline int signed10(u32 h) { return static_cast<int>(h << 22) >> 22; }
inline int round_term(int v) { return v < 0 ? 8 : (v > 0 ? -8 : 0); }
inline i16 clamp_coef(int v) { return static_cast<i16>(std::clamp(v, -16384, 16383)); }

// Decodes one block into out (64 samples, IDCT applied) and tells how its
// samples were rounded (by its quantisation scale); false when no input was
// left for it.
bool decode_block(block_reader& r, const u8* q, i16* out, mdec_rounding* rounding) {
  if (r.p >= r.n) return false;
  ++mdec.decode_blocks;
  std::memset(out, 0, 64 * sizeof(i16));
  while (r.in[r.p] == END_OF_BLOCK && r.p + 1 < r.n) ++r.p;
  const u32 h0 = r.in[r.p++];
  const int q_scale = static_cast<int>(h0 >> 10);
  int v = signed10(h0);
  int dc = q[0] != 0 ? v * q[0] * 16 + round_term(v) : v * 32;
  out[0] = clamp_coef(dc);
  u32 k = 0;
  while (r.p < r.n) {
    const u32 h = r.in[r.p++];
    if (h == END_OF_BLOCK) break;
    k += (h >> 10) + 1;
    if (k > 63) break;
    v = signed10(h);
    const int w = q[k] * q_scale;
    const int value = w != 0 ? ((v * w) & ~7) * 2 + round_term(v) : v * 32;
    // A block of scale 0 gives its coefficients in row order (row k / 8,
    // column k % 8) rather than in zigzag order; the IDCT's layout is
    // transposed, so row order lands at (k % 8) * 8 + k / 8.
    out[q_scale != 0 ? mdec_zigzag[k] : (k & 7) * 8 + (k >> 3)] = clamp_coef(value);
    if (k == 63) break;
  }
  *rounding = mdec_rounding_of_scale(static_cast<u32>(q_scale));
  mdec_idct(out, mdec.scale_table, *rounding);
  return true;
}

// One macroblock (Cr, Cb, Y1..Y4); false, with the stop reason, when a
// block found no input (the partial macroblock is not output).
bool decode_macroblock(block_reader& r) {
  const bool is15 = mdec.output_depth == 3;
  const u32 bytes = is15 ? 512 : 768;
  alignas(16) i16 blocks[6 * 64];
  mdec_rounding rounding = mdec_rounding::nearest;
  for (u32 b = 0; b < 6; ++b) {
    if (!decode_block(r, b < 2 ? mdec.quant_chroma : mdec.quant_luma, blocks + b * 64, &rounding)) {
      mdec.decode_stop_reason = MDEC_STOP_CR + b;
      return false;
    }
  }
  if (mdec_grow_output(mdec, mdec.output_size + bytes)) {
    u8* out = mdec.output.get() + mdec.output_size;
    if (is15)
      mdec_macroblock_15(blocks, out, mdec.output_signed != 0, mdec.output_bit15 != 0);
    else
      mdec_macroblock_24(blocks, out, mdec.output_signed != 0);
    mdec.output_size += bytes;
  }
  ++mdec.decode_macroblocks;
  return true;
}

// One monochrome block: 8-bit output (depth 1) is a byte a sample, 64
// bytes a block; 4-bit output (depth 0) takes each unsigned sample to four
// bits as the block's rounding says (mdec_nibble) and packs two samples a
// byte, the first in the low nibble: 32 bytes a block. Signed output is the
// unsigned nibble with its top bit flipped, as the 8-bit signed sample is
// the unsigned one with its top bit flipped.
void decode_mono_block(block_reader& r) {
  const u8 flip = mdec.output_signed ? 0 : 0x80;
  const bool four = mdec.output_depth == 0;
  const u32 block_bytes = four ? 32u : 64u;
  alignas(16) i16 block[64];
  mdec_rounding rounding = mdec_rounding::nearest;
  decode_block(r, mdec.quant_luma, block, &rounding);
  if (mdec_grow_output(mdec, mdec.output_size + block_bytes)) {
    u8* out = mdec.output.get() + mdec.output_size;
    if (four) {
      const u8 nibble_flip = mdec.output_signed ? 0x88 : 0;
      for (int i = 0; i < 32; ++i) {
        const u8 lo = mdec_nibble(static_cast<u8>(static_cast<u8>(block[2 * i]) ^ 0x80u), rounding);
        const u8 hi = mdec_nibble(static_cast<u8>(static_cast<u8>(block[2 * i + 1]) ^ 0x80u), rounding);
        out[i] = static_cast<u8>(lo | hi << 4) ^ nibble_flip;
      }
    } else {
      for (int i = 0; i < 64; ++i) out[i] = static_cast<u8>(block[i]) ^ flip;
    }
    mdec.output_size += block_bytes;
  }
  ++mdec.decode_macroblocks;
}

inline bool colour_output() { return mdec.output_depth >= 2; }

// The status's current-block numbers of a colour macroblock's blocks in
// the order their input comes (Cr, Cb, Y1..Y4); a monochrome block is 4.
constexpr u8 MACROBLOCK_ORDER[6] = {4, 5, 0, 1, 2, 3};
constexpr u8 MONO_BLOCK = 4;

// Whether the block at p ends within the first n halfwords the same way it
// would with the rest of the command's input after them; p moves past it.
// Padding that runs to the end of what has arrived may be followed by more.
bool block_whole(const u16* in, u32 n, u32& p) {
  u32 q = p;
  if (q >= n) return false;
  while (in[q] == END_OF_BLOCK) {
    if (q + 1 >= n) return false;
    ++q;
  }
  ++q;  // DC
  u32 k = 0;
  for (;;) {
    if (q >= n) return false;
    const u32 h = in[q++];
    if (h == END_OF_BLOCK) break;
    k += (h >> 10) + 1;
    if (k >= 63) break;
  }
  p = q;
  return true;
}

// A decode command's output starts from nothing, its statistics from 0.
void begin_decode(mdec_decoder& d) {
  d.output_size = d.output_pos = 0;
  d.decode_macroblocks = d.decode_blocks = d.decode_input_pos = 0;
  d.decode_stop_reason = MDEC_STOP_STREAMING;
  d.decode_input_end = d.expected_halfwords;
  d.dma_out_words = d.dma_read_underflows = 0;
  d.streaming = 1;
}

// While a decode command's parameters arrive, every macroblock (or
// monochrome block) whose input is all there is decoded at once, so its
// pixels can be read before the rest of the command has been written.
// decode_input_pos is where the next one starts.
void stream_decode() {
  mdec_decoder& d = mdec;
  const u16* in = reinterpret_cast<const u16*>(d.params.get());
  const u32 n = d.input_count;
  const u32 blocks = colour_output() ? 6 : 1;
  for (;;) {
    u32 q = d.decode_input_pos;
    for (u32 b = 0; b < blocks; ++b) {
      if (!block_whole(in, n, q)) {
        d.current_block = colour_output() ? MACROBLOCK_ORDER[b] : MONO_BLOCK;
        return;
      }
    }
    block_reader r{in, n, d.decode_input_pos};
    if (colour_output())
      decode_macroblock(r);
    else
      decode_mono_block(r);
    d.decode_input_pos = r.p;
  }
}

// The command's last parameter has arrived: what streaming has not decoded
// yet is decoded now.
void run_decode() {
  mdec_decoder& d = mdec;
  const u32 n = d.input_count;
  ++mdec_decode_counter;
  if (!d.streaming || d.decode_input_pos > n) begin_decode(d);
  d.streaming = 0;
  d.decode_input_end = n;
  block_reader r{reinterpret_cast<const u16*>(d.params.get()), n, d.decode_input_pos};
  d.decode_stop_reason = MDEC_STOP_INPUT_END;
  if (colour_output()) {
    while (r.p < r.n && decode_macroblock(r)) {
    }
    mdec_last_decode_cycle = clock_cycles;
  } else {
    while (r.p < r.n) decode_mono_block(r);
  }
  d.decode_input_pos = r.p;
  d.current_block = colour_output() ? MACROBLOCK_ORDER[0] : MONO_BLOCK;
}

// The last parameter has arrived.
void execute() {
  mdec_decoder& d = mdec;
  const u8* bytes = reinterpret_cast<const u8*>(d.params.get());
  switch (d.command >> 29) {
    case CMD_QUANT:
      std::memcpy(d.quant_luma, bytes, 64);
      std::memcpy(d.quant_chroma, (d.command & 1u) ? bytes + 64 : d.quant_luma, 64);
      break;
    case CMD_SCALE:
      for (u32 j = 0; j < 64; ++j) d.scale_table[(j % 8) * 8 + j / 8] = static_cast<i16>(d.params[j] >> 3);
      break;
    case CMD_DECODE:
      run_decode();
      break;
    default:
      break;
  }
  d.expected_halfwords = 0;
  d.input_count = 0;
  d.busy = 0;
}

void start_command(u32 word) {
  mdec_decoder& d = mdec;
  d.command = word;
  d.output_bit15 = (word >> 25) & 1u;
  d.output_signed = (word >> 26) & 1u;
  d.output_depth = (word >> 27) & 3u;
  d.current_block = 4;
  d.input_count = 0;
  d.busy = 1;
  d.input_full = 0;
  switch (word >> 29) {
    case CMD_DECODE:
      d.expected_halfwords = 2 * (word & 0xFFFFu);
      break;
    case CMD_QUANT:
      d.expected_halfwords = (word & 1u) ? 64 : 32;
      break;
    case CMD_SCALE:
      d.expected_halfwords = 64;
      break;
    default:
      d.expected_halfwords = 0;
      break;
  }
  if (d.expected_halfwords == 0 || !mdec_grow_params(d, d.expected_halfwords)) {
    d.expected_halfwords = 0;
    d.busy = 0;
  }
  d.streaming = 0;
  if (d.busy && (word >> 29) == CMD_DECODE) begin_decode(d);
}

// Stores up to two parameter halfwords of a word; runs the command when the
// last one arrives.
void take_params(u32 word) {
  mdec_decoder& d = mdec;
  // A loaded state may await more halfwords than its buffer holds.
  if (!mdec_grow_params(d, d.expected_halfwords)) {
    d.expected_halfwords = d.input_count = 0;
    d.busy = 0;
    return;
  }
  d.params[d.input_count++] = static_cast<i16>(word & 0xFFFFu);
  if (d.input_count < d.expected_halfwords) d.params[d.input_count++] = static_cast<i16>(word >> 16);
  if (d.input_count >= d.expected_halfwords)
    execute();
  else if (d.streaming)
    stream_decode();
}

}  // namespace

void mdec_write_data(u32 word) {
  if (mdec.busy && needs_params())
    take_params(word);
  else
    start_command(word);
}

void mdec_dma_in_word(u32 word) { mdec_write_data(word); }

u32 mdec_dma_in_block(const u32* words, u32 count) {
  u32 i = 0;
  while (i < count) {
    if (!accepts_input()) break;
    if (!mdec.busy) {
      start_command(words[i++]);
      continue;
    }
    const u32 missing = (mdec.expected_halfwords - mdec.input_count + 1) / 2;
    const u32 take = std::min(count - i, missing);
    for (u32 j = 0; j < take && mdec.busy; ++j) take_params(words[i++]);
  }
  return i;
}

u32 mdec_read_output_word() {
  mdec_decoder& d = mdec;
  ++d.dma_out_words;
  if (!output_waiting()) {
    ++d.dma_read_underflows;
    return 0;
  }
  const u32 left = d.output_size - d.output_pos;
  const u8* p = d.output.get() + d.output_pos;
  u32 w = 0;
  if (left >= 4) {
    w = static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
        static_cast<u32>(p[3]) << 24;
    d.output_pos += 4;
  } else {
    for (u32 i = 0; i < left; ++i) w |= static_cast<u32>(p[i]) << (8 * i);
    d.output_pos += left;
  }
  if (d.output_pos >= d.output_size) d.output_size = d.output_pos = 0;
  return w;
}

bool mdec_dma_in_ready() { return accepts_input(); }
bool mdec_dma_out_ready() { return output_waiting(); }
void mdec_dma_in_done(u32 words) { mdec.dma_in_words += words; }

// ---- queries ----

u32 mdec_decode_count() { return mdec_decode_counter; }

bool mdec_active_within(u32 n) {
  if (clock_cycles < mdec_last_decode_cycle) return false;
  return clock_cycles - mdec_last_decode_cycle <=
         static_cast<u64>(n) * MDEC_CYCLES_PER_FRAME + MDEC_CYCLES_PER_FRAME / 2;
}

u64 mdec_cycles_since_decode() {
  if (mdec_last_decode_cycle == MDEC_NO_DECODE || clock_cycles < mdec_last_decode_cycle) return ~0ull;
  return clock_cycles - mdec_last_decode_cycle;
}

void mdec_state_snapshot(mdec_snapshot* out) {
  if (out == nullptr) return;
  const mdec_decoder& d = mdec;
  *out = {d.command,        d.expected_halfwords, d.input_count,       d.output_size,
          d.output_pos,     d.output_bit15,       d.output_signed,     d.output_depth,
          d.current_block,  d.busy,               d.input_full,        d.enable_dma_in,
          d.enable_dma_out, d.last_status,        d.decode_macroblocks, d.decode_blocks,
          d.decode_stop_reason, d.decode_input_pos, d.decode_input_end, d.dma_in_words,
          d.dma_out_words,  d.dma_read_underflows, mdec_decode_counter, mdec_cycles_since_decode()};
}

u32 mdec_trace_count() { return 0; }
bool mdec_trace_entry(u32, u32*) { return false; }
void mdec_trace_reset() {}
