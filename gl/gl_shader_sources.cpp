#include "gl/gl_shader_sources.h"

// The vertex position rule of both primitive programs: x stretched for
// native-wide backdrops, then native VRAM pixels onto the bound surface with
// the sub-pixel shift that puts GL's pixel centres on the console's grid.
#define GL_SRC_POSITION_RULE                                                   \
  "uniform float u_shift;\n"                                                   \
  "uniform float u_xoff;\n"                                                    \
  "uniform float u_xhalf;\n"                                                   \
  "uniform float u_xscale;\n"                                                  \
  "uniform float u_xcenter;\n"                                                 \
  "uniform float u_zbias;\n"                                                   \
  "vec2 clip_xy(vec2 p) {\n"                                                   \
  "  float x = p.x;\n"                                                         \
  "  if (u_xscale < 0.0) {\n"                                                  \
  "    float s = -u_xscale;\n"                                                 \
  "    float h = u_xhalf / s;\n"                                               \
  "    if (x > u_xcenter + h) x = u_xcenter + h + (x - (u_xcenter + h)) * s;\n" \
  "    else if (x < u_xcenter - h) x = u_xcenter - h - ((u_xcenter - h) - x) * s;\n" \
  "  } else {\n"                                                               \
  "    x = (x - u_xcenter) * u_xscale + u_xcenter;\n"                          \
  "  }\n"                                                                      \
  "  return vec2((x + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift) / 256.0 - 1.0);\n" \
  "}\n"                                                                        \
  "float depth_of(float sz) {\n"                                               \
  "  if (sz <= 0.5) return 0.0;\n"                                             \
  "  float b = u_zbias > 0.0 ? 48.0 : 0.0;\n"                                  \
  "  return 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - b, 1.0) + 256.0);\n"     \
  "}\n"

// Dithering and the surface's colour basis, shared by both fragment stages.
#define GL_SRC_DITHER                                                          \
  "uniform int u_dither;\n"                                                    \
  "uniform int u_accurate;\n"                                                  \
  "const int dither_table[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1,\n"         \
  "                                     -3, 1, -4, 0, 3, -1, 2, -2);\n"       \
  "vec3 basis(vec3 k) { return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0; }\n" \
  "vec3 dither(vec3 c, bool eligible, vec2 native) {\n"                        \
  "  if (u_dither == 0 || !eligible) return c;\n"                              \
  "  ivec2 cell = u_dither == 2 ? ivec2(gl_FragCoord.xy) & 3 : ivec2(floor(native)) & 3;\n" \
  "  float off = float(dither_table[cell.y * 4 + cell.x]);\n"                  \
  "  return basis(clamp(floor((c * 255.0 + off) / 8.0), 0.0, 31.0));\n"       \
  "}\n"

// The row table of the 1x rasteriser walk (see gl_exact_raster.h): texel i
// of a 1024-wide RGBA32I table.
#define GL_SRC_EXACT_TABLE                                                     \
  "uniform int u_exact;\n"                                                    \
  "uniform isampler2D u_exact_rows;\n"                                        \
  "ivec4 exact_texel(int i) { return texelFetch(u_exact_rows, ivec2(i & 1023, i >> 10), 0); }\n"

const char* const gl_src_primitive_untextured_vs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n" GL_SRC_POSITION_RULE
    "noperspective out vec4 v_col;\n"
    "smooth out vec3 v_pcol;\n"
    "flat out int v_flags;\n"  // bit 0 perspective colour, bit 1 dither
    "noperspective out float v_bloom;\n"
    "noperspective out vec2 v_native;\n"
    "void main() {\n"
    "  float a = a_col.a;\n"
    "  float mask = 0.0, sz = 0.0, zn;\n"
    "  int cp = 0, dith = 0;\n"
    "  bool clear_vertex = a < 0.0;\n"
    "  if (clear_vertex) {\n"
    "    zn = 0.9999;\n"
    "  } else {\n"
    "    int code = int(floor(a + 0.5));\n"
    "    mask = float(code & 1);\n"
    "    int k = code >> 1;\n"
    "    if (k >= 131072) { dith = 1; k -= 131072; }\n"
    "    cp = k >> 16;\n"
    "    sz = float(k & 65535);\n"
    "    zn = depth_of(sz);\n"
    "  }\n"
    "  float w = (cp != 0 && sz > 0.5) ? sz / 1024.0 : 1.0;\n"
    "  vec2 c = clip_xy(a_pos);\n"
    "  float z = clear_vertex ? zn * 2.0 - 1.0 : (sz > 0.5 ? zn * 2.0 - 1.0 : -1.0);\n"
    "  gl_Position = vec4(c * w, z * w, w);\n"
    "  v_col = vec4(a_col.rgb, mask);\n"
    "  v_pcol = a_col.rgb;\n"
    "  v_flags = cp | (dith << 1);\n"
    "  v_bloom = sz > 0.5 ? 1.0 : 0.0;\n"
    "  v_native = a_pos;\n"
    "}\n";

const char* const gl_src_primitive_untextured_fs =
    "#version 330 core\n"
    "noperspective in vec4 v_col;\n"
    "smooth in vec3 v_pcol;\n"
    "flat in int v_flags;\n"
    "noperspective in float v_bloom;\n"
    "noperspective in vec2 v_native;\n"
    "uniform int u_bcls;\n"
    "uniform int u_badd;\n" GL_SRC_DITHER
    "out vec4 frag;\n"
    "void main() {\n"
    "  if (u_bcls != 0) {\n"
    "    if (u_bcls == 1 && !(v_bloom > 0.999 || u_badd != 0)) discard;\n"
    "    frag = vec4(0.0);\n"
    "    return;\n"
    "  }\n"
    "  vec3 c = (v_flags & 1) != 0 ? v_pcol : v_col.rgb;\n"
    "  frag = vec4(dither(c, (v_flags & 2) != 0, v_native), v_col.a);\n"
    "}\n";

