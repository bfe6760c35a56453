// The six built-in features' apply handlers and their registration.
#include "mods/mod_builtins.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/bus.h"
#include "gte/pgxp.h"
#include "mods/mod_registry.h"
#include "mods/mod_services_port.h"

namespace {

// These ids name packages, which differ from the handler ids in k_mod_builtin_ids; the option
// reads below need package and feature both.
constexpr char k_fast_package[] = "psx.enhancement.fast-loading";
constexpr char k_speed_package[] = "psx.enhancement.cd-speed";
constexpr char k_pgxp_package[] = "psx.enhancement.pgxp";

// True only for the exact text "true"; a failed read counts as unset.
bool option_true(const char* package, const char* feature, const char* option) {
  char buf[16];
  return mod_services().feature_option_get(package, feature, option, buf, sizeof buf) != 0 &&
         std::string(buf) == "true";
}

std::uint32_t option_number(const char* package, const char* feature, const char* option,
                            std::uint32_t fallback) {
  // The fallback can apply at two points: when the option cannot be read, and in
  // mod_builtin_number when its text is not a usable number.
  char buf[32];
  if (mod_services().feature_option_get(package, feature, option, buf, sizeof buf) == 0) return fallback;
  return mod_builtin_number(buf, fallback);
}

// "uncapped" wins over a stored multiplier. It sends 0, which the multiplier path cannot produce,
// because option_number turns "0" and negative text into 4.
void fast_loading() {
  if (option_true(k_fast_package, "fast-loading", "uncapped")) {
    mod_services().set_load_acceleration(0, 0);
    return;
  }
  mod_services().set_load_acceleration(option_number(k_fast_package, "fast-loading", "multiplier", 4), 0);
}

void cd_speed() {
  if (option_true(k_speed_package, "cd-speed", "instant")) {
    mod_services().set_disc_speed(0, option_number(k_speed_package, "cd-speed", "instant_budget", 32));
    return;
  }
  mod_services().set_disc_speed(option_number(k_speed_package, "cd-speed", "multiplier", 4), 0);
}

void pgxp() {
  const bool cpu_mode = option_true(k_pgxp_package, "pgxp", "cpu_mode");
  const bool culling = option_true(k_pgxp_package, "pgxp", "culling");
  pgxp_set_mod_request(1, cpu_mode ? 1 : 0, culling ? 1 : 0);
}

void bezel() {
  char path[1024];
  if (mod_services().selected_resource_path("artwork", path, sizeof path) != 0) {
    mod_services().set_bezel_artwork(path);
    return;
  }
  std::fputs("tarnwick: bezel artwork enabled with no image selected\n", stdout);
}

void expanded_ram() { bus_set_expanded_ram(1); }

// An unset "replacements" counts as on, an unset "dump" as off. Both reads share buf, so the first
// result must be taken before the second read overwrites it.
void hd_textures() {
  char buf[16];
  bool replacements = true;
  if (mod_services().own_option_get("replacements", buf, sizeof buf) != 0) replacements = std::string(buf) == "true";
  const bool dump = mod_services().own_option_get("dump", buf, sizeof buf) != 0 && std::string(buf) == "true";
  mod_services().hd_textures_apply("pack", replacements ? 1 : 0, dump ? 1 : 0);
}

struct builtin_registration {
  builtin_registration() {
    // Handlers pair with k_mod_builtin_ids by position, so both lists must change together: index
    // 2 joins "psx.pgxp" to pgxp.
    void (*const handlers[6])() = {fast_loading, cd_speed, pgxp, bezel, expanded_ram, hd_textures};
    for (int i = 0; i < 6; ++i) mod_register_apply(k_mod_builtin_ids[i], handlers[i]);
  }
};

const builtin_registration s_registration;

}  // namespace

// A namespace-scope const has internal linkage by default; the extern declaration in the included
// header is what lets other files link to it.
const int mod_builtins_anchor = 1;

// Copies the text because strtol needs a terminator. " +8" gives 8, while "4x", "0" and "-3" give
// the fallback. 5000000000 becomes 0xFFFFFFFF where long has 64 bits, but overflows to the
// fallback where it has 32.
std::uint32_t mod_builtin_number(std::string_view text, std::uint32_t fallback) {
  if (text.empty()) return fallback;
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '\0' || value <= 0 || errno == ERANGE) return fallback;
  // Values above what a setter takes pass through so the setter refuses them.
  return value > 0xFFFFFFFFL ? 0xFFFFFFFFu : std::uint32_t(value);
}
