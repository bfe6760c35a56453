/*
 * Turns a pending screenshot request into PNG files at the end of a present. Without a burst, the
 * capture step takes the request, reads the shown image back through the present backend and
 * writes it at once. With a burst, the request starts a run that keeps one image in memory per
 * present and writes them together when the last slot is filled or the drawable changes size. The
 * schedule poll only files requests, which a later capture step picks up. The run's state has no
 * lock, so these calls belong on the presenting thread.
 */
#include "gl/present/present_shots.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "gl/present/present_shot_handoff.h"
#include "diag/png_writer.h"
#include "platform/host_clock.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_image_capture.h"
#include "platform/env_switches.h"

namespace {
struct burst_frame {
  // Empty when the slot holds no picture: not reached, failed to read, or already written.
  std::vector<u8> rgb;
  char kind;
  u64 frame;
};
struct shot_state {
  bool read = false;
  present_shot_settings cfg{};
  // Burst.
  bool running = false;
  std::string base;
  bool base_in_output_folder = false;  // a client's burst: inside the debug output folder
  i32 width = 0, height = 0;
  std::vector<burst_frame> frames;
  i32 captured = 0;
  // Schedule.
  bool schedule_read = false;
  std::vector<u64> schedule;
  std::vector<bool> taken;  // the listed frame's shot was requested
};
// Time spent in the shot step, kept across resets (a running total).
std::atomic<u64> s_busy_ns{0};

// Adds the time from its construction to its end to the shot step's total.
struct busy_timer {
  u64 start = plat_monotonic_ns();
  ~busy_timer() { s_busy_ns.fetch_add(plat_monotonic_ns() - start, std::memory_order_relaxed); }
};
// One state for the whole process, replaced as a whole by present_shots_reset; the busy total lies
// outside it and so survives.
shot_state& st() {
  static shot_state s;
  return s;
}

// Unset, empty or starting with "0" means off, so "01" is off as well.
bool env_on(const char* name) {
  const char* v = env_switch_value(name);
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// The shown image as RGB rows, top row first; false when it cannot be read.
bool read_shown(std::vector<u8>* rgb, i32* width, i32* height) {
  const present_backend* b = present_backend_current();
  if (b == nullptr || b->drawable_size == nullptr || b->read_rgb == nullptr) return false;
  i32 w = 0, h = 0;
  if (!b->drawable_size(&w, &h) || w <= 0 || h <= 0) return false;
  // A full window image can be large; running out of memory costs the shot, not the program.
  try {
    rgb->resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!b->read_rgb(rgb->data(), w, h)) return false;
  *width = w;
  *height = h;
  return true;
}

u64 frame_number() {
  const present_backend* b = present_backend_current();
  return b != nullptr && b->frame_number != nullptr ? b->frame_number() : 0;
}

bool path_is_safe(const std::string& path) {
  if (path.empty()) return false;
  // Compares whole path components: "shots/../a.png" is refused, while "shots/a..b.png" passes.
  for (const auto& part : std::filesystem::path(path))
    if (part == "..") return false;
  return true;
}

// Ends the run: saves each slot that holds a picture and reports once for the whole burst, as
// success only if all slots were captured, read and written. One failed slot does not keep the
// others from being written.
void write_burst() {
  shot_state& s = st();
  const i32 n = s.cfg.burst;
  bool ok = s.captured == n;
  for (i32 i = 0; i < n && i < static_cast<i32>(s.frames.size()); ++i) {
    burst_frame& f = s.frames[static_cast<size_t>(i)];
    if (f.rgb.empty()) {
      ok = false;
      continue;
    }
    std::string why;
    const std::string name = present_shot_burst_name(s.base, i, f.kind, f.frame);
    if (s.base_in_output_folder) {
      if (!png_save_rgb_in_output_folder(name, f.rgb.data(), s.width, s.height)) {
        std::fprintf(stderr, "tarnwick: present shot %s not written in the debug output folder\n", name.c_str());
        ok = false;
      }
    } else if (present_shot_write(name, f.rgb.data(), s.width, s.height, true, &why).empty()) {
      std::fprintf(stderr, "tarnwick: present shot %s not written: %s\n", name.c_str(), why.c_str());
      ok = false;
    }
    // Swapping with an empty vector gives the memory back, which clear() would not; it also marks
    // the slot empty for the next burst.
    std::vector<u8>().swap(f.rgb);
  }
  s.running = false;
  s.captured = 0;
  present_shot_done(ok ? 1 : 0);
}
}  // namespace

const present_shot_settings& present_shot_config() {
  shot_state& s = st();
  if (!s.read) {
    s.read = true;
    s.cfg.generated_only = env_on("PSX_PRESENT_SHOT_GENERATED");
    const char* v = env_switch_value("PSX_PRESENT_SHOT_BURST");
    i32 n = v != nullptr ? std::atoi(v) : 0;
    if (n < 1) n = 0;
    // Values are brought into 0..240: "500" gives 240, and "-3" or "abc" gives 0, which means
    // single shots.
    if (n > PRESENT_SHOT_BURST_MAX) n = PRESENT_SHOT_BURST_MAX;
    s.cfg.burst = n;
    if (n > 0) {
      try {
        // Makes the slots only; the pixels are allocated as each frame is read. Without memory for
        // the slots, shots fall back to single ones.
        s.frames.assign(static_cast<size_t>(n), burst_frame{{}, 'r', 0});
      } catch (const std::bad_alloc&) {
        s.cfg.burst = 0;
      }
    }
  }
  return s.cfg;
}

void present_shots_reset() {
  st() = shot_state{};
}

i32 present_shot_burst_captured() { return st().running ? st().captured : 0; }

std::string present_shot_burst_name(const std::string& base, i32 slot, char kind, u64 frame) {
  char tail[64];
  // Base "frame_1200", slot 3, kind 'g' and frame 1203 give "frame_1200_03_g_f1203.png".
  std::snprintf(tail, sizeof tail, "_%02d_%c_f%llu.png", slot, kind, static_cast<unsigned long long>(frame));
  return base + tail;
}

std::string present_shot_write(const std::string& path, const u8* rgb, i32 width, i32 height, bool no_replace,
                               std::string* error) {
  if (!path_is_safe(path)) {
    if (error != nullptr) *error = "the path leaves the screenshots folder";
    return {};
  }
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (!no_replace) return png_save_rgb(path, rgb, width, height, error) ? path : std::string{};
  // Write under a private name, then link it to the first free name: a link
  // never replaces a file, so an earlier run's shot survives.
  const std::string temp = path + ".part" + std::to_string(static_cast<long long>(getpid()));
  if (!png_save_rgb(temp, rgb, width, height, error)) return {};
  std::string stem = path, ext;
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0) {
    ext = ".png";
    stem.resize(stem.size() - 4);
  }
  std::string target = path;
  // Tries "a.png", then "a-2.png", "a-3.png" and so on up to "a-999.png".
  for (int n = 2; n <= 1000; ++n) {
    if (::link(temp.c_str(), target.c_str()) == 0) {
      ::unlink(temp.c_str());
      return target;
    }
    // Only a name already in use is worth another try; a different error would not go away with a
    // new number.
    if (errno != EEXIST) break;
    target = stem + "-" + std::to_string(n) + ext;
  }
  if (error != nullptr) *error = std::string("cannot place the file: ") + std::strerror(errno);
  ::unlink(temp.c_str());
  return {};
}

