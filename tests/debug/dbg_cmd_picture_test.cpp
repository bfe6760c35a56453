// The debug commands of the picture, as request line -> exact reply through
// dbg_exec_line: the GPU's transfer histories and command stream, the GTE,
// the widescreen switches, the backdrop and census switches, screenshots
// and the display ring (PNG files decoded here and compared pixel by pixel
// with VRAM), the capture mark and the presented-image ring, the display
// settings and the OpenGL switches (on the software renderer, where the GL
// side answers that its pipeline is inactive).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/frontend_values.h"
#include "core/cpu_state.h"
#include "debug/dbg_access.h"
#include "debug/dbg_commands.h"
#include "debug/dbg_display_ring.h"
#include "diag/capture.h"
#include "diag/gpu_timeline.h"
#include "diag/present_image_ring.h"
#include "diag/recorders.h"
#include "frontend/frame_diag.h"
#include "frontend/present_route.h"
#include "gte/geom_correction.h"
#include "gte/gte.h"
#include "gte/gte_nclip.h"
#include "widescreen/ws_suppress.h"
#include "gte/pgxp.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_status.h"
#include "widescreen/ws_tags.h"
#include "core/clock.h"
#include "core/dispatch_slow.h"
#include "gl/draw/gl_batch.h"
#include "gl/gl_diag_rings.h"
#include "gl/thread/gl_frame_perf.h"
#include "gl/gl_setting_commands.h"
#include "gl/gl_startup.h"
#include "config/startup_flags.h"
#include "gl/render_pass/openxr_bridge.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_shot_handoff.h"
#include "gl/render_pass/render_pass.h"
#include "gl/render_pass/render_pass_gl.h"
#include "gl/draw/textured_path.h"
#include "present/pass_dumps.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_tags.h"
#include "gpu/gpu_vblank.h"
#include "gpu/renderer.h"
#include "tests/debug/dbg_test_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shown_image_backend.h"

namespace {

using namespace dbg_test;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so no byte is translated on the way. A file that cannot be
// opened gives an empty vector, which png_decode then refuses because it is shorter than a
// signature; a picture that was not written therefore fails the caller's check.
std::vector<u8> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// PNG stores lengths, sizes and checksums with the high byte first. The bytes 00 00 01 40 give
// 320. The caller has to make sure that four bytes can be read at p.
u32 be32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

// An 8-bit RGB PNG decoded with zlib: width, height and rows of RGB bytes;
// false for anything else.
bool png_decode(const std::vector<u8>& file, u32* width, u32* height, std::vector<u8>* rgb) {
  static const u8 sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The size is tested first so that memcmp does not read past a short or empty file.
  if (file.size() < 8 || std::memcmp(file.data(), sig, 8) != 0) return false;
  std::vector<u8> idat;
  // The first chunk starts right behind the 8-byte signature.
  std::size_t at = 8;
  bool rgb8 = false;
  // A chunk has 12 bytes around its data: length, type and checksum, 4 each. The condition makes
  // the fixed part readable before the length is known. The walk goes on to the end of the file
  // and does not stop at the closing chunk; a rest shorter than 12 bytes ends it.
  while (at + 12 <= file.size()) {
    const u32 len = be32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const u8* data = &file[at + 8];
    // The length comes from the file, so it is checked before the checksum and the branches below
    // touch the data. A cut-off file fails here.
    if (at + 12 + len > file.size()) return false;
    // The checksum covers the type and the data but not the length. The inner call computes the
    // part over the type, which the outer call continues over the data.
    const u32 crc = static_cast<u32>(::crc32(::crc32(0, &file[at + 4], 4), data, len));
    if (crc != be32(data + len)) return false;
    if (type == "IHDR") {
      *width = be32(data);
      *height = be32(data + 4);
      // Byte 8 of the header is the bit depth and byte 9 the colour type. 8 with type 2 means
      // three bytes a pixel without palette or alpha, the layout the row copy below relies on.
      rgb8 = data[8] == 8 && data[9] == 2;
    } else if (type == "IDAT") {
      // The compressed data is one zlib stream that may be split over several chunks at arbitrary
      // places, so the parts are joined before they are inflated.
      idat.insert(idat.end(), data, data + len);
    }
    at += 12 + len;
  }
  // This also catches a file without a header chunk, where the width and height were not set here;
  // it has to come before they are used for the sizes below.
  if (!rgb8) return false;
  // A row is one filter byte and then three bytes a pixel: 320 pixels make 961 bytes.
  const std::size_t stride = static_cast<std::size_t>(*width) * 3 + 1;
  std::vector<u8> raw(stride * *height);
  uLongf raw_len = raw.size();
  // raw_len goes in as the room available and comes out as the bytes written. A stream that is too
  // long makes uncompress fail; one that is too short succeeds with a smaller raw_len, hence the
  // second comparison.
  if (::uncompress(raw.data(), &raw_len, idat.data(), idat.size()) != Z_OK || raw_len != raw.size()) return false;
  rgb->clear();
  for (u32 y = 0; y < *height; ++y) {
    // With another filter the bytes would be differences to neighbouring pixels and would have to
    // be undone first. Such a row is refused instead of being compared wrongly.
    if (raw[y * stride] != 0) return false;  // the writer uses filter 0 only
    // The copy starts one byte into the row to leave out the filter byte, so rgb ends up with
    // width x height x 3 bytes and no padding.
    rgb->insert(rgb->end(), raw.begin() + y * stride + 1, raw.begin() + (y + 1) * stride);
  }
  return true;
}

// The displayed area as the console shows it: 15-bit pixels widened to 8
// bits a channel.
// `replicate`: the renderer's rule, which repeats a channel's top bits in
// its low three (the 1x pictures from VRAM shift them in with zeros).
std::vector<u8> expected_area(i32 x0, i32 y0, u32 w, u32 h, bool replicate = false) {
  // Reads VRAM as it is at the time of the call. A test that changes VRAM after taking a picture
  // has to call this before the change and keep the result.
  std::vector<u8> rgb;
  // A channel has five bits. For 31 the plain shift gives 248 and the replicating form 255; for 16
  // they give 128 and 132. Comparing a picture against the wrong rule therefore fails on bright
  // pixels.
  auto widen = [replicate](u32 c) { return static_cast<u8>(replicate ? (c << 3) | (c >> 2) : c << 3); };
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      // VRAM is 1024 x 512 and the masks wrap an area that runs over the right or lower edge. Red
      // sits in the low five bits, then green, then blue; bit 15 is not part of the colour.
      const u16 p = gpu_vram.px[(y0 + y) & 511][(x0 + x) & 1023];
      rgb.push_back(widen(p & 31));
      rgb.push_back(widen((p >> 5) & 31));
      rgb.push_back(widen((p >> 10) & 31));
    }
  return rgb;
}

// The emulator state these tests work on is global to the process, so the fixture brings the parts
// that would disturb an exact reply back to a known start before a test. State it does not reset,
// such as ring totals, is read first by the tests that need it and built into the expected reply.
class dbg_cmd_picture : public ::testing::Test {
 protected:
  // Files named in a request land in this folder. As a member it outlives TearDown, so the output
  // folder is closed before the directory object is destroyed.
  tw_test::scratch_dir dir{"dbg_picture"};

  void SetUp() override {
    // With the software renderer selected, commands that need the OpenGL pipeline have a fixed
    // answer, and the tests need neither a window nor a GL context.
    renderer_select(RENDERER_SOFTWARE);
    gpu_tags_test_reset();
    gpu_test_reset();
    ws_engine_reset();
    ws_tags_reset();
    dbg_display_ring_test_reset();
    dbg_capture_release();
    // Without a CPU context gte_state answers "no cpu"; a test that wants registers installs its
    // own state.
    dbg_set_cpu_context(nullptr);
    std::string error;
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without an
    // output folder to write to.
    ASSERT_TRUE(dbg_output_folder_open(dir.path().string(), &error)) << error;
  }
  // Runs after a failed assertion too. Post anti-aliasing and dithering are put back to 0 here
  // because the switch test changes them and SetUp does not reset them.
  void TearDown() override {
    dbg_output_folder_close();
    dbg_display_ring_test_reset();
    gl_set_post_aa(0);
    gl_dithering(0);
  }

  // A 320 x 240 display at VRAM (64, 32), enabled, with a pattern in VRAM.
  static void show_picture() {
    // Neighbouring pixels in a row differ: seven is added from one column to the next before the
    // row's own value is mixed in. A picture shifted sideways by one pixel is therefore noticed.
    for (u32 y = 0; y < 512; ++y)
      for (u32 x = 0; x < 1024; ++x) gpu_vram.px[y][x] = static_cast<u16>((x * 7 + y * 131) ^ (y << 9));
    // The display registers are written through GP1, with the command in the top byte. Display
    // mode 1 selects 320 pixels a line, 240 lines and 15-bit colour.
    gpu_gp1_write(0x08000001u);
    // The horizontal range runs from 0x260 = 608 to 0xC60 = 3168 video clocks. These 2560 clocks
    // at 8 clocks a pixel make the 320 pixels of the expected replies.
    gpu_gp1_write(0x06000000u | (0xC60u << 12) | 0x260u);
    gpu_gp1_write(0x07000000u | (256u << 10) | 16u);
    // The start of the displayed area: x in the low ten bits, y from bit 10 on.
    gpu_gp1_write(0x05000000u | (32u << 10) | 64u);
    // Bit 0 clear switches the display on. Tests that need it off write 0x03000001 after calling
    // this function.
    gpu_gp1_write(0x03000000u);
  }


  // Decodes a file from the output folder and compares it with the live VRAM, so VRAM must be
  // unchanged since the picture was taken. The ASSERT leaves this helper, not the calling test,
  // which goes on with its next check.
  void expect_png_of_area(const char* name, i32 x0, i32 y0, u32 w, u32 h, bool replicate = false) {
    u32 pw = 0, ph = 0;
    std::vector<u8> rgb;
    ASSERT_TRUE(png_decode(file_bytes(dir.path() / name), &pw, &ph, &rgb)) << name;
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
    EXPECT_TRUE(rgb == expected_area(x0, y0, w, h, replicate)) << name << ": pixels differ from VRAM";
  }
};

// 300 records go into a history that reports 256, so 300 - 256 = 44 are pushed out and the reply
// has to begin with the record whose x is 44.
TEST_F(dbg_cmd_picture, c0_history_keeps_the_last_256_downloads_oldest_first) {
  // The running number is stored as x, which makes a record recognisable later. The other
  // arguments stay fixed.
  for (u32 i = 0; i < 300; ++i) gpu_download_record_begin(static_cast<u16>(i), 7, 2, 1);
  std::string reads;
  // The record with x = i is found at index i - 44. The frame is read back from the history
  // instead of being assumed, as it depends on the state at the time of recording.
  for (u32 i = 44; i < 300; ++i)
    reads += fmt("%s{\"i\":%u,\"frame\":%u,\"x\":%u,\"y\":7,\"w\":2,\"h\":1,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%u}",
                 i == 44 ? "" : ",", i - 44, gpu_download_history_time(i - 44), i, 0u, 0u, 0u, 0u, 0u, 0u);
  u32 x = 0, key = 0, sp = 0, s1 = 0, w0 = 0, w1 = 0, count = 0;
  // Confirms through the direct accessor that index 0 is the oldest record and that the register
  // and word fields are zero, since the expected text above was built on that. Outputs that are
  // not needed are passed as null.
  gpu_download_history_entry(0, &x, nullptr, nullptr, nullptr, &key, &sp, &s1, &w0, &w1, &count);
  ASSERT_EQ(x, 44u);
  ASSERT_EQ(key | sp | s1 | w0 | w1 | count, 0u);  // nothing else was noted
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"c0_history\",\"id\":5}"),
            "{\"id\":5,\"ok\":true,\"count\":256,\"total\":300,\"reads\":[" + reads + "]}\n");
}

