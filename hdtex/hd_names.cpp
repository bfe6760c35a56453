/*
 * Converts between the text of a replacement or dump name and its record, with one validity rule
 * guarding both directions. Writing checks the record and then formats it; reading splits the text
 * at its dashes, parses the fields into a local record and checks that before handing it out.
 * Reading a name and writing it again therefore gives one canonical spelling, which serves as the
 * index key. The field parsers are strict and leave their outputs alone on failure.
 */
#include "hdtex/hd_names.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

// Texels packed in one 16-bit VRAM unit: 4, 2 or 1 for mode 0, 1 or 2.
static int texels_per_unit(u8 mode) { return mode == 0 ? 4 : mode == 1 ? 2 : 1; }

int hd_texture_name_valid(const hd_texture_name* n) {
  if (n == nullptr) return 0;
  if (n->kind > 1 || n->mode > 2 || n->semi_transparent > 1) return 0;
  if (n->source_width < 1 || n->source_width > 1024) return 0;
  if (n->source_height < 1 || n->source_height > 512) return 0;
  if (n->width == 0 || n->height == 0) return 0;
  // The box must start and end on whole VRAM units, so mode 0 needs multiples of 4 and mode 1
  // multiples of 2.
  if (n->mode == 0 && (n->x % 4 != 0 || n->width % 4 != 0)) return 0;
  if (n->mode == 1 && (n->x % 2 != 0 || n->width % 2 != 0)) return 0;
  // The source width is in VRAM units and the box in texels, so it is scaled first: width 16 in
  // mode 0 gives 64 texels, and a box at 8 with width 32 ends at 40 and fits. The sums are made in
  // 32 bits so they cannot wrap.
  const u32 texels = u32{n->source_width} * static_cast<u32>(texels_per_unit(n->mode));
  if (u32{n->x} + n->width > texels) return 0;
  if (u32{n->y} + n->height > n->source_height) return 0;
  if (n->kind == 1) {
    // Each of these widths spans 256 texels in its mode: 64 * 4, 128 * 2 and 256 * 1.
    static const u16 page_width[3] = {64, 128, 256};
    if (n->source_height != 256 || n->source_width != page_width[n->mode]) return 0;
    if (u32{n->x} + n->width > 256) return 0;
  }
  if (n->mode != 2) {
    if (n->palette_min > n->palette_max) return 0;
    // Mode 1 needs no such limit, as a u8 index cannot pass 255.
    if (n->mode == 0 && n->palette_max > 15) return 0;
  } else if (n->palette_hash != 0 || n->palette_min != 0 || n->palette_max != 0) {
    return 0;
  }
  return 1;
}

int texture_dump_name(const hd_texture_name* n, char* buffer, std::size_t capacity) {
  if (n == nullptr || buffer == nullptr || capacity == 0) return 0;
  if (!hd_texture_name_valid(n)) return 0;
  const char* kind = n->kind == 0 ? "texupload" : "texpage";
  const char* mark = n->semi_transparent ? "ST" : "";
  int len;
  if (n->mode != 2) {
    len = std::snprintf(buffer, capacity, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind,
                        mark, n->mode == 0 ? "P4" : "P8",
                        static_cast<unsigned long long>(n->texture_hash),
                        static_cast<unsigned long long>(n->palette_hash), unsigned{n->source_width},
                        unsigned{n->source_height}, unsigned{n->x}, unsigned{n->y},
                        unsigned{n->width}, unsigned{n->height}, unsigned{n->palette_min},
                        unsigned{n->palette_max});
  } else {
    len = std::snprintf(buffer, capacity, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", kind, mark, "C16",
                        static_cast<unsigned long long>(n->texture_hash), unsigned{n->source_width},
                        unsigned{n->source_height}, unsigned{n->x}, unsigned{n->y},
                        unsigned{n->width}, unsigned{n->height});
  }
  // snprintf returns the length the full text needs, so a value at or above capacity means the
  // text was cut.
  return len >= 0 && static_cast<std::size_t>(len) < capacity ? 1 : 0;
}

std::string hd_texture_name_key(const hd_texture_name* n) {
  char buffer[HD_NAME_CAPACITY];
  if (!texture_dump_name(n, buffer, sizeof buffer)) return std::string();
  return std::string(buffer);
}

int hd_image_extension_ok(const char* path) {
  if (path == nullptr) return 0;
  std::string_view p(path);
  // Only the last path component is searched, so a dot in a folder name is not taken for an
  // extension.
  const std::size_t slash = p.find_last_of("/\\");
  std::string_view file = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return 0;
  std::string ext(file.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hd_parse_hex64(const char* text, std::size_t length, u64* out) {
  // Sixteen digits fill the 64 bits exactly, so the shift below never loses a digit.
  if (text == nullptr || out == nullptr || length == 0 || length > 16) return 0;
  u64 v = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int d = hex_value(text[i]);
    if (d < 0) return 0;
    v = (v << 4) | static_cast<u64>(d);
  }
  *out = v;
  return 1;
}

// Digits only, value at most `limit`.
static int parse_decimal(const char* text, std::size_t length, u64 limit, u64* out) {
  if (text == nullptr || length == 0) return 0;
  u64 v = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + static_cast<u64>(text[i] - '0');
    // Checked after every digit, so v stays small enough that the next multiplication cannot
    // overflow. With limit 65535, "65536" passes as 6553 and fails on its last digit.
    if (v > limit) return 0;
  }
  *out = v;
  return 1;
}

