// The demo end to end on the test harness: its result block reports every
// check passed, its pictures at three VBlanks and its sound match approved
// hashes, the card file holds its save in the directory format, and the
// translated run gives exactly what the interpreter gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "config/port_ini.h"
#include "demo_run.h"
#include "diag/card_trace.h"
#include "diag/cycle_profile.h"
#include "diag/device_trace.h"
#include "diag/event_ring.h"
#include "diag/gpu_timeline.h"
#include "diag/png_writer.h"
#include "frontend/host_pads.h"
#include "frontend/pad_route.h"
#include "platform/host_gamepad.h"
#include "platform/host_input.h"
#include "platform/host_sdl.h"
#include "platform/host_virtual_pad.h"
#include "core/fn_entry_hook.h"
#include "core/idle_skip.h"
#include "state/pst_format.h"
#include "state/selfcheck.h"
#include "tests/support/scratch_dir.h"
#ifdef TW_DEMO_GAME_HEADER
#include TW_DEMO_GAME_HEADER
#endif

namespace {

const char* const k_names[demo_run::k_checks] = {"vblank", "timers", "gte",   "ordering",
                                                 "sprites", "pad",   "spu",   "card",
                                                 "cdrom",   "mdec",  "xa",    "cdda"};
const std::string k_disc = TW_DEMO_DISC_DIR "/demo.cue";

std::map<std::string, std::string> goldens() {
  std::map<std::string, std::string> g;
  std::ifstream in(TW_DEMO_GOLDENS);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ws(line);
    std::string k, v;
    ws >> k >> v;
    g[k] = v;
  }
  return g;
}

std::vector<u8> to_rgb(const std::vector<u32>& px) {
  std::vector<u8> rgb;
  for (u32 p : px) {
    rgb.push_back(static_cast<u8>(p >> 16));
    rgb.push_back(static_cast<u8>(p >> 8));
    rgb.push_back(static_cast<u8>(p));
  }
  return rgb;
}

// Compares one picture hash with its golden; on a mismatch the picture is
// written as PNG beside the test (and the golden's key named).
void expect_golden(const std::map<std::string, std::string>& g, const std::string& key,
                   const std::string& actual, const std::vector<u32>* picture) {
  const auto it = g.find(key);
  const std::string expected = it == g.end() ? "(none)" : it->second;
  if (expected == actual) return;
  std::string note;
  if (picture != nullptr) {
    const std::string path = "demo_" + key + "_actual.png";
    std::string why;
    if (png_save_rgb(path, to_rgb(*picture).data(), demo_run::k_width, demo_run::k_height, &why))
      note = " (picture written to " + path + ")";
  }
  ADD_FAILURE() << key << ": expected " << expected << ", got " << actual << note;
}

// The form comparisons are made by fresh copies of this program (the test
// child_run below, which writes its results into a file), so each holds
// from process start; that a run in the same process gives the same
// results is its own test (two_runs_in_one_process_are_identical).
std::string summary(const demo_run::result& r) {
  std::ostringstream o;
  o << r.finished << ' ' << r.cycles << ' ' << r.vblanks << ' ' << r.spu_sha << ' '
    << demo_run::sha(r.card.data(), r.card.size()) << ' ' << r.block.size();
  for (u32 w : r.block) o << ' ' << w;
  // A shot before a resumed run's state was not taken: "-".
  auto field = [](const std::string& v) { return v.empty() ? std::string("-") : v; };
  for (const auto& sh : r.shots) o << ' ' << field(sh.vram_sha) << ' ' << field(sh.display_sha);
  o << ' ' << r.vblank_cycles.size();
  for (u64 c : r.vblank_cycles) o << ' ' << c;
  o << ' ' << r.saved << ' ' << r.spu_mark << ' ' << field(r.spu_tail_sha);
  o << ' ' << idle_skip_count << ' ' << idle_skipped_cycles;
  return o.str();
}

struct child_result {
  bool finished = false;
  u64 cycles = 0, vblanks = 0;
  std::string spu_sha, card_sha;
  std::vector<u32> block;
  std::string vram[3], display[3];
  std::vector<u64> vblank_cycles;
  bool saved = false;
  u64 spu_mark = 0;
  std::string spu_tail_sha;
  u64 idle_skips = 0, idle_cycles = 0;  // what the idle-loop skip took
};

child_result parse(const std::string& text) {
  std::istringstream in(text);
  child_result c;
  size_t n = 0;
  in >> c.finished >> c.cycles >> c.vblanks >> c.spu_sha >> c.card_sha >> n;
  c.block.resize(n);
  for (u32& w : c.block) in >> w;
  for (int i = 0; i < 3; ++i) in >> c.vram[i] >> c.display[i];
  in >> n;
  c.vblank_cycles.resize(n);
  for (u64& v : c.vblank_cycles) in >> v;
  in >> c.saved >> c.spu_mark >> c.spu_tail_sha;
  in >> c.idle_skips >> c.idle_cycles;
  return c;
}

