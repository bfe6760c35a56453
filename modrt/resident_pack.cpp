// Resident packs: the in-memory pack, its key and name, and the ".pack"
// file's writer and checking reader.
#include "modrt/resident_pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/hash.h"

// Packs are built, named, written and read back here. While a pack is built, contents enter
// through resident_pack_add_blob, and the writer later puts the encoded head and the data area
// into one file. Loading from memory and from a file share read_pack, which pulls bytes strictly
// forward through a callback and checks each part before relying on it. The sector index and the
// modified count are not in the file, so resident_pack_finalize has to run again whenever the file
// records have changed.
void resident_pack_finalize(resident_pack* pack) {
  if (pack == nullptr) return;
  const u32 n = static_cast<u32>(pack->files.size());
  // The records themselves stay in place, because derived records refer to them by number. Files
  // at sectors 300, 100 and 200 give the index 1, 2, 0.
  pack->lba_index.resize(n);
  for (u32 i = 0; i < n; ++i) pack->lba_index[i] = i;
  std::sort(pack->lba_index.begin(), pack->lba_index.end(),
            [pack](u32 a, u32 b) { return pack->files[a].lba < pack->files[b].lba; });
  u32 modified = 0;
  for (const resident_file_record& f : pack->files) modified += f.verified == 0 ? 1 : 0;
  pack->modified_count = modified;
}

void resident_pack_free(resident_pack* pack) { delete pack; }

// Equality is judged by SHA-256 alone, so the stored bytes are never compared. `bytes` must not
// point into the pack's own data, since growing the vector can move it before the copy.
i64 resident_pack_add_blob(resident_pack* pack, resident_blob_index* index, const u8* bytes, u32 length,
                           std::string* error) {
  resident_digest d;
  util_sha256(bytes, length, d.data());
  const auto found = index->find(d);
  if (found != index->end()) return found->second;
  // Rounds up to the next multiple of 16: with 20 bytes stored the blob starts at 32, and with 32
  // stored it also starts at 32.
  const u64 offset = (static_cast<u64>(pack->data.size()) + 15) & ~u64{15};
  // The sum is 64-bit and cannot wrap. Testing it before the resize is what leaves pack and index
  // untouched on failure.
  if (offset + length > k_resident_pack_limit) {
    if (error != nullptr) *error = "pack size limit";
    return -1;
  }
  pack->data.resize(offset, 0);
  pack->data.insert(pack->data.end(), bytes, bytes + length);
  const u32 number = static_cast<u32>(pack->blobs.size());
  pack->blobs.push_back({offset, length, d});
  index->emplace(d, number);
  return number;
}

// The closing zero keeps neighbouring texts apart: "ab" then "c" hashes differently from "a" then
// "bc".
static void append_text(std::vector<u8>* out, const std::string& s) {
  out->insert(out->end(), s.begin(), s.end());
  out->push_back(0);
}

resident_digest resident_pack_key(const std::string& plan_name, const std::string& title,
                                  const std::string& format, u32 mode, u32 max_file_bytes,
                                  const std::vector<resident_spec_file>& files) {
  std::vector<u8> t;
  // The magic array has no terminating zero, so its length must be passed along.
  append_text(&t, std::string(k_resident_pack_magic, sizeof k_resident_pack_magic));
  append_text(&t, plan_name);
  append_text(&t, title);
  append_text(&t, format);
  append_text(&t, std::to_string(mode) + "/" + std::to_string(max_file_bytes));
  // Files are hashed in request order, so the same files listed in another order give another key.
  // That matters because a pack's records are addressed by position.
  for (const resident_spec_file& f : files) {
    append_text(&t, f.name);
    append_text(&t, std::to_string(f.expected_size));
    append_text(&t, f.expected_sha256 ? *f.expected_sha256 : std::string());
  }
  resident_digest key;
  util_sha256(t.data(), t.size(), key.data());
  return key;
}

std::string resident_pack_file_name(const std::string& format, const resident_digest& key) {
  static const char k_hex[] = "0123456789abcdef";
  std::string name = format + "-";
  // Only half of the key goes into the name. The header carries all 32 bytes and read_pack
  // compares them, so two keys sharing this half are still told apart.
  for (int i = 0; i < 16; ++i) {
    name += k_hex[key[i] >> 4];
    name += k_hex[key[i] & 15];
  }
  return name + ".pack";
}