const char* const gl_src_primitive_textured_vs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in float a_twin;\n"
    "layout(location = 11) in vec4 a_hd_source;\n"
    "layout(location = 12) in float a_hd_mode;\n"
    "layout(location = 13) in float a_filter;\n" GL_SRC_POSITION_RULE GL_SRC_EXACT_TABLE
    "uniform sampler2D u_exact_index;\n"
    "smooth out vec2 v_uv;\n"
    "smooth out vec3 v_col;\n"
    "noperspective out vec2 v_native;\n"
    "flat out ivec2 v_tpage;\n"
    "flat out ivec2 v_clut;\n"
    "flat out int v_depth;\n"
    "flat out int v_raw;\n"
    "flat out ivec4 v_limits;\n"
    "flat out int v_semi;\n"
    "flat out int v_twin;\n"
    "flat out vec4 v_hd_source;\n"
    "flat out int v_hd_mode;\n"
    "flat out int v_filter;\n"
    "flat out int v_3d;\n"
    "flat out int v_exact;\n"
    "int as_int(float f) { return int(floor(f + 0.5)); }\n"
    "void main() {\n"
    "  float sz = 0.0;\n"
    "  int cp = 0;\n"
    "  if (a_col.a < 0.0) {\n"
    "    int k = as_int(-a_col.a);\n"
    "    cp = k >> 16;\n"
    "    sz = float(k & 65535);\n"
    "  }\n"
    "  float w = a_q > 0.0 ? 1.0 / a_q : ((cp != 0 && sz > 0.5) ? sz / 1024.0 : 1.0);\n"
    "  float z = sz > 0.5 ? depth_of(sz) * 2.0 - 1.0 : -1.0;\n"
    "  gl_Position = vec4(clip_xy(a_pos) * w, z * w, w);\n"
    "  v_uv = a_uv;\n"
    "  v_col = a_col.rgb;\n"
    "  v_native = a_pos;\n"
    "  v_tpage = ivec2(as_int(a_tpage.x), as_int(a_tpage.y));\n"
    "  v_clut = ivec2(as_int(a_clut.x), as_int(a_clut.y));\n"
    "  v_depth = as_int(a_depth);\n"
    "  v_raw = as_int(a_raw);\n"
    "  v_limits = ivec4(as_int(a_limits.x), as_int(a_limits.y), as_int(a_limits.z),\n"
    "                   as_int(a_limits.w));\n"
    "  v_semi = as_int(a_semi);\n"
    "  v_twin = as_int(a_twin);\n"
    "  v_hd_source = a_hd_source;\n"
    "  v_hd_mode = as_int(a_hd_mode);\n"
    "  v_filter = as_int(a_filter);\n"
    "  v_3d = sz > 0.5 ? 1 : 0;\n"
    // A triangle of the rasteriser walk covers its box; the fragment stage
    // keeps the pixels of its spans.
    "  v_exact = -1;\n"
    "  if (u_exact != 0) {\n"
    "    int tri = gl_VertexID / 3;\n"
    "    int h = int(texelFetch(u_exact_index, ivec2(tri & 1023, tri >> 10), 0).r);\n"
    "    if (h >= 0) {\n"
    "      vec4 box = vec4(exact_texel(h));\n"
    "      vec2 a = box.xy - 1.0, e = 2.0 * (box.zw - box.xy + 2.0);\n"
    "      int k = gl_VertexID - 3 * tri;\n"
    "      vec2 p = a + vec2(k == 1 ? e.x : 0.0, k == 2 ? e.y : 0.0);\n"
    "      gl_Position = vec4(clip_xy(p), -1.0, 1.0);\n"
    "      v_native = p;\n"
    "      v_exact = h;\n"
    "    }\n"
    "  }\n"
    "}\n";