// A run of a fresh process: disc form (file name in the disc folder) and
// whether the game tables are installed.
// With a state folder the child saves slot 0 at save_vblank, or (with
// resume_vblank) is started with PSX_LOAD_SLOT=0 and resumes that state.
child_result run_child(const char* form, bool translated, const std::string& state_dir = "",
                       u64 save_vblank = 0, u64 resume_vblank = 0) {
  tw_test::scratch_dir dir("demo_child");
  const std::string out = (dir.path() / "result.txt").string();
  std::string env;
  if (!state_dir.empty()) {
    env = "DEMO_CHILD_STATE_DIR='" + state_dir + "' DEMO_CHILD_SAVE_AT=" +
          std::to_string(save_vblank) + " DEMO_CHILD_RESUME_AT=" + std::to_string(resume_vblank) +
          " ";
    if (resume_vblank != 0) env += "PSX_LOAD_SLOT=0 ";
  }
  const std::string cmd = env + "DEMO_CHILD_DISC='" + std::string(form) + "' DEMO_CHILD_TABLE=" +
                          (translated ? "1" : "0") + " DEMO_CHILD_OUT='" + out +
                          "' /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=demo.child_run > /dev/null 2>&1";
  child_result c;
  if (std::system(cmd.c_str()) != 0) return c;
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return parse(text);
}

TEST(demo, child_run) {
  const char* form = std::getenv("DEMO_CHILD_DISC");
  const char* out = std::getenv("DEMO_CHILD_OUT");
  if (form == nullptr || out == nullptr) GTEST_SKIP() << "run by the comparison tests";
  const char* t = std::getenv("DEMO_CHILD_TABLE");
  const game_dispatch_table* table = nullptr;
#ifdef TW_DEMO_GAME_HEADER
  if (t != nullptr && std::string(t) == "1") table = &TW_DEMO_GAME_TABLE;
#endif
  tw_test::scratch_dir cards("demo_child_cards");
  demo_run::state_options states;
  if (const char* d = std::getenv("DEMO_CHILD_STATE_DIR")) {
    states.dir = d;
    states.save_vblank = std::strtoull(std::getenv("DEMO_CHILD_SAVE_AT"), nullptr, 10);
    states.resume_vblank = std::strtoull(std::getenv("DEMO_CHILD_RESUME_AT"), nullptr, 10);
  }
  const demo_run::result r = demo_run::run(
      TW_DEMO_EXE, table, cards.path(), std::string(TW_DEMO_DISC_DIR) + "/" + form, states);
  std::ofstream(out) << summary(r);
}

demo_run::result& interpreted() {
  static demo_run::result r;
  static bool done = false;
  if (!done) {
    tw_test::scratch_dir cards("demo_interp");
    r = demo_run::run(TW_DEMO_EXE, nullptr, cards.path(), k_disc);
    done = true;
  }
  return r;
}

TEST(demo, every_check_passes) {
  const demo_run::result& r = interpreted();
  ASSERT_TRUE(r.finished) << "the demo did not finish";
  EXPECT_EQ(r.block[1], demo_run::k_frames + 1) << "frames";
  EXPECT_EQ(r.block[2], demo_run::k_checks);
  for (u32 c = 0; c < demo_run::k_checks; ++c)
    EXPECT_TRUE((r.block[3] >> c) & 1u) << k_names[c] << " failed: sum 0x" << std::hex
                                        << r.block[4 + c] << " value 0x" << r.block[demo_run::k_values + c];
  // The cue sheet's disc holds everything the demo plays.
  EXPECT_EQ(r.block[demo_run::k_skipped], 0u) << "checks skipped";
  // The pad script changes the button word six times.
  EXPECT_EQ(r.block[demo_run::k_values + 5], 6u);
  std::printf("demo: %llu cycles, %llu VBlanks, %llu SPU frames\n",
              static_cast<unsigned long long>(r.cycles), static_cast<unsigned long long>(r.vblanks),
              static_cast<unsigned long long>(r.spu_frames));
}

TEST(demo, pictures_and_sound_match_the_goldens) {
  const demo_run::result& r = interpreted();
  ASSERT_TRUE(r.finished);
  const auto g = goldens();
  for (u32 i = 0; i < 3; ++i) {
    const std::string f = std::to_string(demo_run::k_shots[i]);
    std::printf("vram_%s %s\ndisplay_%s %s\n", f.c_str(), r.shots[i].vram_sha.c_str(), f.c_str(),
                r.shots[i].display_sha.c_str());
    expect_golden(g, "vram_" + f, r.shots[i].vram_sha, &r.shots[i].display);
    expect_golden(g, "display_" + f, r.shots[i].display_sha, &r.shots[i].display);
  }
  std::printf("spu %s\n", r.spu_sha.c_str());
  expect_golden(g, "spu", r.spu_sha, nullptr);
  // The voices sound from frame 10 on (about 4.8 s of the run's 5.2).
  EXPECT_GT(r.spu_loud, r.spu_frames / 2) << "of " << r.spu_frames << ", peak " << r.spu_peak;
  // The three pictures differ: the pad changed what was drawn.
  EXPECT_NE(r.shots[0].display_sha, r.shots[1].display_sha);
  EXPECT_NE(r.shots[1].display_sha, r.shots[2].display_sha);
}

