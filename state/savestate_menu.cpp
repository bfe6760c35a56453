// The save-state menu image and its SDL composition.
#include "state/savestate_menu.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host_sdl.h"
#include "state/savestate_slots.h"

namespace {
// Draws the save-state menu into one shared picture and hands it to whoever shows it. The setters
// only record what changed and mark the picture stale; the drawing is put off until
// savestate_menu_image is asked for pixels, so several changes between two frames cost one
// rebuild. build_image then lays out the whole page anew from the slot files, through text,
// outline and icon helpers that end in put, where coordinates are clipped. Whether a slot's file
// would load is answered from a separate cache that outlives rebuilds. The state is plain globals
// without locking, so calls must not overlap.
constexpr u32 BG = 0xFF0F1118u, BAND = 0xFF171B25u, HIGHLIGHT = 0xFFFFD24Du, HINT = 0xFFB8BDC8u;
constexpr u32 PAGE = 0xFF7F8796u, LABEL = 0xFFE2E5EBu;
constexpr u32 BOX_SEL = 0xFF2B2830u, BOX = 0xFF191D27u, EDGE = 0xFF303746u;
constexpr u32 EMPTY_FILL = 0xFF242A35u, EMPTY_EDGE = 0xFF3A4352u, EMPTY_TEXT = 0xFF707887u;
constexpr u32 DATE_SEL = 0xFFFFFFFFu, DATE = 0xFFB2B8C2u;
// Size of a thumbnail on the page. It is 17/16 of the 128 x 96 grid that build_image samples (128
// * 17 / 16 = 136, 96 * 17 / 16 = 102), so both directions stretch alike.
constexpr i32 THUMB_W = 136, THUMB_H = 102;

// 8 x 8 glyphs of the blank to "Z"; bit n of a row is column n from the left.
constexpr u8 FONT[0x5B - 0x20][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x08, 0x00},  // '!'
    {0x14, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // '"'
    {0x14, 0x3E, 0x14, 0x14, 0x14, 0x3E, 0x14, 0x00},  // '#'
    {0x08, 0x3C, 0x0A, 0x1C, 0x28, 0x1E, 0x08, 0x00},  // '$'
    {0x06, 0x26, 0x10, 0x08, 0x04, 0x32, 0x30, 0x00},  // '%'
    {0x04, 0x0A, 0x0A, 0x04, 0x2A, 0x12, 0x2C, 0x00},  // '&'
    {0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // "'"
    {0x10, 0x08, 0x04, 0x04, 0x04, 0x08, 0x10, 0x00},  // '('
    {0x04, 0x08, 0x10, 0x10, 0x10, 0x08, 0x04, 0x00},  // ')'
    {0x00, 0x08, 0x2A, 0x1C, 0x2A, 0x08, 0x00, 0x00},  // '*'
    {0x00, 0x08, 0x08, 0x3E, 0x08, 0x08, 0x00, 0x00},  // '+'
    {0x00, 0x00, 0x00, 0x00, 0x18, 0x10, 0x08, 0x00},  // ','
    {0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00},  // '-'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00},  // '.'
    {0x00, 0x20, 0x10, 0x08, 0x04, 0x02, 0x00, 0x00},  // '/'
    {0x1C, 0x22, 0x32, 0x2A, 0x26, 0x22, 0x1C, 0x00},  // '0'
    {0x08, 0x0C, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00},  // '1'
    {0x1C, 0x22, 0x20, 0x10, 0x08, 0x04, 0x3E, 0x00},  // '2'
    {0x3E, 0x10, 0x08, 0x10, 0x20, 0x22, 0x1C, 0x00},  // '3'
    {0x10, 0x18, 0x14, 0x12, 0x3E, 0x10, 0x10, 0x00},  // '4'
    {0x3E, 0x02, 0x1E, 0x20, 0x20, 0x22, 0x1C, 0x00},  // '5'
    {0x18, 0x04, 0x02, 0x1E, 0x22, 0x22, 0x1C, 0x00},  // '6'
    {0x3E, 0x20, 0x10, 0x08, 0x04, 0x04, 0x04, 0x00},  // '7'
    {0x1C, 0x22, 0x22, 0x1C, 0x22, 0x22, 0x1C, 0x00},  // '8'
    {0x1C, 0x22, 0x22, 0x3C, 0x20, 0x10, 0x0C, 0x00},  // '9'
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00, 0x00},  // ':'
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x08, 0x04, 0x00},  // ';'
    {0x10, 0x08, 0x04, 0x02, 0x04, 0x08, 0x10, 0x00},  // '<'
    {0x00, 0x00, 0x3E, 0x00, 0x3E, 0x00, 0x00, 0x00},  // '='
    {0x04, 0x08, 0x10, 0x20, 0x10, 0x08, 0x04, 0x00},  // '>'
    {0x1C, 0x22, 0x20, 0x10, 0x08, 0x00, 0x08, 0x00},  // '?'
    {0x1C, 0x22, 0x20, 0x2C, 0x2A, 0x2A, 0x1C, 0x00},  // '@'
    {0x1C, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x22, 0x00},  // 'A'
    {0x1E, 0x22, 0x22, 0x1E, 0x22, 0x22, 0x1E, 0x00},  // 'B'
    {0x1C, 0x22, 0x02, 0x02, 0x02, 0x22, 0x1C, 0x00},  // 'C'
    {0x0E, 0x12, 0x22, 0x22, 0x22, 0x12, 0x0E, 0x00},  // 'D'
    {0x3E, 0x02, 0x02, 0x1E, 0x02, 0x02, 0x3E, 0x00},  // 'E'
    {0x3E, 0x02, 0x02, 0x1E, 0x02, 0x02, 0x02, 0x00},  // 'F'
    {0x1C, 0x22, 0x02, 0x3A, 0x22, 0x22, 0x3C, 0x00},  // 'G'
    {0x22, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x22, 0x00},  // 'H'
    {0x1C, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00},  // 'I'
    {0x38, 0x10, 0x10, 0x10, 0x10, 0x12, 0x0C, 0x00},  // 'J'
    {0x22, 0x12, 0x0A, 0x06, 0x0A, 0x12, 0x22, 0x00},  // 'K'
    {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x3E, 0x00},  // 'L'
    {0x22, 0x36, 0x2A, 0x2A, 0x22, 0x22, 0x22, 0x00},  // 'M'
    {0x22, 0x22, 0x26, 0x2A, 0x32, 0x22, 0x22, 0x00},  // 'N'
    {0x1C, 0x22, 0x22, 0x22, 0x22, 0x22, 0x1C, 0x00},  // 'O'
    {0x1E, 0x22, 0x22, 0x1E, 0x02, 0x02, 0x02, 0x00},  // 'P'
    {0x1C, 0x22, 0x22, 0x22, 0x2A, 0x12, 0x2C, 0x00},  // 'Q'
    {0x1E, 0x22, 0x22, 0x1E, 0x0A, 0x12, 0x22, 0x00},  // 'R'
    {0x3C, 0x02, 0x02, 0x1C, 0x20, 0x20, 0x1E, 0x00},  // 'S'
    {0x3E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00},  // 'T'
    {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x1C, 0x00},  // 'U'
    {0x22, 0x22, 0x22, 0x22, 0x22, 0x14, 0x08, 0x00},  // 'V'
    {0x22, 0x22, 0x22, 0x2A, 0x2A, 0x2A, 0x14, 0x00},  // 'W'
    {0x22, 0x22, 0x14, 0x08, 0x14, 0x22, 0x22, 0x00},  // 'X'
    {0x22, 0x22, 0x14, 0x08, 0x08, 0x08, 0x08, 0x00},  // 'Y'
    {0x3E, 0x20, 0x10, 0x08, 0x04, 0x02, 0x3E, 0x00},  // 'Z'
};

