// What save states need of HD texture packs: the tracking chunk written
// beside a slot file, which carries the upload store of the session's
// Hashes.ini-kind pack, and its restore after the slot is loaded.
//
// Chunk, all integers little-endian:
//   0  "PHDR"
//   4  u32 version 2
//   8  u32 CRC-32 of the whole VRAM image when saved (0x80000 words, low
//      byte first)
//   12 u32 the pack digest
//   16 the store's "HDT1" form (hdtex/hd_store.h), to the end
// A chunk is restored only over the same pack and exactly the same VRAM.
#pragma once

#include <cstddef>
#include <vector>

#include "core/types.h"

struct hashes_ini_pack;

constexpr u32 HD_TRACKING_MAGIC = 0x52444850;  // "PHDR"
constexpr u32 HD_TRACKING_VERSION = 2;
constexpr std::size_t HD_TRACKING_HEADER_BYTES = 16;

// The session names its pack and the VRAM image (0x80000 words) it tracks;
// null for either means there is nothing to save or restore.
void hd_tracking_bind(hashes_ini_pack* pack, const u16* vram);

// Fills *chunk with the chunk of the moment; 0 (chunk empty) without a bound
// pack and VRAM or when the store cannot be written.
int hd_tracking_save(std::vector<u8>* chunk);
// Replaces the bound pack's store with the chunk's; 0, with the store
// unchanged, when the chunk is short or damaged, of another version, made
// with another pack or over other VRAM, or nothing is bound.
int hd_tracking_load(const u8* data, std::size_t length);