// The cube's faces: each of their triangles (textured from the demo's page
// at x 640, whose texture is 32 x 32 texels with every texel opaque and the
// texels past it transparent) is checked as it is drawn: every pixel it
// covers (its rows within the drawing area) holds a texel, which has bit 15
// set, so none keeps the cleared background (bit 15 clear). A face whose
// texel coordinate wraps below 0 along a slanted edge would show the
// background there through the transparent texel 255.
namespace cube_faces {

constexpr i32 k_page = 10 | (2 << 7);  // x 640, 15-bit texels
renderer_backend_ops g_ops;
const renderer_backend_ops* g_soft = nullptr;
u64 g_triangles = 0, g_pixels = 0, g_holes = 0;
std::string g_where;

void draw(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1, i32 y1, i32 u1, i32 v1, u32 c1, i32 x2, i32 y2, i32 u2,
          i32 v2, u32 c2, i32 clut_x, i32 clut_y, i32 texpage, i32 raw) {
  g_soft->draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                        texpage, raw);
  if ((texpage & 0x19F) != k_page) return;
  const i32 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const float attr[3][SOFT_SPAN_ATTRS] = {};
  soft_span_row rows[512];
  const i32 n = soft_tri_span_rows(x, y, attr, 0, nullptr, 0, 511, rows, 512);
  if (n == 0) return;
  ++g_triangles;
  i32 left = 0, top = 0, right = 0, bottom = 0;
  soft_get_draw_area(&left, &top, &right, &bottom);
  for (i32 i = 0; i < std::min(n, 512); ++i) {
    const soft_span_row& r = rows[i];
    if (r.y < top || r.y > bottom) continue;
    for (i32 px = std::max(r.xl, left); px < std::min(r.xr, right + 1); ++px) {
      ++g_pixels;
      if (gpu_vram.px[r.y][px] & 0x8000) continue;
      if (++g_holes <= 8)
        g_where += " (" + std::to_string(px) + "," + std::to_string(r.y) + ") at VBlank " +
                   std::to_string(demo_run::console_vblank());
    }
  }
}

// Wraps the table the run's set-up selected.
void wrap() {
  g_soft = gpu_backend_ops;
  g_ops = *gpu_backend_ops;
  g_ops.draw_textured_shaded_triangle = draw;
  gpu_backend_ops = &g_ops;
}

}  // namespace cube_faces

TEST(demo, no_pixel_the_cubes_faces_cover_shows_the_background) {
  const game_dispatch_table* tables[] = {nullptr,
#ifdef TW_DEMO_GAME_HEADER
                                         &TW_DEMO_GAME_TABLE
#endif
  };
  u64 pixels[2] = {0, 0};
  for (size_t t = 0; t < std::size(tables); ++t) {
    const char* form = tables[t] ? "translated" : "interpreted";
    cube_faces::g_triangles = cube_faces::g_pixels = cube_faces::g_holes = 0;
    cube_faces::g_where.clear();
    tw_test::scratch_dir cards("demo_cube_faces");
    demo_run::g_after_setup = cube_faces::wrap;
    const demo_run::result r = demo_run::run(TW_DEMO_EXE, tables[t], cards.path(), k_disc);
    demo_run::g_after_setup = nullptr;
    renderer_select(RENDERER_SOFTWARE);
    EXPECT_TRUE(r.finished) << form;
    // Two triangles for each face in view, every frame of the run.
    EXPECT_GT(cube_faces::g_triangles, 2 * demo_run::k_frames) << form;
    EXPECT_EQ(cube_faces::g_holes, 0u) << form << " of " << cube_faces::g_pixels << " pixels:" << cube_faces::g_where;
    pixels[t] = cube_faces::g_pixels;
  }
  if (std::size(tables) == 2) {
    EXPECT_EQ(pixels[0], pixels[1]) << "the translated run covers other pixels";
  }
}

TEST(demo, card_file_holds_the_save_in_the_directory_format) {
  const demo_run::result& r = interpreted();
  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.card.size(), CARD_IMAGE_BYTES);
  const u8* c = r.card.data();
  auto xor_ok = [&](u32 frame) {
    u8 x = 0;
    for (u32 i = 0; i < 128; ++i) x ^= c[frame * 128 + i];
    return x == 0;
  };
  EXPECT_EQ(c[0], 'M');
  EXPECT_EQ(c[1], 'C');
  EXPECT_TRUE(xor_ok(0));
  // Directory frame 1: the first (and only) block of the file, 8192 bytes,
  // no next block, the file name.
  const u8* d = c + 128;
  EXPECT_EQ(d[0], 0x51);
  EXPECT_EQ(d[4] | d[5] << 8 | d[6] << 16 | d[7] << 24, 8192);
  EXPECT_EQ(d[8] | d[9] << 8, 0xFFFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 10)), "BASLUS-99999TWDEMO");
  EXPECT_TRUE(xor_ok(1));
  // Block 1: the save's header and its data frame.
  const u8* b = c + 8192;
  EXPECT_EQ(b[0], 'S');
  EXPECT_EQ(b[1], 'C');
  EXPECT_EQ(b[2], 0x11);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 4)), "TARNWICK DEMO");
  const u8* data = b + 3 * 128;
  EXPECT_EQ(data[0] | data[1] << 8, 200);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + 8)), "DEMO SAVE");
}

