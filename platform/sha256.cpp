/*
 * Computes SHA-256 digests of memory, open descriptors and files. A context goes through init, any
 * number of updates and then final; the block function mixes each full 64 bytes into the state,
 * and update keeps a shorter remainder in the context for the next call. The file functions feed
 * the same context in chunks, so how the input is divided does not change the digest. Final leaves
 * the state padded, so a context needs init again before another message.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/hash.h"
#include "platform/file_read.h"

static const u32 k_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31, as a shift by 32 is undefined; the callers here use 2 to 25.
static inline u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

void util_sha256_init(sha256_ctx* ctx) {
  static const u32 h0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(ctx->state, h0, sizeof(h0));
  ctx->total = 0;
  ctx->waiting = 0;
  std::memset(ctx->block, 0, sizeof(ctx->block));
}

void util_sha256_block(sha256_ctx* ctx, const u8 block[64]) {
  u32 w[64];
  // Words are read big-endian whatever the machine's byte order: 61 62 63 80 becomes 0x61626380.
  // The casts come before the shifts because a promoted byte is a signed int.
  for (int i = 0; i < 16; ++i)
    w[i] = (u32)block[4 * i] << 24 | (u32)block[4 * i + 1] << 16 | (u32)block[4 * i + 2] << 8 |
           block[4 * i + 3];
  // Each later word depends on words up to 16 places back, so they are filled in ascending order.
  // The sums here and in the rounds rely on unsigned wraparound at 32 bits.
  for (int i = 16; i < 64; ++i) {
    u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  u32 a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  u32 e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
  for (int i = 0; i < 64; ++i) {
    u32 t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k_round[i] + w[i];
    u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The rounds work on copies, and their result is added to the old state, which chains each block
  // to those before it.
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
  ctx->state[4] += e;
  ctx->state[5] += f;
  ctx->state[6] += g;
  ctx->state[7] += h;
}

void util_sha256_update(sha256_ctx* ctx, const void* data, std::size_t length) {
  const u8* p = static_cast<const u8*>(data);
  ctx->total += length;
  // Between calls waiting stays below 64. With 60 bytes waiting and 70 arriving, 4 complete the
  // stored block, 64 are hashed straight from the input and 2 are kept.
  if (ctx->waiting > 0) {
    std::size_t take = 64 - ctx->waiting;
    if (take > length) take = length;
    std::memcpy(ctx->block + ctx->waiting, p, take);
    ctx->waiting += take;
    p += take;
    length -= take;
    if (ctx->waiting < 64) return;
    util_sha256_block(ctx, ctx->block);
    ctx->waiting = 0;
  }
  while (length >= 64) {
    util_sha256_block(ctx, p);
    p += 64;
    length -= 64;
  }
  if (length > 0) {
    std::memcpy(ctx->block, p, length);
    ctx->waiting = length;
  }
}

void util_sha256_final(sha256_ctx* ctx, u8 digest[32]) {
  // The length is taken before padding, because the updates below add to total as well.
  u64 bits = ctx->total * 8;
  // The padding is one 0x80 byte and then zeros. It is longest with 56 bytes waiting, at 64 bytes,
  // which fits the array. A 3-byte message gets 53, and the 8 length bytes complete the block.
  u8 pad[72] = {0x80};
  // Pad to 56 mod 64, then the 64-bit big-endian length.
  std::size_t padlen = ctx->waiting < 56 ? 56 - ctx->waiting : 120 - ctx->waiting;
  u8 len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<u8>(bits >> (56 - 8 * i));
  u64 total = ctx->total;
  util_sha256_update(ctx, pad, padlen);
  util_sha256_update(ctx, len, 8);
  // Puts back the message's own length, without the padding counted in.
  ctx->total = total;
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<u8>(ctx->state[i] >> 24);
    digest[4 * i + 1] = static_cast<u8>(ctx->state[i] >> 16);
    digest[4 * i + 2] = static_cast<u8>(ctx->state[i] >> 8);
    digest[4 * i + 3] = static_cast<u8>(ctx->state[i]);
  }
}

void util_sha256(const void* data, std::size_t length, u8 digest[32]) {
  sha256_ctx ctx;
  util_sha256_init(&ctx);
  util_sha256_update(&ctx, data, length);
  util_sha256_final(&ctx, digest);
}

void util_sha256_hex(const u8 digest[32], char out[65]) {
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  out[64] = '\0';
}

// This platform offers no system SHA-256 provider, so files are always hashed
// with the routine above (the digest is the same either way).
int sha256_fd(int fd, u8 digest[32]) {
  constexpr std::size_t chunk = 1u << 20;
  // The nothrow form gives null when memory is short, so that case returns a status instead of
  // throwing.
  std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[chunk]);
  if (!buffer) return SHA256_FILE_READ_FAILED;
  sha256_ctx ctx;
  util_sha256_init(&ctx);
  off_t at = 0;
  for (;;) {
    // pread with its own offset starts at byte 0 and leaves the descriptor's file position alone.
    // Short reads are fine, since update accepts any length and the offset advances by what
    // arrived.
    const ssize_t got = pread(fd, buffer.get(), chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SHA256_FILE_READ_FAILED;
    if (got == 0) break;
    util_sha256_update(&ctx, buffer.get(), std::size_t(got));
    at += got;
  }
  util_sha256_final(&ctx, digest);
  return SHA256_FILE_OK;
}

// Symbolic links are followed here. The digest is written only when the result is SHA256_FILE_OK,
// and sha256_fd leaves the descriptor open, so it is closed here.
int sha256_file(const std::filesystem::path& path, u8 digest[32]) {
  struct stat st {};
  file_read_status why = file_read_status::ok;
  const int fd = file_open_regular(path, file_links::follow, k_file_any_size, &st, &why);
  // A folder or a FIFO opens no file: it is a file that cannot be read.
  if (fd < 0) return why == file_read_status::not_regular ? SHA256_FILE_READ_FAILED : SHA256_FILE_CANNOT_OPEN;
  const int rc = sha256_fd(fd, digest);
  close(fd);
  return rc;
}