u64 present_shots_busy_ns() { return s_busy_ns.load(std::memory_order_relaxed) + present_image_capture_busy_ns(); }

void present_shots_capture(bool generated) {
  shot_state& s = st();
  const present_shot_settings& cfg = present_shot_config();
  if (cfg.burst == 0) {
    // Checked before the take, so the request stays pending until a generated frame is presented.
    if (cfg.generated_only && !generated) return;
    char path[512];
    bool in_output_folder = false;
    if (!present_shot_take_from(path, sizeof path, &in_output_folder)) return;
    // Starts after the take, so presents without a request add nothing to the busy total.
    const busy_timer timed;
    std::vector<u8> rgb;
    i32 w = 0, h = 0;
    int ok = 0;
    // Holds the reason for a failed read; the branches below replace it when the write is what
    // fails.
    std::string why = "the shown image cannot be read";
    if (read_shown(&rgb, &w, &h)) {
      if (in_output_folder) {
        ok = png_save_rgb_in_output_folder(path, rgb.data(), w, h) ? 1 : 0;
        why = "no debug output folder, or a link on the way";
      } else {
        ok = present_shot_write(path, rgb.data(), w, h, false, &why).empty() ? 0 : 1;
      }
    }
    if (ok == 0) std::fprintf(stderr, "tarnwick: present shot %s not written: %s\n", path, why.c_str());
    present_shot_done(ok);
    return;
  }
  const char kind = generated ? 'g' : 'r';
  if (!s.running) {
    char path[512];
    bool in_output_folder = false;
    // Requests are taken only while no burst runs; one made during a burst waits and starts the
    // next.
    if (!present_shot_take_from(path, sizeof path, &in_output_folder)) return;
    const busy_timer timed;
    // The first frame fixes the size for the whole burst. If it cannot be read, the burst never
    // starts and the request is reported as failed.
    burst_frame& f = s.frames[0];
    i32 w = 0, h = 0;
    if (!read_shown(&f.rgb, &w, &h)) {
      std::vector<u8>().swap(f.rgb);
      present_shot_done(0);
      return;
    }
    s.running = true;
    s.base = path;
    s.base_in_output_folder = in_output_folder;
    s.width = w;
    s.height = h;
    f.kind = kind;
    f.frame = frame_number();
    s.captured = 1;
    // A burst of one is complete here and must not wait for another present.
    if (s.captured == cfg.burst) write_burst();
    return;
  }
  const busy_timer timed;
  const present_backend* b = present_backend_current();
  i32 w = 0, h = 0;
  // All slots are encoded with the one width and height stored at the start, so a frame of another
  // size cannot join them.
  if (b == nullptr || b->drawable_size == nullptr || !b->drawable_size(&w, &h) || w != s.width || h != s.height) {
    write_burst();  // resized: write what was captured and report failure
    return;
  }
  burst_frame& f = s.frames[static_cast<size_t>(s.captured)];
  if (read_shown(&f.rgb, &w, &h)) {
    f.kind = kind;
    f.frame = frame_number();
  } else {
    std::vector<u8>().swap(f.rgb);
  }
  // A failed read uses up its slot too, so slot numbers keep counting consecutive presents; the
  // empty slot makes the burst report failure.
  ++s.captured;
  if (s.captured >= cfg.burst) write_burst();
}

