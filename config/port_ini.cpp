/*
 * Reads a file of key=value lines into a table and passes the values on in two ways: as
 * environment variables and as a display record shared between threads. Export and display
 * publishing read the global `port_ini`, so that table has to be loaded before either is called.
 * The export writes the variables first and then builds the display record from the environment,
 * while publishing alone goes straight from table to record. The record is copied in and out whole
 * under its mutex; the table has no lock here.
 */
#include "config/port_ini.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>

#include "platform/env.h"
#include "platform/file_read.h"
#include "platform/env_switches.h"

port_ini_table port_ini;

// The last column says whether a row is still exported while PS1_VELDCRAFT_TEST_ORIGINAL is on.
// Keep the array size equal to the number of rows: a missing row would be zero-filled, and the
// export loop would build a string from its null key.
const port_ini_env_key port_ini_env_keys[17] = {
    {"fill", "PS1_VELDCRAFT_FILL_SCREEN", true},
    {"aspect", "PS1_VELDCRAFT_OUTPUT_ASPECT", true},
    {"width", "PS1_VELDCRAFT_WINDOW_WIDTH", true},
    {"height", "PS1_VELDCRAFT_WINDOW_HEIGHT", true},
    {"refresh", "PS1_VELDCRAFT_REFRESH_HZ", true},
    {"resolution", "PSX_INTERNAL_RESOLUTION", false},
    {"aa", "PSX_AA_MODE", false},
    {"filter", "PSX_TEXTURE_FILTER", false},
    {"geometry", "PSX_GEOMETRY_CORRECTION", false},
    {"perspective", "PSX_PERSPECTIVE_TEXTURING", false},
    {"cpu", "PSX_PGXP_CPU_MODE", false},
    {"color", "PSX_PGXP_COLOR", false},
    {"lod", "PSX_TEXTURE_LOD", false},
    {"aniso", "PSX_ANISO", false},
    {"fmv", "PSX_FMV_CHROMA", false},
    {"vsync", "PSX_VSYNC", false},
    {"bloom", "PSX_BLOOM", false},
};

namespace {
// The display keys of the record, in the export table's order.
constexpr const char* k_display_keys[] = {"fill", "aspect", "width", "height", "refresh"};

struct display_record {
  std::mutex lock;
  port_display_settings settings;
};
// A function-local static is built on first use, once even with several threads, so callers need
// no set-up call.
display_record& record() {
  static display_record r;
  return r;
}
}  // namespace

port_display_settings port_display_now() {
  display_record& r = record();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.settings;
}

void port_display_publish(const port_display_settings& settings) {
  display_record& r = record();
  std::lock_guard<std::mutex> hold(r.lock);
  r.settings = settings;
}

// Null text puts aspect, width, height and refresh back to their defaults but turns fill off. Text
// with no leading number gives 0 through atoi, not the default, and an unknown key changes
// nothing.
void port_display_take(port_display_settings* s, const std::string& key, const char* text) {
  const port_display_settings none;
  if (key == "fill") {
    s->fill_screen = text != nullptr && text[0] == '1';
  } else if (key == "aspect") {
    // Resetting first means an unlisted ratio such as "4:3" selects the default instead of keeping
    // the previous ratio.
    s->aspect_num = none.aspect_num;
    s->aspect_den = none.aspect_den;
    if (text != nullptr && std::strcmp(text, "16:9") == 0) s->aspect_num = 16, s->aspect_den = 9;
    if (text != nullptr && std::strcmp(text, "21:9") == 0) s->aspect_num = 21, s->aspect_den = 9;
  } else if (key == "width") {
    s->window_width = text != nullptr ? std::atoi(text) : none.window_width;
  } else if (key == "height") {
    s->window_height = text != nullptr ? std::atoi(text) : none.window_height;
  } else if (key == "refresh") {
    s->refresh_hz = text != nullptr ? std::atoi(text) : none.refresh_hz;
  }
}

// Starts from the current record, so keys the table lacks or holds empty keep their present
// values. The environment is not touched.
void port_ini_publish_display() {
  port_display_settings s = port_display_now();
  for (const char* key : k_display_keys) {
    const std::string value = port_ini_get(&port_ini, key, "");
    if (!value.empty()) port_display_take(&s, key, value.c_str());
  }
  port_display_publish(s);
}

