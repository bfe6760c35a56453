// The "pfx 1" parser: a table of refused texts with their exact messages,
// the accepted forms (defaults, cut tokens, the last pass's forced values),
// the built-in presets, the resolvers and the file loader with its limit.
#include "present/postfx_preset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

// A resolver that accepts any argument as the shader text itself.
char* echo_resolver(const char* argument, const char*, char*, i32) { return strdup(argument); }
// One that refuses everything with a message of its own.
char* refusing_resolver(const char* argument, const char*, char* msg, i32 size) {
  // Writes only the bare message; the parser puts the "line N: " in front of it.
  std::snprintf(msg, static_cast<size_t>(size), "no such shader '%s'", argument);
  return nullptr;
}

// After a successful parse the caller owns `p` and must release it with `postfx_preset_free`.
// After a refused one there is nothing to release.
struct parsed {
  int ok;
  std::string err;
  post_effect_preset p;
};

// Parses under the fixed name "test". The default resolver returns a copy of the argument as the
// shader text, so tests can recognise a shader by the word they wrote.
parsed parse(const std::string& text, postfx_shader_resolver r = echo_resolver) {
  parsed out{};
  char err[256];
  // Filled with 'x' so that a message that is missing or lacks its terminator shows up in the
  // comparison.
  std::memset(err, 'x', sizeof err);
  out.ok = postfx_parse(text.c_str(), "test", r, "", &out.p, err, sizeof err);
  // On success the buffer may still be all 'x' without a terminator, so it must not be read as a
  // string then.
  out.err = out.ok ? "" : err;
  return out;
}

std::string passes(int n) {
  std::string t = "pfx 1\n";
  for (int i = 0; i < n; ++i) t += "pass p" + std::to_string(i) + "\nshader s\n";
  return t;
}

}  // namespace

// Messages are compared in full, line number included. Mistakes within a directive name their
// line; a missing shader or a blend before the last pass can be judged only once the whole text is
// read, so those messages name the pass instead. An input may refer to earlier passes only, which
// refuses both a pass's own name and a later one. "nan" has its own row because a range check
// written as "below or above" would let it through.
TEST(postfx_parse, refused_texts_and_their_messages) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "line 0: empty preset"},
      {"\n\n# only comments\n", "line 3: empty preset"},
      {"pfx 2\n", "line 1: expected 'pfx 1' first"},
      {"pfx\n", "line 1: expected 'pfx 1' first"},
      {"pass a\npfx 1\n", "line 1: expected 'pfx 1' first"},
      {"PFX 1\n", "line 1: expected 'pfx 1' first"},
      {"pfx 10\n", "line 1: expected 'pfx 1' first"},
      {"pfx 1\npass\n", "line 2: pass needs a name"},
      {"pfx 1\npass a\nshader s\npass a\n", "line 4: duplicate pass 'a'"},
      {"pfx 1\nshader s\n", "line 2: 'shader' outside a pass"},
      {"pfx 1\n\nscale 1\n", "line 3: 'scale' outside a pass"},
      {"pfx 1\npass a\nshade s\n", "line 3: unknown directive 'shade'"},
      {"pfx 1\npass a\nPass b\n", "line 3: unknown directive 'Pass'"},
      {"pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
      {"pfx 1\npass a\nshader s\ninput u_tex\n", "line 4: input <sampler> <source>"},
      {"pfx 1\npass a\nshader s\ninput u_tex previous\n", "line 4: the first pass has no previous"},
      {"pfx 1\npass a\nshader s\ninput u_tex a\n",
       "line 4: unknown input 'a' (source, mask, previous or an earlier pass)"},
      {"pfx 1\npass a\nshader s\ninput u_tex b\npass b\nshader s\n",
       "line 4: unknown input 'b' (source, mask, previous or an earlier pass)"},
      {"pfx 1\npass a\nshader s\ninput a source\ninput b source\ninput c source\n"
       "input d source\ninput e source\n",
       "line 8: more than 4 inputs"},
      {"pfx 1\npass a\nshader s\nscale 0\n", "line 4: scale must be in (0, 4]"},
      {"pfx 1\npass a\nshader s\nscale 4.5\n", "line 4: scale must be in (0, 4]"},
      {"pfx 1\npass a\nshader s\nscale\n", "line 4: scale must be in (0, 4]"},
      {"pfx 1\npass a\nshader s\nscale -1\n", "line 4: scale must be in (0, 4]"},
      {"pfx 1\npass a\nshader s\nscale nan\n", "line 4: scale must be in (0, 4]"},
      {"pfx 1\npass a\nshader s\nformat rgba32f\n", "line 4: format must be rgba8 or rgba16f"},
      {"pfx 1\npass a\nshader s\nformat\n", "line 4: format must be rgba8 or rgba16f"},
      {"pfx 1\npass a\nshader s\nfilter cubic\n", "line 4: filter must be linear or nearest"},
      {"pfx 1\npass a\nshader s\nblend add\n", "line 4: blend must be replace or screen"},
      {"pfx 1\npass a\nshader s\ngenerated skip\n", "line 4: generated must be reuse or run"},
      {"pfx 1\npass a\nshader s\nuniform\n", "line 4: uniform needs a name"},
      {"pfx 1\npass a\nshader s\nuniform u_x\n", "line 4: uniform 'u_x' needs 1..4 values"},
      {"pfx 1\npass a\nshader s\nuniform u_x 1.5f\n", "line 4: bad number '1.5f'"},
      {"pfx 1\npass a\nshader s\nuniform u_x 1 two\n", "line 4: bad number 'two'"},
      {"pfx 1\npass a\nshader s\nuniform a 1\nuniform b 1\nuniform c 1\nuniform d 1\n"
       "uniform e 1\nuniform f 1\nuniform g 1\nuniform h 1\nuniform i 1\n",
       "line 12: more than 8 uniforms"},
      {"pfx 1\npass a\n", "pass 'a' has no shader"},
      {"pfx 1\npass a\nshader s\npass b\n", "pass 'b' has no shader"},
      {"pfx 1\npass a\nshader s\nblend screen\npass b\nshader s\n",
       "pass 'a': only the last pass may blend"},
  };
  for (const auto& c : cases) {
    parsed r = parse(c.text);
    EXPECT_EQ(r.ok, 0) << c.text;
    EXPECT_EQ(r.err, c.message) << c.text;
    // A refusal after some passes were already read must still hand back an empty preset with no
    // shader pointers, so callers may drop or reuse it without freeing.
    EXPECT_EQ(r.p.pass_count, 0) << c.text;
    for (const postfx_pass& s : r.p.passes) EXPECT_EQ(s.shader, nullptr);
  }
}