const char* const gl_src_primitive_textured_fs =
    "#version 330 core\n"
    "smooth in vec2 v_uv;\n"
    "smooth in vec3 v_col;\n"
    "noperspective in vec2 v_native;\n"
    "flat in ivec2 v_tpage;\n"
    "flat in ivec2 v_clut;\n"
    "flat in int v_depth;\n"
    "flat in int v_raw;\n"
    "flat in ivec4 v_limits;\n"
    "flat in int v_semi;\n"
    "flat in int v_twin;\n"
    "flat in vec4 v_hd_source;\n"
    "flat in int v_hd_mode;\n"
    "flat in int v_filter;\n"
    "flat in int v_3d;\n"
    "flat in int v_exact;\n"
    "uniform usampler2D u_vram;\n"
    "uniform usampler2D u_palette;\n"
    "uniform sampler2D u_hd_texture;\n"
    "uniform int u_semipass;\n"
    "uniform int u_semimode;\n"
    "uniform int u_maskset;\n"
    "uniform int u_bcls;\n"
    "uniform int u_aniso;\n"
    "uniform float u_shift;\n"
    GL_SRC_DITHER GL_SRC_EXACT_TABLE
    "layout(location = 0, index = 0) out vec4 frag;\n"
    "layout(location = 0, index = 1) out vec4 blend_factor;\n"
    // A texture bank may be smaller than VRAM: fetches stay inside the
    // bound image (its edge texel beyond it), as its clamp-to-edge asks.
    "ivec2 vram_last, palette_last;\n"
    "uint vram_word(ivec2 p) {\n"
    "  return texelFetch(u_vram, min(ivec2(p.x & 1023, p.y & 511), vram_last), 0).r;\n"
    "}\n"
    "uint palette_word(int index) {\n"
    "  ivec2 p = ivec2((v_clut.x + index) & 1023, v_clut.y & 511);\n"
    "  return texelFetch(u_palette, min(p, palette_last), 0).r;\n"
    "}\n"
    // Texture coordinate after the wrap and the texture window.
    "ivec2 texel_wrap(ivec2 uv) {\n"
    "  uv &= 255;\n"
    "  int mx = v_twin & 31, my = (v_twin >> 5) & 31;\n"
    "  int ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;\n"
    "  uv.x = (uv.x & ~(mx * 8)) | ((ox & mx) * 8);\n"
    "  uv.y = (uv.y & ~(my * 8)) | ((oy & my) * 8);\n"
    "  return uv;\n"
    "}\n"
    // The same, or clamped to the limits when no window is set.
    "ivec2 texel_coord(ivec2 uv) {\n"
    "  if ((v_twin & 0x3FF) != 0) return texel_wrap(uv);\n"
    "  return clamp(uv & 255, v_limits.xy, v_limits.zw);\n"
    "}\n"
    "uint texel_word(ivec2 t) {\n"
    "  if (v_depth == 0) {\n"
    "    uint w = vram_word(v_tpage + ivec2(t.x >> 2, t.y));\n"
    "    return palette_word(int((w >> uint((t.x & 3) * 4)) & 15u));\n"
    "  }\n"
    "  if (v_depth == 1) {\n"
    "    uint w = vram_word(v_tpage + ivec2(t.x >> 1, t.y));\n"
    "    return palette_word(int((w >> uint((t.x & 1) * 8)) & 255u));\n"
    "  }\n"
    "  return vram_word(v_tpage + t);\n"
    "}\n"
    "vec4 texel_colour(uint w) {\n"
    "  vec3 k = vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u));\n"
    "  return vec4(basis(k), (w & 0x8000u) != 0u ? 1.0 : 0.0);\n"
    "}\n"
    // A texel coordinate at pixel i from xl (soft_span_row): bits 16-23 of
    // its 16.16 value base + i step, stepped with unsigned arithmetic that
    // wraps as the rasteriser's 32-bit lanes do.
    "int exact_coord(int base, int step, int i) {\n"
    "  return int(((uint(base) + uint(i) * uint(step)) >> 16) & 255u);\n"
    "}\n"
    // A rectangle's texel offset at pixel j of an extent d over w pixels
    // (soft_mapped_texel_offset): a growing extent in 16.16 steps of d / w,
    // truncated, integer part by a shift (split so that the products stay
    // in 32 bits); a shrinking one j d / w truncated toward zero.
    "int mapped_offset(int j, int d, int w) {\n"
    "  if (d <= 0) return -((j * -d) / w);\n"
    "  int step = (d << 16) / w;\n"
    "  return j * (step >> 16) + ((j * (step & 65535)) >> 16);\n"
    "}\n"
    // A rectangle's pixel: inside its half's rows and its columns, texels
    // spread as the software rectangle spreads them.
    "bool exact_rect_texel(ivec4 h, ivec2 px, out uint w0) {\n"
    "  int r = px.y - h.x;\n"
    "  if (r < 0 || r >= h.y) return false;\n"
    "  ivec4 e0 = exact_texel(v_exact + 2), e1 = exact_texel(v_exact + 3);\n"
    "  int i = px.x - e0.x;\n"
    "  if (i < 0 || i >= e0.z) return false;\n"
    "  ivec2 uv = e1.xy + ivec2(mapped_offset(i, e1.z - e1.x, e0.z),\n"
    "                           mapped_offset(px.y - e0.y, e1.w - e1.y, e0.w));\n"
    "  w0 = texel_word(texel_wrap(uv));\n"
    "  return w0 != 0u;\n"
    "}\n"
    "bool exact_pixel(out vec4 tex) {\n"
    "  ivec2 px = ivec2(floor(gl_FragCoord.xy));\n"
    "  ivec4 h = exact_texel(v_exact + 1);\n"
    "  int mode = h.z;\n"
    "  if ((mode & 4) != 0) {\n"
    "    uint w0;\n"
    "    if (!exact_rect_texel(h, px, w0)) return false;\n"
    "    ivec3 k = ivec3(int(w0 & 31u), int((w0 >> 5) & 31u), int((w0 >> 10) & 31u));\n"
    "    if ((mode & 3) == 0) {\n"
    "      int m = h.w;\n"
    "      k = min((k * ivec3(m & 31, (m >> 5) & 31, (m >> 10) & 31)) >> 4, ivec3(31));\n"
    "    }\n"
    "    tex = vec4(basis(vec3(k)), (w0 & 0x8000u) != 0u ? 1.0 : 0.0);\n"
    "    return true;\n"
    "  }\n"
    "  int r = px.y - h.x;\n"
    "  if (r < 0 || r >= h.y) return false;\n"
    "  int b = v_exact + 2 + (mode == 1 ? 4 : 2) * r;\n"
    "  ivec4 e0 = exact_texel(b), e1 = exact_texel(b + 1);\n"
    "  int xl = e0.x, xr = e0.y;\n"
    "  if (px.x < xl || px.x >= xr) return false;\n"
    "  int i = px.x - xl;\n"
    "  uint w0 = texel_word(texel_wrap(ivec2(exact_coord(e0.z, e0.w, i), exact_coord(e1.x, e1.y, i))));\n"
    "  if (w0 == 0u) return false;\n"
    "  ivec3 k = ivec3(int(w0 & 31u), int((w0 >> 5) & 31u), int((w0 >> 10) & 31u));\n"
    "  if (mode == 1) {\n"
    "    ivec3 shade = clamp((exact_texel(b + 2).xyz + exact_texel(b + 3).xyz * i) >> 8, 0, 255);\n"
    "    k = min((k * shade) >> 7, ivec3(31));\n"
    "  } else if (mode == 0) {\n"
    "    int m = h.w;\n"
    "    k = min((k * ivec3(m & 31, (m >> 5) & 31, (m >> 10) & 31)) >> 4, ivec3(31));\n"
    "  }\n"
    "  tex = vec4(basis(vec3(k)), (w0 & 0x8000u) != 0u ? 1.0 : 0.0);\n"
    "  return true;\n"
    "}\n"
    // Texture-coordinate derivatives, taken before any texel is discarded.
    "vec2 uv_dx, uv_dy;\n"
    // Stable sampling: limits before the wrap when no window is set.
    "ivec2 texel_coord_stable(ivec2 uv) {\n"
    "  if ((v_twin & 0x3FF) == 0) return clamp(uv, v_limits.xy, v_limits.zw) & 255;\n"
    "  return texel_coord(uv);\n"
    "}\n"
    "bool word_stp(uint w) { return (w & 0x8000u) != 0u; }\n"
    // Average of nx x ny 2 x 2 bilinear samples over the footprint, counting
    // only non-transparent texels whose STP equals the base's.
    "vec4 sample_stable(vec2 f, bool base_stp, vec4 base) {\n"
    "  vec2 dx = dFdx(v_uv), dy = dFdy(v_uv);\n"
    "  if (length(dx) > 8.0) dx *= 8.0 / length(dx);\n"
    "  if (length(dy) > 8.0) dy *= 8.0 / length(dy);\n"
    "  int nx = clamp(int(ceil(length(dx))), 1, 4), ny = clamp(int(ceil(length(dy))), 1, 4);\n"
    "  vec3 sum = vec3(0.0);\n"
    "  float total = 0.0;\n"
    "  for (int j = 0; j < ny; ++j)\n"
    "    for (int i = 0; i < nx; ++i) {\n"
    "      vec2 p = f + dx * ((float(i) + 0.5) / float(nx) - 0.5) +\n"
    "               dy * ((float(j) + 0.5) / float(ny) - 0.5) - 0.5;\n"
    "      ivec2 b = ivec2(floor(p));\n"
    "      vec2 a = p - floor(p);\n"
    "      for (int k = 0; k < 4; ++k) {\n"
    "        ivec2 o = ivec2(k & 1, k >> 1);\n"
    "        uint w = texel_word(texel_coord_stable(b + o));\n"
    "        if (w == 0u || word_stp(w) != base_stp) continue;\n"
    "        float wt = (o.x == 1 ? a.x : 1.0 - a.x) * (o.y == 1 ? a.y : 1.0 - a.y);\n"
    "        sum += texel_colour(w).rgb * wt;\n"
    "        total += wt;\n"
    "      }\n"
    "    }\n"
    "  return total > 0.0 ? vec4(sum / total, base.a) : base;\n"
    "}\n"
    // Edge-directed sampling: distance of two texels in weighted YUV (0..255
    // units), plus 64 when exactly one of them is transparent.
    "float edge_dist(uint a, uint b) {\n"
    "  vec3 d = (texel_colour(a).rgb - texel_colour(b).rgb) * 255.0;\n"
    "  float y = dot(d, vec3(0.299, 0.587, 0.114));\n"
    "  float u = dot(d, vec3(-0.169, -0.331, 0.5));\n"
    "  float v = dot(d, vec3(0.5, -0.419, -0.081));\n"
    "  float alpha = ((a == 0u) != (b == 0u)) ? 64.0 : 0.0;\n"
    "  return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + alpha;\n"
    "}\n"
    "vec4 sample_edge(vec4 base) {\n"
    "  vec2 fp = vec2(length(uv_dx), length(uv_dy));\n"
    "  if (max(fp.x, fp.y) >= 0.5) return base;\n"
    "  ivec2 e = ivec2(floor(v_uv));\n"
    "  vec2 sub = v_uv - floor(v_uv);\n"
    "  ivec2 s = ivec2(sub.x < 0.5 ? -1 : 1, sub.y < 0.5 ? -1 : 1);\n"
    "  uint E = texel_word(texel_coord(e));\n"
    "#define N(x, y) texel_word(texel_coord(e + ivec2(x, y) * s))\n"
    "  uint F = N(1, 0), H = N(0, 1), I = N(1, 1), B = N(0, -1), C = N(1, -1), D = N(-1, 0);\n"
    "  uint G = N(-1, 1), F4 = N(2, 0), I4 = N(2, 1), H5 = N(0, 2), I5 = N(1, 2);\n"
    "#undef N\n"
    "  if (E == F || E == H) return base;\n"
    "  float we = edge_dist(E, C) + edge_dist(E, G) + edge_dist(I, H5) + edge_dist(I, F4) +\n"
    "             4.0 * edge_dist(H, F);\n"
    "  float wi = edge_dist(H, D) + edge_dist(H, I5) + edge_dist(F, I4) + edge_dist(F, B) +\n"
    "             4.0 * edge_dist(E, I);\n"
    "  if (!(we < wi)) return base;\n"
    "  uint t = edge_dist(E, F) <= edge_dist(E, H) ? F : H;\n"
    "  if (t == 0u) return base;\n"
    "  vec2 l = vec2(s.x > 0 ? sub.x : 1.0 - sub.x, s.y > 0 ? sub.y : 1.0 - sub.y);\n"
    "  float a = clamp((l.x + l.y - 1.5) / max(fp.x + fp.y, 0.001) + 0.5, 0.0, 1.0);\n"
    "  return vec4(mix(base.rgb, texel_colour(t).rgb, a), base.a);\n"
    "}\n"
    // Level-of-detail sample: n taps along the major derivative, each a k x k
    // box, at most 64 taps; non-transparent taps with the base's STP count.
    "vec4 sample_lod(vec4 base, bool base_stp) {\n"
    "  vec2 dx = dFdx(v_uv), dy = dFdy(v_uv);\n"
    "  float lx = length(dx), ly = length(dy);\n"
    "  float major = max(lx, ly), minor = min(lx, ly);\n"
    "  if (major <= 1.0) return base;\n"
    "  vec2 axis = lx >= ly ? dx : dy;\n"
    "  int n = clamp(int(ceil(major / max(minor, 1.0))), 1, max(u_aniso, 1));\n"
    "  float box = max(minor, major / float(n));\n"
    "  int k = clamp(int(ceil(box)), 1, 8);\n"
    "  while (k > 1 && n * k * k > 64) --k;\n"
    "  vec3 sum = vec3(0.0);\n"
    "  int count = 0;\n"
    "  for (int t = 0; t < n; ++t) {\n"
    "    vec2 c = v_uv + axis * ((float(t) + 0.5) / float(n) - 0.5);\n"
    "    for (int j = 0; j < k; ++j)\n"
    "      for (int i = 0; i < k; ++i) {\n"
    "        vec2 o = (vec2(float(i), float(j)) + 0.5) / float(k) - 0.5;\n"
    "        uint w = texel_word(texel_coord(ivec2(floor(c + o * box))));\n"
    "        if (w == 0u || word_stp(w) != base_stp) continue;\n"
    "        sum += texel_colour(w).rgb;\n"
    "        ++count;\n"
    "      }\n"
    "  }\n"
    "  return count > 0 ? vec4(sum / float(count), base.a) : base;\n"
    "}\n"
    "void main() {\n"
    "  vram_last = textureSize(u_vram, 0) - 1;\n"
    "  palette_last = textureSize(u_palette, 0) - 1;\n"
    "  uv_dx = dFdx(v_uv);\n"
    "  uv_dy = dFdy(v_uv);\n"
    "  int mode = v_filter & 15;\n"
    "  vec4 tex;\n"
    "  bool walked = v_exact >= 0;\n"
    "  if (walked) {\n"
    "    if (!exact_pixel(tex)) discard;\n"
    "    mode = 0;\n"
    "  } else {\n"
    "    uint w0 = texel_word(texel_coord(ivec2(floor(v_uv))));\n"
    "    if (w0 == 0u) discard;\n"
    "    tex = texel_colour(w0);\n"
    "  }\n"
    "  if (walked) {\n"
    "  } else if (mode == 1) {\n"
    "    vec2 f = v_uv + u_shift;\n"
    "    vec2 off = fract(f) - 0.5;\n"
    "    ivec2 b = ivec2(floor(f));\n"
    "    ivec2 s = ivec2(off.x < 0.0 ? -1 : 1, off.y < 0.0 ? -1 : 1);\n"
    "    vec2 a = abs(off);\n"
    "    ivec2 bt = texel_coord(b);\n"
    "    uint wb = texel_word(bt);\n"
    "    if (wb == 0u) discard;\n"
    "    uint wx = texel_word(texel_coord(b + ivec2(s.x, 0)));\n"
    "    uint wy = texel_word(texel_coord(b + ivec2(0, s.y)));\n"
    "    uint wxy = texel_word(texel_coord(b + s));\n"
    "    vec4 weights = vec4((1.0 - a.x) * (1.0 - a.y), a.x * (1.0 - a.y), (1.0 - a.x) * a.y,\n"
    "                        a.x * a.y);\n"
    "    if (wx == 0u) weights.y = 0.0;\n"
    "    if (wy == 0u) weights.z = 0.0;\n"
    "    if (wxy == 0u) weights.w = 0.0;\n"
    "    vec4 sum = texel_colour(wb) * weights.x + texel_colour(wx) * weights.y +\n"
    "               texel_colour(wy) * weights.z + texel_colour(wxy) * weights.w;\n"
    "    float total = weights.x + weights.y + weights.z + weights.w;\n"
    "    tex = sum / total;\n"
    "    tex.a = tex.a >= 0.5 ? 1.0 : 0.0;\n"
    "  } else if (mode == 2) {\n"
    "    vec2 f = v_uv + u_shift;\n"
    "    uint wb = texel_word(texel_coord_stable(ivec2(floor(f))));\n"
    "    if (wb == 0u) discard;\n"
    "    tex = sample_stable(f, word_stp(wb), texel_colour(wb));\n"
    "  } else if (mode == 3) {\n"
    "    tex = sample_edge(tex);\n"
    "  }\n"
    "  if ((v_filter & 16) != 0 && v_hd_mode == 0 && !walked) tex = sample_lod(tex, tex.a >= 0.5);\n"
    "  bool stp = tex.a >= 0.5;\n"
    "  if (v_hd_mode != 0) {\n"
    "    vec2 p = (vec2(texel_coord(ivec2(floor(v_uv)))) + fract(v_uv) - v_hd_source.xy) /\n"
    "             v_hd_source.zw;\n"
    "    ivec2 size = textureSize(u_hd_texture, 0);\n"
    "    vec4 hd = texelFetch(u_hd_texture, clamp(ivec2(p * vec2(size)), ivec2(0), size - 1), 0);\n"
    "    if (v_hd_mode == 1) {\n"
    "      if (hd.a == 0.0) discard;\n"
    "    } else if (v_hd_mode == 2) {\n"
    "      if (hd.a < 128.0 / 255.0) discard;\n"
    "      stp = false;\n"
    "    } else if (v_hd_mode == 4) {\n"
    "      if (hd.a == 0.0) discard;\n"
    "      stp = hd.a < 1.0;\n"
    "    } else {\n"
    "      stp = hd.a <= 242.0 / 255.0;\n"
    "      if (all(equal(hd, vec4(0.0))) || (!stp && all(equal(hd.rgb, vec3(0.0))))) discard;\n"
    "    }\n"
    "    tex = vec4(hd.rgb, stp ? 1.0 : 0.0);\n"
    "  }\n"
    "  int blend = v_semi & 7;\n"
    "  bool eligible = (v_semi >> 3) != 0;\n"
    "  if (u_bcls != 0) {\n"
    "    if (u_bcls == 1 && !(v_3d != 0 || (stp && (blend == 2 || blend == 4)))) discard;\n"
    "    if (u_bcls == 2 && stp && blend != 0) discard;\n"
    "    frag = vec4(0.0);\n"
    "    blend_factor = vec4(0.0);\n"
    "    return;\n"
    "  }\n"
    "  if (u_semipass == 1 && stp) discard;\n"
    "  if (u_semipass == 2 && !stp) discard;\n"
    "  vec3 c = (v_raw != 0 || walked) ? tex.rgb : clamp(tex.rgb * v_col * 2.0, 0.0, 1.0);\n"
    "  c = dither(c, eligible, v_native);\n"
    // A quarter of the texel adds whole 5-bit levels on the accurate basis
    // (k >> 2), so that no part of a level is left in the surface for a
    // later blend to carry over.
    // Mode 3's draw weighs the output by 64 / 255, the shared draw by 1/4.
    "  if (stp && u_accurate != 0 && (u_semimode == 3 || (u_semimode == 4 && blend == 4))) {\n"
    "    vec3 q = floor(floor(c * 255.0 / 8.0 + 0.5) / 4.0);\n"
    "    c = u_semimode == 3 ? q / 8.0 : q * 32.0 / 255.0;\n"
    "  }\n"
    "  float factor = 0.0;\n"
    "  if (u_semimode == 4 && blend != 0 && stp) {\n"
    "    if (blend == 1) { factor = 0.5; c *= 0.5; }\n"
    "    else { factor = 1.0; if (blend == 4) c *= 0.25; }\n"
    "  }\n"
    "  frag = vec4(c, (stp || u_maskset == 1) ? 1.0 : 0.0);\n"
    "  blend_factor = vec4(0.0, 0.0, 0.0, factor);\n"
    "}\n";

