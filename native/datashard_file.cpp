// The ".dss" file of one data shard: writing it and reading it back with
// every range and length checked before anything is taken from it.
#include <cstdio>
#include <cstring>

#include "native/datashard.h"

namespace {

// Writes the lowest byte first whatever the host's byte order, so DATASHARD_MAGIC comes out as the
// characters PDS1.
void put32(std::vector<u8>& out, u32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

// Reading single bytes lets p have any alignment. The top byte is widened to u32 first, as
// shifting it as an int could reach the sign bit.
u32 get32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

// Sum of the range lengths; false when a range leaves the index space.
bool ranges_ok(const u8* p, u32 count, u64* total) {
  *total = 0;
  for (u32 i = 0; i < count; ++i) {
    const u64 off = get32(p + 8u * i), len = get32(p + 8u * i + 4);
    // The sum is 64-bit, so a huge offset cannot wrap back into range. Offset 0x8003FF with length
    // 1 ends exactly at DATASHARD_SPACE and passes; length 2 is refused, as is length 0.
    if (len == 0 || off + len > DATASHARD_SPACE) return false;
    *total += len;
  }
  return true;
}

// Does no checks of its own: the caller must have passed the same p and count through ranges_ok.
std::vector<datashard_range> ranges_of(const u8* p, u32 count) {
  std::vector<datashard_range> r(count);
  for (u32 i = 0; i < count; ++i) r[i] = {get32(p + 8u * i), get32(p + 8u * i + 4)};
  return r;
}

}  // namespace

// The order of the writes is the file format, and datashard_decode reads the header by fixed
// offsets, so both must change together. hits and read_crc are not stored.
std::vector<u8> datashard_encode(const datashard_shard& s) {
  std::vector<u8> out;
  out.reserve(DATASHARD_HEADER_BYTES + 8 * (s.reads.size() + s.writes.size()) + s.read_data.size() +
              s.write_data.size());
  put32(out, DATASHARD_MAGIC);
  put32(out, s.key);
  put32(out, static_cast<u32>(s.cycles));
  put32(out, static_cast<u32>(s.cycles >> 32));
  put32(out, static_cast<u32>(s.reads.size()));
  put32(out, static_cast<u32>(s.writes.size()));
  put32(out, static_cast<u32>(s.read_data.size()));
  put32(out, static_cast<u32>(s.write_data.size()));
  for (u32 v : s.id) put32(out, v);
  for (u32 v : s.state) put32(out, v);
  for (const datashard_range& r : s.reads) {
    put32(out, r.offset);
    put32(out, r.length);
  }
  out.insert(out.end(), s.read_data.begin(), s.read_data.end());
  for (const datashard_range& r : s.writes) {
    put32(out, r.offset);
    put32(out, r.length);
  }
  out.insert(out.end(), s.write_data.begin(), s.write_data.end());
  return out;
}

bool datashard_decode(const u8* data, std::size_t size, datashard_shard* out, std::string* why) {
  auto fail = [&](const char* text) {
    if (why != nullptr) *why = text;
    return false;
  };
  if (size < DATASHARD_HEADER_BYTES) return fail("shorter than its header");
  if (get32(data) != DATASHARD_MAGIC) return fail("not a data shard (magic)");
  const u32 nr = get32(data + 16), nw = get32(data + 20);
  const u64 rlen = get32(data + 24), wlen = get32(data + 28);
  // The counts and lengths are held against the file before anything is
  // read or allocated, in 64-bit sums that cannot wrap.
  const u64 need = DATASHARD_HEADER_BYTES + 8ull * nr + rlen + 8ull * nw + wlen;
  // One read range of 4 bytes and one write range of 2 need 124 + 8 + 4 + 8 + 2 = 146 bytes. Once
  // this holds, the pointers computed below stay inside the file.
  if (need != size) return fail(need > size ? "counts or lengths run past the end of the file"
                                            : "bytes after the last write range");
  const u8* p = data + DATASHARD_HEADER_BYTES;
  u64 sum = 0;
  if (!ranges_ok(p, nr, &sum)) return fail("a read range lies outside RAM and scratchpad");
  // inputs_match and apply step through the data by the range lengths alone, so a shorter data
  // block would be overrun there.
  if (sum != rlen) return fail("read data length differs from its ranges");
  const u8* rdata = p + 8ull * nr;
  const u8* wr = rdata + rlen;
  if (!ranges_ok(wr, nw, &sum)) return fail("a write range lies outside RAM and scratchpad");
  if (sum != wlen) return fail("write data length differs from its ranges");
  const u8* wdata = wr + 8ull * nw;
  // Filled as a local and moved to *out at the very end, so no failure leaves a half-filled
  // result.
  datashard_shard s;
  s.key = get32(data + 4);
  s.cycles = get32(data + 8) | (static_cast<u64>(get32(data + 12)) << 32);
  for (int i = 0; i < 4; ++i) s.id[i] = get32(data + 32 + 4 * i);
  // The state words start after a0..a3, at 32 + 16 = 48, and 19 of them end at 124, the header
  // size.
  for (u32 i = 0; i < DATASHARD_STATE_WORDS; ++i) s.state[i] = get32(data + 48 + 4 * i);
  s.reads = ranges_of(p, nr);
  s.read_data.assign(rdata, rdata + rlen);
  s.writes = ranges_of(wr, nw);
  s.write_data.assign(wdata, wdata + wlen);
  *out = std::move(s);
  return true;
}

std::string datashard_file_name(const std::string& dir, u32 key, u32 read_crc) {
  char name[32];
  // The name after the slash is 21 characters, the length load_from_disk looks for.
  std::snprintf(name, sizeof name, "/%08X_%08X.dss", key, read_crc);
  return dir + name;
}