// The menu's whole state, held once in M. A new field that shows on the page needs a setter that
// clears valid, or the old picture stays up.
struct menu_record {
  int open = 0;
  i32 selected = 0;
  // 0 asks for a rebuild the next time the open menu's image is fetched; closing the menu does not
  // by itself rebuild anything.
  int valid = 0;
  // Allocated once at full size and not resized afterwards, so the pointer savestate_menu_image
  // gives out stays good while its contents change with each rebuild.
  std::vector<u32> image = std::vector<u32>(SAVESTATE_MENU_W * SAVESTATE_MENU_H);
  // Empty until the first rebuild sizes them. A failed read leaves the pixels of an earlier one in
  // place, so has_thumb must be asked before these are shown.
  std::vector<u32> thumbs[SAVESTATE_SLOTS];
  int has_thumb[SAVESTATE_SLOTS] = {};
  char key_text[32] = "";
};
menu_record M;
host_overlay_cache s_menu_cache, s_panel_cache;

// Drops pixels outside the picture, which lets the callers draw partly or wholly off the edge
// without checks of their own.
void put(i32 x, i32 y, u32 c) {
  if (x < 0 || y < 0 || x >= SAVESTATE_MENU_W || y >= SAVESTATE_MENU_H) return;
  M.image[static_cast<size_t>(y) * SAVESTATE_MENU_W + x] = c;
}
// A width or height of zero or less draws nothing, as the loops do not start.
void fill(i32 x, i32 y, i32 w, i32 h, u32 c) {
  for (i32 j = 0; j < h; ++j)
    for (i32 i = 0; i < w; ++i) put(x + i, y + j, c);
}
}  // namespace

