// The demo's headless run on the test harness: the bundled BIOS boots from
// its reset vector and its development entry starts the demo program, with
// every device of the console installed, the software renderer at native
// resolution and the card of port 1 in a scratch folder. At fixed VBlanks
// the host takes SHA-256 of VRAM and of the displayed picture; it scripts
// pad 1 and keeps every SPU output frame.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bios_boot_support.h"
#include "cdrom/cdrom.h"
#include "core/game_dispatch.h"
#include "platform/hash.h"
#include "devices/devices.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "app/app_ports.h"
#include "frontend/audio_output.h"
#include "frontend/frontend_ports.h"
#include "gl/render_pass/render_pass.h"
#include "state/sandbox.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "state/console_reset.h"
#include "state/savestate_slots.h"
#include "state/state_ports.h"

namespace demo_run {

constexpr u32 k_result = 0x1E0000u;
constexpr u32 k_magic = 0x4F4D4544u;
constexpr u32 k_checks = 12;
// Word index of the first check's value in the result block, and of the
// mask of checks the disc cannot hold (a bare ISO image has no XA audio
// sectors and no CD-DA track).
constexpr u32 k_values = 4 + k_checks;
constexpr u32 k_skipped = k_values + k_checks;
constexpr u32 k_check_timers = 1, k_check_xa = 10, k_check_cdda = 11;
constexpr u32 k_frames = 300;
// VBlanks at which the picture is taken (the demo's frames 8, 48 and 178:
// its first frame comes at VBlank 35): the cube turning, turning back (Left
// held) beside the MDEC pictures, shaded differently (Cross held) with the
// banner (Start).
constexpr u32 k_shots[3] = {43, 83, 213};
// The demo saves to the card in its frame 200: no VBlank before this one is
// held by a card transaction.
constexpr u32 k_card_vblank = 213;
constexpr u32 k_width = 320, k_height = 240;

struct shot {
  std::string vram_sha;
  std::string display_sha;
  std::vector<u32> display;  // the displayed picture, k_width x k_height
};

// A run that saves or resumes a state: the writable-state folder, the VBlank
// at which slot 0 is requested (0: none), and for a run started with
// PSX_LOAD_SLOT the VBlank of the state it resumes (0: none).
struct state_options {
  std::string dir;
  u64 save_vblank = 0;
  u64 resume_vblank = 0;
};
// VBlank after which the sound of a saved and a resumed run is compared.
constexpr u64 k_state_vblank = 185;  // the demo's frame 150

struct result {
  bool finished = false;
  bool saved = false;            // a save was requested and written
  u64 spu_mark = 0;              // SPU frames kept when VBlank k_state_vblank + 1 came
  std::string spu_tail_sha;      // SHA-256 of the frames from spu_mark on
  std::vector<u32> block;        // the demo's result block, words
  shot shots[3];
  std::string spu_sha;           // SHA-256 of every SPU output frame
  u64 spu_frames = 0;
  u64 spu_loud = 0;              // frames with a left sample beyond +-1024
  u64 spu_peak = 0;              // largest left sample magnitude
  std::vector<u8> card;          // the card file after the run
  u64 cycles = 0;
  u64 vblanks = 0;
  std::vector<u64> vblank_cycles;  // clock_now() at each VBlank
  double hash_seconds = 0;         // host time the harness spent hashing
  double hash_cpu_seconds = 0;     // CPU time the harness spent hashing
};

// Pad 1 through the run: Left over VBlanks 53..112, Cross 163..262 and
// Start 193..272 (active low).
inline u16 pad_script(u64 vblank) {
  u16 w = 0xFFFF;
  if (vblank >= 53 && vblank < 113) w &= static_cast<u16>(~0x0080u);
  if (vblank >= 163 && vblank < 263) w &= static_cast<u16>(~0x4000u);
  if (vblank >= 193 && vblank < 273) w &= static_cast<u16>(~0x0008u);
  return w;
}

// Host time and CPU time spent in sha() since the current run began:
// benchmarks keep them out of the times they measure (each out of its own
// kind: on a loaded machine the wall time of the hashing exceeds its CPU
// time).
inline double g_hash_seconds = 0;
inline double g_hash_cpu_seconds = 0;

inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline std::string hex(const u8* d, size_t n) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

inline std::string sha(const void* data, size_t n) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = thread_cpu_seconds();
  sha256_ctx h;
  u8 d[32];
  util_sha256_init(&h);
  util_sha256_update(&h, data, n);
  util_sha256_final(&h, d);
  g_hash_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_hash_cpu_seconds += thread_cpu_seconds() - c0;
  return hex(d, 32);
}