TEST_F(dbg_cmd_picture, command_stream_views) {
  // The fill takes three words: the second is position (0, 0) and the third the size, 16 x 16. The
  // expected reply lists 0x02 and 0xE1 but no 0x00, so the two data words must not be counted as
  // commands of their own.
  gpu_gp0_write(0x02000000u);  // a fill: colour, then position and size
  gpu_gp0_write(0x00000000u);
  gpu_gp0_write(0x00100010u);
  gpu_gp0_write(0xE1000000u);
  const u32 fills = gpu_opcode_count(0x02), env = gpu_opcode_count(0xE1);
  ASSERT_GT(fills, 0u);
  // The order of the rows matters. get_quads is asked before capture_quads to show that nothing is
  // held yet; capture_quads comes last because it arms the capture that the quad noted below falls
  // into.
  expect_rows({
      {"{\"cmd\":\"gpu_opcodes\",\"id\":1}",
       fmt("{\"id\":1,\"ok\":true,\"opcodes\":{\"0x02\":%u,\"0xE1\":%u}}\n", fills, env)},
      {"{\"cmd\":\"gpu_ring_stats\",\"id\":2}",
       "{\"id\":2,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,\"oldest_frame\":0,\"newest_frame\":0}\n"},
      {"{\"cmd\":\"gpu_frame_dump\",\"id\":3,\"frame\":-1}", "{\"id\":3,\"ok\":false,\"error\":\"missing frame\"}\n"},
      {"{\"cmd\":\"gpu_frame_dump\",\"id\":4,\"frame\":12}",
       "{\"id\":4,\"ok\":true,\"frame\":12,\"count\":0,\"max_words\":12,\"entries\":[]}\n"},
      {"{\"cmd\":\"get_quads\",\"id\":5}", "{\"id\":5,\"ok\":true,\"count\":0,\"quads\":[]}\n"},
      {"{\"cmd\":\"a0_history\",\"id\":6}", "{\"id\":6,\"ok\":true,\"count\":0,\"uploads\":[]}\n"},
      {"{\"cmd\":\"capture_quads\",\"id\":7}", "{\"id\":7,\"ok\":true}\n"},
  });
  // A negative coordinate checks that the reply prints signed numbers. The reply also interleaves
  // the arrays into x, y pairs: 1,-5, then 2,6 and so on.
  const i32 xs[4] = {1, 2, 3, 4}, ys[4] = {-5, 6, 7, 8};
  // The first value has a non-zero top byte that the reply must leave out: 0x12345678 is printed
  // as 0x345678. The small values check the padding to six digits.
  const u32 cs[4] = {0x12345678u, 0xFFu, 0x100u, 0xABCDEFu};
  // The first quad noted after arming is the one kept, and the get_quads below takes it.
  gpu_capture_quads_note(xs, ys, cs);
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"get_quads\",\"id\":8}"),
            "{\"id\":8,\"ok\":true,\"count\":1,\"quads\":[{\"v\":[1,-5,2,6,3,7,4,8],"
            "\"c\":[\"0x345678\",\"0x0000FF\",\"0x000100\",\"0xABCDEF\"]}]}\n");
  // Taking disarms: a quad drawn afterwards is not kept, the last capture is.
  gpu_capture_quads_note(xs, ys, cs);
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"get_quads\",\"id\":9}"),
            "{\"id\":9,\"ok\":true,\"count\":1,\"quads\":[{\"v\":[1,-5,2,6,3,7,4,8],"
            "\"c\":[\"0x345678\",\"0x0000FF\",\"0x000100\",\"0xABCDEF\"]}]}\n");
}

TEST_F(dbg_cmd_picture, gte_registers_and_empty_trace_views) {
  // Has to come before the context is installed; SetUp left it null.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"gte_state\",\"id\":1}"), "{\"id\":1,\"ok\":false,\"error\":\"no cpu\"}\n");
  cpu_state cpu{};
  // Data and control registers get values from different ranges, and the register number is in the
  // low bits. Swapped blocks or a shifted index would therefore change the reply.
  for (int i = 0; i < 32; ++i) {
    cpu.gte_data[i] = 0x1000u + static_cast<u32>(i);
    cpu.gte_ctrl[i] = 0xF0000000u | static_cast<u32>(i);
  }
  dbg_set_cpu_context(&cpu);
  std::string ctrl, data;
  for (int i = 0; i < 32; ++i) {
    ctrl += fmt("%s\"0x%08X\"", i == 0 ? "" : ",", cpu.gte_ctrl[i]);
    data += fmt("%s\"0x%08X\"", i == 0 ? "" : ",", cpu.gte_data[i]);
  }
  // The trace rings are empty, which leaves the handling of the arguments to be seen: an offset of
  // -5 is answered as 0, while 9 is echoed although it lies beyond the zero entries.
  expect_rows({
      {"{\"cmd\":\"gte_state\",\"id\":2}",
       "{\"id\":2,\"ok\":true,\"gte_exec\":0,\"gte_ctrl\":[" + ctrl + "],\"gte_data\":[" + data + "]}\n"},
      {"{\"cmd\":\"gte_ring_dump\",\"id\":3,\"count\":0}",
       "{\"id\":3,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n"},
      {"{\"cmd\":\"gte_intpl_dump\",\"id\":4,\"offset\":-5}",
       "{\"id\":4,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n"},
      {"{\"cmd\":\"gte_intpl_dump\",\"id\":5,\"offset\":9}",
       "{\"id\":5,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":9,\"entries\":[]}\n"},
      {"{\"cmd\":\"gte_frame_stats\",\"id\":6}", "{\"id\":6,\"ok\":true,\"emitted\":0,\"frames\":[]}\n"},
      {"{\"cmd\":\"gte_latch_dump\",\"id\":7}", "{\"id\":7,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}\n"},
  });
  // cpu is a local variable, so the debug side must not keep its address once the test returns.
  dbg_set_cpu_context(nullptr);
}

TEST_F(dbg_cmd_picture, widescreen_switches) {
  // An out-of-range number, an absent value and a string all give the same refusal for ws_margin.
  // ws_hud_mode turns 5 into 1 but refuses -1. ws_aspect needs both terms, so num alone is refused
  // and the accepted 4:3 of the next row is what the ratio checks below see.
  expect_rows({
      {"{\"cmd\":\"ws_margin\",\"id\":1,\"value\":-2}",
       "{\"id\":1,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n"},
      {"{\"cmd\":\"ws_margin\",\"id\":2}", "{\"id\":2,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n"},
      {"{\"cmd\":\"ws_margin\",\"id\":3,\"value\":\"x\"}",
       "{\"id\":3,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n"},
      {"{\"cmd\":\"ws_hud_mode\",\"id\":4,\"tag_rects\":5}", "{\"id\":4,\"ok\":true,\"tag_rects\":1}\n"},
      {"{\"cmd\":\"ws_hud_mode\",\"id\":5,\"tag_rects\":-1}", "{\"id\":5,\"ok\":false,\"error\":\"missing tag_rects (0|1)\"}\n"},
      {"{\"cmd\":\"ws_aspect\",\"id\":6,\"num\":16}",
       "{\"id\":6,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}\n"},
      {"{\"cmd\":\"ws_aspect\",\"id\":7,\"num\":4,\"den\":3}", "{\"id\":7,\"ok\":true,\"num\":4,\"den\":3}\n"},
      {"{\"cmd\":\"ws_dome\",\"id\":8}", "{\"id\":8,\"ok\":true,\"on\":1,\"num\":16,\"den\":9}\n"},
      {"{\"cmd\":\"ws_aspect_cone_site\",\"id\":9}", "{\"id\":9,\"ok\":false,\"error\":\"missing address\"}\n"},
      {"{\"cmd\":\"ws_aspect_cone_site\",\"id\":10,\"address\":\"80012345\"}",
       "{\"id\":10,\"ok\":false,\"error\":\"aspect-cone site not configured\"}\n"},
  });
  EXPECT_EQ(ws_margin_override(), -1);  // refusals changed nothing
  EXPECT_EQ(gte_squash_ratio().num, gte_squash_ratio().den);  // 4:3 is no squash
  // Compared by cross-multiplication, so a reduced and an unreduced ratio both pass: 48:36 gives
  // 48 x 36 = 36 x 48, and 4:3 gives 4 x 36 = 3 x 48. The 16:9 comes from the ws_dome reply above.
  const gte_ratio dome = geom_dome_ratio();
  EXPECT_EQ(dome.num * 36, dome.den * 48);  // 3 x 16 : 4 x 9
  // A value forces the margin, -1 goes back to the automatic one; each
  // reply shows the margins in force right after.
  for (const i32 value : {7, -1}) {
    // The margin is first set directly to learn which figures belong to it, and then cleared again
    // so that the command has to bring about the same state by itself.
    ws_set_margin_override(value);
    ws_status s{};
    ws_status_snapshot(&s);
    ws_set_margin_override(-1);
    EXPECT_EQ(dbg_exec_line(fmt("{\"cmd\":\"ws_margin\",\"id\":11,\"value\":%d}", value).c_str()),
              fmt("{\"id\":11,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}\n",
                  value, s.cull_margin, s.activation_margin, s.active));
    // The loop ends with -1, which leaves the automatic margin in force for later tests.
    EXPECT_EQ(ws_margin_override(), value);
  }
  // Two threshold reads with no frame between: the second saw no size.
  dbg_exec_line("{\"cmd\":\"ws_far_threshold\",\"id\":13}");
  // The first read, whose reply is dropped, used up whatever sizes had been gathered before. The
  // threshold itself is not reset by reading, so it is compared with the accessor.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"ws_far_threshold\",\"id\":14}"),
            fmt("{\"id\":14,\"ok\":true,\"threshold\":%d,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0}\n",
                geom_far_threshold()));
}