// Without passes the error names the last line read, comments and blank lines included. A final
// newline does not start another line, and a last line without one still counts.
TEST(postfx_parse, no_passes_counts_every_line_read) {
  EXPECT_EQ(parse("pfx 1\n# nothing\n\n").err, "line 3: no passes");
  EXPECT_EQ(parse("# lead\npfx 1").err, "line 2: no passes");
}

// Sixteen passes are the limit, inclusive. The seventeenth is refused at its own "pass" line, 2 *
// 17 = 34, before its shader is looked at.
TEST(postfx_parse, seventeenth_pass_is_refused) {
  parsed sixteen = parse(passes(16));
  EXPECT_EQ(sixteen.ok, 1);
  postfx_preset_free(&sixteen.p);
  parsed r = parse(passes(17));
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.err, "line 34: more than 16 passes");
}

TEST(postfx_parse, resolver_message_takes_the_line_prefix) {
  parsed r = parse("pfx 1\npass a\nshader x.glsl\n", refusing_resolver);
  EXPECT_EQ(r.err, "line 3: no such shader 'x.glsl'");
  // Without a resolver only built-in shaders are taken.
  EXPECT_EQ(parse("pfx 1\npass a\nshader x.glsl\n", nullptr).err,
            "line 3: built-in presets take built-in shaders only: 'x.glsl'");
  // The "builtin:" prefix is removed before the lookup, so the message carries only the bare name.
  EXPECT_EQ(parse("pfx 1\npass a\nshader builtin:sharpen\n", nullptr).err,
            "line 3: unknown built-in shader 'sharpen'");
}