inline result* g_run = nullptr;
inline u64 g_seen = 0;
// Called after each pump when set (a test that feeds a real audio device
// paces the run with it).
inline void (*g_after_pump)() = nullptr;
// When set, it feeds pad 1 at each VBlank (given the VBlank's number) in
// place of the scripted word: the host input route under test.
inline void (*g_pad_feed)(u64 vblank) = nullptr;
inline state_options g_state;
// The renderer of the run: the software renderer unless a test that made
// the OpenGL renderer asks for it; a test's call at each picture VBlank,
// before the picture is taken.
inline i32 g_renderer = RENDERER_SOFTWARE;
inline void (*g_on_shot)(u32 index) = nullptr;
// A test's call once the console is set up, before the BIOS starts (it may
// wrap the renderer's table the set-up selected).
inline void (*g_after_setup)() = nullptr;
inline bool g_resumed = false;
inline u64 g_raises_before_load = 0;

// The console's VBlank number: the raises of this process, or for a resumed
// run those since the load counted on from the state's VBlank (the raise
// counter is host bookkeeping that a state does not carry).
inline u64 console_vblank() {
  if (g_state.resume_vblank == 0) return vblank_paced_raises;
  return vblank_paced_raises - g_raises_before_load + g_state.resume_vblank;
}

inline void on_vblank() {
  audio_pump();
  if (g_after_pump != nullptr) g_after_pump();
  if (g_state.resume_vblank != 0 && !g_resumed) {
    if (savestate_generation() == 0) {
      g_raises_before_load = vblank_paced_raises;
      return;
    }
    g_resumed = true;
    g_seen = g_state.resume_vblank;
  }
  if (console_vblank() == g_seen) return;
  g_seen = console_vblank();
  g_run->vblank_cycles.push_back(clock_now());
  if (g_pad_feed != nullptr)
    g_pad_feed(g_seen);
  else
    pad_set_buttons(0, pad_script(g_seen));
  if (g_state.save_vblank != 0 && g_seen == g_state.save_vblank)
    g_run->saved = savestate_request_save(0) != 0;
  if (g_seen == k_state_vblank + 1) g_run->spu_mark = audio_output_frames().size();
  for (u32 i = 0; i < 3; ++i) {
    if (g_seen != k_shots[i]) continue;
    if (g_on_shot != nullptr) g_on_shot(i);
    shot& s = g_run->shots[i];
    s.vram_sha = sha(&gpu_vram, sizeof gpu_vram);
    s.display.assign(k_width * k_height, 0);
    renderer_render_display(s.display.data(), static_cast<i32>(k_width * 4),  // stride in bytes
                            static_cast<i32>(gpu.display_area_x), static_cast<i32>(gpu.display_area_y),
                            static_cast<i32>(k_width), static_cast<i32>(k_height));
    s.display_sha = sha(s.display.data(), s.display.size() * 4);
  }
}

// The console a run starts from: what it holds (the BIOS image and its
// backend, no game table, the devices in the bus's and the clock's tables,
// the renderer), then the one reset, then the card folder and the disc.
// The backend the runs boot through (a test may run a BIOS module instead).
inline const bios_backend* g_backend = &bios_builtin_backend;

