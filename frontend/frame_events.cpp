/*
 * Turns host input into frontend actions once per frame. frame_handle_events drains the event
 * queue and sends key-downs to the settings pages or the hotkeys; frame_menus_step then polls the
 * gamepad shortcuts and, if the save-state menu was opened by either, stays in savestate_menu_loop
 * until it closes. Both return false when the run should end. Pages and the menu loop pause the
 * freeze watchdog while they hold the frame, and set an input holdoff on leaving so that the press
 * that closed them can be kept from the game.
 */
#include "frontend/frame_events.h"

#include <bit>
#include <cstdio>
#include <string>

#include "frontend/frontend_values.h"
#include "config/port_ini.h"
#include "cdrom/cdrom_state.h"
#include "core/sched.h"
#include "diag/exit_handlers.h"
#include "diag/freeze_watchdog.h"
#include "frontend/frame_body.h"
#include "frontend/frame_telemetry.h"
#include "frontend/host_pads.h"
#include "frontend/hotkey_map.h"
#include "frontend/keybinds.h"
#include "frontend/mouse_policy.h"
#include "frontend/present_route.h"
#include "frontend/settings_pages.h"
#include "frontend/window_cadence.h"
#include "gl/gl_renderer.h"
#include "gl/present/present_gl.h"
#include "platform/host_gamepad.h"
#include "platform/host_input.h"
#include "platform/host_sdl.h"
#include "platform/host_time.h"
#include "state/savestate_menu.h"
#include "state/savestate_slots.h"
#include "state/startup_services.h"
#include "state/state_services.h"
#include "state/ui_services.h"

// The chosen slot survives closing, so the menu opens again where it was left. An opening_key of 0
// means there is no key whose release is awaited.
savestate_menu_state savestate_menu = {};
menu_input_holdoff_state menu_input_holdoff = {};

