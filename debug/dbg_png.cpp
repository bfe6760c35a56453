// The PNG writer of the debug commands (see debug/dbg_png.h): the program's
// own stored-deflate writer.
#include "debug/dbg_png.h"

#include "diag/png_writer.h"

int dbg_png_write_rgb(std::FILE* file, const u8* rgb, u32 width, u32 height) {
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return 0;
  return png_write_rgb_stored(file, rgb, static_cast<i32>(width), static_cast<i32>(height));
}