const char* const gl_src_copy_vs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0,\n"
    "                     0.0, 1.0);\n"
    "}\n";

const char* const gl_src_wide_copy_vs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift;\n"
    "uniform float u_xoff;\n"
    "uniform float u_xhalf;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0,\n"
    "                     (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

const char* const gl_src_copy_fs =
    "#version 330 core\n"
    "uniform sampler2D u_src;\n"
    "uniform vec2 u_src_div;\n"
    "uniform vec2 u_src_off;\n"
    "uniform int u_stp_pass;\n"
    "uniform int u_maskset;\n"
    "uniform int u_levels;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec4 t = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy / u_src_div + u_src_off)), 0);\n"
    // Whole 5-bit levels of the accurate basis (k x 8 / 255), as the raw
    // image packs them.
    "  if (u_levels != 0) t.rgb = floor(floor(t.rgb * 255.0 + 0.5) / 8.0) * 8.0 / 255.0;\n"
    "  bool stp = t.a >= 0.5;\n"
    "  if (u_stp_pass == 1 && stp) discard;\n"
    "  if (u_stp_pass == 2 && !stp) discard;\n"
    "  frag = vec4(t.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
    "}\n";

const char* const gl_src_fullscreen_vs =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

const char* const gl_src_pack_fs =
    "#version 330 core\n"
    "uniform sampler2D u_hr;\n"
    "uniform float u_scale;\n"
    "out uint frag;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy * u_scale)), 0);\n"
    "  uvec3 k = uvec3(floor(c.rgb * 255.0 + 0.5)) >> 3u;\n"
    "  frag = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);\n"
    "}\n";

