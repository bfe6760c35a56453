// The save-state menu image: one 640 x 480 ARGB picture showing three of the
// twelve slots (thumbnail, number, date), the page counter, the menu key and
// the pad hints, drawn by the runtime itself and composited over the game
// picture by each presenter. The frame loop's menu code opens it, moves the
// selection and issues the requests; presenters only ask for the image.
#pragma once

#include "core/types.h"

struct host_renderer;

constexpr i32 SAVESTATE_MENU_W = 640;
constexpr i32 SAVESTATE_MENU_H = 480;

// Opens or closes the menu with slot selected (clamped to 0..11); marks the
// image stale when either changed. Returns the clamped slot.
i32 savestate_menu_select(int open, i32 slot);
int savestate_menu_is_open();
i32 savestate_menu_selected();
// Marks the image stale (a save finished, a slot file changed).
void savestate_menu_invalidate();
// While open: rebuilds the image when stale, returns 1 with the pixels
// (rows top to bottom, 0xAARRGGBB) and 640 x 480. Closed: 0, null, 0 x 0.
int savestate_menu_image(const u32** pixels, i32* width, i32* height);
// A full-screen host overlay is shown (the menu; the left-out overlays never).
int ui_modal_overlay_open();
// Draws the bottom panel (there is none) and the open menu over the
// whole drawing area of the SDL 2D renderer; nothing for a null renderer.
void ui_overlays_present_sdl(host_renderer* renderer);
// Text that names the key of the menu action ("F7" when it gives nothing).
// Set by the frame loop's key map; null clears it.
void savestate_menu_set_key_text(const char* text);

// ---- drawing on the menu image ----
void ui_draw_text(i32 x, i32 y, const char* text, u32 colour, i32 scale);
// The 8 rows of the glyph drawn for character ch (after its upper-case and
// "?" substitution); bit n of a row is column n from the left.
const u8* ui_font_glyph(int ch);
void ui_draw_rect_outline(i32 x, i32 y, i32 width, i32 height, u32 colour);
enum ui_pad_icon : i32 { UI_ICON_DPAD = 0, UI_ICON_CROSS, UI_ICON_SQUARE, UI_ICON_CIRCLE };
void ui_draw_pad_icon(i32 x, i32 icon);