// One text packs in the lenient forms: a comment before the header, extra header words, a carriage
// return, a leading tab and a comment after a token. The last pass asks for scale 4 and reuse,
// which the parser accepts and then overrides.
TEST(postfx_parse, accepted_preset_with_defaults_and_forced_last_pass) {
  parsed r = parse(
      "# a comment before the header\n"
      "pfx 1 trailing tokens ignored\r\n"
      "pass first   # comment after a token\n"
      "\tshader one\n"
      "shader two\n"
      "input u_tex source\n"
      "input u_mask mask\n"
      "input u_down source_down\n"
      "scale 0.5xyz\n"
      "format rgba16f\n"
      "filter nearest\n"
      "generated reuse\n"
      "uniform u_a 1 2 3 4 5\n"
      "uniform u_b -0.25\n"
      "pass last\n"
      "shader three\n"
      "input u_prev previous\n"
      "input u_first first\n"
      "scale 4\n"
      "generated reuse\n"
      "blend screen\n");
  ASSERT_EQ(r.ok, 1) << r.err;
  const post_effect_preset& p = r.p;
  EXPECT_STREQ(p.name, "test");
  EXPECT_EQ(p.pass_count, 2);
  // One pass reading the mask is enough to set the flag for the whole preset.
  EXPECT_EQ(p.uses_mask, 1);
  const postfx_pass& a = p.passes[0];
  EXPECT_STREQ(a.name, "first");
  EXPECT_STREQ(a.shader, "two");  // the later shader replaces the earlier
  // The trailing letters of "0.5xyz" are ignored here, whereas a uniform value must be a number to
  // its last character, as the refused "1.5f" shows.
  EXPECT_FLOAT_EQ(a.scale, 0.5f);  // a float prefix
  EXPECT_EQ(a.format, POSTFX_FORMAT_RGBA16F);
  EXPECT_EQ(a.filter, POSTFX_FILTER_NEAREST);
  EXPECT_EQ(a.generated, POSTFX_GENERATED_REUSE);
  EXPECT_EQ(a.blend, POSTFX_BLEND_REPLACE);
  ASSERT_EQ(a.input_count, 3);
  EXPECT_STREQ(a.inputs[0].sampler, "u_tex");
  EXPECT_EQ(a.inputs[0].source, POSTFX_INPUT_SOURCE);
  EXPECT_EQ(a.inputs[1].source, POSTFX_INPUT_MASK);
  EXPECT_EQ(a.inputs[2].source, POSTFX_INPUT_SOURCE_DOWN);
  ASSERT_EQ(a.uniform_count, 2);
  EXPECT_EQ(a.uniforms[0].count, 4);  // the fifth value is ignored
  EXPECT_FLOAT_EQ(a.uniforms[0].values[3], 4.0f);
  EXPECT_EQ(a.uniforms[1].count, 1);
  EXPECT_FLOAT_EQ(a.uniforms[1].values[0], -0.25f);
  const postfx_pass& b = p.passes[1];
  // A source that is an earlier pass is stored as that pass's index, so "previous" and "first"
  // both become 0 in the second pass.
  EXPECT_EQ(b.inputs[0].source, 0);
  EXPECT_EQ(b.inputs[1].source, 0);
  EXPECT_EQ(b.blend, POSTFX_BLEND_SCREEN);
  // The last pass draws into the window on every frame.
  EXPECT_FLOAT_EQ(b.scale, 1.0f);
  EXPECT_EQ(b.generated, POSTFX_GENERATED_RUN);
  EXPECT_EQ(b.format, POSTFX_FORMAT_RGBA8);
  EXPECT_EQ(b.filter, POSTFX_FILTER_LINEAR);
  // Freeing also empties the preset, so the count no longer refers to released passes.
  postfx_preset_free(&r.p);
  EXPECT_EQ(r.p.pass_count, 0);
}

// With a single pass the first is also the last, so its half scale and its reuse are replaced
// although the text is valid.
TEST(postfx_parse, last_pass_scale_and_reuse_are_overridden) {
  parsed r = parse("pfx 1\npass only\nshader s\nscale 0.5\ngenerated reuse\n");
  ASSERT_EQ(r.ok, 1);
  EXPECT_FLOAT_EQ(r.p.passes[0].scale, 1.0f);
  EXPECT_EQ(r.p.passes[0].generated, POSTFX_GENERATED_RUN);
  postfx_preset_free(&r.p);
}

// Names keep 31 characters and shader arguments 511, with no error. Callers that build presets
// must therefore keep names distinct within the first 31 characters.
TEST(postfx_parse, long_tokens_are_cut_silently) {
  const std::string name40(40, 'n');
  const std::string arg600(600, 'a');
  parsed r = parse("pfx 1\npass " + name40 + "\nshader " + arg600 + "\nuniform " + name40 +
                         " 1\n");
  ASSERT_EQ(r.ok, 1) << r.err;
  EXPECT_EQ(std::string(r.p.passes[0].name), name40.substr(0, 31));
  EXPECT_EQ(std::string(r.p.passes[0].shader), arg600.substr(0, 511));
  EXPECT_EQ(std::string(r.p.passes[0].uniforms[0].name), name40.substr(0, 31));
  postfx_preset_free(&r.p);
  // Names equal in their first 31 characters are the same pass.
  parsed d = parse("pfx 1\npass " + name40 + "x\nshader s\npass " + name40 + "y\n");
  EXPECT_EQ(d.err, "line 4: duplicate pass '" + name40.substr(0, 31) + "'");
  // The message is formatted into 200 characters before the prefix.
  parsed u = parse("pfx 1\npass a\nshader s\nuniform u " + std::string(40, '9') + "z\n");
  EXPECT_EQ(u.ok, 1);  // the cut number lost its letter
  postfx_preset_free(&u.p);
  parsed m = parse("pfx 1\npass a\nblend " + std::string(30, 's') + "\n");
  EXPECT_EQ(m.err, "line 3: blend must be replace or screen");
}