namespace {

// SDL keycodes the dispatch names.
constexpr i32 KEY_BACKSPACE = 8;
constexpr i32 KEY_RETURN = 13;
constexpr i32 KEY_ESCAPE = 27;
constexpr i32 KEY_SPACE = 32;
constexpr i32 KEY_MINUS = 0x2D;
constexpr i32 KEY_0 = 0x30;
constexpr i32 KEY_1 = 0x31;
constexpr i32 KEY_9 = 0x39;
constexpr i32 KEY_EQUALS = 0x3D;
constexpr i32 KEY_C = 0x63;
constexpr i32 KEY_L = 0x6C;
constexpr i32 KEY_S = 0x73;
// SDL gives keys without a character the code of their scancode plus bit 30: F1 is scancode 0x3A,
// hence 0x4000003A.
constexpr i32 KEY_F1 = 0x4000003A;
constexpr i32 KEY_F2 = 0x4000003B;
constexpr i32 KEY_F5 = 0x4000003E;
constexpr i32 KEY_F8 = 0x40000041;
constexpr i32 KEY_F9 = 0x40000042;
constexpr i32 KEY_RIGHT = 0x4000004F;
constexpr i32 KEY_LEFT = 0x40000050;
constexpr i32 KEY_DOWN = 0x40000051;
constexpr i32 KEY_UP = 0x40000052;

// Modifier bits: Ctrl, Alt and GUI (a page key with one of them held is
// tested against the hotkeys instead).
constexpr u32 MOD_CTRL_ALT_GUI = 0x0FC0;

// SDL gamepad buttons the menus read.
constexpr i32 PAD_SOUTH = 0, PAD_EAST = 1, PAD_WEST = 2, PAD_BACK = 4;
constexpr i32 PAD_DPAD_UP = 11, PAD_DPAD_DOWN = 12, PAD_DPAD_LEFT = 13, PAD_DPAD_RIGHT = 14;
// Bits 0 to 25, one for each button number a shortcut code can name.
constexpr u32 PAD_ALL_BUTTONS = (1u << 26) - 1;
// About half of an axis's range of 32767; a smaller deflection counts as centred.
constexpr i16 PAD_STICK_STEP = 16000;
constexpr u32 NAV_REPEAT_MS = 160;

// Null selects the normal notice and sleep; the setters below can replace them.
void (*s_notice)(const char*, u32) = nullptr;
void (*s_delay)(u32) = nullptr;

// Edge memories: the frame body's three pressed shortcuts, and the
// save-state menu's pad inputs and navigation (kept across turns and frames).
struct edge_state {
  bool shortcut_menu = false, shortcut_rewind = false, shortcut_toggle = false;
  bool pad_load = false, pad_save = false, pad_close = false, pad_shortcut = false;
  i32 nav_dir = 0;
  u64 nav_step_ms = 0;
  bool closed = false;  // the window was closed inside a menu
};
edge_state s_edges;

void notice(const char* text, u32 ms) {
  if (s_notice != nullptr)
    s_notice(text, ms);
  else
    ui_show_notice(text, ms);
}

void loop_delay(u32 ms) {
  if (s_delay != nullptr)
    s_delay(ms);
  else
    host_sleep_ms(ms);
}

// The low 32 bits of the clock wrap after about 49.7 days, so times made from it must be compared
// by signed difference.
u32 ticks32() { return static_cast<u32>(host_ticks_ms()); }

// The open gamepad of player slot 0, null when none.
host_gamepad* primary_gamepad() {
  // A gamepad that was unplugged but not yet closed counts as none.
  host_gamepad* g = host_pads[0].gamepad;
  return g != nullptr && host_gamepad_connected(g) ? g : nullptr;
}

void record_window_close() { sched_set_exit_origin("sdl_window_close"); }

// ---- save-state menu ----

void menu_select_slot(i32 slot) {
  // C++ keeps the sign of a remainder, so the count is added before the second one: with 12 slots,
  // -1 becomes 11 and 12 becomes 0.
  savestate_menu.slot = (slot % SAVESTATE_SLOTS + SAVESTATE_SLOTS) % SAVESTATE_SLOTS;
  savestate_menu_select(savestate_menu.open, savestate_menu.slot);
}

void menu_open(i32 opening_key) {
  savestate_menu.open = 1;
  // Treats the gamepad shortcut as still held, so the press that opened the menu cannot also close
  // it; menu_poll_pad clears this once the shortcut is released. The opening key is likewise
  // ignored until its key-up.
  savestate_menu.shortcut_latched = 1;
  savestate_menu.opening_key = opening_key;
  savestate_menu_select(1, savestate_menu.slot);
}

void menu_close(bool with_notice) {
  // Clearing the flag is all that ends savestate_menu_loop, which tests it each turn.
  savestate_menu.open = 0;
  savestate_menu_select(0, savestate_menu.slot);
  if (with_notice) notice("Save states closed", 800);
}

// A key-down inside the save-state menu.
void menu_key(const host_input_event& e) {
  const i32 k = e.keycode;
  // The number row picks slots from left to right: 1 to 9 give slots 0 to 8, then 0, minus and
  // equals give 9, 10 and 11.
  if (k >= KEY_1 && k <= KEY_9) {
    menu_select_slot(k - KEY_1);
  } else if (k == KEY_0) {
    menu_select_slot(9);
  } else if (k == KEY_MINUS) {
    menu_select_slot(10);
  } else if (k == KEY_EQUALS) {
    menu_select_slot(11);
  } else if (k == KEY_LEFT || k == KEY_UP) {
    menu_select_slot(savestate_menu.slot - 1);
  } else if (k == KEY_RIGHT || k == KEY_DOWN) {
    menu_select_slot(savestate_menu.slot + 1);
  } else if (k == KEY_RETURN || k == KEY_SPACE) {
    // Enter or Space loads, and with Shift saves.
    menu_savestate_slots((e.modifiers & HOTKEY_MOD_SHIFT) != 0 ? 1 : 0);
  } else if (k == KEY_L) {
    menu_savestate_slots(0);
  } else if (k == KEY_S) {
    menu_savestate_slots(1);
  } else if (host_keymap_pressed(HOTKEY_SAVE_STATE_MENU, k, e.scancode, static_cast<i32>(e.modifiers)) ||
             k == KEY_ESCAPE || k == KEY_BACKSPACE) {
    menu_close(true);
  }
}

// One look at player 1's gamepad while no event waits: rising edges of
// load, save and close, the shortcut that closes, and stepping through the
// slots while a direction is held.
void menu_poll_pad() {
  host_gamepad* g = primary_gamepad();
  if (g != nullptr) {
    const u32 b = host_gamepad_buttons(g);
    const i16 lx = host_gamepad_axis(g, 0);
    auto held = [b](i32 button) { return (b & (1u << button)) != 0; };
    const bool prev = held(PAD_DPAD_LEFT) || held(PAD_DPAD_UP) || lx < -PAD_STICK_STEP;
    const bool next = held(PAD_DPAD_RIGHT) || held(PAD_DPAD_DOWN) || lx > PAD_STICK_STEP;
    const bool load = held(PAD_SOUTH), save = held(PAD_WEST), close = held(PAD_EAST);
    const bool shortcut = pad_shortcut_held(1, fe.hotkey_save_state_menu_pad);
    const bool load_edge = load && !s_edges.pad_load;
    const bool save_edge = save && !s_edges.pad_save;
    bool close_edge = close && !s_edges.pad_close;
    // While latched, the shortcut is only watched for its release. Without this, a menu opened
    // from the gamepad would close on the first look.
    if (savestate_menu.shortcut_latched != 0) {
      if (!shortcut) savestate_menu.shortcut_latched = 0;
    } else if (shortcut && !s_edges.pad_shortcut) {
      close_edge = true;
    }
    s_edges.pad_load = load;
    s_edges.pad_save = save;
    s_edges.pad_close = close;
    s_edges.pad_shortcut = shortcut;
    if (load_edge) menu_savestate_slots(0);
    // A successful load just above has closed the menu. Testing `open` again keeps a save pressed
    // in the same look from writing to that slot.
    if (save_edge && savestate_menu.open) menu_savestate_slots(1);
    if (close_edge && savestate_menu.open) menu_close(true);
    // Forward wins when both directions are held. A new direction steps at once and a held one
    // again after each 160 ms, so holding right for 400 ms moves about three slots. Letting go
    // clears the direction, so the next press steps without waiting.
    const i32 dir = next ? 1 : prev ? -1 : 0;
    const u64 now = host_ticks_ms();
    if (dir == 0) {
      s_edges.nav_dir = 0;
    } else if (savestate_menu.open &&
               (dir != s_edges.nav_dir || now - s_edges.nav_step_ms >= NAV_REPEAT_MS)) {
      s_edges.nav_dir = dir;
      s_edges.nav_step_ms = now;
      savestate_menu.slot = (savestate_menu.slot + dir + SAVESTATE_SLOTS) % SAVESTATE_SLOTS;
      savestate_menu_select(1, savestate_menu.slot);
    }
  }
}

// A gamepad arrival or removal inside a modal loop.
void loop_device_event(const host_input_event& e) {
  if (e.type == HOST_EVENT_GAMEPAD_REMOVED) input_gamepad_close();
  input_open_controllers();
}

// ---- pages ----

std::string settings_path() { return port_ini.path.string(); }

void diagnostics_message() {
  i32 w = 0, h = 0;
  host_window_size(window_current(), &w, &h);
  const bool gl = gl_rs.gl_active != 0;
  std::string text = "Native port diagnostics\nWindow: " + std::to_string(w) + " x " + std::to_string(h) +
                           "\nRenderer: " + (gl ? "OpenGL" : "Software fallback") +
                           "\nInternal scale: " + std::to_string(gl ? gl_rs.effective_scale : 1) +
                           "x\nSettings: " + settings_path();
  // SDL's text only when one of its calls failed: it keeps texts of calls
  // that went well too, which are no news.
  const std::string failure = host_sdl_last_failure();
  if (!failure.empty()) text += "\nSDL: " + failure;
  menu_message_box(text.c_str());
}

void game_settings_page() {
  const int id = menu_show_choices("Game settings",
                                   "F1: Interface / settings\nF2: Display\nF8: Controllers and button mapping\n"
                                   "F9: Diagnostics\nF5: Cheat status\nChanges are saved separately for this game.",
                                   {"Display", "Controllers", "Diagnostics", "Close"});
  if (id == 0) {
    menu_display_settings();
  } else if (id == 1) {
    menu_controller_settings();
  } else if (id == 2) {
    const std::string text = "Settings file:\n" + settings_path();
    menu_message_box(text.c_str());
  }
}

void run_page(i32 key) {
  // No guest frame completes while a page is up, which the watchdog could take for a freeze. It
  // resumes only after the page has returned.
  watchdog_pause(1);
  switch (key) {
    case KEY_F1: game_settings_page(); break;
    case KEY_F2: menu_display_settings(); break;
    case KEY_F5: menu_message_box("Cheats are not implemented in this build.\nThis menu does not apply cheat codes."); break;
    case KEY_F8: menu_controller_settings(); break;
    case KEY_F9: diagnostics_message(); break;
    default: break;
  }
  watchdog_pause(0);
  mouse_release();
  menu_input_holdoff_set();
}

// ---- hotkeys ----

void toggle_fullscreen() {
  const bool was_fullscreen = window_display_mode() != 0;
  // Mode 0 is the window. Leaving it picks mode 2 only if the menu setting says 2; other values
  // give mode 1.
  const i32 mode = was_fullscreen ? 0 : (menu_fullscreen_mode == 2 ? 2 : 1);
  const bool ok = window_set_display_mode(window_current(), mode) == 0;
  notice(!ok ? "Fullscreen change failed" : was_fullscreen ? "Windowed" : "Fullscreen", 1500);
}

// Volume and fullscreen: also reached by key repeats.
void volume_and_fullscreen(i32 kc, i32 sc, i32 mods, bool repeat) {
  if (host_keymap_pressed(HOTKEY_VOLUME_UP, kc, sc, mods))
    master_volume_adjust(5);
  else if (host_keymap_pressed(HOTKEY_VOLUME_DOWN, kc, sc, mods))
    master_volume_adjust(-5);
  else if (!repeat && host_keymap_pressed(HOTKEY_FULLSCREEN, kc, sc, mods))
    toggle_fullscreen();
}

// The hotkeys, first match wins.
void hotkeys(i32 kc, i32 sc, i32 mods) {
  // The order decides conflicts: Ctrl+C is tested after the rewind and menu keys but before the
  // rest, so a later hotkey bound to Ctrl+C is never reached.
  if (host_keymap_pressed(HOTKEY_REWIND, kc, sc, mods)) {
    mouse_release();  // there is no rewind browser to open: the key only frees the mouse
  } else if (host_keymap_pressed(HOTKEY_SAVE_STATE_MENU, kc, sc, mods)) {
    mouse_release();
    if (savestate_menu.open == 0)
      menu_open(kc);
    else
      menu_close(true);
  } else if (kc == KEY_C && (mods & HOTKEY_MOD_CTRL) != 0) {
    std::printf("[DEBUG] Forzando reinserción de CD...\n");
    std::fflush(stdout);
    cdrom_reinsert();
    notice("CD reinsert", 1500);
  } else if (host_keymap_pressed(HOTKEY_TURBO_TOGGLE, kc, sc, mods)) {
    fast_forward_label();
  } else if (host_keymap_pressed(HOTKEY_CAPTURE_MARK, kc, sc, mods)) {
    notice("Capture mark needs a debug-tools build", 2000);
  } else if (host_keymap_pressed(HOTKEY_DISPLAY_PERF, kc, sc, mods)) {
    fps_readout_toggle();
  } else if (host_keymap_pressed(HOTKEY_SCANLINES, kc, sc, mods)) {
    float strength = 0.0f;
    // The getter returns the old state, so 0 means the toggle turns scanlines on. The strength is
    // read and handed back unchanged.
    const bool on = frontend_scanlines_get(&strength) == 0;  // the new state
    frontend_set_scanlines(on ? 1 : 0, strength);
    notice(on ? "Scanlines on" : "Scanlines off", 1200);
  } else {
    volume_and_fullscreen(kc, sc, mods, false);
  }
}

// A key-down of the frame's event pump; false when it ends the run (the
// Escape key in a netplay session).
bool key_down(const host_input_event& e) {
  const i32 kc = e.keycode, sc = e.scancode, mods = static_cast<i32>(e.modifiers);
  const bool session = net_session_active() != 0;
  // Shift is not in the mask, so Shift+F1 still opens a page, while Ctrl, Alt or GUI with F1 goes
  // on to the hotkeys.
  if ((e.modifiers & MOD_CTRL_ALT_GUI) == 0 && !e.repeat) {
    if (kc == KEY_ESCAPE && session) {
      sched_set_exit_origin("netplay_escape");
      return false;
    }
    if (kc == KEY_F1 || kc == KEY_F2 || kc == KEY_F5 || kc == KEY_F8 || kc == KEY_F9) {
      if (session)
        menu_message_box("Settings cannot be changed during netplay.");
      else
        run_page(kc);
      return true;
    }
    hotkeys(kc, sc, mods);
    return true;
  }
  // Reached with a modifier held or on a key repeat: Escape ends a session in those cases too.
  if (kc == KEY_ESCAPE && session) {
    sched_set_exit_origin("netplay_escape");
    return false;
  }
  // A held key repeats, so only the volume keys may act here; toggles would flip back and forth.
  if (e.repeat)
    volume_and_fullscreen(kc, sc, mods, true);
  else
    hotkeys(kc, sc, mods);
  return true;
}

}  // namespace