TEST_F(dbg_cmd_picture, backdrop_and_census_switches) {
  // One number selects the backdrop mode: -2 is adaptive, -1 the whole row, 0 off and 12 a count
  // of columns. The request without m then reports the 12 from the row before, so these rows
  // depend on their order. "onx" shows that the action is compared as a whole word and not by its
  // beginning.
  expect_rows({
      {"{\"cmd\":\"ws_backdrop_margin\",\"id\":1,\"m\":-2}", "{\"id\":1,\"ok\":true,\"margin\":-2,\"mode\":\"adaptive\"}\n"},
      {"{\"cmd\":\"ws_backdrop_margin\",\"id\":2,\"m\":-1}", "{\"id\":2,\"ok\":true,\"margin\":-1,\"mode\":\"whole-row\"}\n"},
      {"{\"cmd\":\"ws_backdrop_margin\",\"id\":3,\"m\":0}", "{\"id\":3,\"ok\":true,\"margin\":0,\"mode\":\"off\"}\n"},
      {"{\"cmd\":\"ws_backdrop_margin\",\"id\":4,\"m\":12}", "{\"id\":4,\"ok\":true,\"margin\":12,\"mode\":\"widen-cols\"}\n"},
      {"{\"cmd\":\"ws_backdrop_margin\",\"id\":5}", "{\"id\":5,\"ok\":true,\"margin\":12,\"mode\":\"widen-cols\"}\n"},
      {"{\"cmd\":\"ws_census\",\"id\":6,\"action\":\"onx\"}",
       "{\"id\":6,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n"},
      {"{\"cmd\":\"ws_census\",\"id\":7,\"start\":3}",
       "{\"id\":7,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n"},
      // Refused whether or not the census counted anything.
      {"{\"cmd\":\"ws_census\",\"id\":10,\"start\":0,\"end\":5,\"out\":\"../../outside/x.csv\"}",
       "{\"id\":10,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n"},
  });
  const std::string stretch = dbg_exec_line("{\"cmd\":\"ws_backdrop_stretch\",\"id\":8,\"on\":5,\"pct\":40}");
  // rfind with position 0 can match at the start of the string alone, so 0 means "begins with".
  // This form is used where the rest of a reply holds values the test does not fix.
  EXPECT_EQ(stretch.rfind("{\"id\":8,\"ok\":true,\"on\":5,\"pct\":40,", 0), 0u) << stretch;
  // The 40 in this reply was set by the request before, so the two must stay in this order. The
  // address is read as hexadecimal and comes back without its top bit: 80010000 becomes 00010000.
  const std::string dbg = dbg_exec_line("{\"cmd\":\"ws_dbg_stretch\",\"id\":9,\"mode\":3,\"lo\":\"80010000\"}");
  EXPECT_EQ(dbg.rfind("{\"id\":9,\"ok\":true,\"mode\":3,\"on\":1,\"pct\":40,\"lo\":\"00010000\",", 0), 0u) << dbg;
}

TEST_F(dbg_cmd_picture, screenshot_file_writes_the_displayed_area) {
  show_picture();
  gpu_display_state d{};
  // Checks the size the registers lead to before pictures are taken, so a wrong register setup
  // shows up here and not as a pixel difference.
  gpu_display_state_snapshot(&d);
  ASSERT_EQ(d.width, 320);
  ASSERT_EQ(d.height, 240);
  // The last two rows try to leave the output folder, one through the parent folder and one
  // through an absolute path. Both get the same refusal as a file that cannot be opened.
  expect_rows({
      {"{\"cmd\":\"screenshot_file\",\"id\":1,\"path\":\"shot.png\"}",
       "{\"id\":1,\"ok\":true,\"path\":\"shot.png\",\"width\":320,\"height\":240}\n"},
      {"{\"cmd\":\"screenshot\",\"id\":2,\"path\":\"any.png\"}",
       "{\"id\":2,\"ok\":true,\"path\":\"any.png\",\"width\":320,\"height\":240}\n"},
      {"{\"cmd\":\"screenshot_hires\",\"id\":3,\"path\":\"hires.png\"}",
       "{\"id\":3,\"ok\":true,\"path\":\"hires.png\",\"width\":320,\"height\":240,\"scale\":1}\n"},
      {"{\"cmd\":\"dump_buffer\",\"id\":4,\"y\":272,\"path\":\"band.png\"}",
       "{\"id\":4,\"ok\":true,\"path\":\"band.png\",\"y\":272}\n"},
      {"{\"cmd\":\"screenshot_file\",\"id\":5,\"path\":\"../out.png\"}",
       "{\"id\":5,\"ok\":false,\"error\":\"cannot open file\"}\n"},
      {"{\"cmd\":\"screenshot_file\",\"id\":6,\"path\":\"/tmp/abs.png\"}",
       "{\"id\":6,\"ok\":false,\"error\":\"cannot open file\"}\n"},
  });
  expect_png_of_area("shot.png", 64, 32, 320, 240);
  expect_png_of_area("any.png", 64, 32, 320, 240);
  // This picture comes from the renderer, so its channels are expected with the top bits repeated;
  // at scale 1 it otherwise shows the same area.
  expect_png_of_area("hires.png", 64, 32, 320, 240, true);
  expect_png_of_area("band.png", 0, 272, 512, 240);
  // The refusal must come before the file is created, not after.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "out.png"));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().extension(), ".png") << "left behind: " << e.path();  // no temporary file stays
}

TEST_F(dbg_cmd_picture, a_disabled_display_writes_nothing) {
  show_picture();
  // Switches off the display that show_picture has just enabled, with the area and mode left as
  // they were.
  gpu_gp1_write(0x03000001u);
  expect_rows({
      {"{\"cmd\":\"screenshot_file\",\"id\":1,\"path\":\"off.png\"}",
       "{\"id\":1,\"ok\":false,\"error\":\"display disabled\"}\n"},
      {"{\"cmd\":\"screenshot_hires\",\"id\":2,\"path\":\"off.png\"}",
       "{\"id\":2,\"ok\":false,\"error\":\"display disabled\"}\n"},
      {"{\"cmd\":\"screenshot_wide_hires\",\"id\":3,\"path\":\"off.png\"}",
       "{\"id\":3,\"ok\":false,\"error\":\"display disabled\"}\n"},
  });
  // The refused requests must not leave an empty or half-written file either.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // A 24-bit display has no high-resolution shot.
  gpu_gp1_write(0x03000000u);
  // Adds bit 4, 24-bit colour, to the 320 x 240 mode. The display was switched on again just
  // before, so the colour depth is the one reason left for refusing.
  gpu_gp1_write(0x08000011u);
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"screenshot_hires\",\"id\":4}"),
            "{\"id\":4,\"ok\":false,\"error\":\"24bpp scanout (unsupported)\"}\n");
}

// A refused present_shot says why: a path that is not a bare file name in
// a windowed run, the headless run's reason in a headless one.
TEST_F(dbg_cmd_picture, a_refused_present_shot_names_its_own_reason) {
  // startup_headless is a global read by other code as well, so its value is kept here and written
  // back at the end.
  const bool headless = startup_headless;
  startup_headless = false;
  // The quotation marks are escaped twice: once for C++ and once because they stand inside a JSON
  // string of the reply.
  const std::string not_bare =
      "is not a bare file name (the shot is written into the debug output folder under that name: no folder, "
      "separator, \\\"..\\\" or control character, at most 255 bytes)\"}\n";
  expect_rows({
      {"{\"cmd\":\"present_shot\",\"id\":1,\"path\":\"shots/a.png\"}",
       "{\"id\":1,\"ok\":false,\"error\":\"present_shot refused: path \\\"shots/a.png\\\" " + not_bare},
      {"{\"cmd\":\"present_shot\",\"id\":2,\"path\":\"../a.png\"}",
       "{\"id\":2,\"ok\":false,\"error\":\"present_shot refused: path \\\"../a.png\\\" " + not_bare},
  });
  // A refused request must not leave a name behind that the next present would then write to.
  EXPECT_FALSE(present_shot_pending());
  // An accepted request is staged, not written: the file would be made at a present, and none
  // happens in this test. The beginning of the reply is compared; the rest is left open.
  const std::string staged = dbg_exec_line("{\"cmd\":\"present_shot\",\"id\":3,\"path\":\"a.png\"}");
  EXPECT_EQ(staged.rfind("{\"id\":3,\"ok\":true,\"path\":\"a.png\",\"staged\":true,", 0), 0u) << staged;
  char taken[512];
  // Takes the staged name out again, so that the last check of the test speaks about the headless
  // request alone.
  EXPECT_TRUE(present_shot_take(taken, sizeof taken));
  startup_headless = true;
  // The same name was accepted a moment ago, so the refusal comes from the headless run and not
  // from the path.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"present_shot\",\"id\":4,\"path\":\"a.png\"}"),
            "{\"id\":4,\"ok\":false,\"error\":\"present_shot unavailable (headless: nothing is presented)\"}\n");
  startup_headless = headless;
  EXPECT_FALSE(present_shot_pending());
}

TEST_F(dbg_cmd_picture, display_ring_keeps_frames_by_slot) {
  // Arguments are checked before the state of the ring: without a frame or a path the answer names
  // the argument, although the ring has not started either.
  expect_rows({
      {"{\"cmd\":\"display_ring_stats\",\"id\":1}",
       "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n"},
      {"{\"cmd\":\"display_ring_get\",\"id\":2,\"frame\":6,\"path\":\"r.png\"}",
       "{\"id\":2,\"ok\":false,\"error\":\"display ring not started\"}\n"},
      {"{\"cmd\":\"display_ring_get\",\"id\":3,\"path\":\"r.png\"}", "{\"id\":3,\"ok\":false,\"error\":\"missing frame\"}\n"},
      {"{\"cmd\":\"display_ring_aux\",\"id\":4,\"frame\":6}", "{\"id\":4,\"ok\":false,\"error\":\"missing path\"}\n"},
  });
  show_picture();
  dbg_display_ring_capture(6);
  // Computed now because VRAM is changed before the file is compared. The full copy in the next
  // line is taken for the same reason.
  const std::vector<u8> at6 = expected_area(64, 32, 320, 240);
  const std::vector<u16> vram6(&gpu_vram.px[0][0], &gpu_vram.px[0][0] + 1024 * 512);
  // Pixel (70, 40) lies inside the shown area, which starts at (64, 32). Flipping its 15 colour
  // bits makes frame 7 differ from frame 6, so a ring that pointed at live VRAM instead of holding
  // a copy would fail.
  gpu_vram.px[40][70] ^= 0x7FFF;  // frame 7 shows something else
  dbg_display_ring_capture(7);
  // Frame 70 would use the same slot as frame 6, since 70 - 64 = 6. The slot holds a picture, so
  // the refusal shows that the stored frame number is compared as well.
  expect_rows({
      {"{\"cmd\":\"display_ring_stats\",\"id\":5}",
       "{\"id\":5,\"ok\":true,\"capacity\":64,\"valid\":2,\"oldest_frame\":6,\"newest_frame\":7}\n"},
      {"{\"cmd\":\"display_ring_get\",\"id\":6,\"frame\":70,\"path\":\"r.png\"}",
       "{\"id\":6,\"ok\":false,\"error\":\"frame not in display ring\"}\n"},
      {"{\"cmd\":\"display_ring_get\",\"id\":7,\"frame\":6,\"path\":\"r6.png\"}",
       "{\"id\":7,\"ok\":true,\"frame\":6,\"path\":\"r6.png\",\"width\":320,\"height\":240,\"depth24\":0}\n"},
      {"{\"cmd\":\"display_ring_aux\",\"id\":8,\"frame\":6,\"path\":\"r6.raw\"}",
       "{\"id\":8,\"ok\":true,\"frame\":6,\"path\":\"r6.raw\",\"vram_words\":524288}\n"},
  });
  u32 w = 0, h = 0;
  std::vector<u8> rgb;
  ASSERT_TRUE(png_decode(file_bytes(dir.path() / "r6.png"), &w, &h, &rgb));
  EXPECT_TRUE(rgb == at6) << "frame 6 differs from what was shown then";
  const std::vector<u8> raw = file_bytes(dir.path() / "r6.raw");
  // 524288 words of two bytes each are 1048576 bytes, the whole VRAM and not just the shown area.
  ASSERT_EQ(raw.size(), 1024u * 1024u);
  // Words are stored with the low byte first. The loop stops at the first difference, as a shifted
  // dump would otherwise report up to half a million failures.
  for (std::size_t i = 0; i < vram6.size(); ++i)
    if (raw[i * 2] != (vram6[i] & 0xFF) || raw[i * 2 + 1] != (vram6[i] >> 8)) {
      ADD_FAILURE() << "raw word " << i;
      break;
    }
  // A frozen capture keeps the ring as it was.
  dbg_capture_mark();
  // Would add a third valid frame if the mark did not freeze the ring; the statistics below must
  // still say two, with 7 as the newest.
  dbg_display_ring_capture(8);
  dbg_capture_release();
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"display_ring_stats\",\"id\":9}"),
            "{\"id\":9,\"ok\":true,\"capacity\":64,\"valid\":2,\"oldest_frame\":6,\"newest_frame\":7}\n");
  // A disabled display leaves its slot invalid.
  gpu_gp1_write(0x03000001u);
  // Frame 70 takes over slot 6. With the display off there is no picture to store, but the old one
  // is given up all the same, so frame 6 can no longer be fetched.
  dbg_display_ring_capture(70);
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"display_ring_get\",\"id\":10,\"frame\":6,\"path\":\"r.png\"}"),
            "{\"id\":10,\"ok\":false,\"error\":\"frame not in display ring\"}\n");
}

