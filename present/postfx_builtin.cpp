// The built-in post-effect presets (parsed like a file) and the GLSL bodies
// of their shaders, which the chain runner compiles after its prelude.
#include <cstring>

#include "present/postfx_preset.h"

namespace {

// Supplies constant text to the preset parser: whole presets looked up by preset name, and GLSL
// bodies looked up by bare shader name. A preset's "shader builtin:..." line leads through
// postfx_resolve_builtin to the second lookup, so the two tables meet only through those names.
// The sampler and uniform names in a preset must match the ones its shader body uses. The bodies
// declare their uniforms but neither the samplers nor u_rcp, u_size, u_org, v_uv and o, which come
// from the prelude and the preset's inputs.
const char k_fxaa_preset[] =
    "pfx 1\n"
    "pass fxaa\n"
    "shader builtin:fxaa\n"
    "input u_tex source\n"
    "uniform u_quality 0\n";

// Differs from the plain preset only in u_quality, which the shader tests against 0.5. The higher
// setting lowers the contrast floor from 0.0625 to 0.0417 and raises the step limit from 8 to 12.
// With a brightest luma of 0.3 and a range of 0.05, the plain preset returns the pixel unchanged
// while this one goes on to smooth it. The search along the edge then reaches up to 31.5 pixels
// each way instead of 15.5.
const char k_fxaa_hq_preset[] =
    "pfx 1\n"
    "pass fxaa\n"
    "shader builtin:fxaa\n"
    "input u_tex source\n"
    "uniform u_quality 1\n";

// Pass order matters, because "previous" becomes the index of the pass just before: h1 reads
// bright, composite reads v3. Composite has to stay last, since the parser refuses a screen blend
// anywhere else, and it states no scale because the last pass is set to 1. With u_thr 0.55 and the
// shader's knee of 0.15, a masked brightness up to 0.40 gives black, 0.55 keeps about 7 percent of
// the colour, and from 0.70 on the excess over 0.55 is kept.
const char k_bloom_preset[] =
    "# Bloom: the bright parts of what the renderer drew as 3D or additive\n"
    "# primitives (the mask) are taken from a quarter-size picture, blurred\n"
    "# there in three widening horizontal and vertical rounds, and screen-\n"
    "# blended back onto the picture where the mask is set. The quarter-size\n"
    "# passes keep their real-frame result on generated frames.\n"
    "pfx 1\n"
    "pass bright\n"
    "shader builtin:bloom_bright\n"
    "input u_tex source_down\n"
    "input u_mask mask\n"
    "scale 0.25\n"
    "format rgba16f\n"
    "uniform u_thr 0.55\n"
    "generated reuse\n"
    "pass h1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 1 0\n"
    "pass v1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 0 1\n"
    "pass h2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 2 0\n"
    "pass v2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 0 2\n"
    "pass h3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 3 0\n"
    "pass v3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
    "generated reuse\nuniform u_dir 0 3\n"
    "pass composite\n"
    "shader builtin:bloom_composite\n"
    "input u_bloom previous\n"
    "input u_mask mask\n"
    "blend screen\n"
    "uniform u_strength 1.0\n";

// Edge-walking anti-aliasing on luma: passes over low-contrast pixels,
// finds the edge's direction and ends, and resamples across it.
const char k_fxaa_shader[] =
    "uniform float u_quality;\n"
    "float luma(vec2 p) { return dot(texture(u_tex, p).rgb, vec3(0.299, 0.587, 0.114)); }\n"
    "void main() {\n"
    "  vec4 centre = texture(u_tex, v_uv);\n"
    "  float m = dot(centre.rgb, vec3(0.299, 0.587, 0.114));\n"
    "  float n = luma(v_uv + vec2(0.0, -u_rcp.y));\n"
    "  float s = luma(v_uv + vec2(0.0, u_rcp.y));\n"
    "  float w = luma(v_uv + vec2(-u_rcp.x, 0.0));\n"
    "  float e = luma(v_uv + vec2(u_rcp.x, 0.0));\n"
    "  float lo = min(m, min(min(n, s), min(w, e)));\n"
    "  float hi = max(m, max(max(n, s), max(w, e)));\n"
    "  float range = hi - lo;\n"
    "  bool hq = u_quality > 0.5;\n"
    "  if (range < max(hq ? 0.0417 : 0.0625, 0.125 * hi)) { o = centre; return; }\n"
    "  float nw = luma(v_uv + vec2(-u_rcp.x, -u_rcp.y));\n"
    "  float ne = luma(v_uv + vec2(u_rcp.x, -u_rcp.y));\n"
    "  float sw = luma(v_uv + vec2(-u_rcp.x, u_rcp.y));\n"
    "  float se = luma(v_uv + vec2(u_rcp.x, u_rcp.y));\n"
    "  float horiz = abs(nw + ne - 2.0 * n) + 2.0 * abs(w + e - 2.0 * m) + abs(sw + se - 2.0 * s);\n"
    "  float vert = abs(nw + sw - 2.0 * w) + 2.0 * abs(n + s - 2.0 * m) + abs(ne + se - 2.0 * e);\n"
    "  bool horizontal = horiz >= vert;\n"
    "  float l1 = horizontal ? n : w;\n"
    "  float l2 = horizontal ? s : e;\n"
    "  float g1 = abs(l1 - m), g2 = abs(l2 - m);\n"
    "  float step_len = horizontal ? u_rcp.y : u_rcp.x;\n"
    "  float side, grad;\n"
    "  if (g1 >= g2) { step_len = -step_len; side = 0.5 * (l1 + m); grad = g1; }\n"
    "  else { side = 0.5 * (l2 + m); grad = g2; }\n"
    "  vec2 across = horizontal ? vec2(0.0, step_len) : vec2(step_len, 0.0);\n"
    "  vec2 along = horizontal ? vec2(u_rcp.x, 0.0) : vec2(0.0, u_rcp.y);\n"
    "  vec2 mid = v_uv + 0.5 * across;\n"
    "  float limit = 0.25 * grad;\n"
    "  vec2 p1 = mid - along, p2 = mid + along;\n"
    "  float e1 = luma(p1) - side, e2 = luma(p2) - side;\n"
    "  bool done1 = abs(e1) >= limit, done2 = abs(e2) >= limit;\n"
    "  int steps = hq ? 12 : 8;\n"
    "  for (int i = 1; i < steps && !(done1 && done2); ++i) {\n"
    "    float f = i < 4 ? 1.5 : (i < 7 ? 2.0 : 4.0);\n"
    "    if (!done1) { p1 -= along * f; e1 = luma(p1) - side; done1 = abs(e1) >= limit; }\n"
    "    if (!done2) { p2 += along * f; e2 = luma(p2) - side; done2 = abs(e2) >= limit; }\n"
    "  }\n"
    "  float d1 = horizontal ? v_uv.x - p1.x : v_uv.y - p1.y;\n"
    "  float d2 = horizontal ? p2.x - v_uv.x : p2.y - v_uv.y;\n"
    "  float nearer = min(d1, d2);\n"
    "  float end_luma = d1 < d2 ? e1 : e2;\n"
    "  float edge = ((end_luma < 0.0) != (m - side < 0.0)) ? 0.5 - nearer / (d1 + d2) : 0.0;\n"
    "  float avg = (2.0 * (n + s + w + e) + (nw + ne + sw + se)) / 12.0;\n"
    "  float sub = clamp(abs(avg - m) / range, 0.0, 1.0);\n"
    "  sub = (3.0 - 2.0 * sub) * sub * sub;\n"
    "  sub = sub * sub * 0.75;\n"
    "  o = texture(u_tex, v_uv + max(edge, sub) * across);\n"
    "}\n";

// The bright part of the masked picture with a soft knee at the threshold.
const char k_bloom_bright_shader[] =
    "uniform float u_thr;\n"
    "void main() {\n"
    "  vec2 d = vec2(0.25) / u_size;\n"
    "  float mask = 0.25 * (texture(u_mask, v_uv + vec2(-d.x, -d.y)).r +\n"
    "                       texture(u_mask, v_uv + vec2(d.x, -d.y)).r +\n"
    "                       texture(u_mask, v_uv + vec2(-d.x, d.y)).r +\n"
    "                       texture(u_mask, v_uv + vec2(d.x, d.y)).r);\n"
    "  vec3 c = texture(u_tex, v_uv).rgb * mask;\n"
    "  float l = max(c.r, max(c.g, c.b));\n"
    "  const float k = 0.15;\n"
    "  float s = clamp(l - u_thr + k, 0.0, 2.0 * k);\n"
    "  s = s * s / (4.0 * k + 1e-5);\n"
    "  o = vec4(c * max(s, l - u_thr) / max(l, 1e-4), 1.0);\n"
    "}\n";

// Nine taps of a Gaussian along u_dir, five fetches with linear sampling.
const char k_blur_shader[] =
    "uniform vec2 u_dir;\n"
    "void main() {\n"
    "  vec2 d = u_dir * u_rcp;\n"
    "  vec4 c = texture(u_tex, v_uv) * 0.2270270;\n"
    "  c += (texture(u_tex, v_uv + d * 1.3846154) + texture(u_tex, v_uv - d * 1.3846154)) * 0.3162162;\n"
    "  c += (texture(u_tex, v_uv + d * 3.2307692) + texture(u_tex, v_uv - d * 3.2307692)) * 0.0702703;\n"
    "  o = c;\n"
    "}\n";

// The blurred bright parts where the mask is set, for the screen blend.
const char k_bloom_composite_shader[] =
    "uniform float u_strength;\n"
    "void main() {\n"
    "  ivec2 at = ivec2(gl_FragCoord.xy) - u_org;\n"
    "  if (texelFetch(u_mask, at, 0).r < 0.5) discard;\n"
    "  o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);\n"
    "}\n";

}  // namespace

