/*
 * Runs the settings menus as loops of blocking boxes: a page reads the stored strings, works out
 * which button matches them, shows the choices and turns the pressed id back into table entries.
 * Each box goes through menu_show_choices, which asks either the installed chooser or the
 * platform. Pages change the table in memory first and write the file last, so a failed write
 * leaves the new choice in the table. Button capture polls the event queue itself, so it has to
 * hand a close request and any controller changes back to the rest of the program.
 */
#include "frontend/settings_pages.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/port_ini.h"
#include "diag/exit_handlers.h"
#include "frontend/host_pads.h"
#include "frontend/input_mapping.h"
#include "frontend/keybinds.h"
#include "frontend/port_ini_writer.h"
#include "frontend/window_cadence.h"
#include "platform/host_gamepad.h"
#include "platform/host_input.h"
#include "platform/host_sdl.h"
#include "platform/host_time.h"
#include "platform/message_box.h"

i32 menu_fullscreen_mode = 0;

namespace {

constexpr const char* k_save_failed = "Could not save settings. Check that this game folder is writable.";
constexpr const char* k_no_binding =
    "No binding saved. The capture was cancelled, timed out, or the controller disconnected.";
// The test in capture_source is inclusive, so 14999 ms still polls and 15000 ms ends the wait, the
// 15 seconds the page promises.
constexpr u64 k_capture_ms = 14999;  // a capture runs while no more than this has passed
// About 55% of the 32767 travel, so a drifting or lightly touched stick does not count as a
// choice.
constexpr i16 k_capture_axis = 18000;

menu_chooser_fn s_chooser = nullptr;
// Set by a capture that met a window close; it stays set until menu_take_close_request reads it.
bool s_close_requested = false;
void (*s_capture_sleep)(u32) = nullptr;

// Changes the table in memory only. The caller still has to write the file, and nothing is undone
// if that fails.
void set_key(const std::string& key, const std::string& value) { port_ini.entries[key] = value; }
std::string stored(const std::string& key) { return port_ini_get(&port_ini, key, ""); }

// The keys of a page of values: Return on the choice in force (`current`,
// -1 when none is), else on Cancel, the last of `count` buttons; Escape on
// Cancel. Choosing the value in force again stores what is stored.
menu_keys value_keys(int current, int count) { return {current >= 0 ? current : count - 1, count - 1}; }

// The position of `value` in `values`, -1 when absent.
int index_of(const std::string& value, std::initializer_list<const char*> values) {
  int i = 0;
  for (const char* v : values) {
    // Compares text, not numbers: a stored "60.0" would not match "60", and the page would then
    // open on Cancel.
    if (value == v) return i;
    ++i;
  }
  return -1;
}

int choose(const char* title, const char* text, std::initializer_list<const char*> labels, menu_keys keys) {
  // The list's array lives until the caller's full expression ends, so the pointer holds while the
  // box is open.
  return menu_show_choices(title, text, labels.begin(), static_cast<int>(labels.size()), keys);
}

// Saves the file; false with the failure text in `error`.
bool save(std::string* error) {
  // `error` is left alone on success, because menu_display_settings takes an empty text to mean
  // that nothing failed.
  if (port_ini_write()) return true;
  *error = k_save_failed;
  return false;
}

// Saves, showing the failure at once (the controller pages).
void save_or_tell() {
  std::string error;
  if (!save(&error)) menu_message_box(error.c_str());
}

// A page's change reaches the presents through the display record, not the
// environment: setenv while the present thread reads the environment is
// unsafe.
void publish() { port_ini_publish_display(); }

// ---- Display settings ----

void resolution_page() {
  // Row order is button order: the pressed id indexes this table directly. Two rows share "1440p",
  // so the width and aspect are needed to tell them apart.
  static const struct {
    const char *resolution, *width, *height, *aspect;
  } presets[] = {
      {"1080p", "1920", "1080", "16:9"},
      {"1440p", "2560", "1440", "16:9"},
      {"1440p", "3440", "1440", "21:9"},
      {"4k", "3840", "2160", "16:9"},
  };
  int current = -1;
  // One differing value is enough for no match: 1920 x 1080 stored with aspect 21:9 leaves
  // `current` at -1 and Return on Cancel.
  for (int i = 0; i < 4; ++i)
    if (stored("resolution") == presets[i].resolution && stored("width") == presets[i].width &&
        stored("height") == presets[i].height && stored("aspect") == presets[i].aspect)
      current = i;
  const int id = choose("Resolution preset", "Choose render resolution and presentation ratio. Applies next launch.",
                        {"1080p 16:9", "1440p 16:9", "1440p 21:9", "4K 16:9", "Cancel"}, value_keys(current, 5));
  if (id < 0 || id > 3) return;
  set_key("resolution", presets[id].resolution);
  set_key("width", presets[id].width);
  set_key("height", presets[id].height);
  set_key("aspect", presets[id].aspect);
  publish();
  menu_saved_notice(true);
}

void screen_mode_page(std::string* error) {
  // The mode in force: the stored one, when the window is in it.
  const i32 mode = window_display_mode();
  // With "2" stored but the window in mode 0, no choice counts as in force and Return falls on
  // Cancel.
  const int current = stored("fullscreen") == std::to_string(mode) ? mode : -1;
  const int id = choose("Screen mode", "Choose screen mode",
                        {"Windowed", "Borderless fullscreen", "Exclusive fullscreen", "Cancel"}, value_keys(current, 4));
  if (id < 0 || id > 2) return;
  // The window switches first. If it refuses, the table, the file and menu_fullscreen_mode all
  // keep their old values.
  if (window_set_display_mode(window_current(), id) != 0) {
    *error = host_sdl_error();
    // An empty text would read as success in menu_display_settings, so a failure without an SDL
    // message needs words of its own.
    if (error->empty()) *error = "The screen mode could not be changed.";
    return;
  }
  menu_fullscreen_mode = id;
  set_key("fullscreen", std::to_string(id));
  save(error);
}

void image_fit_page(std::string* error) {
  static const char* const aspects[] = {"native", "16:9", "21:9"};
  int current = -1;
  if (stored("fill") == "1") {
    current = 0;
  } else if (stored("fill") == "0") {
    const int aspect = index_of(stored("aspect"), {"native", "16:9", "21:9"});
    if (aspect >= 0) current = 1 + aspect;
  }
  const int id = choose("Image fit",
                        "Fill Screen covers the full window and can stretch the picture.\n"
                        "Aspect fit preserves the selected presentation ratio.\n"
                        "These choices apply immediately.",
                        {"Fill Screen", "Original proportions", "Fit 16:9", "Fit 21:9", "Cancel"}, value_keys(current, 5));
  if (id < 0 || id > 3) return;
  if (id == 0) {
    set_key("fill", "1");
  } else {
    set_key("fill", "0");
    // "Fit 16:9" is id 2 and takes aspects[1]. resolution_page shares this key: after the 1080p
    // preset, choosing 21:9 here means that page recognises no preset.
    set_key("aspect", aspects[id - 1]);
  }
  publish();
  save(error);
}

void refresh_page() {
  static const char* const rates[] = {"0", "60", "120", "144", "165", "180", "200", "240"};
  // A custom rate is in force only with the exclusive fullscreen it sets.
  int current = index_of(stored("refresh"), {"0", "60", "120", "144", "165", "180", "200", "240"});
  // Desktop (position 0) needs no particular screen mode, so only positions above 0 are checked. A
  // stored 144 with windowed mode stored opens on Cancel.
  if (current > 0 && stored("fullscreen") != "2") current = -1;
  const int id = choose(
      "Refresh rate",
      "Custom rates require exclusive fullscreen. Unsupported modes fall back to desktop refresh. Applies next "
      "launch.",
      {"Desktop", "60 Hz", "120 Hz", "144 Hz", "165 Hz", "180 Hz", "200 Hz", "240 Hz", "Cancel"}, value_keys(current, 9));
  if (id < 0 || id > 7) return;
  set_key("refresh", rates[id]);
  // The window itself does not switch here, so screen_mode_page can afterwards find "2" stored and
  // the window in another mode. Choosing Desktop leaves the stored mode alone.
  if (id != 0) set_key("fullscreen", "2");
  menu_saved_notice(true);
}

// One value page of Picture quality: labels and the values they store.
struct value_page {
  const char* label;
  const char* key;
  std::vector<const char*> labels;
  // Stored as written and not tied to the button's number: VSync's "Adaptive" is button 2 but
  // stores "-1". Each value pairs with the label at the same position.
  std::vector<const char*> values;
};

void picture_quality_page() {
  static const value_page pages[] = {
      {"Antialiasing", "aa", {"Off", "FXAA", "FXAA high quality"}, {"off", "fxaa", "fxaa_hq"}},
      {"Texture filtering", "filter", {"Nearest", "Bilinear", "xBR"}, {"0", "1", "3"}},
      {"VSync", "vsync", {"Off", "On", "Adaptive"}, {"0", "1", "-1"}},
      {"Color style", "style", {"Neutral", "Crisp and vibrant"}, {"neutral", "vibrant"}},
      {"Bloom", "bloom", {"Off", "Subtle", "Medium"}, {"0", "0.1", "0.25"}},
  };
  const int id = menu_show_choices("Picture quality", "These settings apply next launch.",
                                   {"Antialiasing", "Texture filtering", "VSync", "Color style", "Bloom", "Back"});
  if (id < 0 || id > 4) return;
  const value_page& page = pages[id];
  // A copy, because Cancel is added for this box only and the shared static table must stay as it
  // is.
  std::vector<const char*> labels = page.labels;
  labels.push_back("Cancel");
  int current = -1;
  for (size_t i = 0; i < page.values.size(); ++i)
    if (stored(page.key) == page.values[i]) current = static_cast<int>(i);
  const int count = static_cast<int>(labels.size());
  const int choice = menu_show_choices(page.label, "Choose", labels.data(), count, value_keys(current, count));
  // Cancel's id equals the number of values: with VSync's three values, ids 0 to 2 store and 3
  // leaves.
  if (choice < 0 || choice >= static_cast<int>(page.values.size())) return;
  set_key(page.key, page.values[static_cast<size_t>(choice)]);
  menu_saved_notice(true);
}

// ---- Controllers ----

std::string prefix_of(i32 slot) { return "player" + std::to_string(slot) + "."; }

host_gamepad* open_gamepad(i32 slot) {
  host_gamepad* g = host_pads[slot].gamepad;
  return g != nullptr && host_gamepad_connected(g) ? g : nullptr;
}

void choose_device_page(i32 slot) {
  std::vector<std::string> names;
  std::vector<i32> devices;
  const i32 count = host_joystick_count();
  for (i32 i = 0; i < count; ++i) {
    // Skipped joysticks make button positions and joystick indices differ. With gamepads at
    // indices 0 and 2, `devices` is {0, 2} and button 4 means joystick 2.
    if (!host_joystick_is_gamepad(i)) continue;
    const char* name = host_joystick_gamepad_name(i);
    devices.push_back(i);
    names.push_back(std::to_string(devices.size()) + ": " + (name != nullptr ? name : "Controller"));
  }
  std::vector<const char*> labels = {"Automatic controller", "Keyboard", "None"};
  // Pointers are taken only once `names` is complete; adding a string later could move the others
  // and leave the labels dangling.
  for (const std::string& n : names) labels.push_back(n.c_str());
  labels.push_back("Cancel");
  const std::string prefix = prefix_of(slot);
  // Kind "2" stands both for the automatic choice and for a particular controller; the guid
  // decides which.
  const std::string kind = stored(prefix + "kind"), guid = stored(prefix + "guid");
  int current = -1;
  if (guid.empty()) {
    current = index_of(kind, {"2", "1", "0"});
  } else if (kind == "2") {
    // A stored controller that is not connected matches nothing, and Return goes to Cancel. If
    // several listed devices share the guid, the last one is preselected.
    for (size_t i = 0; i < devices.size(); ++i)
      if (guid == host_joystick_guid(devices[i])) current = 3 + static_cast<int>(i);
  }
  const int buttons = static_cast<int>(labels.size());
  const int id = menu_show_choices("Choose controller", "Connect your wired PS4 controller before opening this list.",
                                   labels.data(), buttons, value_keys(current, buttons));
  if (id >= 0 && id <= 2) {
    static const char* const kinds[] = {"2", "1", "0"};
    set_key(prefix + "kind", kinds[id]);
    set_key(prefix + "guid", "");
  } else if (id >= 3 && id < 3 + static_cast<int>(devices.size())) {
    set_key(prefix + "kind", "2");
    set_key(prefix + "guid", host_joystick_guid(devices[static_cast<size_t>(id - 3)]));
  } else {
    return;
  }
  // The players are reloaded before the write, so a folder that cannot be written does not hold
  // the reload back.
  input_players_load();
  save_or_tell();
}

void pad_mode_page(i32 slot) {
  const int current = index_of(stored(prefix_of(slot) + "mode"), {"1", "2"});
  const int id = choose("PS1 pad mode", "Older games may require Digital mode.", {"Analog", "Digital", "Cancel"},
                        value_keys(current, 3));
  if (id < 0 || id > 1) return;
  set_key(prefix_of(slot) + "mode", id == 0 ? "1" : "2");
  input_players_load();
  save_or_tell();
}

void deadzone_page(i32 slot) {
  const int current = index_of(stored(prefix_of(slot) + "deadzone"), {"1638", "3276", "4915", "6553"});
  const int id = choose("Deadzone", "Choose stick deadzone", {"5%", "10%", "15%", "20%", "Cancel"}, value_keys(current, 5));
  if (id < 0 || id > 3) return;
  // Takes (id + 1) twentieths of 32767, rounded down: id 2 gives 98301 / 20 = 4915. The results
  // must equal the strings looked up above, or the value in force is not found.
  set_key(prefix_of(slot) + "deadzone", std::to_string((id * 32767 + 32767) / 20));
  input_players_load();
  save_or_tell();
}

void capture_sleep(u32 ms) {
  if (s_capture_sleep != nullptr)
    s_capture_sleep(ms);
  else
    host_sleep_ms(ms);
}

// The first source the gamepad shows: a pressed button, else an axis beyond
// the capture threshold with its direction; empty when none.
std::string gamepad_source(host_gamepad* g) {
  const u32 buttons = host_gamepad_buttons(g);
  // The lowest-numbered named button wins when several are down, and it beats a deflected axis.
  for (i32 b = 0; b < 26; ++b) {
    if ((buttons & (1u << b)) == 0) continue;
    if (const char* name = host_gamepad_button_name(b)) return name;
  }
  for (i32 a = 0; a < 6; ++a) {
    const i16 v = host_gamepad_axis(g, a);
    if (v > k_capture_axis || v < -k_capture_axis) {
      const char* name = host_gamepad_axis_name(a);
      if (name != nullptr) return std::string(name) + (v < 0 ? "-" : "+");
    }
  }
  return {};
}

// Waits for the player to press a button or move a stick on the slot's
// gamepad; what was held when the capture began does not count. Empty when
// cancelled (Escape, window close), timed out or unplugged.
std::string capture_source(host_gamepad* g, const char* name) {
  host_window* window = window_current();
  const std::string old_title = host_window_title(window);
  const std::string title = std::string("Bind ") + name + " - press button / move stick (Esc cancels)";
  host_window_set_title(window, title.c_str());
  // Remembered so that a controller swapped during the wait cannot supply the binding.
  const i32 instance = host_gamepad_instance(g);
  const u64 start = host_ticks_ms();
  // Turns true on the first poll that shows no input. Without it, a button already held when Begin
  // is clicked would be bound at once; a control that is never released ends in the timeout.
  bool armed = false;
  bool devices_changed = false;
  std::string taken;
  // Time is measured from the clock, not counted in sleeps, so replacing the sleep does not move
  // the deadline.
  while (host_ticks_ms() - start <= k_capture_ms) {
    bool stop = false;
    host_input_event e;
    while (host_input_poll_event(&e)) {
      if (e.type == HOST_EVENT_QUIT) {
        // The close request stays for the frame's event pump, which ends the
        // run once the pages have returned.
        host_input_push_quit();
        s_close_requested = true;
        stop = true;
        // Leaving the drain is essential: the quit just pushed back would be polled and pushed
        // again without end.
        break;
      }
      if (e.type == HOST_EVENT_KEY_DOWN && e.scancode == 41) stop = true;  // Escape
      if (e.type == HOST_EVENT_GAMEPAD_ADDED || e.type == HOST_EVENT_GAMEPAD_REMOVED) devices_changed = true;
    }
    if (stop || !host_gamepad_connected(g)) break;
    exit_handlers_poll();  // an exit signal ends the run here, not after the 15 s
    const std::string source = gamepad_source(g);
    if (source.empty()) {
      armed = true;
    } else if (armed) {
      taken = source;
      break;
    }
    capture_sleep(10);
  }
  host_window_set_title(window, old_title.c_str());
  // Evaluated before the controllers are reopened, so `g` is not used after that call.
  const bool same = host_gamepad_connected(g) && host_gamepad_instance(g) == instance;
  // The drain took the arrivals and removals the frame's pump would have seen.
  if (devices_changed) input_open_controllers();
  return same ? taken : std::string();
}

// What Map buttons says to a player on the keyboard: it maps controllers
// only, and where the keys are set instead.
std::string keyboard_player_text() {
  const std::string& path = keybinds_path();
  return "Map buttons maps controllers only; this player uses the keyboard.\nThe keyboard's keys are set in " +
         (path.empty() ? std::string("keybinds.ini next to the program") : path) + ".";
}

void map_buttons_page(i32 slot) {
  // Used only for its entry names, 24 of them shown as four pages of six; page 3 shows entries 18
  // to 23.
  const input_mapping names = input_mapping_empty();
  int page = 0;
  for (;;) {
    std::vector<const char*> labels;
    for (int i = 0; i < 6; ++i) labels.push_back(names.entries[page * 6 + i].name);
    labels.push_back("Next page");
    labels.push_back("Back");
    const int id = menu_show_choices("Map buttons",
                                     "Choose a PS1 button or stick direction.\n"
                                     "This maps a controller; the keyboard's keys are set in keybinds.ini.",
                                     labels.data(), static_cast<int>(labels.size()));
    if (id == 6) {
      page = (page + 1) % 4;
      continue;
    }
    if (id < 0 || id > 6) return;
    const char* name = labels[static_cast<size_t>(id)];
    host_gamepad* g = open_gamepad(slot);
    if (g == nullptr) {
      if (host_pads[slot].kind == HOST_PAD_KEYBOARD)
        menu_message_box(keyboard_player_text().c_str());
      else
        menu_message_box("Select a connected controller first.");
      continue;
    }
    const std::string text = std::string("Bind ") + name +
                             ".\nRelease the controller, then click Begin.\nPress the desired button or move a "
                             "stick. Escape cancels. Timeout: 15 seconds.";
    if (menu_show_choices("Map controller button", text.c_str(), {"Begin", "Cancel"}) != 0) continue;
    // Read before the capture, which may reopen the controllers and leave `g` out of date.
    const std::string guid = host_gamepad_guid(g);
    const std::string source = capture_source(g, name);
    if (source.empty()) {
      menu_message_box(k_no_binding);
      continue;
    }
    // The key holds the guid but no player number, so a binding belongs to the controller and not
    // to the slot. An earlier source for this name is overwritten; the same source may serve
    // several names.
    set_key("map." + guid + "." + name, source);
    input_players_load();
    save_or_tell();
  }
}

std::string player_text(i32 slot) {
  // Reads the live pads rather than the table, so the page shows the state the game is using.
  const host_pad& p = host_pads[slot];
  const char* name = nullptr;
  if (host_gamepad* g = open_gamepad(slot)) name = host_gamepad_name(g);
  std::string device = name != nullptr ? name : (p.kind == HOST_PAD_KEYBOARD ? "Keyboard" : "No controller connected");
  return "Device: " + device + "\nMode: " + (p.mode == 2 ? "Digital" : "Analog") +
         "\nDeadzone: " + std::to_string(menu_deadzone_percent(p.deadzone)) + "%";
}

}  // namespace