// The drive reads the same sectors from every form of the disc. The CHD
// is the cue sheet's disc exactly; a bare ISO image holds the data alone
// (2048-byte sectors: no XA audio sectors, no CD-DA track), so the demo
// skips its XA and CD-DA checks there, and the sound differs, while every
// other result (the timers check's figures aside) and the timing of the
// frames stay the same.
TEST(demo, cue_iso_and_chd_give_identical_results) {
  const child_result a = run_child("demo.cue", false);
  ASSERT_TRUE(a.finished);
  EXPECT_EQ(a.block, interpreted().block) << "the fresh run of the cue sheet";
  for (const char* form : {"demo.iso", "demo.chd"}) {
    const bool iso = std::string(form) == "demo.iso";
    child_result b = run_child(form, false);
    ASSERT_TRUE(b.finished) << form;
    std::vector<u32> expected = a.block;
    if (iso) {
      const u32 audio = 1u << demo_run::k_check_xa | 1u << demo_run::k_check_cdda;
      ASSERT_EQ(b.block.size(), expected.size());
      EXPECT_EQ(b.block[demo_run::k_skipped], audio) << form;
      EXPECT_EQ(b.block[3] & audio, 0u) << form << ": a skipped check reported as passed";
      expected[3] &= ~audio;
      expected[demo_run::k_skipped] = audio;
      // The timers check measures the lines from a frame's start to the
      // VBlank interrupt's wake-up, which the interrupt's latency enters:
      // the kernel's handler meets the instruction cache as the frame's own
      // code left it, and the frames without the audio run other code. Its
      // figures may differ by a line; it must pass all the same (the
      // passed bits are compared).
      for (u32 c : {demo_run::k_check_timers, demo_run::k_check_xa, demo_run::k_check_cdda}) {
        expected[4 + c] = b.block[4 + c];
        expected[demo_run::k_values + c] = b.block[demo_run::k_values + c];
      }
      // The CD audio is part of what the SPU put out.
      EXPECT_NE(a.spu_sha, b.spu_sha) << form;
    } else {
      EXPECT_EQ(a.spu_sha, b.spu_sha) << form;
    }
    EXPECT_EQ(expected, b.block) << form;
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(a.vram[i], b.vram[i]) << form;
    EXPECT_EQ(a.card_sha, b.card_sha) << form;
    if (iso) {
      // The same clock through the last picture taken; after its frames
      // the demo reads the stream's reference from the disc only when the
      // disc holds the stream.
      const size_t n = demo_run::k_shots[2];
      ASSERT_GE(a.vblank_cycles.size(), n);
      ASSERT_GE(b.vblank_cycles.size(), n);
      EXPECT_TRUE(std::equal(a.vblank_cycles.begin(), a.vblank_cycles.begin() + n, b.vblank_cycles.begin()))
          << form;
    } else {
      EXPECT_EQ(a.cycles, b.cycles) << form;
      EXPECT_EQ(a.vblank_cycles, b.vblank_cycles) << form;
    }
  }
}

// Two runs that must not differ in anything the guest or the player sees:
// the result block, the pictures, the sound, the card and the clock at
// every VBlank.
void expect_same_run(const child_result& a, const child_result& b) {
  EXPECT_EQ(a.block, b.block);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(a.vram[i], b.vram[i]) << "shot " << i;
    EXPECT_EQ(a.display[i], b.display[i]) << "shot " << i;
  }
  EXPECT_EQ(a.spu_sha, b.spu_sha);
  EXPECT_EQ(a.card_sha, b.card_sha);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(a.vblank_cycles, b.vblank_cycles);
}

// The idle-loop skip moves the guest's waits (the VBlank counter, the
// sector count with its timeout, the kernel's event waits) to the next
// interrupt in one step: every result, the clock at each VBlank included,
// is that of the run without it, translated and interpreted.
TEST(demo, the_idle_skip_changes_no_result) {
  std::vector<std::pair<const char*, bool>> forms = {{"interpreted", false}};
#ifdef TW_DEMO_GAME_HEADER
  forms.push_back({"translated", true});
#endif
  for (const auto& [name, translated] : forms) {
    SCOPED_TRACE(name);
    setenv("PSX_IDLE_SKIP", "0", 1);
    const child_result off = run_child("demo.cue", translated);
    setenv("PSX_IDLE_SKIP", "1", 1);
    const child_result on = run_child("demo.cue", translated);
    unsetenv("PSX_IDLE_SKIP");
    ASSERT_TRUE(off.finished);
    ASSERT_TRUE(on.finished);
    EXPECT_EQ(off.idle_skips, 0u);
    // Most of the run's cycles are waits.
    EXPECT_GT(on.idle_skips, 300u);
    EXPECT_GT(on.idle_cycles, on.cycles / 2);
    expect_same_run(on, off);
  }
}

#ifdef TW_DEMO_GAME_HEADER
TEST(demo, translated_run_equals_the_interpreted_run) {
  const child_result a = run_child("demo.cue", false);
  const child_result b = run_child("demo.cue", true);
  ASSERT_TRUE(a.finished);
  ASSERT_TRUE(b.finished);
  expect_same_run(a, b);
}

// The diagnostic rings over a whole run of the demo: the runtime event ring
// sees the GPU's DMA and the VBlank events, the device-event trace every
// VBlank raised, the GPU timeline every VBlank, the cycle profile (armed at
// 4,096 cycles) one period of weight for each 4,096 cycles run, the card read summary the
// save read back and the card data-write ring the bytes the guest stored.
// The translated run and the interpreted one push the same device events at
// the same cycles.
struct ring_digest {
  u64 events = 0;
  bool gpu_kick = false, vblank_enq = false, cycles_in_order = true;
  std::vector<std::pair<u64, u32>> devtrace;  // (cycle, source)
  u64 vblank_raises = 0;
  u64 timeline_vblanks = 0;
  u64 profile_weight = 0;
  u32 card_reads = 0;
  u64 card_writes = 0;
  bool card_writes_carry_their_byte = true;
};