void frame_events_set_notice(void (*fn)(const char*, u32)) { s_notice = fn; }
void frame_events_set_delay(void (*fn)(u32)) { s_delay = fn; }

// The replaced notice and delay functions stay set.
void frame_events_reset() {
  savestate_menu = {};
  menu_input_holdoff = {};
  s_edges = edge_state{};
}

void menu_input_holdoff_set() {
  // Two deadlines: at 1000 ms they become 1090, before which input is blocked whatever is held,
  // and 1700, before which it is blocked only while something is still held.
  const u32 now = ticks32();
  menu_input_holdoff.hard_until_ms = now + 90;
  menu_input_holdoff.release_until_ms = now + 700;
  if (menu_input_holdoff.release_until_ms == 0) menu_input_holdoff.release_until_ms = 1;  // 0 means none
}

bool menu_input_holdoff_active() {
  if (menu_input_holdoff.release_until_ms == 0) return false;
  const u32 now = ticks32();
  // The signed difference stays right across the clock's wrap: at 0xFFFFFFF0 the deadline is 0x4A,
  // and the difference is still -90.
  if (static_cast<i32>(now - menu_input_holdoff.hard_until_ms) < 0) return true;
  if (static_cast<i32>(now - menu_input_holdoff.release_until_ms) < 0) {
    const u8* keys = host_keyboard_state();
    // SDL scancodes of Enter, keypad Enter, Space and L, keys that act inside the save-state menu.
    if (keys[40] != 0 || keys[88] != 0 || keys[44] != 0 || keys[15] != 0) return true;
    const i32 mask = keybinds_button_mask(keys, host_mouse_buttons(), 1);
    // 0xFFFF stands for no button held, as pressed buttons clear their bits; a negative mask is
    // ignored.
    if (mask >= 0 && mask != 0xFFFF) return true;
    for (const host_pad& p : host_pads)
      if (p.gamepad != nullptr && host_gamepad_connected(p.gamepad) &&
          (host_gamepad_buttons(p.gamepad) & PAD_ALL_BUTTONS) != 0)
        return true;
  }
  // The first look that finds everything released ends the holdoff early, so a fresh press is not
  // swallowed. After 700 ms it ends even if a key is still down.
  menu_input_holdoff = {};
  return false;
}

