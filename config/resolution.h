// Internal resolution: the named targets, their parsers, and the internal
// scale computed from a requested target.
//
// A requested internal resolution is a number of lines: 1 native, -1 match
// the display, 0 none requested, any other value a line count (2..8640 when
// it comes from a text). A supersample factor is in thousandths, 1000..4000.
#pragma once

#include "core/types.h"

// One named target; keys are matched without regard to ASCII letter case.
struct res_preset {
  const char* name;   // key as written in settings: "native", "720p", ...
  const char* label;  // display label: "Native", "720p", ..., "Match display"
  i32 lines;          // 1 native, -1 the display's height, else output lines
};

inline constexpr int k_res_preset_count = 8;
extern const res_preset res_presets[k_res_preset_count];

// The values the internal-scale computation reads and writes; start-up fills
// the inputs from the environment and the configuration layers.
struct res_scale_settings {
  i32 env_lines = 0;        // PSX_INTERNAL_RESOLUTION request, 0 when unset
  i32 config_lines = 0;     // request of game.toml / settings.toml, 0 when none
  i32 supersample = 1000;   // supersample factor in thousandths
  i32 reference_lines = 0;  // game.toml resolution_reference_lines; 240 when 0 or less
  i32 renderer_kind = 0;    // 1 = OpenGL (scale cap 32), anything else cap 4
  i32 internal_scale = 1;   // result: integer multiple of the native picture, >= 1
};

// The process-wide instance.
extern res_scale_settings res_settings;

// A preset key (whole text, any letter case) or a plain decimal line count
// 2..8640. True and `*out_lines` set when understood; false leaves it alone.
// A null or empty text is not understood.
bool res_parse_lines(const char* text, i32* out_lines);

// "2", "2.5", "1.25x", "4X", "2." ...: the factor in thousandths when it is
// 1000..4000, else 0 (also for any text not understood).
i32 res_parse_supersample(const char* text);

// Sets res_settings.internal_scale from the request (environment, else the
// mod runtime's, else the configured one), the supersample factor, the
// reference lines and the renderer's cap. `display_height` (0 or less when
// unknown) serves the "match display" request. No request: no change.
void res_compute_internal_scale(i32 display_height);

// The preset label for exactly `lines`, or null.
const char* res_lines_label(i32 lines);