ring_digest rings_of_run(const game_dispatch_table* table, demo_run::result* out) {
  event_ring_reset();
  devtrace_reset();
  devtrace_set_armed(1);
  gpu_timeline_clear();
  gcp_clear();
  card_read_summary_clear();
  card_data_writes_clear();
  setenv("PSX_GCP_PERIOD", "4096", 1);  // read when the console registers its CPU record
  tw_test::scratch_dir cards("demo_rings");
  *out = demo_run::run(TW_DEMO_EXE, table, cards.path(), k_disc);
  unsetenv("PSX_GCP_PERIOD");
  devtrace_set_armed(0);
  ring_digest d;
  d.events = event_ring_total();
  u64 last = 0;
  for (u64 n = event_ring_total() > EVENT_RING_CAPACITY ? event_ring_total() - EVENT_RING_CAPACITY : 0;
       n < event_ring_total(); ++n) {
    event_ring_entry e{};
    if (!event_ring_read(n, &e)) continue;
    d.gpu_kick |= e.kind == EVENT_DMA_KICK && e.detail == 2;
    d.vblank_enq |= e.kind == EVENT_ENQ && e.detail == 0x10;
    d.cycles_in_order &= e.cycle >= last;
    last = e.cycle;
  }
  std::vector<devtrace_record> dev(devtrace_total());
  devtrace_copy_latest(dev.data(), dev.size());
  for (const devtrace_record& r : dev) {
    d.devtrace.push_back({r.cycle, r.source});
    d.vblank_raises += r.source == 0;
  }
  for (u64 s = 0; s < gpu_timeline_total(); ++s) {
    gpu_timeline_record r{};
    if (gpu_timeline_read(s, &r) && r.kind == GPU_TIMELINE_VBLANK) ++d.timeline_vblanks;
  }
  for (u64 s = gcp_oldest(); s < gcp_total(); ++s) {
    gcp_record r{};
    if (gcp_read(s, &r)) d.profile_weight += r.weight;
  }
  const card_read_summary_entry* reads = nullptr;
  d.card_reads = card_read_summary_view(&reads);
  const card_data_write_entry* writes = nullptr;
  const u32 held = card_data_writes_view(&writes, &d.card_writes, nullptr);
  for (u32 i = 0; i < held; ++i) d.card_writes_carry_their_byte &= writes[i].width >= 1 && writes[i].width <= 4;
  return d;
}

TEST(demo, the_diagnostic_rings_follow_the_run) {
  std::vector<std::pair<const char*, const game_dispatch_table*>> forms = {{"interpreted", nullptr}};
#ifdef TW_DEMO_GAME_HEADER
  forms.push_back({"translated", &TW_DEMO_GAME_TABLE});
#endif
  std::vector<ring_digest> digests;
  for (const auto& [name, table] : forms) {
    demo_run::result r;
    const ring_digest d = rings_of_run(table, &r);
    ASSERT_TRUE(r.finished) << name;
    EXPECT_GT(d.events, 0u) << name;
    EXPECT_TRUE(d.gpu_kick) << name << ": no GPU DMA kick in the event ring";
    EXPECT_TRUE(d.vblank_enq) << name << ": no VBlank scheduled in the event ring";
    EXPECT_TRUE(d.cycles_in_order) << name;
    EXPECT_GE(d.vblank_raises, r.vblanks) << name << ": every VBlank raised is a device event";
    EXPECT_GE(d.timeline_vblanks, r.vblanks) << name;
    EXPECT_LE(d.profile_weight * 4096, r.cycles) << name;
    EXPECT_GT(d.profile_weight * 4096 + 2 * 4096, r.cycles) << name << ": the profile covers the run";
    EXPECT_GT(d.card_reads, 0u) << name << ": the save is read back";
    EXPECT_GT(d.card_writes, 0u) << name << ": card bytes reach RAM";
    EXPECT_TRUE(d.card_writes_carry_their_byte) << name;
    std::printf("%s: %llu events, %zu device events, profile weight %llu, %u card reads, %llu card writes\n", name,
                static_cast<unsigned long long>(d.events), d.devtrace.size(),
                static_cast<unsigned long long>(d.profile_weight), d.card_reads,
                static_cast<unsigned long long>(d.card_writes));
    digests.push_back(d);
  }
  if (digests.size() == 2) {
    EXPECT_EQ(digests[0].devtrace, digests[1].devtrace) << "translated and interpreted device events";
    EXPECT_EQ(digests[0].profile_weight, digests[1].profile_weight);
    EXPECT_EQ(digests[0].card_writes, digests[1].card_writes);
  }
}

// The benchmark's order in one process: a translated run, then an
// interpreted one. The second boots after the first left the instruction
// cache's tags warm; the boot's reset must make it start cold, so both end
// at the cycle of a run from process start.
TEST(demo, an_interpreted_run_after_a_translated_one_ends_alike) {
  tw_test::scratch_dir c1("demo_order_translated"), c2("demo_order_interpreted");
  const demo_run::result a = demo_run::run(TW_DEMO_EXE, &TW_DEMO_GAME_TABLE, c1.path(), k_disc);
  const demo_run::result b = demo_run::run(TW_DEMO_EXE, nullptr, c2.path(), k_disc);
  ASSERT_TRUE(a.finished);
  ASSERT_TRUE(b.finished);
  EXPECT_EQ(a.block, b.block);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(a.vblank_cycles, b.vblank_cycles);
  EXPECT_EQ(b.block, interpreted().block) << "the in-process run of the other tests";
  EXPECT_EQ(b.cycles, interpreted().cycles);
}
#endif

// Pad 1 played on a host device through the input route, once per VBlank
// as the frame does: an SDL virtual gamepad, then the keyboard through
// pushed key events, pressing what the script's word holds (Left, Cross,
// Start). The demo must see and draw exactly what the scripted word gives.
host_virtual_pad* g_vpad = nullptr;
u16 g_last_word = 0xFFFF;