const char* const gl_src_mask_stencil_fs =
    "#version 330 core\n"
    "uniform sampler2D u_src;\n"
    "uniform vec2 u_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec4 t = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy - u_off)), 0);\n"
    "  if (t.a < 0.5) discard;\n"
    "  frag = vec4(0.0);\n"
    "}\n";

// Destination pixel d of a rectangle at offset u_off held at scale u_new
// takes the source texel u_src_off + b * u_old + (r * u_old) / u_new, with b
// and r the whole guest pixels and the remainder of d - u_off at u_new.
const char* const gl_src_rescale_fs =
    "#version 330 core\n"
    "uniform sampler2D u_src;\n"
    "uniform int u_old;\n"
    "uniform int u_new;\n"
    "uniform ivec2 u_off;\n"
    "uniform ivec2 u_src_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  ivec2 rel = ivec2(gl_FragCoord.xy) - u_off;\n"
    "  ivec2 b = rel / u_new;\n"
    "  ivec2 r = rel - b * u_new;\n"
    "  frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);\n"
    "}\n";

const char* const gl_src_present_vs =
    "#version 330 core\n"
    "uniform vec4 u_uv_rect;\n"  // x, y, width, height in normalised coordinates
    "uniform vec4 u_view;\n"     // the viewport (x, y, width, height); 0 width: unset
    "out vec2 v_uv;\n"
    // The pixel's position in the viewport, 0.5 at the first pixel's centre.
    "noperspective out vec2 v_pixel;\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "  v_uv = vec2(u_uv_rect.x + p.x * u_uv_rect.z, u_uv_rect.y + (1.0 - p.y) * u_uv_rect.w);\n"
    "  v_pixel = p * u_view.zw;\n"
    "}\n";