TEST_F(dbg_cmd_picture, capture_mark_and_presented_images) {
  // The two rings are empty after SetUp, while the frame number is whatever the process has
  // reached.
  const std::string status_tail = fmt(",\"display_ring\":[0,0],\"gp0_ring\":[0,0],\"frame\":%llu}\n",
                                      static_cast<unsigned long long>(host_frame_count));
  // A reference to the live state, not a copy: the checks further down read m.marks again after
  // the commands have run.
  const capture_mark_state& m = dbg_capture_mark_state();
  // Earlier tests in the same process may have set marks, and releasing does not take these values
  // back. The text is therefore built from the current state, before a command changes it.
  const std::string before = fmt("{\"id\":1,\"ok\":true,\"frozen\":0,\"mark_frame\":%llu,\"count\":%llu,"
                                 "\"wide_path\":\"%s\",\"wide_ok\":%d",
                                 static_cast<unsigned long long>(m.frame), static_cast<unsigned long long>(m.marks),
                                 m.file, m.shot_ok);
  // The op is compared with its case, so "Mark" is refused and freezes nothing. For the presented
  // images, a frame without a path and a path without a frame or sequence get the same answer.
  expect_rows({
      {"{\"cmd\":\"capture_mark\",\"id\":1}", before + status_tail},
      {"{\"cmd\":\"capture_mark\",\"id\":2,\"op\":\"Mark\"}",
       "{\"id\":2,\"ok\":false,\"error\":\"op must be status|mark|release\"}\n"},
      {"{\"cmd\":\"present_image_ring_get\",\"id\":3,\"frame\":0}",
       "{\"id\":3,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n"},
      {"{\"cmd\":\"present_image_ring_get\",\"id\":4,\"path\":\"p.png\"}",
       "{\"id\":4,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n"},
      {"{\"cmd\":\"present_image_ring_get\",\"id\":5,\"frame\":3,\"path\":\"p.png\"}",
       "{\"id\":5,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n"},
  });
  // The software renderer has no render thread.
  const std::string rt = dbg_exec_line("{\"cmd\":\"render_thread\",\"id\":6}");
  EXPECT_EQ(rt.rfind("{\"id\":6,\"ok\":true,\"active\":0,", 0), 0u) << rt;
  // A plain number, copied before the mark, because m itself changes with it.
  const u64 marks = m.marks;
  const std::string marked = dbg_exec_line("{\"cmd\":\"capture_mark\",\"id\":7,\"op\":\"mark\"}");
  EXPECT_EQ(marked.rfind("{\"id\":7,\"ok\":true,\"frozen\":1,", 0), 0u) << marked;
  EXPECT_EQ(m.marks, marks + 1);
  // The reply is of no interest here; the unchanged count in the next line is the check.
  dbg_exec_line("{\"cmd\":\"capture_mark\",\"id\":8,\"op\":\"mark\"}");  // while frozen: nothing
  EXPECT_EQ(m.marks, marks + 1);
  // Lets the rings record again, which later presents and captures depend on.
  const std::string released = dbg_exec_line("{\"cmd\":\"capture_mark\",\"id\":9,\"op\":\"release\"}");
  EXPECT_EQ(released.rfind("{\"id\":9,\"ok\":true,\"frozen\":0,", 0), 0u) << released;
}

// A shown 360 x 240 picture of one colour, for the presents below.
bool shown_size(i32* w, i32* h) {
  *w = 360;
  *h = 240;
  return true;
}
// Writes three bytes a pixel without padding, so out must have room for w x h x 3 bytes. The
// colour is chosen so that storing it in 16 bits changes green and blue: 101 becomes 100 and 55
// becomes 48, while 200 stays.
bool shown_read(u8* out, i32 w, i32 h) {
  for (i32 i = 0; i < w * h; ++i) {
    out[i * 3] = 200;
    out[i * 3 + 1] = 101;
    out[i * 3 + 2] = 55;
  }
  return true;
}
// Kept at namespace scope because present_set_backend is given its address, which has to stay
// valid while the tests present through it.
const present_backend k_shown = tw_test::shown_image_backend(shown_size, shown_read);

// The ring records once a client has looked at it; the images come back
// as 180 x 120 PNG files of the shown colour in RGB565 steps.
TEST_F(dbg_cmd_picture, presented_images_after_a_client_looks) {
  const present_backend* before = present_backend_current();
  present_set_backend(&k_shown);
  u32 oldest = 0, newest = 0;
  // The ring lives as long as the process and may already hold images, so its state is read first
  // and the expected numbers below are counted from it.
  const u32 seq0 = present_image_ring_seq_range(&oldest, &newest);
  u32 f_lo = 0, f_hi = 0, n0 = 0;
  present_image_ring_frame_range(&f_lo, &f_hi, &n0);
  // This request is more than a look: it is the client's first glance that starts the recording,
  // so it has to come before the presents.
  const std::string stats0 = dbg_exec_line("{\"cmd\":\"present_image_ring_stats\",\"id\":1}");
  EXPECT_EQ(stats0.rfind(fmt("{\"id\":1,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%u,", f_lo, f_hi, n0), 0),
            0u)
      << stats0;
  // The host frame counter is set by hand so that the images can be asked for under known frame
  // numbers.
  for (u64 f : {900u, 901u}) {
    host_frame_count = f;
    present_finish(false);
  }
  // The mark is placed between the presents: 900 and 901 were stored before it, 902 comes after it
  // and must be absent from the ring.
  dbg_capture_mark();  // frozen: this present is not kept
  host_frame_count = 902;
  present_finish(false);
  // Two images were added, so count and newest sequence go up by two. If the ring was empty, the
  // oldest frame is 900 and sequences start at 1; otherwise the old ends stay. An image asked for
  // by its frame reports sequence -1, one asked for by its sequence reports the real number.
  expect_rows({
      {"{\"cmd\":\"present_image_ring_stats\",\"id\":2}",
       fmt("{\"id\":2,\"ok\":true,\"oldest\":%u,\"newest\":901,\"count\":%u,\"oldest_sequence\":%u,"
           "\"newest_sequence\":%u,\"frozen\":1,\"capacity\":600,\"height\":120}\n",
           n0 == 0 ? 900u : f_lo, n0 + 2, seq0 == 0 ? 1u : oldest, seq0 + 2)},
      {fmt("{\"cmd\":\"present_image_ring_get\",\"id\":3,\"sequence\":%u,\"path\":\"s.png\"}", seq0 + 2),
       fmt("{\"id\":3,\"ok\":true,\"frame\":901,\"sequence\":%u,\"width\":180,\"height\":120}\n", seq0 + 2)},
      {"{\"cmd\":\"present_image_ring_get\",\"id\":4,\"frame\":900,\"path\":\"f.png\"}",
       "{\"id\":4,\"ok\":true,\"frame\":900,\"sequence\":-1,\"width\":180,\"height\":120}\n"},
      {"{\"cmd\":\"present_image_ring_get\",\"id\":5,\"frame\":902,\"path\":\"g.png\"}",
       "{\"id\":5,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n"},
  });
  dbg_capture_release();
  // Put back before the ASSERT further down, which would leave the test early and keep the
  // replacement in place for later tests.
  present_set_backend(before);
  std::vector<u8> expected;
  // The masks keep the top five, six and five bits, which is what a 16-bit pixel holds: (200, 101,
  // 55) becomes (200, 100, 48). As the picture has one colour, halving 360 x 240 to 180 x 120
  // cannot change it.
  for (u32 i = 0; i < 180u * 120u; ++i) expected.insert(expected.end(), {200 & 0xF8, 101 & 0xFC, 55 & 0xF8});
  for (const char* name : {"s.png", "f.png"}) {
    u32 w = 0, h = 0;
    std::vector<u8> rgb;
    ASSERT_TRUE(png_decode(file_bytes(dir.path() / name), &w, &h, &rgb)) << name;
    EXPECT_EQ(w, 180u);
    EXPECT_EQ(h, 120u);
    EXPECT_TRUE(rgb == expected) << name << ": pixels differ from the shown picture";
  }
}

