// What the mod package manager asks of the layers above it: the mod
// runtime's readers of the running feature's options and resources, its
// check of donor media, and the front end's setters that built-in features
// hand their values to.
//
// app/ fills and installs the port at start-up. Until then, and for every
// call left null, the defaults stand: every read fails (so a built-in falls
// back to its defaults), every setter refuses, and donor media cannot be
// verified.
#pragma once

#include "core/types.h"

struct mod_services_port {
  // Effective value of an option of a named package feature, or of the
  // running feature; 1 when it is non-empty and fits (with its NUL).
  int (*feature_option_get)(const char* package_id, const char* feature_id, const char* option_id, char* out,
                            u32 size);
  int (*own_option_get)(const char* option_id, char* out, u32 size);
  // Path of a selected resource of the running feature; 1 when it fits.
  int (*selected_resource_path)(const char* resource_id, char* out, u32 size);
  // Checks a chosen donor file against its declared format, size and
  // SHA-256; on success hands its content to `sink` once and answers 1, else
  // 0 with a message in `error`.
  int (*verify_donor_media)(const char* path, const char* format, u64 size, const char* sha256, void* ctx,
                            void (*sink)(void* ctx, const u8* data, u64 size), char* error, u32 error_size);
  // The front end's setters (1 when the value was taken).
  int (*set_load_acceleration)(u32 multiplier, u32 release_frames);
  int (*set_disc_speed)(u32 divisor, u32 instant_budget);
  int (*set_bezel_artwork)(const char* path);
  // Opens the texture pack of the running feature's resource.
  int (*hd_textures_apply)(const char* resource_id, int replacements, int dump);
  // Runs `body` inside a start-up timing scope of `kind` with two labels;
  // the scope is marked successful when body answers non-zero. Answers
  // body's result. Must not be left by an exception: body catches its own.
  int (*timed_step)(u32 kind, const char* label_a, const char* label_b, int (*body)(void* ctx), void* ctx);
};

// Copies the calls; null restores the defaults.
void mod_set_services_port(const mod_services_port* port);
// The installed calls (never null; a default for each call left null).
const mod_services_port& mod_services();
