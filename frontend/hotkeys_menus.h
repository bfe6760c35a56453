// The frame's hotkeys, controller shortcuts and menus (the save-state menu,
// the rewind browser, the settings pages), run by the frame body's event
// step after the window's events were drained.
//
// Stand-in header: the hotkeys and menus module replaces it. Until then no
// hotkey acts, no menu opens and the Turbo hotkey is never held.
#pragma once

// Acts on this frame's hotkeys and runs the open menus.
void hotkeys_menus_frame();
// The Turbo (fast-forward) hotkey is held while the window has focus.
bool input_turbo_held();
// Loads the hotkey map from a config.ini (null: the built-in hotkeys).
void hotkey_table(const char* config_ini);