// The parser is told of 6 bytes although the buffer has 8. Five characters of the message and the
// terminator fit, and byte 6, the first one out of bounds, must keep its 'x'.
TEST(postfx_parse, a_tiny_error_buffer_is_never_overrun) {
  char err[8];
  std::memset(err, 'x', sizeof err);
  post_effect_preset p;
  EXPECT_EQ(postfx_parse("", "x", echo_resolver, "", &p, err, 6), 0);
  EXPECT_STREQ(err, "line ");
  EXPECT_EQ(err[6], 'x');
}

// Pins the wiring of the built-in presets, not just that they parse. Bloom is a chain: a
// quarter-size bright pass, three pairs of horizontal and vertical blur, and a composite that is
// screened over the picture.
TEST(postfx_builtin, presets_parse_with_their_layout) {
  char err[256];
  post_effect_preset p;
  ASSERT_EQ(postfx_builtin_preset("bloom", &p, err, sizeof err), 1) << err;
  EXPECT_EQ(p.pass_count, 8);
  EXPECT_EQ(p.uses_mask, 1);
  const char* names[8] = {"bright", "h1", "v1", "h2", "v2", "h3", "v3", "composite"};
  // One direction per blur pass, horizontal before vertical, with the step growing from 1 to 3
  // from pair to pair.
  const float dirs[6][2] = {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {3, 0}, {0, 3}};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(p.passes[i].name, names[i]);
  EXPECT_FLOAT_EQ(p.passes[0].scale, 0.25f);
  EXPECT_EQ(p.passes[0].format, POSTFX_FORMAT_RGBA16F);
  EXPECT_EQ(p.passes[0].inputs[0].source, POSTFX_INPUT_SOURCE_DOWN);
  EXPECT_EQ(p.passes[0].inputs[1].source, POSTFX_INPUT_MASK);
  EXPECT_FLOAT_EQ(p.passes[0].uniforms[0].values[0], 0.55f);
  for (int i = 1; i <= 6; ++i) {
    // Each blur reads the pass just before it, so inserting or reordering passes breaks the chain.
    EXPECT_EQ(p.passes[i].inputs[0].source, i - 1);
    EXPECT_EQ(p.passes[i].generated, POSTFX_GENERATED_REUSE);
    EXPECT_FLOAT_EQ(p.passes[i].uniforms[0].values[0], dirs[i - 1][0]);
    EXPECT_FLOAT_EQ(p.passes[i].uniforms[0].values[1], dirs[i - 1][1]);
    EXPECT_STREQ(p.passes[i].shader, postfx_builtin_shader("blur"));
  }
  EXPECT_EQ(p.passes[7].blend, POSTFX_BLEND_SCREEN);
  EXPECT_STREQ(p.passes[7].uniforms[0].name, "u_strength");
  postfx_preset_free(&p);
  for (const char* name : {"fxaa", "fxaa_hq"}) {
    ASSERT_EQ(postfx_builtin_preset(name, &p, err, sizeof err), 1) << err;
    EXPECT_EQ(p.pass_count, 1);
    EXPECT_EQ(p.uses_mask, 0);
    EXPECT_STREQ(p.passes[0].uniforms[0].name, "u_quality");
    // strcmp returns 0 for "fxaa" itself, so that preset expects quality 0 and "fxaa_hq" expects
    // 1.
    EXPECT_FLOAT_EQ(p.passes[0].uniforms[0].values[0], std::strcmp(name, "fxaa") ? 1.0f : 0.0f);
    postfx_preset_free(&p);
  }
  EXPECT_EQ(postfx_builtin_preset("sharpen", &p, err, sizeof err), 0);
  EXPECT_STREQ(err, "unknown preset 'sharpen'");
  // The lookup takes bare names. Only the "shader" directive understands the "builtin:" prefix, so
  // passing it here finds nothing.
  EXPECT_EQ(postfx_builtin_shader("builtin:fxaa"), nullptr);
}

