// What the debug server's start takes from the environment (see
// debug/debug_presets.h).
#include "debug/debug_presets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/dbg_handlers.h"
#include "diag/capture.h"

static dbg_input_override s_input;
static dbg_pc_probe_table s_probes{};
static int s_boot_ranges = 0;
static char s_boot_error[96] = "";

dbg_input_override* dbg_input_overrides() { return &s_input; }

bool dbg_pad_type_preset(const char* text, std::FILE* out, std::FILE* err) {
  if (text == nullptr || text[0] == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 2) {
    std::fprintf(err, "tarnwick: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", text);
    return false;
  }
  s_input.port1_buttons = 0xFFFF;
  s_input.port1_frames_left = 0;
  s_input.axes_valid = true;
  for (u8& a : s_input.axes) a = 128;
  s_input.pad_type = static_cast<i32>(v);
  std::fprintf(out, "tarnwick: debug cold-boot pad type=%ld\n", v);
  return true;
}

dbg_pc_probe_table* dbg_pc_probes() { return &s_probes; }

static void probe_add(u32 value) {
  if ((value & 0x1FFFFFFFu) == 0) return;
  const u32 pc = value & 0x1FFFFFFFu;
  for (int i = 0; i < s_probes.count; ++i)
    if (s_probes.pcs[i] == pc) return;
  if (s_probes.count < 16) s_probes.pcs[s_probes.count++] = pc;
}

void dbg_pc_probe_add_list(const char* text) {
  if (text == nullptr) return;
  char copy[512];
  std::snprintf(copy, sizeof copy, "%s", text);
  for (char* p = copy; *p != '\0';) {
    if (*p == ',' || *p == ' ' || *p == '\t' || *p == '\n') {
      ++p;
      continue;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end == p) {
      ++p;  // not a number: skipped
      continue;
    }
    probe_add(static_cast<u32>(v));
    p = end;
  }
}

void dbg_pc_probe_preset(int preset) {
  static const u32 k_presets[5][9] = {
      {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18, 0x44DA4, 0x44E58, 0x44EC8},
      {0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4, 0},
      {0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8, 0},
      {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580, 0x441A8, 0x52F98, 0x444EC, 0x44DA4},
      {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580, 0},
  };
  const int index = preset >= 2 && preset <= 5 ? preset - 1 : 0;
  for (u32 pc : k_presets[index]) probe_add(pc);
}

void dbg_pc_probe_from_env(const char* intro, const char* list, std::FILE* out) {
  const bool intro_on = intro != nullptr && intro[0] != '\0' && intro[0] != '0';
  if (intro_on) {
    s_probes.count = 0;
    dbg_pc_probe_preset(std::atoi(intro));
  }
  if (list != nullptr && list[0] != '\0') {
    if (!intro_on) s_probes.count = 0;
    dbg_pc_probe_add_list(list);
  }
  if (s_probes.count > 0) {
    s_probes.armed = true;
    std::fprintf(out, "tarnwick: pc_probe armed (%d pcs)\n", s_probes.count);
  }
}

static const char* skip_blank(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// One hexadecimal number (an optional "0x"); null when there is none.
static const char* read_hex(const char* p, u32* out) {
  p = skip_blank(p);
  char* end = nullptr;
  const unsigned long v = std::strtoul(p, &end, 16);
  if (end == p || *p == '-' || *p == '+') return nullptr;
  *out = static_cast<u32>(v);
  return skip_blank(end);
}

bool dbg_wtrace_boot_ranges_parse(const char* text, u32 lo[8], u32 hi[8], int* count, std::string* error) {
  *count = 0;
  const char* p = text != nullptr ? text : "";
  for (int n = 1;; ++n) {
    p = skip_blank(p);
    if (*p == '\0') return true;
    if (n > 8) {
      *error = "more than 8 ranges";
      return false;
    }
    u32 a = 0, b = 0;
    p = read_hex(p, &a);
    if (p == nullptr || *p != '-' || (p = read_hex(p + 1, &b)) == nullptr || (*p != ',' && *p != '\0')) {
      *error = "range " + std::to_string(n) + ": expected hex lo-hi";
      return false;
    }
    if ((b & 0x1FFFFFFFu) <= (a & 0x1FFFFFFFu)) {
      *error = "range " + std::to_string(n) + ": hi must exceed lo (physical)";
      return false;
    }
    lo[*count] = a;
    hi[*count] = b;
    ++*count;
    if (*p == ',') ++p;
  }
}

void dbg_wtrace_boot_ranges_from_env(const char* text, std::FILE* out) {
  s_boot_ranges = 0;
  s_boot_error[0] = '\0';
  if (text == nullptr || text[0] == '\0') return;
  u32 lo[8], hi[8];
  int count = 0;
  std::string error;
  if (!dbg_wtrace_boot_ranges_parse(text, lo, hi, &count, &error)) {
    std::snprintf(s_boot_error, sizeof s_boot_error, "%s", error.c_str());
    std::fprintf(out, "tarnwick: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", s_boot_error);
    std::fflush(out);
    return;
  }
  s_boot_ranges = count;
}

int dbg_wtrace_boot_range_count() { return s_boot_ranges; }
const char* dbg_wtrace_boot_range_error() { return s_boot_error; }

void dbg_record_frame_from_env(const char* frame, const char* watch) {
  if (watch != nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", watch);
    char* comma = std::strchr(text, ',');
    if (comma != nullptr) {
      *comma = '\0';
      const u32 lo = static_cast<u32>(std::strtoul(text, nullptr, 0));
      const u32 hi = static_cast<u32>(std::strtoul(comma + 1, nullptr, 0));
      record_frame_arm(lo, hi, record_frame_armed_frame());
    }
  }
  if (frame != nullptr && frame[0] != '\0')
    record_frame_set_frame(static_cast<i64>(std::strtoll(frame, nullptr, 0)));
}

void dbg_cyc_watch_from_env(const char* text, const char* n, std::FILE* out) {
  if (text == nullptr || text[0] == '\0') return;
  char* rest = nullptr;
  const u32 pc = static_cast<u32>(std::strtoul(text, &rest, 0));
  u32 end = 0;
  if (rest != nullptr && *rest == '-') end = static_cast<u32>(std::strtoul(rest + 1, nullptr, 0));
  long cap = n != nullptr && n[0] != '\0' ? std::strtol(n, nullptr, 0) : 16;
  if (cap < 1) cap = 1;
  if (cap > 1024) cap = 1024;
  dbg_cyc_watch_set(pc, end, static_cast<u32>(cap));
  std::fprintf(out, "tarnwick: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", pc & 0x1FFFFFFFu,
               end & 0x1FFFFFFFu, static_cast<u32>(cap));
}