// Exact, case-sensitive match. The result points at a constant array, so the caller must not free
// it; postfx_parse only reads it.
const char* postfx_builtin_preset_text(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "bloom") == 0) return k_bloom_preset;
  if (std::strcmp(name, "fxaa") == 0) return k_fxaa_preset;
  if (std::strcmp(name, "fxaa_hq") == 0) return k_fxaa_hq_preset;
  // An unknown name is an ordinary outcome: postfx_builtin_preset turns this null into its
  // "unknown preset" message.
  return nullptr;
}

// Takes the name without its prefix: "builtin:blur" arrives here as "blur". These names are
// separate from the preset names, so "bloom" and "fxaa_hq" find nothing here. The text is
// constant, which is why postfx_resolve_builtin duplicates it before a pass owns it.
const char* postfx_builtin_shader(const char* name) {
  if (name == nullptr) return nullptr;
  // Both anti-aliasing presets end up at this one body; only their uniform value tells them apart.
  if (std::strcmp(name, "fxaa") == 0) return k_fxaa_shader;
  if (std::strcmp(name, "bloom_bright") == 0) return k_bloom_bright_shader;
  if (std::strcmp(name, "blur") == 0) return k_blur_shader;
  if (std::strcmp(name, "bloom_composite") == 0) return k_bloom_composite_shader;
  return nullptr;
}