menu_keys menu_keys_first(int count) { return {0, count - 1}; }

// Adding 16383, half the divisor, rounds to the nearest: 4915 gives 507883 / 32767 = 15, where
// plain division of 491500 would give 14.
i32 menu_deadzone_percent(i32 deadzone) { return (deadzone * 100 + 32767 / 2) / 32767; }

void menu_set_chooser(menu_chooser_fn chooser) { s_chooser = chooser; }

bool menu_take_close_request() {
  const bool requested = s_close_requested;
  s_close_requested = false;
  return requested;
}
void menu_set_capture_sleep(void (*sleep_ms)(u32)) { s_capture_sleep = sleep_ms; }

// A page that no box could show, as text: the user still sees what the key
// would have shown.
static void print_page(const char* title, const char* text, const char* const* labels, int count) {
  std::string page = std::string("tarnwick: no message box could be shown (") + host_sdl_error() +
                     "); the page reads:\n[" + (title ? title : "") + "]\n" + (text ? text : "") + "\n";
  if (count > 1) {
    page += "(";
    for (int i = 0; i < count; ++i) page += std::string(i ? " | " : "") + (labels[i] ? labels[i] : "");
    page += ")\n";
  }
  std::fputs(page.c_str(), stdout);
  std::fflush(stdout);
}