void present_shots_schedule_poll(u64 frame) {
  shot_state& s = st();
  if (!s.schedule_read) {
    s.schedule_read = true;
    if (const char* v = env_switch_value("PSX_PRESENT_SHOT_AT")) {
      const char* p = v;
      while (*p != '\0') {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(p, &end, 10);
        // Stops at the first thing that is not a number: "100,x,200" keeps only 100.
        if (end == p) break;
        s.schedule.push_back(n);
        s.taken.push_back(false);
        p = end;
        while (*p == ',' || *p == ' ') ++p;
      }
    }
  }
  // A present may come after more than one host frame (presents run on
  // the render thread): a listed frame is taken at the first present at or
  // after it.
  for (size_t i = 0; i < s.schedule.size(); ++i) {
    const u64 n = s.schedule[i];
    // With "100,200" and polls at 99, 102 and 103, frame 100 is requested at 102 and not again at
    // 103, while 200 goes on waiting.
    if (n <= frame && !s.taken[i]) {
      s.taken[i] = true;
      char name[48];
      // A burst gets the bare base, because present_shot_burst_name adds its own ".png".
      std::snprintf(name, sizeof name, present_shot_config().burst > 0 ? "frame_%llu" : "frame_%llu.png",
                    static_cast<unsigned long long>(n));
      present_shot_request(name);
    }
  }
}
