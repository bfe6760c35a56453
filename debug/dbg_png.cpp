// The PNG writer of the debug commands (see debug/dbg_png.h): the program's
// own stored-deflate writer.
#include "debug/dbg_png.h"

#include <cstdlib>
#include <string>

#include "debug/dbg_access.h"
#include "diag/png_writer.h"

// Turns RGB rows into PNG data through one shared encoder, whose signed sizes are why larger sides
// are refused here. The saving function encodes into a memory stream first and hands over the
// finished bytes, so the output file is not touched until encoding has succeeded.
int dbg_png_write_rgb(std::FILE* file, const u8* rgb, u32 width, u32 height) {
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return 0;
  return png_write_rgb_stored(file, rgb, static_cast<i32>(width), static_cast<i32>(height));
}

const char* dbg_png_save_output(const char* relative, const u8* rgb, u32 width, u32 height) {
  if (relative == nullptr || !dbg_output_name_ok(relative)) return "cannot open file";
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* mem = open_memstream(&data, &size);
  if (mem == nullptr) return "png encode failed";
  const int ok = dbg_png_write_rgb(mem, rgb, width, height);
  // The close comes before data and size are read because it flushes the stream and settles both;
  // the buffer then belongs to this function, which frees it on either outcome.
  const bool closed = std::fclose(mem) == 0;
  std::string bytes;
  if (ok != 0 && closed && data != nullptr) bytes.assign(data, size);
  std::free(data);
  if (ok == 0 || !closed) return "png encode failed";
  return dbg_output_write(relative, bytes) ? nullptr : "cannot open file";
}
