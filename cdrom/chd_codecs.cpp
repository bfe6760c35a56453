// Hunk codecs: zlib, lzma, huff, flac, zstd, and the CD containers cdzl,
// cdlz, cdzs, cdfl. Every decoder must produce exactly the size asked for.
//
// CD container (cdzl, cdlz, cdzs) of F frames, E = ceil(F / 8) and K = 2
// (hunks under 65,536 bytes) or 3:
//   [0, E)          bitmap: bit f%8 of byte f/8 = frame f lost its sync and P/Q
//   [E, E+K)        B, big-endian: bytes of the sector stream
//   [E+K, E+K+B)    sector stream -> F x 2352 bytes
//   [E+K+B, end)    subcode stream -> F x 96 bytes
// cdfl has no bitmap and no length: FLAC frames of the sectors as 16-bit
// big-endian stereo, and right after them a deflate stream of the subcode.
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

#include "cdrom/cd_sector_ecc.h"
#include "cdrom/chd_flac.h"
#include "cdrom/chd_internal.h"

struct chd_codec_state {
  z_stream zlib{};
  bool zlib_ready = false;
  ZSTD_DCtx* zstd = nullptr;
  lzma_stream lzma = LZMA_STREAM_INIT;
  chd_flac_state* flac = nullptr;
  std::vector<u8> sectors;  // F x 2352 staging for CD containers
  std::vector<u8> subcode;  // F x 96
};

void chd_codec_state_deleter::operator()(chd_codec_state* s) const {
  if (!s) return;
  if (s->zlib_ready) inflateEnd(&s->zlib);
  if (s->zstd) ZSTD_freeDCtx(s->zstd);
  lzma_end(&s->lzma);
  chd_flac_free(s->flac);
  delete s;
}

chd_codec_state_ptr chd_codec_state_new() { return chd_codec_state_ptr(new chd_codec_state); }

bool chd_codec_known(u32 tag) {
  switch (tag) {
    case k_chd_codec_zlib:
    case k_chd_codec_lzma:
    case k_chd_codec_huff:
    case k_chd_codec_flac:
    case k_chd_codec_zstd:
    case k_chd_codec_cdzl:
    case k_chd_codec_cdlz:
    case k_chd_codec_cdfl:
    case k_chd_codec_cdzs:
      return true;
    default:
      return false;
  }
}

namespace {

// Raw deflate; success is judged by the output count alone.
bool inflate_exact(chd_codec_state* s, const u8* src, u32 n, u8* out, u32 want) {
  if (!s->zlib_ready) {
    if (inflateInit2(&s->zlib, -15) != Z_OK) return false;
    s->zlib_ready = true;
  } else if (inflateReset(&s->zlib) != Z_OK) {
    return false;
  }
  s->zlib.next_in = const_cast<Bytef*>(src);
  s->zlib.avail_in = n;
  s->zlib.next_out = out;
  s->zlib.avail_out = want;
  int rc = inflate(&s->zlib, Z_FINISH);
  if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return false;
  return s->zlib.total_out == want;
}

// Dictionary size the writer chose for `n` bytes of output.
u32 lzma_dictionary(u32 n) {
  u32 d = n < 4096 ? 4096 : n;
  if (d >= (u32(1) << 21)) return (d + (u32(1) << 20) - 1) & ~((u32(1) << 20) - 1);
  for (int i = 11; i <= 30; ++i) {
    if ((u32(2) << i) >= d) return u32(2) << i;
    if ((u32(3) << i) >= d) return u32(3) << i;
  }
  return d;
}

// Raw LZMA1 (lc 3, lp 0, pb 2), no end marker: decode until `want` bytes.
bool lzma_exact(chd_codec_state* s, const u8* src, u32 n, u8* out, u32 want) {
  lzma_options_lzma opt{};
  if (lzma_lzma_preset(&opt, 0)) return false;
  opt.dict_size = lzma_dictionary(want);
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_raw_decoder(&s->lzma, filters) != LZMA_OK) return false;
  s->lzma.next_in = src;
  s->lzma.avail_in = n;
  s->lzma.next_out = out;
  s->lzma.avail_out = want;
  while (s->lzma.avail_out > 0) {
    lzma_ret rc = lzma_code(&s->lzma, LZMA_RUN);
    if (rc == LZMA_STREAM_END) break;
    if (rc != LZMA_OK) return false;
    if (s->lzma.avail_in == 0 && s->lzma.avail_out > 0) {
      // Input used up: one more call lets the decoder flush what it holds.
      rc = lzma_code(&s->lzma, LZMA_RUN);
      if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) return false;
      break;
    }
  }
  return s->lzma.total_out == want;
}

// One Zstandard frame, streamed until the output is full.
bool zstd_exact(chd_codec_state* s, const u8* src, u32 n, u8* out, u32 want) {
  if (!s->zstd) {
    s->zstd = ZSTD_createDCtx();
    if (!s->zstd) return false;
    // A frame may ask for a window far larger than any hunk; refuse those
    // instead of allocating it (2^20 covers the largest hunk accepted).
    ZSTD_DCtx_setParameter(s->zstd, ZSTD_d_windowLogMax, 20);
  }
  ZSTD_DCtx_reset(s->zstd, ZSTD_reset_session_only);
  ZSTD_inBuffer in{src, n, 0};
  ZSTD_outBuffer ob{out, want, 0};
  while (ob.pos < ob.size) {
    size_t rc = ZSTD_decompressStream(s->zstd, &ob, &in);
    if (ZSTD_isError(rc)) return false;
    if (rc == 0) break;  // frame complete
    if (in.pos == in.size && ob.pos < ob.size) {
      // No input left; a last call may still flush buffered output.
      rc = ZSTD_decompressStream(s->zstd, &ob, &in);
      if (ZSTD_isError(rc)) return false;
      break;
    }
  }
  return ob.pos == want;
}