// Returns a pointer into the constant font table, valid for the whole run. Lower case is folded
// first because the table ends at "Z": "a" (0x61) becomes "A" (0x41) and picks row 0x41 - 0x20 =
// 33. Anything still outside the table, such as "_" or a control character, gives "?".
const u8* ui_font_glyph(int ch) {
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  if (ch < 0x20 || ch > 'Z') ch = '?';
  return FONT[ch - 0x20];
}

// Draws on one line without wrapping; a line break in the text comes out as "?". Only set bits are
// painted, so the background shows through and old text must be covered before new text goes over
// it.
void ui_draw_text(i32 x, i32 y, const char* text, u32 colour, i32 scale) {
  if (text == nullptr) return;
  // Two sizes exist: 2 and above draw doubled, anything lower, zero and negatives included, draws
  // plain.
  const i32 s = scale >= 2 ? 2 : 1;
  for (i32 k = 0; text[k] != '\0'; ++k) {
    // Text is taken byte by byte, so a character encoded in several bytes shows as that many "?"
    // glyphs.
    const u8* g = ui_font_glyph(static_cast<unsigned char>(text[k]));
    // Each set bit becomes an s x s block. At scale 2, bit 1 of the second character (k = 1) lands
    // at x + (8 + 1) * 2 = x + 18.
    for (i32 row = 0; row < 8; ++row)
      for (i32 col = 0; col < 8; ++col)
        if ((g[row] >> col) & 1u) fill(x + (k * 8 + col) * s, y + row * s, s, s, colour);
  }
}

// The outline lies inside the given rectangle, its last row being y + h - 1, so a box filled with
// the same numbers is framed without growing.
void ui_draw_rect_outline(i32 x, i32 y, i32 w, i32 h, u32 colour) {
  if (w <= 0 || h <= 0) return;
  fill(x, y, w, 1, colour);
  fill(x, y + h - 1, w, 1, colour);
  fill(x, y, 1, h, colour);
  fill(x + w - 1, y, 1, h, colour);
}

// Icons sit level with the footer labels (y 428), about 11 pixels square.
void ui_draw_pad_icon(i32 x, i32 icon) {
  const i32 y = 426;
  switch (icon) {
    case UI_ICON_DPAD: {
      const u32 c = 0xFFD7DCE6u;
      // A cross-shaped outline: arms 3 wide, 11 long.
      for (i32 i = 0; i < 11; ++i) {
        // Steps 4 to 6 are left out because there the two arms cross; drawing them would put lines
        // through the middle of the outline.
        const bool arm = i < 4 || i > 6;
        if (arm) {
          put(x + 4, y + i, c), put(x + 6, y + i, c);  // vertical arm sides
          put(x + i, y + 4, c), put(x + i, y + 6, c);  // horizontal arm sides
        }
      }
      // Closes the four arm tips, whose middle pixel the side lines leave open.
      put(x + 5, y, c), put(x + 5, y + 10, c), put(x, y + 5, c), put(x + 10, y + 5, c);
      break;
    }
    case UI_ICON_CROSS:
      for (i32 i = 1; i < 10; ++i) put(x + i, y + i, 0xFF5FA8FFu), put(x + 10 - i, y + i, 0xFF5FA8FFu);
      break;
    case UI_ICON_SQUARE: ui_draw_rect_outline(x + 1, y + 1, 9, 9, 0xFFFF7EB6u); break;
    case UI_ICON_CIRCLE:
      for (i32 j = 0; j < 11; ++j)
        for (i32 i = 0; i < 11; ++i) {
          // Offsets from the centre pixel (5, 5) are doubled, so the ring limits are in half
          // pixels: 64 to 108 is a radius of 4 to about 5.2 pixels. The top middle (5, 0) gives 0
          // + 100 and is drawn; the corner (0, 0) gives 200 and is not.
          const i32 dx = 2 * i - 10, dy = 2 * j - 10, d = dx * dx + dy * dy;
          if (d >= 64 && d <= 108) put(x + i, y + j, 0xFFFF6B6Bu);
        }
      break;
    default: break;
  }
}

