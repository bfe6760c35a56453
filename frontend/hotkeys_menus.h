// The frame's hotkeys, controller shortcuts and menus (the save-state menu,
// the rewind browser, the settings pages), run by the frame body's event
// step after the window's events were drained.
//
// Stand-in header: the hotkeys and menus module replaces it. Until then no
// hotkey acts and no menu opens.
#pragma once

// Acts on this frame's hotkeys and runs the open menus.
void hotkeys_menus_frame();