// Adds one line of the file to the table (or skips it).
static void take_line(port_ini_table* t, std::string line) {
  // Lines are split at '\n' only, so a CRLF file leaves this '\r', which would otherwise end up in
  // the value.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line[0] == '#') return;
  // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c". Spaces are kept on both
  // sides, and a repeated key keeps its last value.
  std::size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return;
  t->entries[line.substr(0, eq)] = line.substr(eq + 1);
}

void port_ini_load(port_ini_table* t, const std::filesystem::path& path) {
  t->path = path;
  // Cleared before the read, so a file that cannot be read leaves an empty table, not the old
  // entries. The path stays set, and the export uses its folder.
  t->entries.clear();
  // A file of a few key lines: one past 1 MiB, a FIFO or a folder is not read.
  std::string data;
  if (file_read_capped(path, file_links::follow, 1u << 20, &data) != file_read_status::ok) return;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t nl = data.find('\n', start);
    // A last line without a newline runs to the end of the data; `start` then passes the size and
    // the loop stops.
    if (nl == std::string::npos) nl = data.size();
    take_line(t, data.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string port_ini_get(const port_ini_table* t, const std::string& key,
                         const std::string& fallback) {
  auto it = t->entries.find(key);
  return it == t->entries.end() ? fallback : it->second;
}

int port_ini_get_int(const port_ini_table* t, const std::string& key, int fallback) {
  auto it = t->entries.find(key);
  if (it == t->entries.end() || it->second.empty()) return fallback;
  const char* text = it->second.c_str();
  // strtol sets errno on overflow but does not clear it, so an older error would look like a bad
  // number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The whole text must be a number: "12x" gives the fallback, as does any value outside -1 to
  // 32767.
  if (errno != 0 || end == text || *end != '\0') return fallback;
  if (v < -1 || v > 32767) return fallback;
  return static_cast<int>(v);
}

void port_ini_export_env() {
  bool test_original = env_test_on_if_one(std::getenv("PS1_VELDCRAFT_TEST_ORIGINAL"));
  for (const port_ini_env_key& row : port_ini_env_keys) {
    if (test_original && !row.in_test_mode) continue;
    std::string value = port_ini_get(&port_ini, row.key, "");
    if (value.empty()) continue;
    // The 1 overwrites, so a value in the file beats an inherited variable; an empty or missing
    // one leaves the variable alone.
    setenv(row.variable, value.c_str(), 1);
    env_switch_forget(row.variable);  // a PSX_ switch read before sees the new value
  }
  if (!test_original) {
    std::string style = port_ini_get(&port_ini, "style", "");
    // Only these two names become a path, so other text in the file cannot choose the preset file.
    if (style == "vibrant" || style == "neutral") {
      std::filesystem::path preset =
          port_ini.path.parent_path() / "veldcraft-postfx" / (style + ".pfx");
      setenv("PSX_POST_SHADER", preset.string().c_str(), 1);
      env_switch_forget("PSX_POST_SHADER");
    }
  }
  // Must come before the reads below, because a null fill text would turn fill off. It applies
  // only when neither the file nor the environment set the variable.
  if (std::getenv("PS1_VELDCRAFT_FILL_SCREEN") == nullptr) setenv("PS1_VELDCRAFT_FILL_SCREEN", "1", 1);
  port_display_settings display;
  port_display_take(&display, "fill", std::getenv("PS1_VELDCRAFT_FILL_SCREEN"));
  port_display_take(&display, "aspect", std::getenv("PS1_VELDCRAFT_OUTPUT_ASPECT"));
  port_display_take(&display, "width", std::getenv("PS1_VELDCRAFT_WINDOW_WIDTH"));
  port_display_take(&display, "height", std::getenv("PS1_VELDCRAFT_WINDOW_HEIGHT"));
  port_display_take(&display, "refresh", std::getenv("PS1_VELDCRAFT_REFRESH_HZ"));
  port_display_publish(display);
}

void port_ini_print_probe(const port_ini_table* t, std::FILE* out) {
  for (const auto& [key, value] : t->entries) std::fprintf(out, "%s=%s\n", key.c_str(), value.c_str());
  const char* fill = std::getenv("PS1_VELDCRAFT_FILL_SCREEN");
  // Shows the variable as it stands now, so the export has to run first for the file's value to
  // appear.
  std::fprintf(out, "effective_fill=%s\n", fill ? fill : "");
}