// Compares with the old state before storing the new one, so repeating the same call every frame
// does not force a rebuild.
i32 savestate_menu_select(int open, i32 slot) {
  const i32 s = slot <= 0 ? 0 : std::min(slot, SAVESTATE_SLOTS - 1);
  if ((open != 0) != (M.open != 0) || s != M.selected) M.valid = 0;
  M.open = open != 0;
  M.selected = s;
  return s;
}
int savestate_menu_is_open() { return M.open; }
i32 savestate_menu_selected() { return M.selected; }
void savestate_menu_invalidate() { M.valid = 0; }
void savestate_menu_set_key_text(const char* text) {
  // Copied into the record, so the caller's string may go away afterwards; text beyond 31
  // characters is cut.
  std::snprintf(M.key_text, sizeof M.key_text, "%s", text != nullptr ? text : "");
  M.valid = 0;
}

// Whether a slot's state file would load: the checks a load makes before it
// touches the console (header, section table, every payload inflated and
// checked, within the load's inflate budget). The answer is kept per slot
// with the file's size and time and asked again only when they change, so
// an open menu costs a stat per visible slot per rebuild and a file is read
// once. The first time a file is found that will not load, one line says
// why.
namespace {
// One remembered verdict. It is good only while known is set and path, size and time all still
// match the file.
struct slot_check {
  bool known = false;
  // Part of the key because the slot's name depends on the configured folder, entry and disc
  // suffix; after a change the same slot number means another file.
  std::string path;
  long long size = -1;
  long long mtime_ns = -1;
  bool loads = false;
};
slot_check s_checked[SAVESTATE_SLOTS];
}  // namespace

// Called from build_image for visible slots that have a file. A slot without a file answers false
// without touching the remembered verdict.
static bool slot_will_load(i32 slot) {
  char path[600];
  struct stat st;
  if (!savestate_slot_path(slot, path, sizeof path) || ::stat(path, &st) != 0) return false;
  slot_check& k = s_checked[slot];
  // Nanoseconds are kept so that two saves of equal size within the same second still count as
  // different files.
  const long long mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  if (k.known && k.path == path && k.size == static_cast<long long>(st.st_size) && k.mtime_ns == mtime_ns)
    return k.loads;
  char why[256] = "";
  // The key is stored whatever the check says, so a damaged file is remembered too and neither
  // read nor reported again until it changes.
  k.known = true;
  k.path = path;
  k.size = static_cast<long long>(st.st_size);
  k.mtime_ns = mtime_ns;
  k.loads = savestate_slot_validate(slot, why, sizeof why) != 0;
  if (!k.loads)
    std::fprintf(stderr, "savestate: slot %d %s will not load (%s); the menu marks it damaged\n", slot, path,
                 why[0] != '\0' ? why : "unknown");
  return k.loads;
}

