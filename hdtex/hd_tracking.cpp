/*
 * Wraps the bound pack's upload store in a header that ties it to one pack and one VRAM image.
 * Binding has to come first, and the VRAM must be restored before loading, as its CRC is taken
 * from the live image.
 */
#include "hdtex/hd_tracking.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "hdtex/hd_hash.h"
#include "hdtex/hd_pack.h"

// Borrowed pointers: binding copies neither the pack nor the image, so both must stay alive until
// something else is bound.
static hashes_ini_pack* bound_pack = nullptr;
static const u16* bound_vram = nullptr;

void hd_tracking_bind(hashes_ini_pack* pack, const u16* vram) {
  bound_pack = pack;
  bound_vram = vram;
}

static void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
static u32 get32(const u8* p) {
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}

int hd_tracking_save(std::vector<u8>* chunk) {
  if (chunk == nullptr) return 0;
  chunk->clear();
  if (bound_pack == nullptr || bound_vram == nullptr) return 0;
  u8* store = nullptr;
  std::size_t n = 0;
  if (!hd_store_serialize(&bound_pack->store, &store, &n)) return 0;
  try {
    chunk->resize(HD_TRACKING_HEADER_BYTES + n);
  } catch (const std::bad_alloc&) {
    // The serialised block is owned here and has to be freed on this path too.
    std::free(store);
    chunk->clear();
    return 0;
  }
  u8* p = chunk->data();
  put32(p, HD_TRACKING_MAGIC);
  put32(p + 4, HD_TRACKING_VERSION);
  put32(p + 8, hd_crc32_u16(bound_vram, HD_VRAM_WORDS));
  put32(p + 12, hd_store_pack_digest(bound_pack));
  std::copy(store, store + n, p + HD_TRACKING_HEADER_BYTES);
  std::free(store);
  return 1;
}

int hd_tracking_load(const u8* data, std::size_t length) {
  if (data == nullptr || length < HD_TRACKING_HEADER_BYTES) return 0;
  if (bound_pack == nullptr || bound_vram == nullptr) return 0;
  if (get32(data) != HD_TRACKING_MAGIC || get32(data + 4) != HD_TRACKING_VERSION) return 0;
  if (get32(data + 12) != hd_store_pack_digest(bound_pack)) return 0;
  if (get32(data + 8) != hd_crc32_u16(bound_vram, HD_VRAM_WORDS)) return 0;
  const u8* body = data + HD_TRACKING_HEADER_BYTES;
  // Cannot wrap, as length was checked against the header size above.
  const std::size_t n = length - HD_TRACKING_HEADER_BYTES;
  if (!hd_store_validate(body, n)) return 0;
  return hd_store_deserialize(&bound_pack->store, body, n);
}