int menu_show_choices(const char* title, const char* text, const char* const* labels, int count, menu_keys keys) {
  const int id = s_chooser != nullptr ? s_chooser(title, text, labels, count, keys)
                                      : msgbox_choose(title, text, labels, count, keys.return_id, keys.escape_id);
  // Has to come before the next line, which folds each negative result into -1 and so makes a page
  // that was not shown look closed.
  if (id == MSGBOX_NOT_SHOWN) print_page(title, text, labels, count);
  return id < 0 ? -1 : id;
}

int menu_show_choices(const char* title, const char* text, const char* const* labels, int count) {
  return menu_show_choices(title, text, labels, count, menu_keys_first(count));
}

int menu_show_choices(const char* title, const char* text, std::initializer_list<const char*> labels) {
  return menu_show_choices(title, text, labels.begin(), static_cast<int>(labels.size()));
}

void menu_message_box(const char* text) { menu_show_choices("Hollowmere", text, {"OK"}); }

bool menu_saved_notice(bool show) {
  const bool ok = port_ini_write();
  if (!ok)
    menu_message_box(k_save_failed);
  else if (show)
    menu_message_box(
        "Saved. Resolution, refresh rate and filtering apply next time you launch this game.\n"
        "Your current game will keep running.");
  return ok;
}

