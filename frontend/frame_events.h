// The frame's window events, hotkeys and modal menus. Once per host frame
// the frame body drains the event queue here: the function keys open the
// settings pages, the hotkey map's keys act (fullscreen, fast-forward
// toggle, volume, FPS readout, scanlines, the save-state menu), controllers
// are reopened when they come and go, and a closed window ends the run. The
// controller shortcuts and the save-state menu's modal loop follow; while
// the loop runs the emulation stays stopped and the player picks one of the
// twelve slots with keys or a gamepad.
//
// Closing the window never exits from in here: the handlers report it, and
// the frame body asks the run to end, so that the normal end (renderer and
// present threads joined, runtime shut down) follows and the program exits
// with 0.
//
// Main thread only.
#pragma once

#include "core/types.h"

// The save-state menu, shared with the frame body and the menu image.
struct savestate_menu_state {
  u8 open;              // the menu is open
  u8 shortcut_latched;  // opened by the gamepad shortcut, not yet seen released
  i32 opening_key;      // keycode that opened it (its key-downs are ignored until its key-up), 0 none
  i32 slot;             // selected slot 0..11 (shown as 1..12)
};
extern savestate_menu_state savestate_menu;

// Tick deadlines (SDL milliseconds) that keep pad input from the game after
// a menu or page closes: none before hard_until_ms, then none while a menu
// key or pad button is still held until release_until_ms.
struct menu_input_holdoff_state {
  u32 hard_until_ms;
  u32 release_until_ms;
};
extern menu_input_holdoff_state menu_input_holdoff;
// Sets the deadlines to now + 90 and now + 700.
void menu_input_holdoff_set();
// Whether the holdoff still withholds pad input (clears it when over).
bool menu_input_holdoff_active();

// Whether a menu keeps the mouse from being captured: the save-state menu
// is open or the holdoff still holds (one of the frame body's capture
// blockers).
bool menu_blocks_mouse();
// Whether controller shortcut `index` (0 rewind, 1 save-state menu,
// 2 fast-forward, 3 fast-forward toggle) with `code` is held on player 1's
// gamepad: 1..26 a button with the back button held, 100..111 an axis
// direction with the back button held, 1000 and up a chord mask (one button
// needs the back button too).
bool pad_shortcut_held(i32 index, i32 code);
// The Turbo hotkey is held and the window has focus.
bool hotkey_turbo_held();

// Drains the event queue and acts on it; false when the window was closed
// (the origin "sdl_window_close" is recorded; the caller ends the run).
bool frame_handle_events();
// The controller shortcuts and the modal menu loops of the frame; false when
// the window was closed inside a menu.
bool frame_menus_step();
// The save-state menu until it closes (or the window is closed).
void savestate_menu_loop();
// Saves (`save` non-zero) or loads the selected slot; the request's result.
int menu_savestate_slots(int save);
// The rewind browser's loop and pad reader: rewind is not available in this
// edition, so the loop returns at once and the inputs go nowhere.
// Shows the last game picture and the host overlays once while a modal loop
// runs.
void menu_present_frame();

// ---- test seams ----
// Where notices go (null: the host notice service) and the wait between two
// turns of a modal loop (null: SDL's delay).
void frame_events_set_notice(void (*notice)(const char* text, u32 ms));
void frame_events_set_delay(void (*delay_ms)(u32 ms));
// Everything back to the start of a run: menu closed, slot 0, no holdoff.
void frame_events_reset();