TEST_F(dbg_cmd_picture, display_settings) {
  float strength = 0.0f;
  // Remembered both for the expected replies and for the restore at the end of the test.
  const int on = frontend_scanlines_get(&strength);
  // Adding 0.5 before the cast rounds to the nearest whole number; the cast alone would turn 28.99
  // into 28.
  const int pct = static_cast<int>(strength * 100.0f + 0.5f);
  // 3:4 is narrower than 4:3 and 100 exceeds the limit of 99. 0:0 is accepted together with
  // adaptive, while adaptive alone is not. Both window sizes give the same text, the first for its
  // width of 63, the second because there is no window. A strength of 150 changes nothing, and on
  // = -1 keeps the switch while the strength of 0 is taken. The last aspect request goes back to
  // 4:3.
  expect_rows({
      {"{\"cmd\":\"display_aspect\",\"id\":1,\"num\":3,\"den\":4}",
       "{\"id\":1,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n"},
      {"{\"cmd\":\"display_aspect\",\"id\":2,\"num\":100,\"den\":9}",
       "{\"id\":2,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n"},
      {"{\"cmd\":\"display_aspect\",\"id\":3,\"adaptive\":1}",
       "{\"id\":3,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n"},
      {"{\"cmd\":\"display_aspect\",\"id\":4,\"num\":16,\"den\":9}", "{\"id\":4,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}\n"},
      {"{\"cmd\":\"display_aspect\",\"id\":5,\"num\":0,\"den\":0,\"adaptive\":1}",
       "{\"id\":5,\"ok\":true,\"num\":0,\"den\":0,\"adaptive\":1}\n"},
      {"{\"cmd\":\"display_aspect\",\"id\":6,\"num\":4,\"den\":3}", "{\"id\":6,\"ok\":true,\"num\":4,\"den\":3,\"adaptive\":0}\n"},
      {"{\"cmd\":\"window_size\",\"id\":7,\"w\":63,\"h\":100}",
       "{\"id\":7,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}\n"},
      {"{\"cmd\":\"window_size\",\"id\":8,\"w\":640,\"h\":480}",
       "{\"id\":8,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}\n"},
      {"{\"cmd\":\"scanline\",\"id\":9,\"pct\":150}", fmt("{\"id\":9,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}\n", on, pct)},
      {"{\"cmd\":\"scanline\",\"id\":10,\"on\":-1,\"pct\":0}", fmt("{\"id\":10,\"ok\":true,\"scanlines\":%d,\"strength_pct\":0}\n", on)},
      {"{\"cmd\":\"debug_key\",\"id\":11,\"key\":5}",
       "{\"id\":11,\"ok\":false,\"state\":\"unavailable (debug tools not built)\"}\n"},
      {"{\"cmd\":\"debug_key\",\"id\":12,\"key\":111}",
       "{\"id\":12,\"ok\":false,\"state\":\"unavailable (debug tools not built)\"}\n"},
      {"{\"cmd\":\"debug_key\",\"id\":13,\"key\":50}", "{\"id\":13,\"ok\":false,\"state\":\"\"}\n"},
  });
  // Undoes the strength of 0 that the scanline request above has set.
  frontend_set_scanlines(on, strength);
}

TEST_F(dbg_cmd_picture, opengl_switches_normalise_their_values) {
  // A mode outside the known range falls back to 0 instead of being refused: 7 for post_aa, 3 for
  // dithering, 9 for gl_ws_ablate. A request without a mode reports the current one. synth_recurse
  // is expected to give no reply text at all.
  expect_rows({
      {"{\"cmd\":\"post_aa\",\"id\":1,\"mode\":7}", "{\"id\":1,\"ok\":true,\"mode\":0,\"passes\":0,\"gpu_us\":0.0}\n"},
      {"{\"cmd\":\"post_aa\",\"id\":2,\"mode\":2}", "{\"id\":2,\"ok\":true,\"mode\":2,\"passes\":0,\"gpu_us\":0.0}\n"},
      {"{\"cmd\":\"post_aa\",\"id\":3}", "{\"id\":3,\"ok\":true,\"mode\":2,\"passes\":0,\"gpu_us\":0.0}\n"},
      {"{\"cmd\":\"dithering\",\"id\":4,\"mode\":3}", "{\"id\":4,\"ok\":true,\"mode\":0}\n"},
      {"{\"cmd\":\"dithering\",\"id\":5,\"mode\":2}", "{\"id\":5,\"ok\":true,\"mode\":2}\n"},
      {"{\"cmd\":\"dithering\",\"id\":6,\"mode\":0}", "{\"id\":6,\"ok\":true,\"mode\":0}\n"},
      {"{\"cmd\":\"gl_ws_ablate\",\"id\":7,\"mode\":9}", "{\"id\":7,\"ok\":true,\"mode\":0}\n"},
      {"{\"cmd\":\"gl_fbo_peek\",\"id\":8}",
       "{\"id\":8,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n"},
      {"{\"cmd\":\"gl_vram_diff\",\"id\":9}", "{\"id\":9,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n"},
      {"{\"cmd\":\"synth_recurse\",\"id\":10}", ""},
  });
  const i32 mode = gl_texture_lod_get();
  // The anisotropy is limited to 16. The texture mode is not part of the request, so it must come
  // back as it was read before.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"texture_lod\",\"id\":11,\"aniso\":32}"),
            fmt("{\"id\":11,\"ok\":true,\"mode\":%d,\"aniso\":16}\n", mode));
  // The strength of 3 is not taken over. The comparison of floats can be exact because nothing is
  // calculated with the value.
  const float before = gl_bloom_strength_get();
  dbg_exec_line("{\"cmd\":\"bloom\",\"id\":12,\"strength\":3}");
  EXPECT_EQ(gl_bloom_strength_get(), before);
}

TEST_F(dbg_cmd_picture, xr_bridge_without_a_runtime_and_the_stereo_pass) {
  openxr_bridge_reset();
  // The third request has two faults, no path and a count of 101, and is answered for the path, so
  // the path is checked first. The second has a path and is answered for the count.
  expect_rows({
      {"{\"cmd\":\"openxr_control\",\"id\":1,\"enable\":1}",
       "{\"id\":1,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}\n"},
      {"{\"cmd\":\"stereo_dump\",\"id\":2,\"count\":101,\"path\":\"pairs\"}",
       "{\"id\":2,\"ok\":false,\"error\":\"count must be 1..100\"}\n"},
      {"{\"cmd\":\"stereo_dump\",\"id\":3,\"count\":101}", "{\"id\":3,\"ok\":false,\"error\":\"missing path\"}\n"},
      {"{\"cmd\":\"stereo_dump\",\"id\":4,\"count\":2,\"path\":\"pairs\"}", "{\"id\":4,\"ok\":true,\"count\":2}\n"},
  });
  const std::string off = dbg_exec_line("{\"cmd\":\"openxr_control\",\"id\":5,\"enable\":0}");
  EXPECT_EQ(off.rfind("{\"id\":5,\"ok\":true,\"compiled\":0,\"enabled\":0,", 0), 0u) << off;
  EXPECT_NE(off.find(",\"stage\":\"not_compiled\","), std::string::npos) << off;
  const std::string stats = dbg_exec_line("{\"cmd\":\"openxr_stats\",\"id\":6}");
  // The first seven characters of the earlier reply, up to and including the 5, are replaced by
  // the new id. The rest has to be identical, which covers the fields not spelled out above.
  EXPECT_EQ(stats, "{\"id\":6" + off.substr(7));  // recentering and reading change nothing else
  const std::string views = dbg_exec_line("{\"cmd\":\"openxr_views\",\"id\":7}");
  // This reply is spread over several lines, unlike the one-line replies elsewhere; the count of
  // line ends fixes that layout without fixing the matrices or numbers inside it.
  EXPECT_EQ(std::count(views.begin(), views.end(), '\n'), 4) << views;
  EXPECT_EQ(views.substr(views.size() - 3), "]}\n");
  // The last 16 characters are exactly the empty list with its closing brace and line end: the
  // accepted stereo_dump request has not captured anything yet.
  const std::string stereo = dbg_exec_line("{\"cmd\":\"stereo_stats\",\"id\":8}");
  EXPECT_EQ(stereo.substr(stereo.size() - 16), ",\"captures\":[]}\n") << stereo;
}

TEST_F(dbg_cmd_picture, render_pass_refusal_and_dump_arming) {
  // Without "on" the request switches the refusal on.
  const std::string on = dbg_exec_line("{\"cmd\":\"render_pass_refuse\",\"id\":1}");
  EXPECT_EQ(on.rfind("{\"id\":1,\"ok\":true,\"on\":1,\"status\":", 0), 0u) << on;
  // The status is 0 when a pass may run, so a non-zero value stands for a reason to refuse.
  EXPECT_NE(render_pass_available(), 0);  // refused while forced
  const std::string off = dbg_exec_line("{\"cmd\":\"render_pass_refuse\",\"id\":2,\"on\":0}");
  // Lifting the forced refusal need not make passes available, so the status is compared with what
  // the function reports now and not with 0.
  EXPECT_EQ(off, fmt("{\"id\":2,\"ok\":true,\"on\":0,\"status\":%u}\n", static_cast<u32>(render_pass_available())));
  expect_rows({
      {"{\"cmd\":\"render_pass_dump\",\"id\":3,\"count\":5}", "{\"id\":3,\"ok\":false,\"error\":\"missing path\"}\n"},
      {"{\"cmd\":\"render_pass_dump\",\"id\":4,\"count\":0,\"path\":\"passes\"}", "{\"id\":4,\"ok\":true,\"count\":0}\n"},
  });
  pass_dump_arming generation{}, stereo{};
  pass_dump_state(&generation, &stereo);
  EXPECT_EQ(generation.left, 0u);  // count 0 leaves dumping disarmed
}

