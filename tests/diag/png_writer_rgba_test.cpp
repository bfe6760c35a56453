// The PNG writer's RGBA form, as texture dumps use it: the IDAT of the
// smallest picture, the stored-block split of a picture just over one block,
// the chunk CRCs against the program's CRC-32 (platform/hash.h), and files that a zlib-based reader
// (tests/frontend/png_read.py) decodes to the same pixels.
#include "diag/png_writer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "tests/support/scratch_dir.h"

// POSIX leaves this declaration to the program. The spawned reader gets the test's own environment
// through it.
extern char** environ;

namespace {

std::vector<u8> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// PNG stores its integers most significant byte first. There is no bounds check here, so the
// caller must know that four bytes follow. The casts keep a top byte of 0x80 or more from being
// shifted into the sign bit of an int.
u32 be32(const std::vector<u8>& f, size_t at) {
  return static_cast<u32>(f[at]) << 24 | static_cast<u32>(f[at + 1]) << 16 |
         static_cast<u32>(f[at + 2]) << 8 | f[at + 3];
}

struct chunk {
  std::string type;
  // Offset from the start of the file, not from the chunk.
  size_t data_at = 0;
  u32 length = 0;
};

// The chunks after the signature; every CRC is checked on the way.
std::vector<chunk> chunks_of(const std::vector<u8>& f) {
  std::vector<chunk> out;
  size_t at = 8;
  // 12 bytes is the smallest chunk: length, type and CRC of 4 bytes each, with no data.
  while (at + 12 <= f.size()) {
    chunk c;
    c.length = be32(f, at);
    c.type.assign(reinterpret_cast<const char*>(&f[at + 4]), 4);
    c.data_at = at + 8;
    EXPECT_LE(c.data_at + c.length + 4, f.size());
    // EXPECT_LE only records the failure, so this break is what keeps the CRC read below inside
    // the buffer.
    if (c.data_at + c.length + 4 > f.size()) break;
    // The CRC covers the type and the data but not the length field, hence the start at +4 and the
    // 4 extra bytes.
    EXPECT_EQ(be32(f, c.data_at + c.length), util_crc32(&f[at + 4], c.length + 4)) << c.type;
    out.push_back(c);
    at = c.data_at + c.length + 4;
  }
  EXPECT_EQ(at, f.size());
  return out;
}

std::vector<u8> pattern(i32 w, i32 h) {
  std::vector<u8> px(static_cast<size_t>(w) * h * 4);
  // i * 37 alone repeats every 256 bytes. The i >> 8 term shifts each such run, so byte 0 is 0 but
  // byte 256 is 1, and data displaced by 256 bytes shows up.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<u8>(i * 37 + (i >> 8));
  return px;
}

std::string write_rgba(const std::string& path, const std::vector<u8>& px, i32 w, i32 h) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "cannot create " + path;
  const int ok = png_write_rgba_stored(f, px.data(), w, h);
  std::fclose(f);
  return ok == 1 ? "" : "write failed";
}

