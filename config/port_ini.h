// The port settings file "veldcraft-port.ini" next to the executable.
//
// Plain key=value lines holding the player's display and picture choices.
// Start-up reads it into the process-wide table `port_ini` and exports a
// fixed set of keys as environment variables before any switch of the
// runtime is read; other parts read further keys from the table directly.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "core/types.h"

struct port_ini_table {
  std::filesystem::path path;                  // the file the table was read from
  std::map<std::string, std::string> entries;  // key -> value, raw bytes, byte order
};

// The one table of the process, empty until port_ini_load.
extern port_ini_table port_ini;

// One exported key and the environment variable it sets.
struct port_ini_env_key {
  const char* key;       // key in the file
  const char* variable;  // environment variable
  bool in_test_mode;     // still exported under PS1_VELDCRAFT_TEST_ORIGINAL
};
// The exported keys, in export order.
extern const port_ini_env_key port_ini_env_keys[17];

// Stores `path` in the table, clears the entries and reads the file: lines
// split at "\n" with one trailing "\r" removed, "#" lines ignored, key = text
// before the first "=", value = all text after it, nothing trimmed; lines
// without "=" or starting with "=" are skipped; a later key replaces an
// earlier one. A missing or unreadable file leaves the table empty, silently.
void port_ini_load(port_ini_table* t, const std::filesystem::path& path);

// The value under `key` (exact match), else a copy of `fallback`.
std::string port_ini_get(const port_ini_table* t, const std::string& key,
                         const std::string& fallback);

// The value under `key` as a decimal integer (leading blanks and a sign
// allowed, nothing after the digits), or `fallback` when the key is missing,
// the value empty or malformed, or the number outside -1..32767.
int port_ini_get_int(const port_ini_table* t, const std::string& key, int fallback);

// Exports `port_ini` to the environment: every non-empty exported key sets
// its variable (replacing an inherited value); under PS1_VELDCRAFT_TEST_ORIGINAL
// ("1...") only the display keys. `style` "vibrant"/"neutral" sets
// PSX_POST_SHADER to <folder of the file>/veldcraft-postfx/<style>.pfx (not in
// test mode). PS1_VELDCRAFT_FILL_SCREEN gets "1" when it is still unset.
// Then publishes the display record below from the variables just set.
// Start-up only, before any other thread runs: setenv may move the
// environment while another thread reads it.
void port_ini_export_env();

// The display settings the run reads once it runs: the window's size, the
// refresh rate of exclusive fullscreen and the picture's fit, read by the
// presents of both renderers (on the present thread too) and by the pages.
// The start-up export fills it from the five display variables; a settings
// page that changes entries publishes it again from the table
// (port_ini_publish_display), and the environment is never written again.
struct port_display_settings {
  bool fill_screen = false;  // "fill" (PS1_VELDCRAFT_FILL_SCREEN) begins with "1"
  i32 aspect_num = 0;        // "aspect" (PS1_VELDCRAFT_OUTPUT_ASPECT) exactly "16:9"
  i32 aspect_den = 0;        //   or "21:9"; 0:0 (no override) for any other value
  i32 window_width = 0;      // "width", "height" as decimal numbers (atoi); 0 when unset
  i32 window_height = 0;
  i32 refresh_hz = 0;        // "refresh" as a decimal number (atoi); 0 when unset
};
// The record now (a copy; any thread). Until something publishes it, the
// defaults above.
port_display_settings port_display_now();
// Replaces the record (any thread).
void port_display_publish(const port_display_settings& settings);
// Reads the value `text` of the display key `key` ("fill", "aspect",
// "width", "height" or "refresh") into `settings`; null (unset) gives the
// field's default. Other keys change nothing.
void port_display_take(port_display_settings* settings, const std::string& key, const char* text);
// What a settings page calls after changing entries: every non-empty
// display value of `port_ini` replaces its field of the record, the others
// keep theirs (as the export leaves a variable the table does not supply).
// The environment is not touched.
void port_ini_publish_display();

// The settings probe's lines: "key=value" per entry in table order, then
// "effective_fill=" with the current PS1_VELDCRAFT_FILL_SCREEN.
void port_ini_print_probe(const port_ini_table* t, std::FILE* out);
