// Writes a CHD with the test writer from one the reader opens:
//   chd_fixture_writer IN OUT CODECS [RAW_EVERY]
// CODECS is a comma list of up to four of zstd, cdzs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/cdrom/chd_test_writer.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: chd_fixture_writer IN OUT CODECS [RAW_EVERY]\n");
    return 2;
  }
  tw_test::chd_write_options opt;
  std::memset(opt.codecs, 0, sizeof opt.codecs);
  std::string list = argv[3];
  int slot = 0;
  for (size_t at = 0; at <= list.size() && slot < 4;) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(at, end - at);
    if (name == "zstd")
      opt.codecs[slot++] = k_chd_codec_zstd;
    else if (name == "cdzs")
      opt.codecs[slot++] = k_chd_codec_cdzs;
    else {
      std::fprintf(stderr, "chd_fixture_writer: unknown codec '%s'\n", name.c_str());
      return 2;
    }
    at = end + 1;
  }
  if (argc > 4) opt.raw_every = std::atoi(argv[4]);
  std::string error;
  if (!tw_test::chd_rewrite(argv[1], argv[2], opt, &error)) {
    std::fprintf(stderr, "chd_fixture_writer: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
