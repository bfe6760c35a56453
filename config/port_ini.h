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
void port_ini_export_env();

// The settings probe's lines: "key=value" per entry in table order, then
// "effective_fill=" with the current PS1_VELDCRAFT_FILL_SCREEN.
void port_ini_print_probe(const port_ini_table* t, std::FILE* out);
