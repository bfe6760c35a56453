// Internal resolution presets, parsers and the internal scale.
#include "config/resolution.h"

#include <algorithm>

#include "modrt/mod_resolution.h"

const res_preset res_presets[k_res_preset_count] = {
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080},
    {"1440p", "1440p", 1440},    {"4k", "4K", 2160},    {"5k", "5K", 2880},
    {"8k", "8K", 4320},          {"display", "Match display", -1},
};

res_scale_settings res_settings;

// Largest line count a text may name, and the largest supersampled target.
static constexpr i32 k_max_lines = 8640;
static constexpr i64 k_max_target_product = 34560000;

static bool equals_ignore_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
    if (x != *b) return false;
  }
  return *a == 0 && *b == 0;
}

bool res_parse_lines(const char* text, i32* out_lines) {
  if (!text || !*text) return false;
  for (const res_preset& p : res_presets) {
    if (equals_ignore_case(text, p.name)) {
      *out_lines = p.lines;
      return true;
    }
  }
  i32 value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > k_max_lines) return false;
  }
  if (value < 2) return false;
  *out_lines = value;
  return true;
}

i32 res_parse_supersample(const char* text) {
  if (!text || *text < '0' || *text > '9') return 0;
  const char* c = text;
  i32 whole = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    whole = whole * 10 + (*c - '0');
    if (whole > 100) return 0;
  }
  i32 frac = 0;
  if (*c == '.') {
    ++c;
    i32 scale = 100;
    for (; *c >= '0' && *c <= '9'; ++c) {
      if (scale > 0) frac += (*c - '0') * scale;  // digits past the third are skipped
      scale /= 10;
    }
  }
  if (*c == 'x' || *c == 'X') ++c;
  if (*c != 0) return 0;
  i32 factor = whole * 1000 + frac;
  return (factor >= 1000 && factor <= 4000) ? factor : 0;
}

static i64 ceil_div(i64 a, i64 b) { return (a + b - 1) / b; }

void res_compute_internal_scale(i32 display_height) {
  res_scale_settings& st = res_settings;
  i32 request = st.env_lines;
  if (request == 0) request = mod_internal_resolution_lines();
  if (request == 0) request = st.config_lines;
  if (request == 0) return;
  i64 reference = st.reference_lines > 0 ? st.reference_lines : 240;
  i64 cap = st.renderer_kind == 1 ? 32 : 4;
  i64 ss = std::min<i64>(st.supersample, 4000);
  i64 target;
  if (request == -1) {
    target = display_height;
    if (st.supersample > 1000 && display_height > 0) target = ceil_div(i64(display_height) * ss, 1000);
  } else if (request < 2) {
    st.internal_scale = 1;
    return;
  } else {
    target = request;
    if (st.supersample > 1000) {
      i64 product = i64(request) * ss;
      target = product > k_max_target_product ? k_max_target_product / 1000 : ceil_div(product, 1000);
    }
    if (target < 2) {
      st.internal_scale = 1;
      return;
    }
  }
  if (target <= reference) {
    st.internal_scale = 1;
    return;
  }
  i64 scale = std::min(ceil_div(target, reference), cap);
  st.internal_scale = scale < 2 ? 1 : i32(scale);
}

const char* res_lines_label(i32 lines) {
  for (const res_preset& p : res_presets)
    if (p.lines == lines) return p.label;
  return nullptr;
}
