// The debug server's environment presets and its PNG writer.
#include "debug/debug_presets.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "debug/dbg_commands.h"
#include "debug/dbg_png.h"
#include "diag/capture.h"
#include "tests/support/scratch_dir.h"

// Hands the preset functions their texts as arguments, so no environment variable is set, then
// checks the process-wide state they change and the line they print to a temporary file. The
// override and probe tables outlive a call, so they are reset before each row that uses them. The
// PNG test instead writes a picture and has a Python child decode it; the variable declared here
// gives that child its environment.
extern char** environ;

namespace {

// Rewinding flushes what was written and lets the stream switch to reading, so callers need no
// flush of their own. The stream stays open for the caller to close.
std::string captured(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f) != nullptr) text += buf;
  return text;
}

// The whole text must be a number from 0 to 2: 0x1 is taken as 1, but 1x is refused for its
// trailing letter. A refused text leaves the pad type at -1.
TEST(debug_presets, pad_type_preset) {
  struct row {
    const char* text;
    bool applied;
    i32 pad_type;
  } rows[] = {{"0", true, 0}, {"2", true, 2}, {"0x1", true, 1}, {"3", false, -1}, {"1x", false, -1},
              {"-1", false, -1}, {"", false, -1}};
  for (const row& r : rows) {
    *dbg_input_overrides() = dbg_input_override{};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(dbg_pad_type_preset(r.text, out, err), r.applied) << r.text;
    const dbg_input_override& o = *dbg_input_overrides();
    EXPECT_EQ(o.pad_type, r.pad_type) << r.text;
    if (r.applied) {
      EXPECT_EQ(o.port1_buttons, 0xFFFF);
      EXPECT_TRUE(o.axes_valid);
      EXPECT_EQ(captured(out), "tarnwick: debug cold-boot pad type=" + std::to_string(r.pad_type) + "\n");
    } else if (r.text[0] != '\0') {
      // The refusal quotes the text as given, whereas the success line prints the parsed number,
      // so 0x1 is reported there as 1.
      EXPECT_EQ(captured(err), std::string("tarnwick: invalid PSX_DEBUG_INITIAL_PAD_TYPE='") + r.text +
                                   "' (expected 0, 1, or 2)\n");
      EXPECT_EQ(o.port1_buttons, -1);
    }
    std::fclose(out);
    std::fclose(err);
  }
}

// The intro text picks a built-in list, and the second text adds addresses after it. Added
// addresses lose their segment bits and repeats are dropped: the two 0x80010000 leave one 0x10000,
// 0xA0020000 becomes 0x20000, and 0x20000000, which has nothing below those bits, leaves no entry.
TEST(debug_presets, probe_table) {
  struct row {
    const char* intro;
    const char* list;
    std::vector<u32> pcs;
  } rows[] = {
      {"2", nullptr, {0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4}},
      {"9", nullptr, {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18, 0x44DA4, 0x44E58, 0x44EC8}},
      {"0", "0x80010000, 0x80010000\t0xA0020000\n0x20000000 7", {0x10000, 0x20000, 7}},
      {"5", "0x80001234", {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580, 0x1234}},
      {nullptr, nullptr, {}},
  };
  for (const row& r : rows) {
    *dbg_pc_probes() = dbg_pc_probe_table{};
    std::FILE* out = std::tmpfile();
    dbg_pc_probe_from_env(r.intro, r.list, out);
    const dbg_pc_probe_table& t = *dbg_pc_probes();
    EXPECT_EQ(std::vector<u32>(t.pcs, t.pcs + t.count), r.pcs) << (r.intro ? r.intro : "-");
    EXPECT_EQ(t.armed, !r.pcs.empty());
    if (!r.pcs.empty()) {
      EXPECT_EQ(captured(out), "tarnwick: pc_probe armed (" + std::to_string(r.pcs.size()) + " pcs)\n");
    }
    std::fclose(out);
  }
  // At most 16 pcs.
  *dbg_pc_probes() = dbg_pc_probe_table{};
  std::string many;
  // The values 4, 8 and so on up to 80 are all different and none is zero, so only the size limit
  // can bring 20 down to 16.
  for (int i = 1; i <= 20; ++i) many += std::to_string(i * 4) + ",";
  dbg_pc_probe_add_list(many.c_str());
  EXPECT_EQ(dbg_pc_probes()->count, 16);
}