bool menu_blocks_mouse() { return savestate_menu.open != 0 || menu_input_holdoff_active(); }

bool pad_shortcut_held(i32 index, i32 code) {
  host_gamepad* g = primary_gamepad();
  if (code <= 0 || g == nullptr) return false;
  const u32 b = host_gamepad_buttons(g);
  const bool modifier = (b & (1u << PAD_BACK)) != 0;
  // Codes 1 to 26 name button code - 1 and need Back held as well: code 12 is Back with button 11,
  // D-pad up.
  if (code <= 26) return modifier && (b & (1u << (code - 1))) != 0;
  if (code < 100) return false;
  if (code <= 111) {
    // Codes 100 to 111 are six axes with two directions each, even for negative and odd for
    // positive: 103 is axis 1 pushed past +16000.
    const i16 v = host_gamepad_axis(g, (code - 100) / 2);
    return modifier && ((code & 1) != 0 ? v > PAD_STICK_STEP : v < -PAD_STICK_STEP);
  }
  if (code < 1000) return false;
  // From 1000 on, the rest is a button mask and all its buttons must be down: 1017 is mask 17,
  // bits 0 and 4, South with Back.
  const i64 mask = static_cast<i64>(code) - 1000;
  if (mask == 0 || mask > static_cast<i64>(PAD_ALL_BUTTONS)) return false;
  const u32 m = static_cast<u32>(mask);
  if ((b & m) != m) return false;
  if (std::popcount(m) > 1) return true;
  // A chord was accepted above without a modifier. A single button needs either Back or this
  // shortcut's arm bit, and for shortcut 0 the arm bit counts only while rewind is on.
  bool direct = index >= 0 && index <= 3 && (fe_run.direct_shortcut_arm & (1u << index)) != 0;
  if (index == 0) direct = direct && fe.rewind;
  return direct || modifier;
}