// Returns how many uniforms were changed over all passes: `u_dir` occurs in each of the six blur
// passes and `u_strength` once. A name that no pass has gives 0, which is how a caller notices a
// misspelling.
TEST(postfx_builtin, set_uniform_changes_every_match) {
  char err[256];
  post_effect_preset p;
  ASSERT_EQ(postfx_builtin_preset("bloom", &p, err, sizeof err), 1);
  const float v[5] = {7, 8, 9, 10, 11};
  EXPECT_EQ(postfx_set_uniform(&p, "u_dir", 5, v), 6);
  // Five values were offered but a uniform holds four, so the count is capped and the 11 is
  // dropped.
  EXPECT_EQ(p.passes[3].uniforms[0].count, 4);
  EXPECT_FLOAT_EQ(p.passes[3].uniforms[0].values[3], 10.0f);
  // A negative count is stored as it is, and no values are needed with it, so the pointer may be
  // null.
  EXPECT_EQ(postfx_set_uniform(&p, "u_strength", -1, nullptr), 1);
  EXPECT_EQ(p.passes[7].uniforms[0].count, -1);
  EXPECT_EQ(postfx_set_uniform(&p, "u_none", 1, v), 0);
  postfx_preset_free(&p);
}

// A relative shader name is looked up in the preset's own folder, not in the working folder, so a
// preset and its shaders can be moved together. An absolute path is used as written.
TEST(postfx_file, shaders_resolve_beside_the_preset) {
  tw_test::scratch_dir dir("postfx");
  const std::string folder = dir.path().string();
  std::ofstream(folder + "/tint.glsl") << "void main() { o = vec4(1.0); }\n";
  std::ofstream(folder + "/look.pfx")
      << "pfx 1\npass a\nshader builtin:blur\npass b\nshader tint.glsl\n";
  std::ofstream(folder + "/abs.pfx") << "pfx 1\npass a\nshader " << folder << "/tint.glsl\n";
  std::ofstream(folder + "/missing.pfx") << "pfx 1\npass a\nshader nowhere.glsl\n";
  char err[256];
  post_effect_preset p;
  ASSERT_EQ(postfx_load_file((folder + "/look.pfx").c_str(), &p, err, sizeof err), 1) << err;
  EXPECT_STREQ(p.passes[1].shader, "void main() { o = vec4(1.0); }\n");
  EXPECT_STREQ(p.passes[0].shader, postfx_builtin_shader("blur"));
  // The preset is named after the whole path it was loaded from, cut to 31 characters, so presets
  // deep in one folder may end up with the same name.
  EXPECT_EQ(std::string(p.name), (folder + "/look.pfx").substr(0, 31));
  postfx_preset_free(&p);
  ASSERT_EQ(postfx_load_file((folder + "/abs.pfx").c_str(), &p, err, sizeof err), 1) << err;
  postfx_preset_free(&p);
  EXPECT_EQ(postfx_load_file((folder + "/missing.pfx").c_str(), &p, err, sizeof err), 0);
  // The shader failed while the preset was being parsed, so the message has a line number and
  // shows the joined path. For a preset that cannot be opened, as below, no line was reached and
  // the prefix is absent.
  EXPECT_EQ(std::string(err), "line 3: cannot open '" + folder + "/nowhere.glsl'");
  EXPECT_EQ(postfx_load_file((folder + "/none.pfx").c_str(), &p, err, sizeof err), 0);
  EXPECT_EQ(std::string(err), "cannot open '" + folder + "/none.pfx'");
}

// The limit is inclusive: a file of exactly `POSTFX_FILE_LIMIT` bytes is read whole and one byte
// more is refused, not cut.
TEST(postfx_file, read_limit_is_one_mebibyte) {
  tw_test::scratch_dir dir("postfx_limit");
  const std::string at = dir.path().string() + "/at.glsl", over = dir.path().string() + "/over.glsl";
  std::ofstream(at) << std::string(POSTFX_FILE_LIMIT, 'a');
  std::ofstream(over) << std::string(POSTFX_FILE_LIMIT + 1, 'a');
  char err[256];
  // The text comes back terminated and belongs to the caller, who releases it with `std::free`.
  char* text = postfx_read_file(at.c_str(), err, sizeof err);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), POSTFX_FILE_LIMIT);
  std::free(text);
  EXPECT_EQ(postfx_read_file(over.c_str(), err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "'" + over + "' too large");
  // A folder opens but cannot be read.
  EXPECT_EQ(postfx_read_file(dir.path().string().c_str(), err, sizeof err), nullptr);
  // A folder gets the same message as a file that cannot be opened, so callers have just one case
  // to handle.
  EXPECT_EQ(std::string(err), "cannot open '" + dir.path().string() + "'");
}