inline void console_setup(cpu_state* ctx, const std::filesystem::path& card_dir,
                          const std::string& disc) {
  bus_load_bios(TW_BIOS_IMAGE_PATH);
  bios_backend_select(g_backend);
  game_dispatch_set_table(nullptr);
  devices_install();
  app_install_ports();
  renderer_select(g_renderer);
  soft_set_scale(1);
  gpu_install_io();
  console_reset(ctx);
  card_init_default(card_dir.c_str());
  cdrom_init(disc.c_str());
}

// Runs the demo; table null runs it interpreted only. card_dir: the folder
// of the host card images; disc: the image in the drive (cue sheet, ISO or
// CHD).
inline result run(const char* exe_path, const game_dispatch_table* table,
                  const std::filesystem::path& card_dir, const std::string& disc,
                  const state_options& states = {}) {
  result r;
  g_state = states;
  g_resumed = false;
  cpu_state ctx;
  console_setup(&ctx, card_dir, disc);
  if (g_after_setup != nullptr) g_after_setup();
  audio_output_clear();
  g_run = &r;
  g_hash_seconds = 0;
  g_hash_cpu_seconds = 0;
  g_seen = vblank_paced_raises;
  const u64 first_vblank = vblank_paced_raises;
  (void)first_vblank;
  vblank_set_hook(on_vblank);

  std::vector<u8> exe = file_bytes(exe_path);
  if (exe.size() < 0x800u) return r;
  bios_devboot_place(exe);
  bios_devboot_as_game(exe, table);
  if (!states.dir.empty()) {
    // As start-up does: the identity is the BIOS's word sum and the game's
    // entry; PSX_LOAD_SLOT stages a load for the first block boundary.
    u32 entry = 0;
    std::memcpy(&entry, exe.data() + 0x10, 4);
    savestate_slots_reset();
    savestate_configure_dir(states.dir.c_str(), bus_bios_word_sum(), entry, "openbios",
                            bus_bios_word_sum());
    savestate_stage_start_slot(stdout);
  }
  g_raises_before_load = vblank_paced_raises;
  // The pad is the player's hand, not the console's: a resumed run holds
  // what the script holds at the state's VBlank from the load on.
  if (states.resume_vblank != 0) pad_set_buttons(0, pad_script(states.resume_vblank));
  bios_boot_watchdog_arm();
  ctx.pc = 0xBFC00000u;
  sched_run(&ctx);
  bios_boot_watchdog_disarm();
  vblank_set_hook(nullptr);
  audio_pump();
  g_run = nullptr;

  r.block.resize(k_skipped + 1);
  for (u32 i = 0; i < r.block.size(); ++i) r.block[i] = guest_ram32(k_result + 4 * i);
  r.finished = r.block[0] == k_magic;
  const std::vector<spu_frame>& frames = audio_output_frames();
  r.spu_frames = frames.size();
  for (const spu_frame& f : frames) {
    r.spu_loud += f.left > 1024 || f.left < -1024;
    r.spu_peak = std::max<u64>(r.spu_peak, static_cast<u64>(std::abs(f.left)));
  }
  r.spu_sha = sha(frames.data(), frames.size() * sizeof(spu_frame));
  if (r.spu_mark <= frames.size())
    r.spu_tail_sha = sha(frames.data() + r.spu_mark, (frames.size() - r.spu_mark) * sizeof(spu_frame));
  r.saved = r.saved && savestate_take_save_failed() == 0 && savestate_slot_exists(0);
  r.hash_seconds = g_hash_seconds;
  r.hash_cpu_seconds = g_hash_cpu_seconds;
  r.cycles = clock_now();
  r.vblanks = console_vblank() - first_vblank;
  g_state = state_options{};
  std::ifstream in(card_dir / "card1.mcd", std::ios::binary);
  r.card.assign(std::istreambuf_iterator<char>(in), {});
  // The console stays as the run left it (callers read its counters and
  // VRAM); the next run's reset starts it afresh.
  game_dispatch_set_table(nullptr);
  bus_io_devices_clear();
  return r;
}

}  // namespace demo_run