void feed_gamepad(u64 vblank) {
  const u16 w = demo_run::pad_script(vblank);
  host_virtual_pad_button(g_vpad, 13, (w & 0x0080) == 0);  // D-pad left
  host_virtual_pad_button(g_vpad, 0, (w & 0x4000) == 0);   // south: cross
  host_virtual_pad_button(g_vpad, 6, (w & 0x0008) == 0);   // start
  host_input_update();
  input_route_offline();
}

void feed_keyboard(u64 vblank) {
  const u16 w = demo_run::pad_script(vblank);
  const struct {
    u16 bit;
    i32 scancode;
  } keys[] = {{0x0080, 80}, {0x4000, 27}, {0x0008, 40}};  // Left, X, Return
  for (const auto& k : keys)
    if (((w ^ g_last_word) & k.bit) != 0) host_input_push_key(k.scancode, (w & k.bit) == 0);
  g_last_word = w;
  host_input_update();
  input_route_offline();
}

TEST(demo, host_devices_play_as_the_scripted_pad) {
  const demo_run::result& want = interpreted();
  ASSERT_TRUE(want.finished);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (!host_sdl_init_video(true)) GTEST_SKIP() << "SDL (dummy video) did not start: " << host_sdl_error();
  g_vpad = host_virtual_pad_attach("Tarnwick Virtual Pad");
  ASSERT_NE(g_vpad, nullptr) << host_sdl_error();
  host_input_update();
  struct form {
    const char* kind;
    void (*feed)(u64);
  };
  for (const form& f : {form{"2", feed_gamepad}, form{"1", feed_keyboard}}) {
    port_ini.entries = {{"player0.kind", f.kind}, {"player0.mode", "2"}};
    input_players_load();
    g_last_word = 0xFFFF;
    demo_run::g_pad_feed = f.feed;
    tw_test::scratch_dir cards("demo_host_pad");
    const demo_run::result r = demo_run::run(TW_DEMO_EXE, nullptr, cards.path(), k_disc);
    demo_run::g_pad_feed = nullptr;
    ASSERT_TRUE(r.finished) << "kind " << f.kind;
    EXPECT_EQ(r.block, want.block) << "kind " << f.kind;
    EXPECT_EQ(r.block[demo_run::k_values + 5], 6u) << "kind " << f.kind;  // six word changes seen
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(r.shots[i].vram_sha, want.shots[i].vram_sha) << "kind " << f.kind << " shot " << i;
      EXPECT_EQ(r.shots[i].display_sha, want.shots[i].display_sha) << "kind " << f.kind << " shot " << i;
    }
  }
  // Unplugged mid-run: the pad is released and the run goes on.
  port_ini.entries = {{"player0.kind", "2"}, {"player0.mode", "2"}};
  input_players_load();
  demo_run::g_pad_feed = [](u64 vblank) {
    if (vblank == 120 && g_vpad != nullptr) {
      host_virtual_pad_detach(g_vpad);
      g_vpad = nullptr;
      host_input_update();
      input_open_controllers();
    }
    if (g_vpad != nullptr) {
      feed_gamepad(vblank);
    } else {
      host_input_update();
      input_route_offline();
      EXPECT_EQ(pad_buttons_get(0), 0xFFFF);
    }
  };
  tw_test::scratch_dir cards("demo_host_pad_unplug");
  const demo_run::result r = demo_run::run(TW_DEMO_EXE, nullptr, cards.path(), k_disc);
  demo_run::g_pad_feed = nullptr;
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.shots[0].display_sha, want.shots[0].display_sha);  // before the unplug
  EXPECT_NE(r.shots[2].display_sha, want.shots[2].display_sha);  // Cross and Start never came
  input_host_pads_reset();
  port_ini.entries.clear();
  host_sdl_quit();
}

}  // namespace

// A state saved at the demo's frame 150 and loaded by a fresh process
// started with PSX_LOAD_SLOT continues to the same end as the uninterrupted
// run: result block, the later picture, the sound after that VBlank and the
// card image. Saved translated and loaded translated, interpreted, and
// saved translated and loaded interpreted.
TEST(demo, a_state_saved_at_frame_150_resumes_in_a_fresh_process) {
  struct row {
    const char* what;
    bool save_translated, load_translated;
  };
  for (const row& r : {row{"translated", true, true}, row{"interpreted", false, false},
                       row{"translated to interpreted", true, false}}) {
    tw_test::scratch_dir states("demo_states");
    const child_result whole =
        run_child("demo.cue", r.save_translated, states.path().string(), demo_run::k_state_vblank);
    ASSERT_TRUE(whole.finished) << r.what;
    ASSERT_TRUE(whole.saved) << r.what;
    const child_result resumed = run_child("demo.cue", r.load_translated, states.path().string(), 0,
                                           demo_run::k_state_vblank);
    ASSERT_TRUE(resumed.finished) << r.what;
    EXPECT_EQ(resumed.block, whole.block) << r.what;
    EXPECT_EQ(resumed.vram[2], whole.vram[2]) << r.what;
    EXPECT_EQ(resumed.display[2], whole.display[2]) << r.what;
    EXPECT_EQ(resumed.spu_tail_sha, whole.spu_tail_sha) << r.what;
    EXPECT_EQ(resumed.card_sha, whole.card_sha) << r.what;
    EXPECT_EQ(resumed.cycles, whole.cycles) << r.what;
  }
}

