// A small CHD v5 writer for tests: the zstd and cdzs codecs (which the
// chdman available here cannot write), raw hunks, hunk copies, and hunks
// made wrong on purpose. It takes its hunks and metadata from a CHD opened
// with the reader, so the data it writes is the data chdman wrote.
//
// Layout written: header, metadata chain, stored hunks back to back, then
// the compressed map. The map's type code gives every one of the 16 types a
// 4-bit code (so symbol s is coded as s itself) and uses no runs.
#pragma once

#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cd_sector_ecc.h"
#include "cdrom/chd.h"

namespace tw_test {

struct chd_write_options {
  u32 codecs[4] = {k_chd_codec_cdzs, k_chd_codec_zstd, 0, 0};
  int raw_every = 0;       // every n-th distinct hunk stored raw (0 = none)
  bool copies = true;      // repeated hunks written as copies of the first
  long short_hunk = -1;    // this hunk's zstd payload decodes one frame short
};

struct chd_meta_item {
  u32 tag;
  u8 flags;
  std::vector<u8> data;
};

class bit_writer {
 public:
  void put(u64 value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (fill_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= u8(0x80 >> fill_);
      fill_ = (fill_ + 1) & 7;
    }
  }
  const std::vector<u8>& bytes() const { return bytes_; }

