// The MDEC save block, version 2: 340 + 2n + m bytes, little-endian, packed.
//
//   0    4  version (2; version 1 has the same layout)
//   4   52  command, expected halfwords, last status, decode macroblocks,
//           blocks, stop reason, input position, input end, DMA-in words,
//           DMA-out words, read underflows, output position (u32 each)
//   52   8  reserved (0)
//   60   8  bit 15, signed, depth, current block, busy, input full,
//           DMA-in enable, DMA-out enable (u8 each)
//   68  64  luminance table       132  64  chrominance table
//   196 128 scale table (i16)
//   324  4  n, parameter halfwords received
//   328  4  m, output bytes in the buffer
//   332  8  cycles since the last colour decode; all ones = none
//   340 2n  the parameter halfwords
//   340+2n m  the output bytes
//
// A block is parsed into a copy, every count, position and field range
// (the scale table's entries too) is checked and the buffers are allocated
// before anything is replaced, so a refused block leaves the decoder as it
// was.
#include <array>
#include <cstring>

#include "core/clock.h"
#include "devices/mdec.h"

namespace {

constexpr u32 OFF_FIELDS = 4;
constexpr u32 OFF_FLAGS = 60;
constexpr u32 OFF_QUANT_LUMA = 68;
constexpr u32 OFF_QUANT_CHROMA = 132;
constexpr u32 OFF_SCALE = 196;
constexpr u32 OFF_COUNTS = 324;
constexpr u32 OFF_ELAPSED = 332;
constexpr u64 ELAPSED_NONE = ~0ull;
constexpr u64 ELAPSED_NONE_V1 = 1000;

void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
u32 get32(const u8* p) {
  u32 v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<u32>(p[i]) << (8 * i);
  return v;
}

// The u32 fields at offsets 4..51 and the u8 fields at 60..67, in block
// order.
std::array<u32*, 12> fields_of(mdec_decoder& d) {
  return {&d.command,          &d.expected_halfwords, &d.last_status,     &d.decode_macroblocks,
          &d.decode_blocks,    &d.decode_stop_reason, &d.decode_input_pos, &d.decode_input_end,
          &d.dma_in_words,     &d.dma_out_words,      &d.dma_read_underflows, &d.output_pos};
}
std::array<u8*, 8> flags_of(mdec_decoder& d) {
  return {&d.output_bit15, &d.output_signed, &d.output_depth,  &d.current_block,
          &d.busy,         &d.input_full,    &d.enable_dma_in, &d.enable_dma_out};
}

u64 total_size() {
  return MDEC_STATE_HEADER_BYTES + 2ull * mdec.input_count + mdec.output_size;
}

}  // namespace

u32 mdec_state_size() {
  const u64 n = total_size();
  return n > 0xFFFFFFFFull ? 0 : static_cast<u32>(n);
}

void mdec_state_save(u8* out) {
  if (out == nullptr || mdec_state_size() == 0) return;
  mdec_decoder& d = mdec;
  std::memset(out, 0, MDEC_STATE_HEADER_BYTES);
  put32(out, MDEC_STATE_VERSION);
  const auto fields = fields_of(d);
  for (u32 i = 0; i < fields.size(); ++i) put32(out + OFF_FIELDS + 4 * i, *fields[i]);
  const auto flags = flags_of(d);
  for (u32 i = 0; i < flags.size(); ++i) out[OFF_FLAGS + i] = *flags[i];
  std::memcpy(out + OFF_QUANT_LUMA, d.quant_luma, 64);
  std::memcpy(out + OFF_QUANT_CHROMA, d.quant_chroma, 64);
  for (u32 i = 0; i < 64; ++i) {
    out[OFF_SCALE + 2 * i] = static_cast<u8>(d.scale_table[i]);
    out[OFF_SCALE + 2 * i + 1] = static_cast<u8>(static_cast<u16>(d.scale_table[i]) >> 8);
  }
  put32(out + OFF_COUNTS, d.input_count);
  put32(out + OFF_COUNTS + 4, d.output_size);
  const u64 elapsed = mdec_cycles_since_decode();
  put32(out + OFF_ELAPSED, static_cast<u32>(elapsed));
  put32(out + OFF_ELAPSED + 4, static_cast<u32>(elapsed >> 32));
  u8* p = out + MDEC_STATE_HEADER_BYTES;
  for (u32 i = 0; i < d.input_count; ++i) {
    const u16 h = i < d.param_capacity ? static_cast<u16>(d.params[i]) : 0;
    p[2 * i] = static_cast<u8>(h);
    p[2 * i + 1] = static_cast<u8>(h >> 8);
  }
  p += 2ull * d.input_count;
  if (d.output_size > 0) std::memcpy(p, d.output.get(), d.output_size);
}

