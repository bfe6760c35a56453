// CRC-32 (ISO-HDLC, as zlib) and SHA-256 (FIPS 180-4).
#pragma once

#include <cstddef>
#include <filesystem>

#include "core/types.h"

// Raw CRC register update, no initial or final inversion. Chain pieces from
// 0xFFFFFFFF and invert at the end for the standard CRC of the concatenation.
u32 util_crc32_update(u32 crc, const u8* data, std::size_t length);
// Standard CRC-32: ~util_crc32_update(0xFFFFFFFF, data, length).
u32 util_crc32(const void* data, std::size_t length);

struct sha256_ctx {
  u32 state[8];
  u64 total;     // bytes hashed so far
  u8 block[64];  // partial input block
  u64 waiting;   // bytes waiting in block
};

void util_sha256_init(sha256_ctx* ctx);
void util_sha256_update(sha256_ctx* ctx, const void* data, std::size_t length);
void util_sha256_final(sha256_ctx* ctx, u8 digest[32]);
// Compresses one 64-byte block into the state (no length accounting).
void util_sha256_block(sha256_ctx* ctx, const u8 block[64]);
void util_sha256(const void* data, std::size_t length, u8 digest[32]);

enum : int {
  SHA256_FILE_OK = 0,
  SHA256_FILE_CANNOT_OPEN = 1,
  SHA256_FILE_READ_FAILED = 2,
};
// Hashes a whole file in 1 MiB chunks. The digest is written only on success.
int sha256_file(const std::filesystem::path& path, u8 digest[32]);
// The same over an open descriptor, from its first byte to its end whatever
// its offset (read with pread, so the offset is left as it was).
int sha256_fd(int fd, u8 digest[32]);

// 64 lower-case hex digits, first byte first; `out` holds 65 bytes.
void util_sha256_hex(const u8 digest[32], char out[65]);