bool huff_exact(const u8* src, u32 n, u8* out, u32 want) {
  chd_bit_reader bits(src, n);
  chd_huffman code;
  code.reset(256, 16);
  if (!code.import_tree_huffman(&bits)) return false;
  for (u32 i = 0; i < want; ++i) {
    int sym = code.decode(&bits);
    if (sym < 0) return false;
    out[i] = u8(sym);
  }
  return !bits.overflowed();
}

bool flac_exact(chd_codec_state* s, const u8* src, u32 n, u8* out, u32 want) {
  if (n < 1 || want % 4 != 0) return false;
  bool big;
  if (src[0] == 'L')
    big = false;
  else if (src[0] == 'B')
    big = true;
  else
    return false;
  u32 pairs = want / 4;
  return chd_flac_decode(&s->flac, src + 1, n - 1, out, pairs, big,
                         chd_flac_block_size(pairs, 2048), nullptr);
}

// Puts F sector parts and F subcode parts together as frames and rebuilds
// the sync and P/Q of the frames the bitmap marks.
void assemble_frames(const chd_codec_state* s, const u8* ecc_bitmap, u32 frames, u8* out) {
  for (u32 f = 0; f < frames; ++f) {
    u8* frame = out + u64(f) * k_chd_frame_bytes;
    std::memcpy(frame, s->sectors.data() + u64(f) * k_chd_sector_bytes, k_chd_sector_bytes);
    std::memcpy(frame + k_chd_sector_bytes, s->subcode.data() + u64(f) * k_chd_subcode_bytes,
                k_chd_subcode_bytes);
    if (ecc_bitmap && (ecc_bitmap[f / 8] & (1u << (f % 8)))) {
      std::memcpy(frame, k_cd_sync_pattern, 12);
      cd_ecc_generate(frame);
    }
  }
}

enum class cd_base { deflate, lzma, zstd };

bool cd_container(chd_codec_state* s, cd_base base, const u8* src, u32 n, u8* out, u32 want) {
  if (want % k_chd_frame_bytes != 0) return false;
  u32 frames = want / k_chd_frame_bytes;
  u32 ecc_bytes = (frames + 7) / 8;
  u32 len_bytes = want < 65536 ? 2 : 3;
  if (n < ecc_bytes + len_bytes) return false;
  u32 base_bytes = 0;
  for (u32 i = 0; i < len_bytes; ++i) base_bytes = (base_bytes << 8) | src[ecc_bytes + i];
  u32 header = ecc_bytes + len_bytes;
  if (base_bytes > n - header) return false;
  s->sectors.resize(u64(frames) * k_chd_sector_bytes);
  s->subcode.resize(u64(frames) * k_chd_subcode_bytes);
  const u8* base_src = src + header;
  const u8* sub_src = base_src + base_bytes;
  u32 sub_bytes = n - header - base_bytes;
  u32 sector_total = frames * k_chd_sector_bytes;
  u32 sub_total = frames * k_chd_subcode_bytes;
  bool ok;
  switch (base) {
    case cd_base::deflate:
      ok = inflate_exact(s, base_src, base_bytes, s->sectors.data(), sector_total) &&
           inflate_exact(s, sub_src, sub_bytes, s->subcode.data(), sub_total);
      break;
    case cd_base::lzma:
      ok = lzma_exact(s, base_src, base_bytes, s->sectors.data(), sector_total) &&
           inflate_exact(s, sub_src, sub_bytes, s->subcode.data(), sub_total);
      break;
    case cd_base::zstd:
      ok = zstd_exact(s, base_src, base_bytes, s->sectors.data(), sector_total) &&
           zstd_exact(s, sub_src, sub_bytes, s->subcode.data(), sub_total);
      break;
    default:
      ok = false;
  }
  if (!ok) return false;
  assemble_frames(s, src, frames, out);
  return true;
}

bool cdfl(chd_codec_state* s, const u8* src, u32 n, u8* out, u32 want) {
  if (want % k_chd_frame_bytes != 0) return false;
  u32 frames = want / k_chd_frame_bytes;
  s->sectors.resize(u64(frames) * k_chd_sector_bytes);
  s->subcode.resize(u64(frames) * k_chd_subcode_bytes);
  u32 pairs = frames * (k_chd_sector_bytes / 4);
  u32 used = 0;
  if (!chd_flac_decode(&s->flac, src, n, s->sectors.data(), pairs, true,
                       chd_flac_block_size(pairs, 2352), &used))
    return false;
  if (!inflate_exact(s, src + used, n - used, s->subcode.data(),
                     frames * k_chd_subcode_bytes))
    return false;
  assemble_frames(s, nullptr, frames, out);
  return true;
}

}  // namespace

bool chd_codec_decode(chd_codec_state* s, u32 tag, const u8* src, u32 n, u8* out, u32 want) {
  switch (tag) {
    case k_chd_codec_zlib: return inflate_exact(s, src, n, out, want);
    case k_chd_codec_lzma: return lzma_exact(s, src, n, out, want);
    case k_chd_codec_huff: return huff_exact(src, n, out, want);
    case k_chd_codec_flac: return flac_exact(s, src, n, out, want);
    case k_chd_codec_zstd: return zstd_exact(s, src, n, out, want);
    case k_chd_codec_cdzl: return cd_container(s, cd_base::deflate, src, n, out, want);
    case k_chd_codec_cdlz: return cd_container(s, cd_base::lzma, src, n, out, want);
    case k_chd_codec_cdzs: return cd_container(s, cd_base::zstd, src, n, out, want);
    case k_chd_codec_cdfl: return cdfl(s, src, n, out, want);
    default: return false;
  }
}