// The rollback self-check over the demo: each window's three replays agree
// frame for frame, translated and interpreted; an injected fault shows as the
// cold difference in the middle of the window. The first window opens at the
// demo's frame 60 (the rule's 900 lies beyond the demo's end).
namespace {

// The harness boots the demo as a development program, which never passes
// the game-entry check: the game counts as started from the demo's first
// frame (VBlank 35) on.
void selfcheck_pad_feed(u64 vblank) {
  pad_set_buttons(0, demo_run::pad_script(vblank));
  if (vblank >= 35) exec_set_game_started(1);
  selfcheck_host_frame();
}

struct selfcheck_run {
  demo_run::result r;
  std::string err;
  selfcheck_counts counts;
};

selfcheck_run run_with_selfcheck(const game_dispatch_table* table, bool fault) {
  setenv("PSX_RB_SELFCHECK", "1", 1);
  setenv("PSX_RB_SELFCHECK_SPAN", "8", 1);
  setenv("PSX_RB_SELFCHECK_FAULT", fault ? "1" : "0", 1);
  testing::internal::CaptureStderr();
  selfcheck_configure(nullptr, 0x5E1FC4ECu, 0x80010000u);
  selfcheck_test_set_next_window(60);
  selfcheck_run out;
  demo_run::g_pad_feed = selfcheck_pad_feed;
  tw_test::scratch_dir cards("demo_selfcheck");
  out.r = demo_run::run(TW_DEMO_EXE, table, cards.path(), k_disc);
  out.err = testing::internal::GetCapturedStderr();
  demo_run::g_pad_feed = nullptr;
  exec_set_game_started(0);
  out.counts = selfcheck_counts_get();
  unsetenv("PSX_RB_SELFCHECK");
  selfcheck_configure(nullptr, 0, 0);  // off again
  unsetenv("PSX_RB_SELFCHECK_SPAN");
  unsetenv("PSX_RB_SELFCHECK_FAULT");
  return out;
}

}  // namespace

TEST(demo, rollback_selfcheck_passes_every_window) {
  std::vector<std::pair<const char*, const game_dispatch_table*>> forms = {{"interpreted", nullptr}};
#ifdef TW_DEMO_GAME_HEADER
  forms.push_back({"translated", &TW_DEMO_GAME_TABLE});
#endif
  for (const auto& [name, table] : forms) {
    const selfcheck_run s = run_with_selfcheck(table, false);
    // The demo runs to its end. Its result block is not the plain run's:
    // the harness's pad script follows the host's VBlank count, which the
    // replays advance, and each restore drops the CD audio input ring.
    ASSERT_TRUE(s.r.finished) << name << s.err;
    EXPECT_NE(s.err.find("tarnwick: selfcheck enabled interval=600 span=8 fault=0 prime=1"), std::string::npos)
        << s.err;
    EXPECT_NE(s.err.find("selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "),
              std::string::npos)
        << name << "\n" << s.err;
    EXPECT_NE(s.err.find("selfcheck win#1 ambient-prime done"), std::string::npos) << name;
    EXPECT_GE(s.counts.windows, 1u) << name;
    EXPECT_EQ(s.counts.failed, 0u) << name << s.err;
    EXPECT_GE(s.counts.passed + 1, s.counts.windows) << name << " (the last window may end with the run)";
    EXPECT_EQ(s.err.find("DIVERGE"), std::string::npos) << name;
    EXPECT_EQ(s.err.find("COLD"), std::string::npos) << name;
  }
}