static void put32(std::vector<u8>* out, u32 v) {
  // Lowest byte first whatever the host's byte order: 2048 is written as 00 08 00 00.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<u8>(v >> (8 * i)));
}

static void put64(std::vector<u8>* out, u64 v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<u8>(v >> (8 * i)));
}

// The top byte is widened to u32 before the shift; as a promoted int, a value of 128 or more would
// be shifted into the sign bit.
static u32 get32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

static u64 get64(const u8* p) { return get32(p) | static_cast<u64>(get32(p + 4)) << 32; }

std::vector<u8> resident_pack_encode_head(const resident_pack& pack, const resident_digest& key) {
  std::vector<u8> out;
  out.reserve(k_resident_header_bytes + pack.files.size() * k_resident_file_record_bytes +
              pack.derived.size() * k_resident_derived_record_bytes + pack.blobs.size() * k_resident_blob_record_bytes +
              32);
  for (char c : k_resident_pack_magic) out.push_back(static_cast<u8>(c));
  // read_pack expects the fields at fixed offsets: version at 8, counts at 12, 16 and 20, key at
  // 24, data length at 56. Moving one here means moving it there.
  put32(&out, k_resident_pack_version);
  put32(&out, static_cast<u32>(pack.files.size()));
  put32(&out, static_cast<u32>(pack.derived.size()));
  put32(&out, static_cast<u32>(pack.blobs.size()));
  out.insert(out.end(), key.begin(), key.end());
  put64(&out, pack.data.size());
  for (const resident_file_record& f : pack.files) {
    put32(&out, f.lba);
    put32(&out, f.size);
    put32(&out, f.stored_len);
    put32(&out, f.verified);
    put32(&out, f.blob);
  }
  for (const resident_derived_record& d : pack.derived) {
    put32(&out, d.file);
    put32(&out, d.value);
    out.insert(out.end(), d.tag, d.tag + 16);
    put32(&out, d.blob);
  }
  for (const resident_blob_record& b : pack.blobs) {
    put64(&out, b.offset);
    put32(&out, b.length);
    // Four zero bytes put the digest at offset 16 and bring the record to 48 bytes.
    put32(&out, 0);
    out.insert(out.end(), b.sha256.begin(), b.sha256.end());
  }
  u8 digest[32];
  // Hashed before the digest itself is appended. The data area is covered separately, by the
  // digest in each blob record.
  util_sha256(out.data(), out.size(), digest);
  out.insert(out.end(), digest, digest + 32);
  return out;
}

bool resident_pack_write_file(const std::string& path, const resident_pack& pack, const resident_digest& key,
                              std::string* error) {
  const std::vector<u8> head = resident_pack_encode_head(pack, key);
  atomic_file f;
  if (!atomic_file_open(&f, path, error)) return false;
  atomic_file_write(&f, head.data(), head.size());
  if (!pack.data.empty()) atomic_file_write(&f, pack.data.data(), pack.data.size());
  return atomic_file_commit(&f, true, error);
}

// Sequential reads of the pack's bytes; false on a short read.
using pack_reader = std::function<bool(u8* dst, std::size_t n)>;

static resident_pack* refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return nullptr;
}