// The frame performance: no timed frame is an error; three frames (two
// wide, one 4:3) give the averages, maxima and the derived values
// (tests/debug/frame_perf_model.py computes the same reply).
TEST_F(dbg_cmd_picture, frame_perf_averages_the_timed_frames_by_class) {
  // The samples add up over the process, so the error for "no frames" can be seen only after a
  // reset.
  perf_aggregate_reset();
  expect_rows({
      {"{\"cmd\":\"frame_perf\",\"id\":1}",
       "{\"id\":1,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL frames "
       "yet)\"}\n"},
  });
  // The last field tells wide frames (1) from 4:3 frames (0). The three totals 10, 14 and 5 give
  // an average of 29 / 3 = 9.667 and a maximum of 14.
  const perf_frame_sample frames[] = {
      {10, 4, 2, 6, 1, 1000, 2, 2, 0.5, 0.25, 20, 1, 0, 1},
      {14, 6, 4, 10, 3, 3000, 4, 2, 1.5, 0.75, 40, 3, 1, 1},
      {5, 2, 1, 3, 0.5, 600, 0, 0, 0.25, 0, 10, 0, 0, 0},
  };
  for (const perf_frame_sample& f : frames) perf_frame_record(f);
  // Shows up as tex_frac: 2 of 8 is 0.250.
  gl_perf_prims = perf_prim_counts{8, 2};
  // The flush counters are globals that the resets here do not cover. They are saved, overwritten
  // with known values and written back at the end.
  const u64 saved_flushes = gl_textured_flush_count;
  u64 saved_reasons[TEXTURED_REASONS];
  std::memcpy(saved_reasons, textured_flush_reasons, sizeof saved_reasons);
  gl_textured_flush_count = 9;
  // Consecutive numbers from 1 make the order of the reasons visible in batch_diag, where they
  // follow the flush count of 9.
  for (int i = 0; i < TEXTURED_REASONS; ++i) textured_flush_reasons[i] = static_cast<u64>(i + 1);
  // The derived wide values follow from the averages. The scene takes (6 + 10) / 2 = 8 ms and the
  // mirror (2 + 4) / 2 = 3 ms, leaving 5 ms for canon. 8 ms over 2000 primitives is 4 us each; 3
  // ms over 2 mirror passes is 1500 us. For the single 4:3 frame, 3 ms over 600 primitives gives 5
  // us.
  expect_rows({
      {"{\"cmd\":\"frame_perf\",\"id\":2}",
       "{\"id\":2,\"ok\":true,\"samples\":3,\"wide_frames\":2,\"frames_4_3\":1,\"tex_frac\":0.250,\"ws_ablate\":0,"
       "\"batch_diag\":[9,1,2,3,4,5,6,7,8],\"all\":{\"total_ms_avg\":9.667,\"total_ms_max\":14.000,"
       "\"emu_cpu_ms_avg\":4.000,\"present_wall_ms_avg\":2.333,\"scene_gpu_ms_avg\":6.333,\"scene_gpu_ms_max\":10.000,"
       "\"present_gpu_ms_avg\":1.500,\"present_gpu_ms_max\":3.000,\"prims_avg\":1533},\"wide_16_9\":{\"n\":2,"
       "\"total_ms_avg\":12.000,\"emu_cpu_ms_avg\":5.000,\"scene_gpu_ms_avg\":8.000,\"scene_gpu_ms_max\":10.000,"
       "\"present_gpu_ms_avg\":2.000,\"prims_avg\":2000,\"per_prim_us\":4.000,\"mirror_gpu_ms_avg\":3.000,"
       "\"mirror_gpu_ms_max\":4.000,\"canon_gpu_ms_avg\":5.000,\"mirror_passes_avg\":2.0,\"mirror_pass_us\":1500.000,"
       "\"cpu_flush_ms_avg\":1.000,\"cpu_wide_ms_avg\":0.500,\"batches_avg\":30.0,\"wide_sets_avg\":2.0,"
       "\"fbo_creates_avg\":0.50},\"a4_3\":{\"n\":1,\"total_ms_avg\":5.000,\"emu_cpu_ms_avg\":2.000,"
       "\"scene_gpu_ms_avg\":3.000,\"scene_gpu_ms_max\":3.000,\"present_gpu_ms_avg\":0.500,\"prims_avg\":600,"
       "\"per_prim_us\":5.000,\"cpu_flush_ms_avg\":0.250,\"batches_avg\":10.0}}\n"},
  });
  // Only wide frames: the 4:3 block is all zero and its per-primitive time
  // 0 (no primitives); a mirror larger than the scene gives canon 0.
  perf_aggregate_reset();
  // The scene time is 1 and the mirror time 3, so the difference of -2 has to be raised to 0.
  // Primitives and mirror passes are 0, which tests that both divisions are avoided.
  perf_frame_record(perf_frame_sample{2, 0, 0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 1});
  const std::string only_wide = dbg_exec_line("{\"cmd\":\"frame_perf\",\"id\":3}");
  EXPECT_NE(only_wide.find("\"samples\":1,\"wide_frames\":1,\"frames_4_3\":0,\"tex_frac\":0.000,"), std::string::npos)
      << only_wide;
  EXPECT_NE(only_wide.find("\"per_prim_us\":0.000,\"mirror_gpu_ms_avg\":3.000,\"mirror_gpu_ms_max\":3.000,"
                           "\"canon_gpu_ms_avg\":0.000,\"mirror_passes_avg\":0.0,\"mirror_pass_us\":0.000,"),
            std::string::npos)
      << only_wide;
  EXPECT_NE(only_wide.find("\"a4_3\":{\"n\":0,\"total_ms_avg\":0.000,"), std::string::npos) << only_wide;
  // Leaves no samples behind, so a later test starts from an empty aggregate.
  perf_aggregate_reset();
  gl_textured_flush_count = saved_flushes;
  std::memcpy(textured_flush_reasons, saved_reasons, sizeof saved_reasons);
}

// The render-pass statistics at a fresh session, then after one attempt
// refused for its arguments: every counter under its own name, the last
// failure in full, the admission snapshot and the span statistics.
TEST_F(dbg_cmd_picture, render_pass_stats_reports_the_record_in_full) {
  // Both halves are reset, the pass record and its GL side, because the reply reports fields of
  // both.
  render_pass_reset();
  render_pass_gl_reset();
  dispatch_span_record span{};
  // The span record is not reset, so its present content is read and expected back.
  dispatch_span_stats(&span);
  const std::string span_text =
      fmt("\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\",\"ra\":\"0x%08X\","
          "\"after\":\"0x%08X\",\"insns\":%llu}}\n",
          span.outcome, span.pc, span.start, span.end, span.ra, span.stray_pc, static_cast<unsigned long long>(span.used));
  // Builds the complete reply, with parameters for what the refused attempt changes: the two
  // counters and the last failure. The journal count and the statuses are asked for at the time of
  // the call; the remaining counters are written as zeros, so one that moves unexpectedly breaks
  // the comparison.
  const auto body = [&](i32 id, const char* attempts, const char* refusals, const std::string& failure) {
    return fmt("{\"id\":%d,\"ok\":true,\"plans\":0,\"planned\":0,\"wanted\":0,\"refused\":0,\"passes\":0,\"aborted\":0,"
               "\"discarded\":0,\"watchdog\":0,\"vram_leaks\":0,\"nesting_repairs\":0,\"device_reads\":0,"
               "\"last_device_read\":\"0x00000000\",\"last_device_read_width\":0,\"verify_checks\":0,"
               "\"verify_mismatch\":0,\"dropped\":{\"spu\":0,\"cd\":0,\"timer\":0,\"dma\":0,\"gpu\":0,\"other\":0},"
               "\"last_pass_ms\":0.000,\"avg_pass_ms\":0.000,\"avg_begin_ms\":0.000,\"avg_guest_ms\":0.000,"
               "\"avg_end_ms\":0.000,\"avg_restore_ms\":0.000,\"guest_cycles_last\":0,\"disabled\":0,\"promotions\":0,"
               "\"pass_presents\":0,\"blended_presents\":0,\"expired\":0,\"late_presents\":0,\"unmatched_flips\":0,"
               "\"early_presents\":0,\"cost_us\":0,\"cost_rewarms\":0,\"frame_images\":0,\"journaled\":%llu,"
               "\"image_textures\":0,\"image_bytes\":0,\"status\":%u,\"backups_reused\":0,\"pass_attempts\":%s,"
               "\"argument_refused\":%s,\"status_refused\":0,\"begin_refused\":0,\"checkpoint_refused\":0,\"spans\":0,"
               "\"span_failures\":0,\"local_views\":0,\"local_attempts\":0,\"local_status\":%u,"
               "\"admission\":{\"plans\":0,\"frame\":0,\"zero_credit_refusals\":0,\"idle_ms\":0.000,"
               "\"present_ms\":0.000,\"prior_pass_ms\":0.000,\"present_reserve_ms\":0.000,\"spare_ms\":0.000,"
               "\"frame_ms\":0.000,\"cost_ms\":0.000,\"budget_ms\":0.000,\"wanted\":0,\"planned\":0},"
               "\"last_failure\":%s,\"last_abort_detail\":\"\",",
               id, static_cast<unsigned long long>(pass_journaled()), static_cast<u32>(render_pass_available()),
               attempts, refusals, static_cast<u32>(render_pass_available_netplay()), failure.c_str()) +
           span_text;
  };
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"render_pass_stats\",\"id\":1}"), body(1, "0", "0", "null"));
  // A request without a routine is refused for its arguments: the failure
  // keeps the request's fields and no renderer side.
  const render_pass_request req{16, 0x8000, 4, 8, 32, 16};
  cpu_state ctx{};
  // A result of 0 means that no pass ran.
  EXPECT_EQ(render_pass_run(&ctx, &req, nullptr, nullptr, RENDER_PASS_PLAIN), 0);
  // The request comes back field by field: size 16, alpha 0x8000 printed as 32768, rectangle (4,
  // 8, 32, 16). The GL part is zero because the refusal happened before the renderer was asked.
  // The guest clock is read afterwards and still matches, as nothing runs in between.
  const std::string failure =
      fmt("{\"reason\":\"arguments\",\"attempt\":1,\"plan\":0,\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":32768,"
          "\"struct_size\":16,\"rect\":{\"x\":4,\"y\":8,\"w\":32,\"h\":16},\"gl\":{\"reason\":\"\",\"resource\":\"\","
          "\"status\":0,\"active\":0,\"open_gen\":0,\"generation\":0,\"valid\":0,\"promoted\":0,\"hr_scale\":0,"
          "\"out_scale\":0,\"source_path\":0,\"wide\":0,\"requested_w\":0,\"requested_h\":0,\"capture_w\":0,"
          "\"capture_h\":0,\"generation_rect\":{\"x\":0,\"y\":0,\"w\":0,\"h\":0},\"fbo_status\":0,"
          "\"gl_error_before\":0,\"gl_error\":0}}",
          static_cast<unsigned long long>(clock_cycles), static_cast<u32>(render_pass_status(RENDER_PASS_TYPE_PLAIN)));
  // Exactly one attempt and one argument refusal are counted; status_refused stays 0, so a request
  // is not booked under two reasons.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"render_pass_stats\",\"id\":2}"), body(2, "1", "1", failure));
  // Clears the recorded failure, which would otherwise appear in later statistics.
  render_pass_reset();
}

TEST_F(dbg_cmd_picture, gpu_state_shows_the_display) {
  show_picture();
  const std::string r = dbg_exec_line("{\"cmd\":\"gpu_state\",\"id\":3}");
  // The values lead back to the registers written by show_picture: the ranges 608 to 3168 and 16
  // to 256, the start (64, 32), and hres1 = 1 from the display mode.
  EXPECT_EQ(r.rfind("{\"id\":3,\"ok\":true,\"display_x\":64,\"display_y\":32,\"width\":320,\"height\":240,"
                    "\"screen_offset_y\":0,\"depth\":15,\"depth24\":0,\"disabled\":0,\"h_display\":[608,3168],"
                    "\"v_display\":[16,256],\"hres1\":1,\"hres2\":0,",
                    0),
            0u)
      << r;
  EXPECT_NE(r.find(fmt("\"gpustat\":\"0x%08X\",", gpu_read_status())), std::string::npos) << r;
  EXPECT_NE(r.find(",\"ws\":{\"configured\":"), std::string::npos) << r;
  // Three closing braces mean that the reply ends inside two nested objects, so its tail was not
  // cut off.
  EXPECT_EQ(r.substr(r.size() - 4), "}}}\n") << r;
}