int hd_parse_u16(const char* text, std::size_t length, u16* out) {
  u64 v;
  if (out == nullptr || !parse_decimal(text, length, 0xFFFF, &v)) return 0;
  *out = static_cast<u16>(v);
  return 1;
}

int hd_parse_u32(const char* text, std::size_t length, u32* out) {
  u64 v;
  if (out == nullptr || !parse_decimal(text, length, 0xFFFFFFFFull, &v)) return 0;
  *out = static_cast<u32>(v);
  return 1;
}

int hd_parse_size_pair(const char* text, std::size_t length, u16* a, u16* b) {
  if (text == nullptr || a == nullptr || b == nullptr) return 0;
  std::string_view s(text, length);
  const std::size_t x = s.find('x');
  if (x == std::string_view::npos) return 0;
  u16 va, vb;
  // A second 'x' falls into the second field and fails there as a non-digit, and an empty side
  // fails on its zero length.
  if (!hd_parse_u16(text, x, &va) || !hd_parse_u16(text + x + 1, length - x - 1, &vb)) return 0;
  if (va == 0 || vb == 0) return 0;
  *a = va;
  *b = vb;
  return 1;
}

static int parse_name(std::string_view name, hd_texture_name* out) {
  if (name.size() > HD_NAME_CAPACITY) return 0;
  if (name.find_first_of("/\\") != std::string_view::npos) return 0;
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    // The extension is judged from the last dot but the name is cut at the first, so "NAME.v2.png"
    // reads as NAME. A name without a dot is accepted as it is.
    if (!hd_image_extension_ok(std::string(name).c_str())) return 0;
    name = name.substr(0, dot);
  }
  std::vector<std::string_view> f;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = name.find('-', start);
    if (dash == std::string_view::npos) {
      // Empty fields are kept, so a doubled dash shifts the count or fails in a field parser
      // instead of being skipped.
      f.push_back(name.substr(start));
      break;
    }
    f.push_back(name.substr(start, dash - start));
    start = dash + 1;
  }
  // Seven fields for mode 2; palette modes add the palette hash and the two index bounds.
  if (f.size() != 7 && f.size() != 10) return 0;

  hd_texture_name n;
  if (f[0] == "texupload")
    n.kind = 0;
  else if (f[0] == "texpage")
    n.kind = 1;
  else
    return 0;
  std::string_view mode = f[1];
  // The length test leaves a bare "ST" in place, which then fails as an unknown mode.
  if (mode.size() > 2 && mode.substr(0, 2) == "ST") {
    n.semi_transparent = 1;
    mode.remove_prefix(2);
  }
  if (mode == "P4")
    n.mode = 0;
  else if (mode == "P8")
    n.mode = 1;
  else if (mode == "C16")
    n.mode = 2;
  else
    return 0;
  // hd_parse_hex64 would take fewer digits; names need all 16.
  if (f[2].size() != 16 || !hd_parse_hex64(f[2].data(), 16, &n.texture_hash)) return 0;
  // Index of the source size field, moved to 4 when a palette hash comes before it.
  std::size_t i = 3;
  if (n.mode == 2) {
    if (f.size() != 7) return 0;
  } else {
    if (f.size() != 10) return 0;
    if (f[3].size() != 16 || !hd_parse_hex64(f[3].data(), 16, &n.palette_hash)) return 0;
    i = 4;
  }
  if (!hd_parse_size_pair(f[i].data(), f[i].size(), &n.source_width, &n.source_height)) return 0;
  if (!hd_parse_u16(f[i + 1].data(), f[i + 1].size(), &n.x)) return 0;
  if (!hd_parse_u16(f[i + 2].data(), f[i + 2].size(), &n.y)) return 0;
  if (!hd_parse_size_pair(f[i + 3].data(), f[i + 3].size(), &n.width, &n.height)) return 0;
  if (n.mode != 2) {
    const std::string_view pmin = f[8], pmax = f[9];
    u32 lo, hi;
    if (pmin.empty() || pmin[0] != 'P') return 0;
    if (!hd_parse_u32(pmin.data() + 1, pmin.size() - 1, &lo)) return 0;
    if (!hd_parse_u32(pmax.data(), pmax.size(), &hi)) return 0;
    // Checked before narrowing, since 256 would become 0 as a u8.
    if (lo > 255 || hi > 255) return 0;
    n.palette_min = static_cast<u8>(lo);
    n.palette_max = static_cast<u8>(hi);
  }
  // The fields may be fine one by one and still disagree, for example a box that runs past its
  // source.
  if (!hd_texture_name_valid(&n)) return 0;
  *out = n;
  return 1;
}

int hd_dump_name_parse(const char* text, hd_texture_name* out) {
  if (text == nullptr || out == nullptr) return 0;
  try {
    return parse_name(std::string_view(text), out);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