bool hotkey_turbo_held() {
  host_window* w = window_current();
  // Without focus the turbo key reads as released; with no window at all the keyboard is still
  // read.
  if (w != nullptr && !host_window_input_focused(w)) return false;
  u8 keys[512];
  keybinds_filter_keyboard(host_keyboard_state(), keys);
  return host_keymap_held(HOTKEY_TURBO, keys, static_cast<i32>(host_modifier_state()));
}

bool frame_handle_events() {
  host_input_event e;
  while (host_input_poll_event(&e)) {
    // An event the mouse policy takes goes no further.
    if (mouse_handle_event(e)) continue;
    switch (e.type) {
      case HOST_EVENT_QUIT:
        record_window_close();
        return false;
      case HOST_EVENT_GAMEPAD_REMOVED:
        // Only a gamepad that serves a player slot matters.
        if (e.device >= 0 && (e.device == host_pads[0].instance_id || e.device == host_pads[1].instance_id)) {
          input_gamepad_close();
          input_open_controllers();
        }
        break;
      case HOST_EVENT_GAMEPAD_ADDED:
        input_open_controllers();
        break;
      case HOST_EVENT_KEY_DOWN:
        if (!key_down(e)) return false;
        // A page runs its own loop inside key_down, so a window closed there shows up as this
        // request and must be checked as soon as the page returns.
        if (menu_take_close_request()) {  // closed during a page
          record_window_close();
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

bool frame_menus_step() {
  s_edges.closed = false;
  // The shortcuts are polled as held or not, and act only when the previous frame's memory says
  // they were not. The memory is updated on every frame, or a held shortcut would fire again and
  // again.
  const bool menu = pad_shortcut_held(1, fe.hotkey_save_state_menu_pad);
  if (menu && !s_edges.shortcut_menu) {
    mouse_release();
    if (savestate_menu.open != 0)
      menu_close(true);
    else
      menu_open(0);
  }
  s_edges.shortcut_menu = menu;
  const bool rewind = pad_shortcut_held(0, fe.hotkey_rewind_pad);
  if (rewind && !s_edges.shortcut_rewind) mouse_release();  // no rewind browser: only frees the mouse
  s_edges.shortcut_rewind = rewind;
  const bool toggle = pad_shortcut_held(3, fe.hotkey_fast_forward_toggle_pad);
  if (toggle && !s_edges.shortcut_toggle) fast_forward_label();
  s_edges.shortcut_toggle = toggle;
  // Comes last, so that a menu opened by a key in the event pump or by the shortcut above starts
  // in this same frame.
  if (savestate_menu.open != 0) savestate_menu_loop();
  return !s_edges.closed;
}

void savestate_menu_loop() {
  mouse_policy_update(window_current(), false);
  mouse_release();
  watchdog_pause(1);
  while (savestate_menu.open != 0) {
    host_input_event e;
    // Each turn takes one event, and the gamepad is looked at only when none waits, so device
    // changes are handled before its buttons are read.
    if (host_input_poll_event(&e)) {
      (void)mouse_handle_event(e);
      if (e.type == HOST_EVENT_QUIT) {
        record_window_close();
        // The loop returns nothing; this flag makes frame_menus_step return false and end the run.
        s_edges.closed = true;
        menu_close(false);
        break;
      }
      if (e.type == HOST_EVENT_KEY_UP && savestate_menu.opening_key != 0 && e.keycode == savestate_menu.opening_key)
        savestate_menu.opening_key = 0;
      else if (e.type == HOST_EVENT_GAMEPAD_REMOVED || e.type == HOST_EVENT_GAMEPAD_ADDED)
        loop_device_event(e);
      else if (e.type == HOST_EVENT_KEY_DOWN && !e.repeat &&
               (savestate_menu.opening_key == 0 || e.keycode != savestate_menu.opening_key))
        menu_key(e);
    } else {
      menu_poll_pad();
    }
    menu_present_frame();
    loop_delay(8);
    exit_handlers_poll();  // the guest is stopped: a safe point for an exit signal
  }
  watchdog_pause(0);
  mouse_release();
  menu_input_holdoff_set();
}

int menu_savestate_slots(int save) {
  // Each refusal returns 0 and leaves the menu open, so the player can choose another slot.
  if (savestate_is_blocked() != 0 || !title_profile_allows_savestates()) {
    notice("Save states are unavailable in this game mode", 1800);
    return 0;
  }
  const i32 slot = savestate_menu.slot;
  int ok = 0;
  if (save != 0) {
    if (net_session_active() != 0) {
      notice("Save states are host-only in netplay", 1500);  // kept for a session; none starts
      return 0;
    }
    ok = savestate_request_save(slot);
  } else {
    if (savestate_slot_exists(slot) == 0) {
      // Players see slots counted from 1: slot 0 is shown as 1.
      char text[48];
      std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
      notice(text, 1200);
      return 0;
    }
    // A slot the menu marks damaged is not asked for: the load would be
    // refused only once the menu has closed. Notices are not drawn, so the
    // terminal says it too.
    char why[256] = "";
    if (savestate_slot_validate(slot, why, sizeof why) == 0) {
      char text[64];
      std::snprintf(text, sizeof text, "Slot %d is damaged and will not load", slot + 1);
      notice(text, 1800);
      std::fprintf(stderr, "savestate: slot %d (SLOT %02d) will not load (%s); nothing was loaded\n", slot,
                   slot + 1, why[0] != '\0' ? why : "unknown");
      return 0;
    }
    // Set before the load is requested, so that the button or key that chose the slot is already
    // held off when the game resumes.
    mouse_release();
    menu_input_holdoff_set();
    if (net_session_active() != 0) {
      notice("Save states are host-only in netplay", 1500);
      return 0;
    }
    ok = savestate_request_load(slot);
  }
  // Only an accepted request closes the menu, without the closing notice.
  if (ok != 0 && savestate_menu.open != 0) menu_close(false);
  return ok;
}

void menu_present_frame() {
  // The held picture again with the menu over it: the OpenGL present draws
  // the overlays itself, the 2D presenter is handed them.
  if (!present_gl_hold_frame()) present_menu_frame(ui_overlays_present_sdl);
}