TEST_F(dbg_cmd_picture, pgxp_switches) {
  // The two switches start opposite to what the request asks for, so both have to move, and a
  // request that mixed them up would be noticed.
  geom_set_correction(0);
  gpu_set_geometry_correction(1);
  dbg_exec_line("{\"cmd\":\"pgxp\",\"id\":1,\"geometry\":1,\"texture\":0}");
  EXPECT_EQ(geom_correction_enabled(), 1);
  EXPECT_EQ(gpu_geometry_correction_enabled(), 0u);
  // Moved away from 0.25 so that the next check cannot pass on an old value. The same is done
  // before the unquoted form below.
  pgxp_set_tolerance(2.0f);
  // The tolerance is accepted as a quoted string as well as a plain number.
  dbg_exec_line("{\"cmd\":\"pgxp\",\"id\":2,\"tolerance\":\"0.25\"}");
  EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.25f);
  pgxp_set_tolerance(2.0f);
  const std::string bare = dbg_exec_line("{\"cmd\":\"pgxp\",\"id\":3,\"tolerance\":0.25}");
  EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.25f);
  EXPECT_NE(bare.find(",\"tolerance\":0.250,"), std::string::npos) << bare;
  // JSON does not allow a number with a leading plus sign. The value is not taken, and the
  // tolerance stays at 0.25.
  dbg_exec_line("{\"cmd\":\"pgxp\",\"id\":4,\"tolerance\":+1}");
  EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.25f);
  // Both corrections are switched off again for the tests that follow.
  geom_set_correction(0);
  gpu_set_geometry_correction(0);
}

TEST_F(dbg_cmd_picture, pgxp_rings_and_nclip_statistics) {
  pgxp_test_reset();
  nclip_test_reset();
  // The store ring exists once the engine was armed in this process.
  const pgxp_store_record* stores = nullptr;
  u32 capacity = 0;
  // Whether the ring exists depends on what ran earlier in the process. A capacity of 0 means that
  // it was not allocated, and the first row expects the matching answer.
  const u64 total = pgxp_store_ring_view(&stores, &capacity);
  // The address range selects no store, so the list is empty while the total still counts what was
  // recorded. A count of 0 does the same for the miss ring.
  expect_rows({
      {"{\"cmd\":\"pgxp_store_ring\",\"id\":1,\"addr_lo\":\"0\",\"addr_hi\":\"1\"}",
       capacity == 0 ? "{\"id\":1,\"ok\":false,\"error\":\"pgxp store ring not allocated (engine never armed)\"}\n"
                     : fmt("{\"id\":1,\"ok\":true,\"total\":%llu,\"count\":0,\"stores\":[]}\n",
                           static_cast<unsigned long long>(total))},
      {"{\"cmd\":\"pgxp_miss_ring\",\"id\":2,\"count\":0}",
       fmt("{\"id\":2,\"ok\":true,\"total\":%llu,\"entries\":[]}\n",
           static_cast<unsigned long long>(pgxp_miss_ring_view(nullptr, nullptr)))},
  });
  nclip_set_exact(0);
  // The reply describes the state the request found, so it says exact 0 while asking for 1.
  const std::string before = dbg_exec_line("{\"cmd\":\"nclip_stats\",\"id\":3,\"exact\":1}");
  EXPECT_EQ(before.rfind(fmt("{\"id\":3,\"ok\":true,\"enabled\":%d,\"exact\":0,", ws_precise_nclip_active()), 0), 0u)
      << before;
  EXPECT_EQ(nclip_exact_enabled(), 1);  // switched after the reply was made
  // Reads the 1 that the previous request set, and switches it off again at the same time.
  const std::string after = dbg_exec_line("{\"cmd\":\"nclip_stats\",\"id\":4,\"exact\":0}");
  EXPECT_NE(after.find(",\"exact\":1,"), std::string::npos) << after;
  nclip_test_reset();
}

TEST_F(dbg_cmd_picture, gpu_timeline_and_present_events) {
  gpu_timeline_clear();
  // On an empty timeline the frame range is printed as 0,0. A range that runs backwards is
  // refused, not swapped.
  expect_rows({
      {"{\"cmd\":\"gpu_timeline\",\"id\":1}",
       "{\"id\":1,\"ok\":true,\"total\":0,\"frames\":[0,0],\"events\":[],\"truncated\":false}\n"},
      {"{\"cmd\":\"gpu_timeline\",\"id\":2,\"from\":10,\"to\":5}", "{\"id\":2,\"ok\":false,\"error\":\"to < from\"}\n"},
  });
  const u64 saved = host_frame_count;
  std::string events;
  // One event a frame, with a = f and b = 2f, so the two arguments can be told apart in the reply.
  for (u32 f = 0; f < 20; ++f) {
    host_frame_count = f;
    gpu_timeline_push(GPU_TIMELINE_FILL, f, 2 * f);
  }
  // Restored before the reply is requested; the range must come from the newest recorded event and
  // not from the host counter.
  host_frame_count = saved;
  for (u64 seq = 0; seq < 20; ++seq) {
    gpu_timeline_record r{};
    // The events are read back because their cycle stamp is not known beforehand.
    ASSERT_EQ(gpu_timeline_read(seq, &r), 1);
    // The newest frame is 19, so eight frames reach back to 19 - 7 = 12. The sequence numbers
    // printed are those of the whole timeline and do not restart at 0.
    if (r.frame >= 12)
      events += fmt("%s[%llu,%llu,%u,\"fill\",%u,%u]", events.empty() ? "" : ",", static_cast<unsigned long long>(seq),
                    static_cast<unsigned long long>(r.cycle), r.frame, r.a, r.b);
  }
  // By default the eight frames up to the newest.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"gpu_timeline\",\"id\":3}"),
            "{\"id\":3,\"ok\":true,\"total\":20,\"frames\":[0,19],\"events\":[" + events + "],\"truncated\":false}\n");
  gpu_timeline_clear();
  // The ring cannot be assumed empty. The count before the push is also the sequence number of the
  // event pushed next.
  const u64 before = present_ring_count();
  // Kind 2 is printed as "wide". The reply puts the last argument, 426, in front of 320 and 240.
  present_ring_push(2, 320, 240, 426);
  present_event e{};
  // The fields that depend on the current state, such as the time difference and the margin, are
  // taken from the stored event.
  ASSERT_TRUE(present_ring_entry(before, &e));
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"present_ring\",\"id\":4,\"n\":1}"),
            fmt("{\"id\":4,\"ok\":true,\"total\":%llu,\"events\":[[%llu,%u,\"wide\",426,320,240,%u,%u,0,%ld,%u,%u,%u,%u]]}\n",
                static_cast<unsigned long long>(before + 1), static_cast<unsigned long long>(before), e.frame,
                e.ws_state[0], e.ws_state[1], static_cast<long>(e.stamp_delta), e.margin, e.ws_counts[0],
                e.ws_counts[1], e.flag));
}

TEST_F(dbg_cmd_picture, gl_coherence_and_present_rings) {
  gl_diag_rings_reset();
  expect_rows({
      {"{\"cmd\":\"gl_coh_ring\",\"id\":1}", "{\"id\":1,\"ok\":true,\"total\":0,\"events\":[]}\n"},
  });
  // Frames 0..11 with every kind and one unknown; rectangles clamp to i16.
  for (u32 f = 0; f < 12; ++f) gl_coh_push(f, static_cast<u8>(f + 1), static_cast<i32>(f), -1, 1023, 40000);
  // The height of 40000 does not fit into 16 signed bits and is printed as 32767; -1 and 1023 fit
  // and stay. The kinds run from 1 to 12, and 12 has no name, so it appears as "?". The last row
  // asks for everything and so lists the names in order.
  expect_rows({
      // The header alone reaches the limit of one or zero: nothing printed.
      {"{\"cmd\":\"gl_coh_ring\",\"id\":2,\"n\":1}", "{\"id\":2,\"ok\":true,\"total\":12,\"events\":[]}\n"},
      {"{\"cmd\":\"gl_coh_ring\",\"id\":3,\"n\":0}", "{\"id\":3,\"ok\":true,\"total\":12,\"events\":[]}\n"},
      // n = 2 leaves room for one event.
      {"{\"cmd\":\"gl_coh_ring\",\"id\":4,\"n\":2}",
       "{\"id\":4,\"ok\":true,\"total\":12,\"events\":[[10,10,\"diff\",10,-1,1023,32767]]}\n"},
      {"{\"cmd\":\"gl_coh_ring\",\"id\":5,\"n\":3}",
       "{\"id\":5,\"ok\":true,\"total\":12,\"events\":[[9,9,\"peek\",9,-1,1023,32767],"
       "[10,10,\"diff\",10,-1,1023,32767],[11,11,\"?\",11,-1,1023,32767]]}\n"},
      {"{\"cmd\":\"gl_coh_ring\",\"id\":6,\"frame_min\":10}",
       "{\"id\":6,\"ok\":true,\"total\":12,\"events\":[[10,10,\"diff\",10,-1,1023,32767],"
       "[11,11,\"?\",11,-1,1023,32767]]}\n"},
      {"{\"cmd\":\"gl_coh_ring\",\"id\":7,\"n\":12,\"frame_min\":-1}",
       "{\"id\":7,\"ok\":true,\"total\":12,\"events\":[[0,0,\"flush\",0,-1,1023,32767],"
       "[1,1,\"fill\",1,-1,1023,32767],[2,2,\"copy_src\",2,-1,1023,32767],[3,3,\"copy\",3,-1,1023,32767],"
       "[4,4,\"draw\",4,-1,1023,32767],[5,5,\"pack\",5,-1,1023,32767],[6,6,\"ensure\",6,-1,1023,32767],"
       "[7,7,\"present\",7,-1,1023,32767],[8,8,\"upload\",8,-1,1023,32767],[9,9,\"peek\",9,-1,1023,32767],"
       "[10,10,\"diff\",10,-1,1023,32767],[11,11,\"?\",11,-1,1023,32767]]}\n"},
  });
  // The ring keeps the newest 65,536 events.
  for (u32 i = 12; i < 70000; ++i) gl_coh_push(i, GL_COH_DRAW, 0, 0, 1, 1);
  gl_coh_event e{};
  // 70000 events were pushed in total and 65536 stay, so the oldest one kept is 70000 - 65536 =
  // 4464. The one before it must be refused rather than answered with the event that replaced it.
  EXPECT_FALSE(coh_get(4463, &e));
  ASSERT_TRUE(coh_get(4464, &e));
  // Since the loop above continues at 12, the frame of an event equals its sequence number, which
  // makes the entry identifiable.
  EXPECT_EQ(e.frame, 4464u);

  // The present ring: the millisecond clock is live, so the reply is
  // checked around it.
  const auto split = [](const std::string& reply, std::string* head, std::string* tail) {
    const std::size_t a = reply.find("\"now_ms\":");
    const std::size_t b = reply.find(",\"events\"");
    ASSERT_NE(a, std::string::npos) << reply;
    ASSERT_NE(b, std::string::npos) << reply;
    *head = reply.substr(0, a);
    *tail = reply.substr(b);
  };
  // Paths 0 to 5 have a name, 6 has none and must be printed as "?". The path number is also
  // stored in the colour and in the last flag, so a mixed-up event is noticed.
  for (u8 path = 0; path < 7; ++path) {
    gl_pres_event p{};
    p.frame = 100u + path;
    p.time_ms = 5000u + path;
    p.path = path;
    p.rgb[0] = 255;
    p.rgb[1] = path;
    p.rgb[2] = 7;
    // Printed as a decimal number: 0x0502 becomes 1282. The other events carry no error.
    p.gl_error = path == 6 ? 0x0502 : 0;
    p.value[0] = -3;
    p.value[1] = 426;
    p.src_w = 320;
    p.src_h = 240;
    p.x = 80;
    p.y = 0;
    p.w = 640;
    p.h = 480;
    p.flags[0] = 1;
    p.flags[3] = path;
    gl_pres_push(p);
  }
  const struct {
    const char* request;
    const char* head;
    const char* tail;
  } rows[] = {
      {"{\"cmd\":\"gl_present_ring\",\"id\":8,\"n\":1}", "{\"id\":8,\"ok\":true,\"total\":7,", ",\"events\":[]}\n"},
      {"{\"cmd\":\"gl_present_ring\",\"id\":9,\"n\":2}", "{\"id\":9,\"ok\":true,\"total\":7,",
       ",\"events\":[[5,105,\"stereo\",5005,[-3,426,320,240],[80,0,640,480],[255,5,7],0,[1,0,0,5]],"
       "[6,106,\"?\",5006,[-3,426,320,240],[80,0,640,480],[255,6,7],1282,[1,0,0,6]]]}\n"},
      {"{\"cmd\":\"gl_present_ring\",\"id\":10}", "{\"id\":10,\"ok\":true,\"total\":7,",
       ",\"events\":[[0,100,\"vram\",5000,[-3,426,320,240],[80,0,640,480],[255,0,7],0,[1,0,0,0]],"
       "[1,101,\"wide\",5001,[-3,426,320,240],[80,0,640,480],[255,1,7],0,[1,0,0,1]],"
       "[2,102,\"cpu\",5002,[-3,426,320,240],[80,0,640,480],[255,2,7],0,[1,0,0,2]],"
       "[3,103,\"blank\",5003,[-3,426,320,240],[80,0,640,480],[255,3,7],0,[1,0,0,3]],"
       "[4,104,\"interp\",5004,[-3,426,320,240],[80,0,640,480],[255,4,7],0,[1,0,0,4]],"
       "[5,105,\"stereo\",5005,[-3,426,320,240],[80,0,640,480],[255,5,7],0,[1,0,0,5]],"
       "[6,106,\"?\",5006,[-3,426,320,240],[80,0,640,480],[255,6,7],1282,[1,0,0,6]]]}\n"},
  };
  // Head and tail are compared separately, so a failure tells on which side of the clock the reply
  // differs.
  for (const auto& row : rows) {
    std::string head, tail;
    split(dbg_exec_line(row.request), &head, &tail);
    EXPECT_EQ(head, row.head) << row.request;
    EXPECT_EQ(tail, row.tail) << row.request;
  }
  // Both rings are emptied, as the 70000 events would otherwise remain for later tests.
  gl_diag_rings_reset();
}