// Repaints everything from the background up, which is why the helpers need not erase. It also
// goes to disk for thumbnails, file status and dates, so the stale flag is what keeps that work
// out of ordinary frames.
static void build_image() {
  std::fill(M.image.begin(), M.image.end(), BG);
  fill(0, 0, SAVESTATE_MENU_W, 46, BAND);
  ui_draw_text(24, 14, "SAVE STATES", HIGHLIGHT, 2);
  char text[64];
  std::snprintf(text, sizeof text, "%s MENU", M.key_text[0] != '\0' ? M.key_text : "F7");
  ui_draw_text(432, 18, text, HINT, 1);
  for (i32 s = 0; s < SAVESTATE_SLOTS; ++s) {
    // The reader fills a whole thumbnail without knowing the vector's size, so the room must be
    // there before the call.
    M.thumbs[s].resize(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    M.has_thumb[s] =
        savestate_read_thumbnail(s, M.thumbs[s].data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
  }
  // Keeps the selected slot in the middle of the three rows except at the ends. Slot 5 gives first
  // = 4 and rows 4 to 6; slot 0 gives first = 0 and slot 11 gives first = 9, so the window stays
  // within the twelve slots.
  const i32 first = std::min(std::max(M.selected, 1), 10) - 1;
  std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOTS);
  ui_draw_text(24, 42, text, PAGE, 1);
  for (i32 k = 0; k < 3; ++k) {
    // Rows are 114 pixels apart and 108 high, leaving gaps of 6. The third ends at 58 + 228 + 108
    // = 394, above the footer band at 410.
    const i32 c = first + k, y = 114 * k;
    const bool sel = c == M.selected;
    // Only a slot with a state file shows a picture and a date (a thumbnail
    // left beside an empty file is no save); one whose file will not load
    // is marked damaged.
    const bool exists = savestate_slot_exists(c) != 0;
    const bool damaged = exists && !slot_will_load(c);
    fill(28, 58 + y, 584, 108, sel ? BOX_SEL : BOX);
    ui_draw_rect_outline(28, 58 + y, 584, 108, sel ? HIGHLIGHT : EDGE);
    std::snprintf(text, sizeof text, "SLOT %02d", c + 1);
    ui_draw_text(46, 76 + y, text, sel ? HIGHLIGHT : LABEL, 1);
    if (M.has_thumb[c] && exists && !damaged) {
      // Nearest-pixel stretch from the stored grid. The last column reads 135 * 128 / 136 = 127
      // and the last row 101 * 96 / 102 = 95, so the source is not overrun. Opacity is forced
      // whatever the file holds.
      for (i32 ty = 0; ty < THUMB_H; ++ty)
        for (i32 tx = 0; tx < THUMB_W; ++tx)
          put(146 + tx, 61 + y + ty,
              M.thumbs[c][static_cast<size_t>(ty * 96 / THUMB_H) * SAVESTATE_THUMB_W +
                          tx * 128 / THUMB_W] |
                  0xFF000000u);
    } else {
      fill(146, 61 + y, THUMB_W, THUMB_H, EMPTY_FILL);
      ui_draw_rect_outline(146, 61 + y, THUMB_W, THUMB_H, EMPTY_EDGE);
      if (damaged)
        ui_draw_text(186, 104 + y, "DAMAGED", EMPTY_TEXT, 1);
      else
        ui_draw_text(197, 104 + y, "NEW", EMPTY_TEXT, 1);
    }
    std::time_t t = 0;
    // Damage is tested before the date, since a damaged file has a modification time too and would
    // otherwise look like a usable save.
    if (damaged) {
      std::snprintf(text, sizeof text, "DAMAGED: WILL NOT LOAD");
    } else if (savestate_slot_mtime(c, &t)) {
      std::tm tm{};
      localtime_r(&t, &tm);
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    } else {
      std::snprintf(text, sizeof text, "NEW SLOT");
    }
    ui_draw_text(306, 100 + y, text, sel ? DATE_SEL : DATE, 1);
    if (sel) ui_draw_text(524, 140 + y, "SELECT", HIGHLIGHT, 1);
  }
  fill(0, 410, SAVESTATE_MENU_W, 70, BAND);
  ui_draw_pad_icon(32, UI_ICON_DPAD);
  ui_draw_text(56, 428, "SLOT", LABEL, 1);
  ui_draw_pad_icon(132, UI_ICON_CROSS);
  ui_draw_text(156, 428, "LOAD", LABEL, 1);
  ui_draw_pad_icon(230, UI_ICON_SQUARE);
  ui_draw_text(254, 428, "SAVE", LABEL, 1);
  ui_draw_pad_icon(328, UI_ICON_CIRCLE);
  ui_draw_text(352, 428, "BACK", LABEL, 1);
  ui_draw_text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", HINT, 1);
  // Set last, after everything on the page has been drawn from the current state.
  M.valid = 1;
}

// Any of the three outputs may be null. The pixels belong to the menu and are overwritten by a
// later rebuild, so a caller that needs them longer must copy them.
int savestate_menu_image(const u32** pixels, i32* width, i32* height) {
  if (!M.open) {
    if (pixels != nullptr) *pixels = nullptr;
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    return 0;
  }
  if (!M.valid) build_image();
  if (pixels != nullptr) *pixels = M.image.data();
  if (width != nullptr) *width = SAVESTATE_MENU_W;
  if (height != nullptr) *height = SAVESTATE_MENU_H;
  return 1;
}

int ui_modal_overlay_open() { return M.open ? 1 : 0; }

void ui_overlays_present_sdl(host_renderer* renderer) {
  if (renderer == nullptr) return;
  i32 w = 0, h = 0;
  host_renderer_draw_area(renderer, &w, &h);
  // No bottom panel is drawn under the menu, so its cache stays empty.
  (void)s_panel_cache;
  const u32* px = nullptr;
  i32 iw = 0, ih = 0;
  // When the menu is closed this returns 0 and nothing is drawn, leaving the game picture as it
  // was.
  if (savestate_menu_image(&px, &iw, &ih)) host_overlay_blit(renderer, &s_menu_cache, px, iw, ih, 0, w, h);
}
