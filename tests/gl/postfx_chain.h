// The two-pass post-effect chain the post-effect tests check against the
// Python model in tests/gl/postfx_model.py: a half-size box average with a
// gain, then an unsharp mask of the source against it drawn into the
// output rectangle. Also the helpers that build passes and run the model.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/types.h"
#include "gl/postfx/gl_postfx.h"

namespace tw_test {

constexpr float k_chain_gain = 0.9f;
constexpr float k_chain_amount = 0.75f;

inline ::postfx_pass postfx_pass(const char* name, const char* body, float scale,
                                    std::initializer_list<postfx_input> inputs,
                                    std::initializer_list<postfx_uniform> uniforms = {}) {
  ::postfx_pass p{};
  std::snprintf(p.name, sizeof p.name, "%s", name);
  p.shader = const_cast<char*>(body);  // the slot never frees a pass text
  p.scale = scale;
  p.filter = 1;
  for (const postfx_input& i : inputs) p.inputs[p.input_count++] = i;
  for (const postfx_uniform& u : uniforms) p.uniforms[p.uniform_count++] = u;
  return p;
}

inline post_effect_preset postfx_preset(const char* name, std::initializer_list<::postfx_pass> passes) {
  post_effect_preset p{};
  std::snprintf(p.name, sizeof p.name, "%s", name);
  for (const ::postfx_pass& q : passes) {
    p.passes[p.pass_count++] = q;
    for (i32 j = 0; j < q.input_count; ++j)
      if (q.inputs[j].source == POSTFX_INPUT_MASK) p.uses_mask = 1;
  }
  return p;
}

inline post_effect_preset postfx_chain() {
  return postfx_preset(
      "chain",
      {postfx_pass("half",
                   "uniform float u_gain;\n"
                   "void main() {\n"
                   "  ivec2 p = ivec2(gl_FragCoord.xy) * 2;\n"
                   "  vec3 c = (texelFetch(Source, p, 0).rgb + texelFetch(Source, p + ivec2(1, 0), 0).rgb +\n"
                   "            texelFetch(Source, p + ivec2(0, 1), 0).rgb + texelFetch(Source, p + ivec2(1, 1), 0).rgb) * 0.25;\n"
                   "  o = vec4(c * u_gain, 1.0);\n"
                   "}\n",
                   0.5f, {{"Source", POSTFX_INPUT_SOURCE}}, {{"u_gain", 1, {k_chain_gain, 0, 0, 0}}}),
       postfx_pass("sharpen",
                   "uniform float u_amount;\n"
                   "void main() {\n"
                   "  ivec2 p = ivec2(gl_FragCoord.xy) - u_org;\n"
                   "  vec3 a = texelFetch(Source, p, 0).rgb;\n"
                   "  vec3 b = texelFetch(Half, min(p / 2, textureSize(Half, 0) - 1), 0).rgb;\n"
                   "  o = vec4(a + (a - b) * u_amount, 1.0);\n"
                   "}\n",
                   1.0f, {{"Source", POSTFX_INPUT_SOURCE}, {"Half", 0}}, {{"u_amount", 1, {k_chain_amount, 0, 0, 0}}})});
}

// Runs the model over source (w x h RGB in framebuffer row order); the
// expected picture, or empty when the model failed.
inline std::vector<u8> postfx_chain_model(const std::string& dir, const std::vector<u8>& source, i32 w, i32 h) {
  const std::string in = dir + "/chain_source.rgb", out = dir + "/chain_expected.rgb";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(source.data()),
                                            static_cast<std::streamsize>(source.size()));
  char args[128];
  std::snprintf(args, sizeof args, " %d %d %.9g %.9g", w, h, static_cast<double>(k_chain_gain),
                static_cast<double>(k_chain_amount));
  const std::string cmd = "python3 " TW_SOURCE_DIR "/tests/gl/postfx_model.py " + in + " " + out + args;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(out, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

// The largest difference of one channel between two pictures.
inline int max_channel_difference(const std::vector<u8>& a, const std::vector<u8>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

}  // namespace tw_test
