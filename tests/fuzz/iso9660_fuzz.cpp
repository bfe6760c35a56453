// ISO9660 over an image of arbitrary bytes: listings of every folder a few
// levels down, lookups and reads, the any-depth walker of the mod services
// and the disc inspection.
#include <cstdint>
#include <vector>

#include "cdrom/disc_file.h"
#include "cdrom/disc_image.h"
#include "cdrom/disc_inspect.h"
#include "cdrom/iso9660.h"
#include "fuzz_scratch.h"

static void list_tree(disc_image* img, u32 lba, u32 size, int depth, int* budget) {
  std::vector<iso_dir_entry> list = iso_list_directory(img, lba, size);
  for (const iso_dir_entry& e : list) {
    if (--*budget < 0) return;
    if (e.directory && depth < 3) list_tree(img, e.lba, e.size, depth + 1, budget);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = tw_fuzz::write_input("f.iso", data, size);
  disc_image img;
  disc_image_init(&img);
  if (disc_image_open(&img, path)) {
    int budget = 64;
    list_tree(&img, img.root_lba, img.root_size, 0, &budget);
    (void)iso_list_named_directory(&img, "DATA");
    std::vector<u8> buf(8192);
    (void)disc_image_read_file(&img, "SYSTEM.CNF", buf.data(), buf.size());
    (void)disc_image_read_file(&img, "DATA/BIG.DAT", buf.data(), buf.size());
    u32 l, s;
    u8 d;
    for (const char* p : {"", "SYSTEM.CNF", "DATA/SUB/DEEP.TXT", "A/B/C/D"}) (void)disc_file_walk(&img, p, &l, &s, &d);
  }
  disc_image_close(&img);
  disc_inspection r = disc_inspect(path, "SLES-99173");
  (void)r;
  return 0;
}