// `size` is the total byte count the source claims, and `read` must deliver the bytes in order.
// The record and data buffers are allocated only after the counts have been matched against that
// size.
static resident_pack* read_pack(u64 size, const pack_reader& read, u32 file_count, const resident_digest& key,
                                std::string* why) {
  if (size < k_resident_header_bytes || size > k_resident_pack_limit) return refuse(why, "size out of range");
  u8 head[k_resident_header_bytes];
  if (!read(head, sizeof head)) return refuse(why, "short header");
  if (std::memcmp(head, k_resident_pack_magic, 8) != 0) return refuse(why, "magic");
  if (get32(head + 8) != k_resident_pack_version) return refuse(why, "version");
  const u32 files = get32(head + 12), derived = get32(head + 16), blobs = get32(head + 20);
  if (files != file_count) return refuse(why, "file count");
  if (std::memcmp(head + 24, key.data(), 32) != 0) return refuse(why, "key");
  const u64 data_length = get64(head + 56);
  // 64-bit arithmetic keeps three large counts from wrapping. One file, no derived record and one
  // blob give r = 20 + 48 = 68; with 2,048 data bytes the file must be 68 + 96 + 2,048 = 2,212
  // bytes long.
  const u64 r = k_resident_file_record_bytes * u64{files} + k_resident_derived_record_bytes * u64{derived} +
                k_resident_blob_record_bytes * u64{blobs};
  // The 96 is the header plus the records digest. The first test keeps the subtraction in the
  // second from wrapping.
  if (r + 96 > size || data_length != size - (r + 96)) return refuse(why, "size does not match the records");

  // The header is copied in front of the records because the digest runs over both as one block.
  std::vector<u8> rec(k_resident_header_bytes + r + 32);
  std::memcpy(rec.data(), head, sizeof head);
  if (!read(rec.data() + k_resident_header_bytes, r + 32)) return refuse(why, "short records");
  u8 digest[32];
  util_sha256(rec.data(), k_resident_header_bytes + r, digest);
  if (std::memcmp(digest, rec.data() + k_resident_header_bytes + r, 32) != 0) return refuse(why, "records digest");

  // Held by a unique_ptr so that every refusal below frees the half-filled pack.
  auto pack = std::make_unique<resident_pack>();
  const u8* p = rec.data() + k_resident_header_bytes;
  pack->files.resize(files);
  for (resident_file_record& f : pack->files) {
    f = {get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)};
    p += k_resident_file_record_bytes;
  }
  pack->derived.resize(derived);
  for (resident_derived_record& d : pack->derived) {
    d.file = get32(p);
    d.value = get32(p + 4);
    std::memcpy(d.tag, p + 8, 16);
    d.blob = get32(p + 24);
    p += k_resident_derived_record_bytes;
  }
  pack->blobs.resize(blobs);
  for (resident_blob_record& b : pack->blobs) {
    b.offset = get64(p);
    b.length = get32(p + 8);
    std::memcpy(b.sha256.data(), p + 16, 32);
    p += k_resident_blob_record_bytes;
    // Written as a subtraction so a huge offset cannot wrap the sum. With 4,096 data bytes, offset
    // 4,000 and length 200 fail because only 96 remain.
    if (b.offset > data_length || b.length > data_length - b.offset) return refuse(why, "blob outside the data area");
  }
  for (const resident_file_record& f : pack->files) {
    // The blob number is tested before it is used as an index. The rest demands exactly the
    // sectors the size needs: 5,000 bytes must be stored as 6,144.
    if (f.blob >= blobs || pack->blobs[f.blob].length != f.stored_len || f.stored_len % 2048 != 0 ||
        f.stored_len < f.size || f.stored_len - f.size >= 2048)
      return refuse(why, "file record");
  }
  for (const resident_derived_record& d : pack->derived) {
    if (d.blob >= blobs || d.file >= files) return refuse(why, "derived record");
  }
  pack->data.resize(data_length);
  if (data_length != 0 && !read(pack->data.data(), data_length)) return refuse(why, "short data area");
  // The queries later index blobs and data without checking again, so they depend on the range
  // checks above and on these digests.
  for (const resident_blob_record& b : pack->blobs) {
    util_sha256(pack->data.data() + b.offset, b.length, digest);
    if (std::memcmp(digest, b.sha256.data(), 32) != 0) return refuse(why, "blob digest");
  }
  resident_pack_finalize(pack.get());
  // Ownership passes to the caller, who releases it with resident_pack_free.
  return pack.release();
}

resident_pack* resident_pack_parse(const u8* bytes, std::size_t size, u32 file_count, const resident_digest& key,
                                   std::string* why) {
  std::size_t at = 0;
  const pack_reader read = [&](u8* dst, std::size_t n) {
    // `at` never exceeds `size`, so comparing with the remainder cannot wrap.
    if (n > size - at) return false;
    std::memcpy(dst, bytes + at, n);
    at += n;
    return true;
  };
  return read_pack(size, read, file_count, key, why);
}

resident_pack* resident_pack_load(const std::string& path, u32 file_count, const resident_digest& key,
                                  std::string* why) {
  u64 size = 0;
  file_read_status opened = file_read_status::ok;
  // The stream is closed on every return path, and a null stream is never handed to fclose.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(
      file_open_stream(path, file_links::follow, k_file_any_size, &opened, &size), &std::fclose);
  if (!f) return refuse(why, opened == file_read_status::not_regular ? "not a regular file" : "cannot open");
  std::FILE* fp = f.get();
  // A partial fread counts as failure, so a file that ends before its reported size is refused.
  const pack_reader read = [fp](u8* dst, std::size_t n) { return std::fread(dst, 1, n, fp) == n; };
  return read_pack(size, read, file_count, key, why);
}
