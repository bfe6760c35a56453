// Post-effect presets: chains of full-screen shader passes described by the
// line-oriented "pfx 1" text format, its parser and messages, the shader
// resolvers, the file loader and the built-in presets ("bloom", "fxaa",
// "fxaa_hq") with their shaders. The renderer's chain runner draws a parsed
// preset; the four preset slots and post_shader are in postfx_slots.h.
// Pure functions over their arguments; any thread.
#pragma once

#include "core/types.h"

constexpr i32 POSTFX_SLOTS = 4;       // preset slots a present runs
constexpr i32 POSTFX_MAX_PASSES = 16;
constexpr i32 POSTFX_MAX_INPUTS = 4;
constexpr i32 POSTFX_MAX_UNIFORMS = 8;
constexpr i32 POSTFX_NAME_SIZE = 32;        // names: up to 31 characters
constexpr i32 POSTFX_RESOLVER_MSG = 160;    // a resolver's message buffer
constexpr u32 POSTFX_FILE_LIMIT = 1048576;  // largest preset or shader file

// Sources of a pass input besides an earlier pass's index (k >= 0).
enum : i32 {
  POSTFX_INPUT_SOURCE = -1,       // the picture in the window rectangle
  POSTFX_INPUT_MASK = -2,         // 1.0 where 3D or additive primitives were drawn
  POSTFX_INPUT_SOURCE_DOWN = -3,  // the picture scaled down to the pass size
};
enum : i32 { POSTFX_FORMAT_RGBA8 = 0, POSTFX_FORMAT_RGBA16F = 1 };
enum : i32 { POSTFX_FILTER_LINEAR = 0, POSTFX_FILTER_NEAREST = 1 };
enum : i32 { POSTFX_GENERATED_RUN = 0, POSTFX_GENERATED_REUSE = 1 };
enum : i32 { POSTFX_BLEND_REPLACE = 0, POSTFX_BLEND_SCREEN = 1 };

struct postfx_input {
  char sampler[POSTFX_NAME_SIZE];  // the shader's sampler name
  i32 source;                      // POSTFX_INPUT_* or an earlier pass
};

struct postfx_uniform {
  char name[POSTFX_NAME_SIZE];
  i32 count;      // 1..4 values; 0 or less switches the uniform off
  float values[4];
};

struct postfx_pass {
  char name[POSTFX_NAME_SIZE];  // unique within the preset
  char* shader;                 // owned GLSL body (malloc), null until a "shader" line
  float scale;                  // (0, 4] of the image rectangle; 1 for the last pass
  i32 format;                   // POSTFX_FORMAT_*: the output texture's format
  i32 filter;                   // POSTFX_FILTER_*: how the output is sampled
  i32 generated;                // POSTFX_GENERATED_*: on generated in-between frames
  i32 blend;                    // POSTFX_BLEND_*: screen only on the last pass
  i32 input_count;
  postfx_input inputs[POSTFX_MAX_INPUTS];  // input j binds texture unit j
  i32 uniform_count;
  postfx_uniform uniforms[POSTFX_MAX_UNIFORMS];
};

struct post_effect_preset {
  char name[POSTFX_NAME_SIZE];  // preset name or file path, truncated
  i32 pass_count;               // 0..16
  u8 uses_mask;                 // some input reads "mask"
  postfx_pass passes[POSTFX_MAX_PASSES];
};

// Resolves a "shader" argument against the preset's folder: an owned
// (malloc) NUL-terminated shader text, or null with a message in msg.
using postfx_shader_resolver = char* (*)(const char* argument, const char* base_folder, char* msg,
                                         i32 msg_size);

// Parses a "pfx 1" text into *out (zeroed first; it must hold no shader
// texts). 1 on success; 0 with the message in err ("line %d: %s", or the
// two end checks on passes without the prefix), and then no shader text is
// left and the pass count is 0. A null resolver means
// postfx_resolve_builtin. The preset is built in a copy and stored only
// when the whole text was accepted.
int postfx_parse(const char* text, const char* name, postfx_shader_resolver resolver,
                 const char* base_folder, post_effect_preset* out, char* err, i32 err_size);
// Formats the message into 200 characters, then writes "line %d: %s".
void postfx_error(char* buf, i32 size, i32 line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Built-in shaders only ("builtin:fxaa", "builtin:bloom_bright",
// "builtin:blur", "builtin:bloom_composite").
char* postfx_resolve_builtin(const char* argument, const char* base_folder, char* msg,
                             i32 msg_size);
// Preset files: "builtin:" names as above; any other path is read as a
// file, a path not starting with "/" relative to the preset's folder.
char* postfx_resolve_shader(const char* argument, const char* base_folder, char* msg,
                            i32 msg_size);
// The whole file (at most 1 MiB), NUL-terminated and owned (malloc); null
// with "cannot open '%s'", "'%s' too large" or "out of memory".
char* postfx_read_file(const char* path, char* err, i32 err_size);
// Reads and parses a preset file; shader paths are relative to its folder.
int postfx_load_file(const char* path, post_effect_preset* out, char* err, i32 err_size);
// Parses the built-in preset "bloom", "fxaa" or "fxaa_hq" ("unknown preset
// '%s'" for another name).
int postfx_builtin_preset(const char* name, post_effect_preset* out, char* err, i32 err_size);
// The text of a built-in preset, or null.
const char* postfx_builtin_preset_text(const char* name);
// The text of a built-in shader by its bare name, or null.
const char* postfx_builtin_shader(const char* name);
// Sets every uniform of that name in every pass: count >= 1 stores up to 4
// values, count <= 0 stores the count (switching the uniform off). Returns
// how many uniforms changed.
i32 postfx_set_uniform(post_effect_preset* preset, const char* name, i32 count,
                       const float* values);
// Frees every pass's shader text; the pass count becomes 0.
void postfx_preset_free(post_effect_preset* preset);

// What the chain runner puts before each shader body, then one
// "uniform sampler2D %s;\n" per input.
extern const char* const postfx_shader_prelude;
