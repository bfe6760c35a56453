/*
 * The 3D scene: a textured, shaded cube turned by a rotation matrix built
 * each frame, its vertices projected three at a time by the GTE (RTPT), back
 * faces dropped by NCLIP and each triangle sorted into the ordering table by
 * its average depth (AVSZ3).
 */
#include "hw.h"

/* sin of a degree angle in 4.12 (Bhaskara's rational form, exact at 0, 30,
 * 90, 150 and 180 degrees and within 0.2% elsewhere). */
static i32 isin(i32 deg)
{
  i32 sign = 1, x;
  deg %= 360;
  if (deg < 0)
    deg += 360;
  if (deg >= 180) {
    deg -= 180;
    sign = -1;
  }
  x = deg * (180 - deg);
  return sign * (4 * x * 4096) / (40500 - x);
}
static i32 icos(i32 deg) { return isin(deg + 90); }

static const i16 verts[8][3] = {{-100, -100, -100}, {100, -100, -100}, {100, 100, -100},
                                {-100, 100, -100},  {-100, -100, 100}, {100, -100, 100},
                                {100, 100, 100},    {-100, 100, 100}};
/* Faces as two triangles each, wound clockwise seen from outside. */
static const u8 tris[12][3] = {{0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}, {4, 0, 3}, {4, 3, 7},
                               {1, 5, 6}, {1, 6, 2}, {4, 5, 1}, {4, 1, 0}, {3, 2, 6}, {3, 6, 7}};
static const u8 tri_uv[2][3][2] = {{{0, 0}, {31, 0}, {31, 31}}, {{0, 0}, {31, 31}, {0, 31}}};
static const u32 face_rgb[6] = {0x4060C0u, 0x40C060u, 0xC06040u, 0xC0C040u, 0x40C0C0u, 0xC040C0u};

static u16 texture[32 * 32];

void scene_init(void)
{
  int x, y;
  for (y = 0; y < 32; ++y)
    for (x = 0; x < 32; ++x) {
      int check = ((x >> 3) ^ (y >> 3)) & 1;
      u16 r = (u16)(check ? 31 : 8 + (x >> 2)), g = (u16)(check ? 28 : 8), b = (u16)(check ? 8 : 20 + (y >> 2));
      texture[y * 32 + x] = (u16)(r | g << 5 | b << 10 | 0x8000u);
    }
  gfx_upload(TEX_X, 0, 32, 32, texture);
  CTC2(160u << 16, 24); /* OFX */
  CTC2(120u << 16, 25); /* OFY */
  CTC2(300u, 26);       /* H */
  CTC2(80u, 29);        /* ZSF3: depths up to 900 stay inside the table */
}

static void set_rotation(i32 ay, i32 ax, i32 tz)
{
  const i32 cy = icos(ay), sy = isin(ay), cx = icos(ax), sx = isin(ax);
  /* R = Rx * Ry */
  const i32 m[3][3] = {{cy, 0, sy},
                       {(sx * sy) >> 12, cx, -(sx * cy) >> 12},
                       {-(cx * sy) >> 12, sx, (cx * cy) >> 12}};
  CTC2((u32)(m[0][0] & 0xFFFF) | ((u32)m[0][1] << 16), 0);
  CTC2((u32)(m[0][2] & 0xFFFF) | ((u32)m[1][0] << 16), 1);
  CTC2((u32)(m[1][1] & 0xFFFF) | ((u32)m[1][2] << 16), 2);
  CTC2((u32)(m[2][0] & 0xFFFF) | ((u32)m[2][1] << 16), 3);
  CTC2((u32)m[2][2], 4);
  CTC2(0u, 5);
  CTC2(0u, 6);
  CTC2((u32)tz, 7);
}

static u32 vxy(int i) { return (u32)(u16)verts[i][0] | ((u32)(u16)verts[i][1] << 16); }

/* Draws the cube for this frame; returns a checksum of the projected
 * points. spin reverses the turn, tint changes the shading. */
u32 scene_draw(u32 frame, int spin, int tint)
{
  u32 sum = SUM_START;
  int t;
  const i32 a = (i32)frame * 3 * (spin ? -1 : 1);
  set_rotation(a, a / 2 + 20, 520 + (i32)((frame * 7) % 200));
  for (t = 0; t < 12; ++t) {
    const u8 *v = tris[t];
    u32 sxy0, sxy1, sxy2, otz, *p;
    i32 nclip;
    int k;
    MTC2(vxy(v[0]), 0);
    MTC2((u32)(i32)verts[v[0]][2], 1);
    MTC2(vxy(v[1]), 2);
    MTC2((u32)(i32)verts[v[1]][2], 3);
    MTC2(vxy(v[2]), 4);
    MTC2((u32)(i32)verts[v[2]][2], 5);
    GTE_CMD(GTE_RTPT);
    GTE_CMD(GTE_NCLIP);
    nclip = (i32)MFC2(24);
    sxy0 = MFC2(12);
    sxy1 = MFC2(13);
    sxy2 = MFC2(14);
    sum = sum_word(sum, sxy0);
    sum = sum_word(sum, sxy1);
    sum = sum_word(sum, sxy2);
    if (nclip <= 0)
      continue;
    GTE_CMD(GTE_AVSZ3);
    otz = MFC2(7);
    sum = sum_word(sum, otz);
    p = gfx_alloc(10);
    for (k = 0; k < 3; ++k) {
      u32 rgb = face_rgb[t / 2];
      u32 shade = (u32)(tint ? 0x50 + 0x30 * k : 0x80 - 0x20 * k);
      u32 c = ((rgb & 0xFF) * shade >> 7) | ((((rgb >> 8) & 0xFF) * shade >> 7) << 8) |
              ((((rgb >> 16) & 0xFF) * shade >> 7) << 16);
      const u8 *uv = tri_uv[t & 1][k];
      p[1 + 3 * k] = c | (k == 0 ? 0x34000000u : 0);
      p[2 + 3 * k] = k == 0 ? sxy0 : k == 1 ? sxy1 : sxy2;
      p[3 + 3 * k] = ((u32)uv[1] << 8) | uv[0] | (k == 1 ? (TEX_PAGE << 16) : 0);
    }
    gfx_insert(1 + otz, p, 9);
  }
  return sum;
}

/* One projection the host can follow by hand: identity rotation, the point
 * (64, -32, 0) at depth 600 with H 300 lands at (160 + 32, 120 - 16), and
 * NCLIP of a known triangle. Returns 1 when both hold. */
u32 gte_selfcheck(u32 *sum)
{
  u32 sxy, mac0;
  CTC2(0x1000u, 0);
  CTC2(0u, 1);
  CTC2(0x1000u, 2);
  CTC2(0u, 3);
  CTC2(0x1000u, 4);
  CTC2(0u, 5);
  CTC2(0u, 6);
  CTC2(600u, 7);
  MTC2((u32)64 | ((u32)(u16)-32 << 16), 0);
  MTC2(0u, 1);
  GTE_CMD(GTE_RTPS);
  sxy = MFC2(14);
  MTC2((u32)0 | (0u << 16), 12);
  MTC2((u32)10 | (0u << 16), 13);
  MTC2((u32)0 | (10u << 16), 14);
  GTE_CMD(GTE_NCLIP);
  mac0 = MFC2(24);
  *sum = sum_word(sum_word(SUM_START, sxy), mac0);
  return sxy == ((104u << 16) | 192u) && mac0 == 100u;
}
