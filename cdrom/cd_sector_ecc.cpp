// P/Q parity of raw CD-ROM sectors (a Reed-Solomon product code over
// GF(2^8) with polynomial x^8+x^4+x^3+x^2+1) and the sector EDC.
#include "cdrom/cd_sector_ecc.h"

#include <cstring>

const u8 k_cd_sync_pattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct ecc_tables {
  u8 mul2[256];     // x * alpha
  u8 div3[256];     // x * (alpha + 1)^-1, i.e. x * 0xF4
  u32 edc[256];
  ecc_tables() {
    for (int i = 0; i < 256; ++i) {
      int m = i << 1;
      if (m & 0x100) m ^= 0x11D;
      mul2[i] = u8(m);
      u32 c = u32(i);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xD8018001u : c >> 1;
      edc[i] = c;
    }
    // x * 0xF4 by shift-and-add over the bits of 0xF4.
    for (int x = 0; x < 256; ++x) {
      u8 acc = 0, a = u8(x);
      for (int bit = 0; bit < 8; ++bit) {
        if (0xF4 & (1 << bit)) acc ^= a;
        a = mul2[a];
      }
      div3[x] = acc;
    }
  }
};

const ecc_tables& tables() {
  static const ecc_tables t;
  return t;
}

// Each parity pair (p0, p1) closes a vector v so that both the plain sum and
// the alpha-weighted sum of (v, p0, p1) vanish. `s` is the 2236-byte source
// area (header onwards); P lands in it before Q is computed, since the Q
// diagonals run through the P bytes.
void compute_parity(u8* s, u8* p, u8* q) {
  const ecc_tables& t = tables();
  for (int b = 0; b < 86; ++b) {
    u8 a = 0, x = 0;
    for (int k = 0; k < 24; ++k) {
      u8 v = s[b + 86 * k];
      a = t.mul2[a ^ v];
      x ^= v;
    }
    u8 p0 = t.div3[t.mul2[a] ^ x];
    p[b] = p0;
    p[86 + b] = u8(x ^ p0);
  }
  std::memcpy(s + 2064, p, 172);
  for (int b = 0; b < 52; ++b) {
    u8 a = 0, x = 0;
    for (int k = 0; k < 43; ++k) {
      // Diagonals step 88 bytes (one row and one word) and wrap within the
      // area; odd vectors are the odd byte plane of their even neighbour.
      u8 v = s[((b >> 1) * 86 + 88 * k) % 2236 + (b & 1)];
      a = t.mul2[a ^ v];
      x ^= v;
    }
    u8 q0 = t.div3[t.mul2[a] ^ x];
    q[b] = q0;
    q[52 + b] = u8(x ^ q0);
  }
}

void parity_of(const u8 sector[2352], u8 p[172], u8 q[104]) {
  u8 src[2236];
  std::memcpy(src, sector + 12, 2064);
  if (sector[15] == 2) std::memset(src, 0, 4);
  compute_parity(src, p, q);
}

}  // namespace

u32 cd_edc(const u8* data, std::size_t length) {
  const ecc_tables& t = tables();
  u32 c = 0;
  for (std::size_t i = 0; i < length; ++i) c = (c >> 8) ^ t.edc[(c ^ data[i]) & 0xFF];
  return c;
}

void cd_ecc_generate(u8 sector[2352]) {
  u8 p[172], q[104];
  parity_of(sector, p, q);
  std::memcpy(sector + 2076, p, 172);
  std::memcpy(sector + 2248, q, 104);
}

bool cd_ecc_matches(const u8 sector[2352]) {
  u8 p[172], q[104];
  parity_of(sector, p, q);
  return std::memcmp(sector + 2076, p, 172) == 0 && std::memcmp(sector + 2248, q, 104) == 0;
}

void cd_frame_mode2_form1(u8 sector[2352], i32 minute, i32 second, i32 frame, const u8 user[2048]) {
  const auto bcd = [](i32 v) { return static_cast<u8>(((v / 10) << 4) | (v % 10)); };
  std::memset(sector, 0, 2352);
  std::memcpy(sector, k_cd_sync_pattern, 12);
  sector[12] = bcd(minute);
  sector[13] = bcd(second);
  sector[14] = bcd(frame);
  sector[15] = 2;
  sector[18] = sector[22] = 0x08;  // submode: data
  std::memcpy(sector + 24, user, 2048);
  const u32 edc = cd_edc(sector + 16, 2056);
  for (int i = 0; i < 4; ++i) sector[2072 + i] = static_cast<u8>(edc >> (8 * i));
  cd_ecc_generate(sector);
}
