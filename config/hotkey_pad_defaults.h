// The gamepad binding codes the four pad hotkeys start with: the user
// settings record, the frontend's live values and the fallback for an
// unusable code in settings.toml all read these, so they cannot disagree.
#pragma once

#include "core/types.h"

inline constexpr i32 k_hotkey_rewind_pad_default = 1272;
inline constexpr i32 k_hotkey_save_state_menu_pad_default = 2040;
inline constexpr i32 k_hotkey_fast_forward_pad_default = 1528;
inline constexpr i32 k_hotkey_fast_forward_toggle_pad_default = 0;  // unbound