// Scanlines and gamma, shared by the present and frame-blend programs. v is
// the pixel's position down the picture (0 at the top edge, 1 at the bottom);
// the scanline phase (half an output row, in source lines) moves it to the
// row's bottom edge, so at twice the size a source line's second row is the
// dark one (present/scanline_rows.h gives the same factors).
#define GL_SRC_FINISH                                                          \
  "uniform int u_scanline;\n"                                                  \
  "uniform float u_scanline_scale;\n"                                          \
  "uniform float u_scanline_lines;\n"                                          \
  "uniform float u_scanline_strength;\n"                                       \
  "uniform float u_scanline_phase;\n"                                          \
  "uniform float u_gamma;\n"                                                   \
  "vec3 finish(vec3 c, float v) {\n"                                           \
  "  if (u_scanline != 0 && u_scanline_scale > 1.0) {\n"                       \
  "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"               \
  "    float y = v * u_scanline_lines + u_scanline_phase;\n"                  \
  "    c *= 1.0 - u_scanline_strength * gate *\n"                             \
  "                   (1.0 - sin(3.14159265 * fract(y)));\n" \
  "  }\n"                                                                      \
  "  if (u_gamma > 0.0 && u_gamma != 1.0) c = pow(max(c, vec3(0.0)), vec3(1.0 / u_gamma));\n" \
  "  return c;\n"                                                              \
  "}\n"

