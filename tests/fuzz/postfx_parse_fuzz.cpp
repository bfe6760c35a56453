// Arbitrary bytes as a "pfx 1" preset: the parser never reads or writes
// out of bounds, a refused text leaves no pass and no shader text with a
// terminated message in the 256-byte buffer, and an accepted preset keeps
// every limit (pass, input and uniform counts, scales, inputs only from
// earlier passes, a screen blend only on the last pass, which has scale 1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "present/postfx_preset.h"

namespace {

// Built-in names resolve as in a preset file; any other argument is taken
// as the shader text itself, so no file is read.
char* fuzz_resolver(const char* argument, const char* base, char* msg, i32 size) {
  if (std::strncmp(argument, "builtin:", 8) == 0)
    return postfx_resolve_builtin(argument, base, msg, size);
  return strdup(argument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static post_effect_preset p;
  char err[256];
  std::memset(err, 'x', sizeof err);
  const int ok = postfx_parse(text.c_str(), "fuzz", fuzz_resolver, "", &p, err, sizeof err);
  if (!ok) {
    if (p.pass_count != 0 || std::memchr(err, '\0', sizeof err) == nullptr || err[0] == '\0')
      abort();
    for (const postfx_pass& s : p.passes)
      if (s.shader != nullptr) abort();
    return 0;
  }
  if (p.pass_count < 1 || p.pass_count > POSTFX_MAX_PASSES) abort();
  bool mask = false;
  for (i32 i = 0; i < p.pass_count; ++i) {
    const postfx_pass& s = p.passes[i];
    if (s.shader == nullptr || !(s.scale > 0.0f && s.scale <= 4.0f)) abort();
    if (s.input_count < 0 || s.input_count > POSTFX_MAX_INPUTS) abort();
    if (s.uniform_count < 0 || s.uniform_count > POSTFX_MAX_UNIFORMS) abort();
    if (s.blend == POSTFX_BLEND_SCREEN && i + 1 != p.pass_count) abort();
    for (i32 k = 0; k < s.input_count; ++k) {
      const i32 src = s.inputs[k].source;
      if (src < POSTFX_INPUT_SOURCE_DOWN || src >= i) abort();
      mask = mask || src == POSTFX_INPUT_MASK;
    }
    for (i32 k = 0; k < s.uniform_count; ++k)
      if (s.uniforms[k].count < 1 || s.uniforms[k].count > 4) abort();
    if (std::memchr(s.name, '\0', sizeof s.name) == nullptr) abort();
  }
  if (mask != (p.uses_mask != 0)) abort();
  const postfx_pass& last = p.passes[p.pass_count - 1];
  if (last.scale != 1.0f || last.generated != POSTFX_GENERATED_RUN) abort();
  postfx_preset_free(&p);
  return 0;
}
