// Cue sheets of arbitrary bytes: the reader, the path resolution and the
// disc image laid out from the sheet over a small member file beside it.
#include <cstdint>
#include <cstring>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_image.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool members = [] {
    // Members a sheet may name: raw sectors, 2048-byte sectors, empty.
    static unsigned char raw[2352 * 6];
    std::memset(raw, 0xA5, sizeof raw);
    for (int k = 0; k < 6; ++k) {
      std::memset(raw + 2352 * k + 1, 0xFF, 10);
      raw[2352 * k] = raw[2352 * k + 11] = 0;
    }
    tw_fuzz::write_input("a.bin", raw, sizeof raw);
    tw_fuzz::write_input("b.iso", raw, 2048 * 3);
    tw_fuzz::write_input("empty.bin", raw, 0);
    return true;
  }();
  (void)members;
  std::string path = tw_fuzz::write_input("s.cue", data, size);
  cue_sheet s = cue_parse(path);
  (void)cue_sheet_all_files_usable(s);
  (void)cue_sheet_first_data_file(s);
  disc_resolution r = disc_resolve_image_path(path);
  (void)r;
  disc_image img;
  disc_image_init(&img);
  if (disc_image_open(&img, path)) {
    unsigned char buf[2352];
    u32 leadout = disc_image_leadout(&img);
    for (u32 lba : {0u, 1u, 16u, leadout / 2, leadout ? leadout - 1 : 0u, leadout})
      (void)disc_image_read_user_data(&img, lba, buf), (void)disc_image_read_raw(&img, lba, buf);
    for (const disc_track& t : img.tracks)
      (void)disc_image_read_raw(&img, t.start, buf), (void)disc_image_read_raw(&img, t.pregap_start, buf);
  }
  disc_image_close(&img);
  return 0;
}