// Runs the zlib reader on the picture; its exit status.
int zlib_reader(const std::string& png, const std::string& expected, i32 w, i32 h) {
  const std::string script = TW_SOURCE_DIR "/tests/frontend/png_read.py";
  const std::string ws = std::to_string(w), hs = std::to_string(h);
  const char* argv[] = {"python3", script.c_str(), png.c_str(), expected.c_str(),
                        ws.c_str(), hs.c_str(), "rgba", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Drops the reader's standard output; its standard error still reaches the test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A reader killed by a signal gives -1, which cannot pass for the success status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(png_writer, rgba_pictures_split_into_stored_blocks) {
  // A row takes 1 filter byte plus 4 bytes a pixel, and a stored block holds at most 65535 bytes.
  // For 16 x 1009 that is 65 * 1009 = 65585 = 65535 + 50.
  const struct {
    i32 w, h;
    std::vector<u32> blocks;  // stored block lengths, the last one final
  } cases[] = {
      {1, 1, {5}},
      {16, 1009, {65535, 50}},
      {3, 7, {91}},
      {128, 256, {65535, 65535, 258}},
  };
  tw_test::scratch_dir dir("png_rgba");
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h);
    const std::string png = dir.path().string() + "/" + name + ".png";
    const std::vector<u8> px = pattern(c.w, c.h);
    ASSERT_EQ(write_rgba(png, px, c.w, c.h), "");
    const std::vector<u8> f = file_bytes(png);
    const std::vector<chunk> cs = chunks_of(f);
    ASSERT_EQ(cs.size(), 3u) << name;
    EXPECT_EQ(cs[0].type, "IHDR");
    EXPECT_EQ(be32(f, cs[0].data_at), static_cast<u32>(c.w));
    EXPECT_EQ(be32(f, cs[0].data_at + 4), static_cast<u32>(c.h));
    EXPECT_EQ(f[cs[0].data_at + 8], 8);
    EXPECT_EQ(f[cs[0].data_at + 9], 6);  // RGBA
    EXPECT_EQ(cs[1].type, "IDAT");
    EXPECT_EQ(cs[2].type, "IEND");
    EXPECT_EQ(cs[2].length, 0u);
    u32 raw = 0;
    for (u32 b : c.blocks) raw += b;
    EXPECT_EQ(raw, static_cast<u32>(c.h) * (static_cast<u32>(c.w) * 4 + 1));
    // 2 bytes of zlib header, 5 of header per block and 4 of Adler-32 surround the raw bytes.
    EXPECT_EQ(cs[1].length, 2 + raw + 5 * c.blocks.size() + 4) << name;
    size_t at = cs[1].data_at;
    EXPECT_EQ(f[at], 0x78);
    EXPECT_EQ(f[at + 1], 0x01);
    at += 2;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      // Bit 0 marks the final block and the two type bits are 0 for stored.
      EXPECT_EQ(f[at], i + 1 == c.blocks.size() ? 1 : 0) << name << " block " << i;
      // Deflate stores the length low byte first, unlike the PNG fields, and follows it with its
      // complement.
      EXPECT_EQ(static_cast<u32>(f[at + 1] | f[at + 2] << 8), c.blocks[i]) << name;
      EXPECT_EQ(static_cast<u32>(f[at + 3] | f[at + 4] << 8), c.blocks[i] ^ 0xFFFFu) << name;
      at += 5 + c.blocks[i];
    }
    const std::string expected = dir.path().string() + "/" + name + ".rgba";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // reader opens it.
    std::ofstream(expected, std::ios::binary)
        .write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
    EXPECT_EQ(zlib_reader(png, expected, c.w, c.h), 0) << name;
  }
  // The 1 x 1 picture's IDAT holds 16 bytes.
  const std::vector<u8> one = file_bytes(dir.path().string() + "/1x1.png");
  // The length field of IDAT follows the 8-byte signature and the 25-byte IHDR chunk (12 + 13 of
  // data). 16 is 2 + 5 + 5 + 4.
  EXPECT_EQ(be32(one, 8 + 25), 16u);
}

TEST(png_writer, crc_is_the_programs_crc32) {
  const std::string s = "IEND";
  EXPECT_EQ(png_crc32(reinterpret_cast<const u8*>(s.data()), s.size()), 0xAE426082u);
  const std::string a = "12345", b = "6789";
  const u32 first = png_crc32(reinterpret_cast<const u8*>(a.data()), a.size());
  // Passing the first result continues the sum, so two pieces must give the well-known check value
  // of "123456789".
  EXPECT_EQ(png_crc32(reinterpret_cast<const u8*>(b.data()), b.size(), first), 0xCBF43926u);
}

TEST(png_writer, rgba_refuses_what_it_cannot_write) {
  const u8 px[4] = {};
  EXPECT_EQ(png_write_rgba_stored(nullptr, px, 1, 1), 0);
  tw_test::scratch_dir dir("png_rgba_bad");
  const std::string path = dir.path().string() + "/z.png";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(png_write_rgba_stored(f, px, 0, 1), 0);
  EXPECT_EQ(png_write_rgba_stored(f, nullptr, 1, 1), 0);
  std::fclose(f);
  // A refused call must not leave even the signature behind.
  EXPECT_TRUE(file_bytes(path).empty());
}