// The present program: the picture through one of the filters (u_sharp),
// optionally with its colour smoothed (u_chroma), then finished.
#define GL_SRC_PRESENT_FS_BODY \
    "in vec2 v_uv;\n" \
    "noperspective in vec2 v_pixel;\n" \
    "uniform sampler2D u_tex;\n" \
    "uniform vec4 u_uv_rect;\n" \
    "uniform int u_sharp;\n" \
    "uniform float u_sharp_scale;\n" \
    "uniform int u_chroma;\n" \
    /* The viewport (x, y, width, height) the picture fills; 0 width: unset. */ \
    "uniform vec4 u_view;\n" GL_SRC_FINISH \
    "out vec4 frag;\n" \
    "vec2 clamp_uv(vec2 uv) {\n" \
    "  vec2 lo = min(u_uv_rect.xy, u_uv_rect.xy + u_uv_rect.zw);\n" \
    "  vec2 hi = max(u_uv_rect.xy, u_uv_rect.xy + u_uv_rect.zw);\n" \
    "  return clamp(uv, lo, hi);\n" \
    "}\n" \
    "vec4 sharp_bilinear(vec2 uv) {\n" \
    "  vec2 size = vec2(textureSize(u_tex, 0));\n" \
    "  vec2 t = uv * size - 0.5;\n" \
    "  vec2 i = floor(t);\n" \
    "  vec2 f = t - i;\n" \
    "  float band = 0.5 - 0.5 / max(u_sharp_scale, 1.0);\n" \
    "  f = clamp((f - band) / max(1.0 - 2.0 * band, 1e-4), 0.0, 1.0);\n" \
    "  return texture(u_tex, (i + f + 0.5) / size);\n" \
    "}\n" \
    /* Catmull-Rom in nine bilinear taps. */ \
    "vec4 bicubic(vec2 uv) {\n" \
    "  vec2 size = vec2(textureSize(u_tex, 0));\n" \
    "  vec2 pos = uv * size;\n" \
    "  vec2 c = floor(pos - 0.5) + 0.5;\n" \
    "  vec2 f = pos - c;\n" \
    "  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));\n" \
    "  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);\n" \
    "  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));\n" \
    "  vec2 w3 = f * f * (-0.5 + 0.5 * f);\n" \
    "  vec2 w12 = w1 + w2;\n" \
    "  vec2 o12 = w2 / w12;\n" \
    "  vec2 t0 = clamp_uv((c - 1.0) / size);\n" \
    "  vec2 t3 = clamp_uv((c + 2.0) / size);\n" \
    "  vec2 t12 = clamp_uv((c + o12) / size);\n" \
    "  vec4 r = vec4(0.0);\n" \
    "  r += texture(u_tex, vec2(t0.x, t0.y)) * w0.x * w0.y;\n" \
    "  r += texture(u_tex, vec2(t12.x, t0.y)) * w12.x * w0.y;\n" \
    "  r += texture(u_tex, vec2(t3.x, t0.y)) * w3.x * w0.y;\n" \
    "  r += texture(u_tex, vec2(t0.x, t12.y)) * w0.x * w12.y;\n" \
    "  r += texture(u_tex, vec2(t12.x, t12.y)) * w12.x * w12.y;\n" \
    "  r += texture(u_tex, vec2(t3.x, t12.y)) * w3.x * w12.y;\n" \
    "  r += texture(u_tex, vec2(t0.x, t3.y)) * w0.x * w3.y;\n" \
    "  r += texture(u_tex, vec2(t12.x, t3.y)) * w12.x * w3.y;\n" \
    "  r += texture(u_tex, vec2(t3.x, t3.y)) * w3.x * w3.y;\n" \
    "  return r;\n" \
    "}\n" \
    /* Area resolve: ceil(0.5 / scale) taps per axis (1..8) over the footprint. */ \
    "vec4 area(vec2 uv) {\n" \
    "  vec2 size = vec2(textureSize(u_tex, 0));\n" \
    "  int n = clamp(int(ceil(0.5 / max(u_sharp_scale, 1e-3))), 1, 8);\n" \
    "  vec2 foot = vec2(fwidth(uv.x), fwidth(uv.y));\n" \
    "  vec4 sum = vec4(0.0);\n" \
    "  for (int j = 0; j < n; ++j)\n" \
    "    for (int i = 0; i < n; ++i) {\n" \
    "      vec2 o = (vec2(float(i), float(j)) + 0.5) / float(n) - 0.5;\n" \
    "      sum += texture(u_tex, clamp_uv(uv + o * foot));\n" \
    "    }\n" \
    "  return sum / float(n * n);\n" \
    "}\n" \
    "vec3 to_ycc(vec3 c) {\n" \
    "  return vec3(dot(c, vec3(0.299, 0.587, 0.114)), dot(c, vec3(-0.168736, -0.331264, 0.5)),\n" \
    "              dot(c, vec3(0.5, -0.418688, -0.081312)));\n" \
    "}\n" \
    "vec3 from_ycc(vec3 y) {\n" \
    "  return vec3(y.x + 1.402 * y.z, y.x - 0.344136 * y.y - 0.714136 * y.z, y.x + 1.772 * y.y);\n" \
    "}\n" \
    /* The texture coordinate of this pixel, from its position in the      */ \
    /* viewport: the interpolated v_uv is rounded differently when the     */ \
    /* target is the window than when it is a framebuffer object (the      */ \
    /* window is stored upside down), which moves a sample across a texel  */ \
    /* boundary or a filter weight by one step. v_pixel steps by exactly    */ \
    /* one per pixel from an exact origin, so it holds the same pixel      */ \
    /* centre in both, and the picture is the same whatever it is drawn    */ \
    /* into.                                                                */ \
    "vec2 pixel_uv() {\n" \
    "  if (u_view.z <= 0.0 || u_view.w <= 0.0) return v_uv;\n" \
    "  vec2 f = v_pixel / u_view.zw;\n" \
    "  return vec2(u_uv_rect.x + f.x * u_uv_rect.z, u_uv_rect.y + (1.0 - f.y) * u_uv_rect.w);\n" \
    "}\n" \
    "void main() {\n" \
    "  vec2 uv = clamp_uv(pixel_uv());\n" \
    "  vec4 c;\n" \
    "#ifdef PRESENT_PLAIN\n" \
    "  c = texture(u_tex, uv);\n" \
    "#else\n" \
    "  if (u_sharp == 1) c = sharp_bilinear(uv);\n" \
    "  else if (u_sharp == 2) c = bicubic(uv);\n" \
    "  else if (u_sharp == 3) c = area(uv);\n" \
    "  else c = texture(u_tex, uv);\n" \
    "  if (u_chroma != 0) {\n" \
    "    vec2 texel = 1.0 / vec2(textureSize(u_tex, 0));\n" \
    "    vec2 cc = vec2(0.0);\n" \
    "    for (int j = -1; j <= 1; ++j)\n" \
    "      for (int i = -1; i <= 1; ++i) {\n" \
    "        float w = float((2 - abs(i)) * (2 - abs(j))) / 16.0;\n" \
    "        cc += to_ycc(texture(u_tex, clamp_uv(uv + vec2(i, j) * texel)).rgb).yz * w;\n" \
    "      }\n" \
    "    c.rgb = from_ycc(vec3(to_ycc(c.rgb).x, cc));\n" \
    "  }\n" \
    "  float down = u_view.w > 0.0 ? 1.0 - v_pixel.y / u_view.w\n" \
    "                             : (v_uv.y - u_uv_rect.y) / u_uv_rect.w;\n" \
    "  c.rgb = finish(c.rgb, down);\n" \
    "#endif\n" \
    "  frag = vec4(c.rgb, 1.0);\n" \
    "}\n"