TEST(demo, rollback_selfcheck_reports_an_injected_fault) {
  const selfcheck_run s = run_with_selfcheck(nullptr, true);
  ASSERT_TRUE(s.r.finished) << s.err;
  EXPECT_NE(s.err.find("tarnwick: selfcheck win#1 fault injected idx=4\n"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("tarnwick: selfcheck win#1 COLD idx=4 parts=ram"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=1/8"),
            std::string::npos)
      << s.err;
}

// Two runs in one process, interpreted and translated, give identical
// result blocks, pictures, sound, cards, VBlank times and final cycles: the
// harness's resets reach everything a run leaves behind that the next one
// could see.
TEST(demo, two_runs_in_one_process_are_identical) {
  const game_dispatch_table* tables[] = {nullptr,
#ifdef TW_DEMO_GAME_HEADER
                                         &TW_DEMO_GAME_TABLE
#endif
  };
  for (const game_dispatch_table* table : tables) {
    tw_test::scratch_dir c1("demo_twice_1"), c2("demo_twice_2");
    const demo_run::result a = demo_run::run(TW_DEMO_EXE, table, c1.path(), k_disc);
    const demo_run::result b = demo_run::run(TW_DEMO_EXE, table, c2.path(), k_disc);
    EXPECT_TRUE(a.finished) << (table ? "translated" : "interpreted");
    EXPECT_EQ(summary(a), summary(b)) << (table ? "translated" : "interpreted");
  }
}

// What a console reset has to put back, one "name value" line each: every
// section a save state holds of the console (CPU record, RAM, scratchpad,
// interrupt words, timers, clock, GPU with VRAM, SPU with its RAM, drive,
// DMA, serial port with the pads' and cards' protocol, MDEC, instruction
// cache, dirty pages, flags, CPU timing, CD audio), hashed, and what no
// state holds: the clock's bookkeeping and the schedule's next event, the
// bus's and the interrupt service's counters, the VBlank pacing, the
// dispatch and interpreter counters, the pads' records.
namespace {

template <typename T>
std::string hashed(const T& v) {
  return demo_run::sha(&v, sizeof v);
}

std::vector<std::string> console_observables(cpu_state* ctx) {
  std::vector<std::string> out;
  auto add = [&](const char* name, const std::string& v) { out.push_back(std::string(name) + " " + v); };
  auto num = [&](const char* name, u64 v) { add(name, std::to_string(v)); };
  num("clock_now", clock_now());
  num("clock_pending_cycles", clock_pending_cycles);
  num("clock_next_event", clock_next_event);
  num("sched_last_cycle", sched_last_cycle);
  num("clock_ratio_fraction", clock_ratio_fraction);
  num("schedule_next_event", sched_cycles_to_next_event());
  num("bus_raw_write_count", bus_raw_write_count);
  num("bus_note_write_seq", bus_note_write_seq);
  num("bus_cache_control", bus_cache_control);
  num("exec_store_pc", exec_store_pc);
  num("bus_io_access_count", bus_io_access_count);
  num("bus_io_unassigned", bus_io_unassigned_read_count + bus_io_unassigned_write_count);
  num("irq_vblank_ack_count", irq_vblank_ack_count);
  u64 c[6] = {};
  cpu_irq_delivery_counters(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
  add("irq_delivery_counters", hashed(c));
  u64 entries = 0, blocks = 0;
  i32 passes = 0, in_exception = 0, cooldown = 0;
  cpu_irq_stats(nullptr, &passes, &in_exception, &cooldown, &entries, &blocks);
  num("irq_passes", static_cast<u64>(passes));
  num("irq_in_exception", static_cast<u64>(in_exception));
  num("irq_cooldown", static_cast<u64>(cooldown));
  num("irq_exception_entries", entries + blocks);
  num("bios_dispatch_depth", static_cast<u64>(bios_dispatch_depth));
  num("vblank_cycle_accum", vblank_cycle_accum);
  num("vblank_paced_raises", vblank_paced_raises);
  num("vblank_last_sio_seq", vblank_last_sio_seq);
  num("vblank_last_sio_cycle", vblank_last_sio_cycle);
  num("exec_dispatch_count", exec_dispatch_count);
  num("dispatch_slow_calls", dispatch_slow_calls);
  num("exec_slow_dispatch_count", exec_slow_dispatch_count);
  add("syscall_counts", hashed(syscall_counts));
  num("sched_unwinds", sched_unwinds);
  num("idle_skip_count", idle_skip_count);
  num("game_started", static_cast<u64>(exec_game_started()));
  add("pad_slots", hashed(pad_slots));
  num("pad_connected_bits", pad_connected_bits);
  num("gpu_gp0_write_count", gpu_gp0_write_count);
  // Last: writing the state steps what is due at the current cycle.
  u8* blob = nullptr;
  std::size_t length = 0;
  if (pst_save_rollback_blob(ctx, 0, 0, &blob, &length) == 0) {
    add("state", "not written");
    return out;
  }
  for (std::size_t off = PST_HEADER_SIZE; off + PST_SECTION_HEADER_SIZE <= length;) {
    u32 id = 0;
    u64 stored = 0;
    std::memcpy(&id, blob + off, 4);
    std::memcpy(&stored, blob + off + 8, 8);
    off += PST_SECTION_HEADER_SIZE;
    if (stored > length - off) break;
    add(("state_section_" + std::to_string(id)).c_str(), demo_run::sha(blob + off, stored));
    off += stored;
  }
  std::free(blob);
  return out;
}

}  // namespace

// A fresh process's console after the harness's set-up and one reset; run
// by the test below.
TEST(demo, child_fresh_console) {
  const char* out = std::getenv("DEMO_CHILD_FRESH_OUT");
  if (out == nullptr) GTEST_SKIP() << "run by the console reset test";
  tw_test::scratch_dir cards("demo_fresh_cards");
  cpu_state ctx;
  demo_run::console_setup(&ctx, cards.path(), k_disc);
  bus_io_devices_clear();  // as a run leaves the bus
  console_reset(&ctx);
  std::ofstream o(out);
  for (const std::string& line : console_observables(&ctx)) o << line << '\n';
}

// A console reset after a whole run, interpreted and translated, leaves
// every observable of the console as a fresh process has it.
TEST(demo, a_console_reset_after_a_run_leaves_a_fresh_console) {
  tw_test::scratch_dir dir("demo_fresh");
  const std::string path = (dir.path() / "fresh.txt").string();
  const std::string cmd = "DEMO_CHILD_FRESH_OUT='" + path + "' /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=demo.child_fresh_console > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> fresh;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) fresh.push_back(line);
  ASSERT_FALSE(fresh.empty());
  const game_dispatch_table* tables[] = {nullptr,
#ifdef TW_DEMO_GAME_HEADER
                                         &TW_DEMO_GAME_TABLE
#endif
  };
  for (const game_dispatch_table* table : tables) {
    SCOPED_TRACE(table ? "translated" : "interpreted");
    tw_test::scratch_dir cards("demo_fresh_run");
    const demo_run::result r = demo_run::run(TW_DEMO_EXE, table, cards.path(), k_disc);
    ASSERT_TRUE(r.finished);
    cpu_state ctx;
    console_reset(&ctx);
    const std::vector<std::string> after = console_observables(&ctx);
    ASSERT_EQ(after.size(), fresh.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], fresh[i]);
  }
}