void menu_display_settings() {
  for (;;) {
    // Read anew on each round, so the text follows the display record after a page has changed it.
    const std::string text = std::string("Fill Screen: ") + (port_display_now().fill_screen ? "On" : "Off") +
                             "\nFill Screen stretches the active image to the entire window.\n"
                             "Aspect fit can leave bars. Resolution does not change the game camera.";
    const int id = menu_show_choices(
        "Display settings", text.c_str(),
        {"Resolution preset", "Screen mode", "Image fit", "Refresh rate", "Picture quality", "Back"});
    std::string error;
    switch (id) {
      case 0: resolution_page(); break;
      case 1: screen_mode_page(&error); break;
      case 2: image_fit_page(&error); break;
      case 3: refresh_page(); break;
      case 4: picture_quality_page(); break;
      // Back (5) and a closed or unshown box (-1) both end the loop; otherwise a platform that can
      // show no box would spin here forever.
      default: return;
    }
    if (!error.empty()) menu_message_box(error.c_str());
  }
}

void menu_controller_settings() {
  const int player = menu_show_choices("Controllers", "Select player", {"Player 1", "Player 2", "Back"});
  if (player < 0 || player > 1) return;
  const std::string title = "Player " + std::to_string(player + 1);
  for (;;) {
    const std::string text = player_text(player);
    const int id = menu_show_choices(title.c_str(), text.c_str(),
                                     {"Choose device", "Map buttons", "Pad mode", "Deadzone", "Back"});
    switch (id) {
      case 0: choose_device_page(player); break;
      case 1: map_buttons_page(player); break;
      case 2: pad_mode_page(player); break;
      case 3: deadzone_page(player); break;
      default: return;
    }
  }
}