const char* const gl_src_present_fs = "#version 330 core\n" GL_SRC_PRESENT_FS_BODY;

// The same program with the plain filter and no finish, for pictures shown
// with u_sharp, u_chroma and u_scanline 0 and u_gamma 1: a rasteriser that
// runs every branch of a shader (llvmpipe does) would pay for the unused
// filters on every pixel.
const char* const gl_src_present_plain_fs =
    "#version 330 core\n#define PRESENT_PLAIN\n" GL_SRC_PRESENT_FS_BODY;

const char* const gl_src_blend_fs =
    "#version 330 core\n"
    "in vec2 v_uv;\n"
    "uniform sampler2D u_prev;\n"
    "uniform sampler2D u_curr;\n"
    "uniform float u_alpha;\n"
    "uniform int u_blend_mode;\n" GL_SRC_FINISH
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec3 a = texture(u_prev, v_uv).rgb;\n"
    "  vec3 b = texture(u_curr, v_uv).rgb;\n"
    "  float alpha = u_alpha;\n"
    "  if (u_blend_mode == 1) {\n"
    "    vec3 d3 = abs(a - b);\n"
    "    float d = max(d3.r, max(d3.g, d3.b));\n"
    "    float safe = 1.0 - smoothstep(0.08, 0.20, d);\n"
    "    alpha = mix(step(0.5, u_alpha), u_alpha, safe);\n"
    "  }\n"
    "  frag = vec4(finish(mix(a, b, alpha), v_uv.y), 1.0);\n"
    "}\n";