// Bounds are hexadecimal with or without 0x and are compared as physical addresses: A0001000 and
// 80001000 are both 0x1000, so that range is refused. One bad range refuses the whole list, even
// when the ranges before it are good.
TEST(debug_presets, boot_write_trace_ranges) {
  struct row {
    const char* text;
    int count;
    const char* error;
  } rows[] = {
      {"80010000-80020000", 1, ""},
      {" 1000 - 2000 , 0x3000-0x4000,\t5000-6000 ", 3, ""},
      {"2000-1000", 0, "range 1: hi must exceed lo (physical)"},
      {"1000-2000,A0001000-80001000", 0, "range 2: hi must exceed lo (physical)"},
      {"1000", 0, "range 1: expected hex lo-hi"},
      {"1000-zz", 0, "range 1: expected hex lo-hi"},
      {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,11-12", 0, "more than 8 ranges"},
      {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10", 8, ""},
  };
  for (const row& r : rows) {
    std::FILE* out = std::tmpfile();
    dbg_wtrace_boot_ranges_from_env(r.text, out);
    // No reset precedes a row, so each call must replace the earlier result: the row after the one
    // with 3 ranges expects 0.
    EXPECT_EQ(dbg_wtrace_boot_range_count(), r.count) << r.text;
    EXPECT_STREQ(dbg_wtrace_boot_range_error(), r.error) << r.text;
    if (r.error[0] != '\0') {
      EXPECT_EQ(captured(out), std::string("tarnwick: PSX_WTRACE_BOOT_RANGES refused (") + r.error +
                                   "); no extra write-ring ranges armed\n");
    }
    std::fclose(out);
  }
}

// The PNG decodes (by Python's zlib, with every chunk's CRC checked) to the
// pixels written, for sizes around the 65,535-byte stored-block limit.
TEST(debug_presets, record_frame_and_cycle_watch_switches) {
  dbg_record_frame_from_env("0x20", "0x1000,0x2000");
  EXPECT_EQ(record_frame_armed_frame(), 0x20);
  EXPECT_EQ(record_frame_armed, 1);
  dbg_record_frame_from_env("-1", "0x2000,0x1000");  // an empty window: off
  EXPECT_EQ(record_frame_armed, 0);
  std::FILE* out = std::tmpfile();
  // The limit of 5000 is cut to 1024, and the message gives physical addresses, so 0x80012340
  // appears as 0x00012340.
  dbg_cyc_watch_from_env("0x80012340-0x80012400", "5000", out);
  std::rewind(out);
  char text[128] = "";
  std::fgets(text, sizeof text, out);
  std::fclose(out);
  EXPECT_STREQ(text, "tarnwick: cyc_watch armed from boot pc=0x00012340 end=0x00012400 n=1024\n");
  // The command reports the watch that the preset armed, so both work on the same state.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"cyc_watch_dump\",\"id\":3}"),
            "{\"id\":3,\"ok\":true,\"anchor\":\"0x80012340\",\"anchor_phys\":\"0x00012340\",\"end\":\"0x80012400\","
            "\"end_phys\":\"0x00012400\",\"region\":1,\"armed\":1,\"max_hits\":1024,\"hits\":0,\"entries\":[\n]}\n");
  dbg_exec_line("{\"cmd\":\"cyc_watch_clear\",\"id\":4}");
}

TEST(dbg_png, decodes_to_the_pixels_written) {
  tw_test::scratch_dir dir("dbg_png");
  // The script keeps one body per chunk type, so it relies on all the picture data being in a
  // single IDAT chunk. Each decoded row is a filter byte of 0 followed by w*3 colour bytes. A
  // failed assert makes the child exit with a nonzero status.
  const char* check =
      "import struct,sys,zlib\n"
      "d=open(sys.argv[1],'rb').read(); w,h=int(sys.argv[2]),int(sys.argv[3])\n"
      "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
      "p=8; chunks={}\n"
      "while p<len(d):\n"
      "  n=struct.unpack('>I',d[p:p+4])[0]; t=d[p+4:p+8]; body=d[p+8:p+8+n]\n"
      "  assert struct.unpack('>I',d[p+8+n:p+12+n])[0]==zlib.crc32(t+body)\n"
      "  chunks[t]=body; p+=12+n\n"
      "assert chunks[b'IHDR']==struct.pack('>IIBBBBB',w,h,8,2,0,0,0)\n"
      "raw=zlib.decompress(chunks[b'IDAT'])\n"
      "rows=[raw[y*(w*3+1):(y+1)*(w*3+1)] for y in range(h)]\n"
      "assert all(r[0]==0 for r in rows)\n"
      "px=b''.join(r[1:] for r in rows)\n"
      "assert px==bytes((x*7+y*13+c*29)&255 for y in range(h) for x in range(w) for c in range(3)), 'pixels'\n"
      "assert b'IEND' in chunks\n";
  // The data to store is h*(w*3+1) bytes: 21845x1 gives 65,536, one more than a stored block
  // holds, and 320x240 gives 230,640, which needs four blocks.
  struct size {
    u32 w, h;
  } sizes[] = {{1, 1}, {3, 2}, {21845, 1}, {100, 300}, {320, 240}};
  for (const size& s : sizes) {
    std::vector<u8> rgb(static_cast<std::size_t>(s.w) * s.h * 3);
    for (u32 y = 0; y < s.h; ++y)
      for (u32 x = 0; x < s.w; ++x)
        for (u32 c = 0; c < 3; ++c) rgb[(y * s.w + x) * 3 + c] = static_cast<u8>(x * 7 + y * 13 + c * 29);
    const std::string path = (dir.path() / "shot.png").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dbg_png_write_rgb(f, rgb.data(), s.w, s.h), 1);
    // Closing flushes the file, which must happen before the child opens it.
    std::fclose(f);
    std::string code = check, file = path, w = std::to_string(s.w), h = std::to_string(s.h);
    char py[] = "python3", c[] = "-c";
    char* argv[] = {py, c, code.data(), file.data(), w.data(), h.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "python3", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.w << "x" << s.h;
  }
}

}  // namespace