 private:
  std::vector<u8> bytes_;
  int fill_ = 0;
};

inline void put_be(std::vector<u8>& b, u64 at, u64 v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = u8(v >> (8 * (n - 1 - i)));
}

inline bool zstd_pack(const u8* src, size_t n, std::vector<u8>* out) {
  out->resize(ZSTD_compressBound(n));
  size_t r = ZSTD_compress(out->data(), out->size(), src, n, 19);
  if (ZSTD_isError(r)) return false;
  out->resize(r);
  return true;
}

// The cdzs form of one hunk: frames whose sync and P/Q can be rebuilt lose
// them, then the sectors and the subcode go to two zstd frames.
inline bool cdzs_pack(const std::vector<u8>& hunk, std::vector<u8>* out) {
  u32 frames = u32(hunk.size() / k_chd_frame_bytes);
  u32 ecc_bytes = (frames + 7) / 8;
  u32 len_bytes = hunk.size() < 65536 ? 2 : 3;
  std::vector<u8> bitmap(ecc_bytes, 0), sectors, sub;
  for (u32 f = 0; f < frames; ++f) {
    const u8* frame = hunk.data() + u64(f) * k_chd_frame_bytes;
    std::vector<u8> s(frame, frame + k_chd_sector_bytes);
    if (std::memcmp(s.data(), k_cd_sync_pattern, 12) == 0 && cd_ecc_matches(s.data())) {
      bitmap[f / 8] |= u8(1u << (f % 8));
      std::memset(s.data(), 0, 12);
      std::memset(s.data() + 2076, 0, 2352 - 2076);
    }
    sectors.insert(sectors.end(), s.begin(), s.end());
    sub.insert(sub.end(), frame + k_chd_sector_bytes, frame + k_chd_frame_bytes);
  }
  std::vector<u8> zs, zsub;
  if (!zstd_pack(sectors.data(), sectors.size(), &zs) || !zstd_pack(sub.data(), sub.size(), &zsub))
    return false;
  if (zs.size() >> (8 * len_bytes)) return false;
  out->assign(bitmap.begin(), bitmap.end());
  for (u32 i = 0; i < len_bytes; ++i) out->push_back(u8(zs.size() >> (8 * (len_bytes - 1 - i))));
  out->insert(out->end(), zs.begin(), zs.end());
  out->insert(out->end(), zsub.begin(), zsub.end());
  return true;
}

// Writes `hunks` (each hunk_bytes long) and `meta` as a CHD at `path`.
inline bool chd_write_v5(const std::string& path, u32 hunk_bytes, u64 logical_bytes,
                         const std::vector<std::vector<u8>>& hunks,
                         const std::vector<chd_meta_item>& meta, const chd_write_options& opt,
                         std::string* error) {
  std::vector<u8> file(k_chd_header_bytes, 0);
  std::memcpy(file.data(), "MComprHD", 8);
  put_be(file, 8, k_chd_header_bytes, 4);
  put_be(file, 12, 5, 4);
  for (int i = 0; i < 4; ++i) put_be(file, 16 + 4 * i, opt.codecs[i], 4);
  put_be(file, 32, logical_bytes, 8);
  put_be(file, 56, hunk_bytes, 4);
  put_be(file, 60, k_chd_frame_bytes, 4);
  if (!meta.empty()) put_be(file, 48, file.size(), 8);
  for (size_t i = 0; i < meta.size(); ++i) {
    u64 at = file.size();
    file.resize(at + 16 + meta[i].data.size());
    put_be(file, at, meta[i].tag, 4);
    file[at + 4] = meta[i].flags;
    put_be(file, at + 5, meta[i].data.size(), 3);
    u64 next = i + 1 < meta.size() ? file.size() : 0;
    put_be(file, at + 8, next, 8);
    std::memcpy(file.data() + at + 16, meta[i].data.data(), meta[i].data.size());
  }

  struct entry {
    int type;
    u64 length;
    u64 offset;
    u16 crc;
  };
  std::vector<entry> map;
  u64 first_offset = file.size();
  u64 max_length = 1, max_self = 1;
  int stored = 0;
  for (size_t h = 0; h < hunks.size(); ++h) {
    const std::vector<u8>& hunk = hunks[h];
    u16 crc = chd_crc16(hunk.data(), hunk.size());
    if (opt.copies && long(h) != opt.short_hunk) {
      size_t same = h;
      for (size_t k = 0; k < h; ++k)
        if (map[k].type != 5 && hunks[k] == hunk) {
          same = k;
          break;
        }
      if (same != h) {
        map.push_back({5, 0, same, 0});
        if (same > max_self) max_self = same;
        continue;
      }
    }
    std::vector<u8> best;
    int type = 4;
    if (long(h) == opt.short_hunk) {
      type = -1;
      for (int i = 0; i < 4; ++i)
        if (opt.codecs[i] == k_chd_codec_zstd) type = i;
      if (type < 0 || !zstd_pack(hunk.data(), hunk.size() - k_chd_frame_bytes, &best)) {
        *error = "a short hunk needs a zstd codec slot";
        return false;
      }
    } else if (!(opt.raw_every > 0 && stored % opt.raw_every == opt.raw_every - 1)) {
      for (int i = 0; i < 4; ++i) {
        std::vector<u8> packed;
        bool ok = false;
        if (opt.codecs[i] == k_chd_codec_zstd) ok = zstd_pack(hunk.data(), hunk.size(), &packed);
        if (opt.codecs[i] == k_chd_codec_cdzs) ok = cdzs_pack(hunk, &packed);
        if (ok && packed.size() < hunk.size() && (type == 4 || packed.size() < best.size())) {
          best = packed;
          type = i;
        }
      }
    }
    if (type == 4) best = hunk;
    ++stored;
    map.push_back({type, best.size(), file.size(), crc});
    if (best.size() > max_length) max_length = best.size();
    file.insert(file.end(), best.begin(), best.end());
  }

  auto width = [](u64 v) {
    int b = 0;
    while (v >> b) ++b;
    return b;
  };
  int length_bits = width(max_length), self_bits = width(max_self);
  bit_writer bits;
  for (int s = 0; s < 16; ++s) bits.put(4, 4);
  for (const entry& e : map) bits.put(u64(e.type), 4);
  u16 map_crc = 0xFFFF;
  std::vector<u8> expanded;
  for (const entry& e : map) {
    if (e.type <= 3) bits.put(e.length, length_bits);
    if (e.type <= 4) bits.put(e.crc, 16);
    if (e.type == 5) bits.put(e.offset, self_bits);
    u8 rec[12] = {u8(e.type),
                  u8(e.length >> 16), u8(e.length >> 8), u8(e.length),
                  u8(e.offset >> 40), u8(e.offset >> 32), u8(e.offset >> 24),
                  u8(e.offset >> 16), u8(e.offset >> 8), u8(e.offset),
                  u8(e.crc >> 8), u8(e.crc)};
    expanded.insert(expanded.end(), rec, rec + 12);
  }
  map_crc = chd_crc16(expanded.data(), expanded.size());
  u64 map_at = file.size();
  put_be(file, 40, map_at, 8);
  file.resize(map_at + 16);
  put_be(file, map_at, bits.bytes().size(), 4);
  put_be(file, map_at + 4, first_offset, 6);
  put_be(file, map_at + 10, map_crc, 2);
  file[map_at + 12] = u8(length_bits);
  file[map_at + 13] = u8(self_bits);
  file[map_at + 14] = 0;
  file.insert(file.end(), bits.bytes().begin(), bits.bytes().end());

  std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + temp;
    return false;
  }
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

// Re-encodes the CHD at `in` (any form the reader opens) to `out`.
inline bool chd_rewrite(const std::string& in, const std::string& out,
                        const chd_write_options& opt, std::string* error) {
  chd_file* chd = nullptr;
  if (chd_open(in, &chd, error) != CHD_ERR_NONE) return false;
  const chd_header* h = chd_get_header(chd);
  std::vector<std::vector<u8>> hunks(h->hunk_count, std::vector<u8>(h->hunk_bytes));
  bool ok = true;
  for (u32 i = 0; i < h->hunk_count && ok; ++i)
    ok = chd_read(chd, i, hunks[i].data()) == CHD_ERR_NONE;
  std::vector<chd_meta_item> meta;
  for (u32 i = 0; ok; ++i) {
    u32 len = 0, tag = 0;
    u8 flags = 0;
    std::vector<u8> data(65536);
    if (chd_get_metadata(chd, k_chd_tag_any, i, data.data(), u32(data.size()), &len, &tag,
                         &flags) != CHD_ERR_NONE)
      break;
    data.resize(len);
    meta.push_back({tag, flags, data});
  }
  u32 hunk_bytes = h->hunk_bytes;
  u64 logical = h->logical_bytes;
  chd_close(chd);
  if (!ok) {
    *error = in + ": a hunk cannot be read";
    return false;
  }
  return chd_write_v5(out, hunk_bytes, logical, hunks, meta, opt, error);
}

}  // namespace tw_test