TEST_F(dbg_cmd_picture, pgxp_triangle_ring_and_shadows) {
  // Two triangles in frame 9: one inside the rectangle asked for.
  for (int t = 0; t < 2; ++t) {
    // The first triangle has x from 10 to 12, the second from 500 to 502; y runs from 20 to 22 in
    // both. The addresses are 16 bytes apart, so the two can be told apart in the reply.
    gpu_tri_record r{};
    r.frame = 9;
    r.address = 0x80100000u + 16u * static_cast<u32>(t);
    r.opcode = 0x20;
    for (int k = 0; k < 3; ++k) {
      r.v[k].word_index = static_cast<u8>(k + 1);
      r.v[k].x = static_cast<i16>(t == 0 ? 10 + k : 500 + k);
      r.v[k].y = static_cast<i16>(20 + k);
      r.v[k].word = 0x00140000u | static_cast<u32>(r.v[k].x);
    }
    pgxp_tri_ring_push(&r);
  }
  const u8* base = nullptr;
  u32 capacity = 0;
  // The ring may hold triangles from earlier tests. The two new ones are the last, with the
  // sequence numbers total - 2 and total - 1.
  const u64 total = pgxp_tri_ring_view(&base, &capacity);
  ASSERT_GE(total, 2u);
  // Builds the reply text of one triangle from the same formulas as the records above. The four
  // zeros behind a vertex are fields that the records left at their initial value.
  const auto tri = [&](u64 seq, u32 address, int x) {
    std::string v;
    for (int k = 0; k < 3; ++k)
      v += fmt("%s[%d,\"0x%08X\",%d,%d,0,0,0,0]", k == 0 ? "" : ",", k + 1, 0x00140000u | static_cast<u32>(x + k), x + k,
               20 + k);
    return fmt("{\"seq\":%llu,\"f\":9,\"a\":\"0x%08X\",\"op\":\"0x20\",\"pass\":0,\"v\":[%s]}",
               static_cast<unsigned long long>(seq), address, v.c_str());
  };
  const std::string both = tri(total - 2, 0x80100000u, 10) + "," + tri(total - 1, 0x80100010u, 500);
  // The x limits 0 to 100 let the triangle at 10 through and hold back the one at 500. With a
  // count of 1 the newest triangle is returned, not the first one found.
  expect_rows({
      {"{\"cmd\":\"pgxp_tri_ring\",\"id\":1,\"frame\":9,\"x0\":0,\"x1\":100}",
       fmt("{\"id\":1,\"ok\":true,\"total\":%llu,\"count\":1,\"tris\":[", static_cast<unsigned long long>(total)) +
           tri(total - 2, 0x80100000u, 10) + "]}\n"},
      // "y0" alone does not filter.
      {"{\"cmd\":\"pgxp_tri_ring\",\"id\":2,\"frame\":9,\"y0\":1000}",
       fmt("{\"id\":2,\"ok\":true,\"total\":%llu,\"count\":2,\"tris\":[", static_cast<unsigned long long>(total)) +
           both + "]}\n"},
      {"{\"cmd\":\"pgxp_tri_ring\",\"id\":3,\"frame\":9,\"count\":1}",
       fmt("{\"id\":3,\"ok\":true,\"total\":%llu,\"count\":1,\"tris\":[", static_cast<unsigned long long>(total)) +
           tri(total - 1, 0x80100010u, 500) + "]}\n"},
  });
  // Register shadows: index 33 is the last of the 34, so five ask for one.
  const std::string gpr = dbg_exec_line("{\"cmd\":\"pgxp_shadow\",\"id\":4,\"space\":\"gpr\",\"index\":33,\"count\":5}");
  int current = 0;
  u32 value = 0;
  u16 flags = 0;
  i32 x = 0, y = 0;
  i16 z = 0;
  // Whether register 33 has a shadow depends on what ran before, so the accessor is asked and the
  // reply has to agree with it. Index 34 must be refused.
  const bool has33 = pgxp_shadow_inspect(1, 33, &current, &value, &flags, &x, &y, &z) != 0;
  EXPECT_EQ(pgxp_shadow_inspect(1, 34, &current, &value, &flags, &x, &y, &z), 0);
  // An entry opens one brace and the reply itself another, so the number of braces minus one is
  // the number of entries: 1 or 0, although five were requested.
  EXPECT_EQ(std::count(gpr.begin(), gpr.end(), '{') - 1, has33 ? 1 : 0) << gpr;
}

TEST_F(dbg_cmd_picture, geometry_correction_counters_in_block_order) {
  // Three counters from different places of the reply get distinct values: one at the beginning,
  // one just before the "word" block and one at the very end. If a counter were left out or moved,
  // the neighbouring names checked below would no longer match.
  pgxp_counters[PGXP_C_LOOKUPS] = 11;
  pgxp_counters[PGXP_C_NCLIP_CORRECTED] = 22;
  pgxp_counters[PGXP_C_WORD_NO_Z] = 33;
  const std::string r = dbg_exec_line("{\"cmd\":\"geom_correction\",\"id\":1}");
  EXPECT_EQ(r.rfind(fmt("{\"id\":1,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,", geom_correction_enabled(),
                        static_cast<int>(gpu_geometry_correction_enabled())),
                    0),
            0u)
      << r;
  EXPECT_NE(r.find(",\"culling\":" + std::to_string(pgxp_culling_on()) + ",\"lookups\":11,\"dataflow_hit\":"), std::string::npos)
      << r;
  EXPECT_NE(r.find(",\"nclip_corrected\":22,\"word\":{\"lookups\":"), std::string::npos) << r;
  // The last 14 characters: no_z is the final field, followed by the three closing braces and the
  // line end.
  EXPECT_EQ(r.substr(r.size() - 14), ",\"no_z\":33}}}\n") << r;
  // Sets the counters back, since the values written above do not come from real lookups.
  pgxp_test_reset();
}

TEST_F(dbg_cmd_picture, video_and_dynamic_resolution_on_the_software_renderer) {
  show_picture();
  const std::string v = dbg_exec_line("{\"cmd\":\"video_info\",\"id\":1}");
  EXPECT_NE(v.find(",\"backend\":\"software\","), std::string::npos) << v;
  EXPECT_NE(v.find(",\"gl\":0,"), std::string::npos) << v;
  EXPECT_NE(v.find(",\"display_x\":64,\"display_y\":32,\"display_w\":320,\"display_h\":240,"), std::string::npos) << v;
  // A scale below 1 counts as 1, so with 240 displayed lines the expected number is at least 240.
  EXPECT_NE(v.find(fmt(",\"internal_lines\":%d,", 240 * std::max(1, renderer_get_scale()))), std::string::npos) << v;
  // The arguments are checked first: without seq or scale the answer names the argument, and with
  // it the answer says that the feature is not there. A dump value of 2 is refused, unlike the
  // OpenGL switches above, which turn unknown modes into 0.
  expect_rows({
      {"{\"cmd\":\"dynres_check\",\"id\":2}", "{\"id\":2,\"ok\":false,\"error\":\"need seq\"}\n"},
      {"{\"cmd\":\"dynres_check\",\"id\":3,\"seq\":\"2,1\"}",
       "{\"id\":3,\"ok\":false,\"error\":\"runtime scale steps are not available\"}\n"},
      {"{\"cmd\":\"dynres_force\",\"id\":4}", "{\"id\":4,\"ok\":false,\"error\":\"need scale (0 releases)\"}\n"},
      {"{\"cmd\":\"dynres_force\",\"id\":5,\"scale\":2}", "{\"id\":5,\"ok\":false,\"error\":\"dynamic resolution is not on\"}\n"},
      // No controller: no members, and no comma after "ok".
      {"{\"cmd\":\"dynres\",\"id\":8}", "{\"id\":8,\"ok\":true}\n"},
      {"{\"cmd\":\"hd_textures\",\"id\":6,\"dump\":2}",
       "{\"id\":6,\"ok\":false,\"error\":\"replacements and dump must be 0 or 1\"}\n"},
  });
  const std::string hd = dbg_exec_line("{\"cmd\":\"hd_textures\",\"id\":7}");
  EXPECT_NE(hd.find(",\"backend\":\"software\",\"replacement_backend_supported\":false,"), std::string::npos) << hd;
}

}  // namespace
