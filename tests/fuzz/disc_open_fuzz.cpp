// A disc image opened on arbitrary bytes: the format probe, the extents of a
// bare file, the volume descriptor and sector reads at every LBA.
#include <cstdint>

#include "cdrom/disc_image.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = tw_fuzz::write_input("d.bin", data, size);
  disc_image img;
  disc_image_init(&img);
  if (disc_image_open(&img, path)) {
    unsigned char buf[2352];
    u32 leadout = disc_image_leadout(&img);
    for (u32 lba = 0; lba <= leadout && lba < 64; ++lba) {
      (void)disc_image_read_user_data(&img, lba, buf);
      (void)disc_image_read_raw(&img, lba, buf);
    }
    (void)disc_image_read_raw(&img, 0xFFFFFFFFu, buf);
  }
  disc_image_close(&img);
  bool raw = false;
  (void)disc_probe_sector_format(path, &raw);
  return 0;
}