// The header's counts against the block's length.
static bool counts_fit(const u8* block, u32 size) {
  if (block == nullptr || size < MDEC_STATE_HEADER_BYTES) return false;
  const u32 version = get32(block);
  if (version != 1 && version != 2) return false;
  const u32 n = get32(block + OFF_COUNTS);
  const u32 m = get32(block + OFF_COUNTS + 4);
  const u32 output_pos = get32(block + OFF_FIELDS + 4 * 11);
  if (n > MDEC_PARAM_LIMIT || m > MDEC_OUTPUT_LIMIT || output_pos > m) return false;
  return static_cast<u64>(size) - MDEC_STATE_HEADER_BYTES >= 2ull * n + m;
}

// Reads the fields, flags and tables into next and range-checks them; false
// for a block the decoder cannot be in. Buffers are not touched.
static bool parse_fields(const u8* block, u32 size, mdec_decoder& next) {
  if (!counts_fit(block, size)) return false;
  const auto fields = fields_of(next);
  for (u32 i = 0; i < fields.size(); ++i) *fields[i] = get32(block + OFF_FIELDS + 4 * i);
  const auto flags = flags_of(next);
  for (u32 i = 0; i < flags.size(); ++i) *flags[i] = block[OFF_FLAGS + i];
  // Fields that index, shift or size something: a depth of two bits, a
  // three-bit block number, flags of 0 or 1, and no more awaited
  // parameters than the parameter buffer can ever hold.
  if (next.output_depth > 3 || next.current_block > 7) return false;
  for (u8* flag : flags)
    if (flag != &next.output_depth && flag != &next.current_block && *flag > 1) return false;
  if (next.expected_halfwords > MDEC_PARAM_LIMIT) return false;
  std::memcpy(next.quant_luma, block + OFF_QUANT_LUMA, 64);
  std::memcpy(next.quant_chroma, block + OFF_QUANT_CHROMA, 64);
  // The scale table holds uploaded halfwords shifted right by 3; larger
  // entries would carry the IDCT's sums past 32 bits.
  for (u32 i = 0; i < 64; ++i) {
    next.scale_table[i] =
        static_cast<i16>(block[OFF_SCALE + 2 * i] | static_cast<u16>(block[OFF_SCALE + 2 * i + 1]) << 8);
    if (next.scale_table[i] < -4096 || next.scale_table[i] > 4095) return false;
  }
  return true;
}

bool mdec_state_check(const u8* block, u32 size) {
  mdec_decoder next{};
  return parse_fields(block, size, next);
}

bool mdec_state_load(const u8* block, u32 size) {
  mdec_decoder next{};
  if (!parse_fields(block, size, next)) return false;
  const u32 version = get32(block);
  const u32 n = get32(block + OFF_COUNTS);
  const u32 m = get32(block + OFF_COUNTS + 4);
  const u64 elapsed =
      get32(block + OFF_ELAPSED) | static_cast<u64>(get32(block + OFF_ELAPSED + 4)) << 32;

  // New buffers: the current ones stay untouched until the commit.
  if (!mdec_grow_params(next, n > 0 ? n : 1) || !mdec_grow_output(next, m > 0 ? m : 1)) return false;
  next.input_count = n;
  next.output_size = m;
  const u8* p = block + MDEC_STATE_HEADER_BYTES;
  for (u32 i = 0; i < n; ++i) next.params[i] = static_cast<i16>(p[2 * i] | static_cast<u16>(p[2 * i + 1]) << 8);
  p += 2ull * n;
  if (m > 0) std::memcpy(next.output.get(), p, m);

  u64 last = MDEC_NO_DECODE;
  if (elapsed != ELAPSED_NONE && !(version == 1 && elapsed == ELAPSED_NONE_V1) && clock_cycles >= elapsed)
    last = clock_cycles - elapsed;

  mdec = std::move(next);
  mdec.streaming = mdec.busy && (mdec.command >> 29) == 1 && mdec.decode_stop_reason == MDEC_STOP_STREAMING &&
                   mdec.decode_input_pos <= mdec.input_count;
  mdec_last_decode_cycle = last;
  return true;
}
