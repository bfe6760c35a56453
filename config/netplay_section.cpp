// [netplay] of game.toml: disc requirements and the local viewport.
#include "config/netplay_section.h"

#include <stdexcept>

#include <fmt/format.h>

#include "config/game_config.h"
#include "config/guest_address.h"

// Width sites the projection widening can patch at once.
static constexpr size_t k_max_width_sites = 16;

// An absent key and an empty string both come back as "", which the callers' empty() tests take as
// not given. Lower-casing first lets "Vertical_Split" match its accepted spelling.
static std::string read_lower(const toml::value& t, const char* key) {
  return t.contains(key) ? cfg_lower_ascii(toml::find<std::string>(t, key)) : std::string();
}

// Never returns, so the code after each check can rely on the condition it tested.
static void fail(const std::string& message) { throw std::runtime_error(message); }

// Needs the renderer and the site list already read. Since a renderer is accepted only with
// local_viewport, a site list that passes also implies a viewport.
static void check_width_sites(const netplay_settings& n) {
  if (n.local_viewport_width_sites.empty()) return;
  if (n.local_viewport_renderer != "projection")
    fail("[netplay] local_viewport_width_sites requires projection renderer");
  if (n.local_viewport_width_sites.size() > k_max_width_sites)
    fail("[netplay] local_viewport_width_sites supports at most 16 sites");
  // The last word accepted in KSEG0 is 0x807FFFFC; 0x80800000 has the physical form 0x00800000,
  // just past the window, and is refused.
  for (u32 site : n.local_viewport_width_sites)
    if (!guest_word_aligned(site) || !guest_in_main_ram(site))
      fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
  // Sites are stored as written but compared folded, so 0x80010000 and 0x00010000 count as one
  // site and the second is refused.
  guest_site_set taken{k_guest_fold_word, {}};
  for (u32 site : n.local_viewport_width_sites)
    if (!guest_site_take(&taken, site)) fail("[netplay] duplicate local_viewport_width_sites address");
}

// Fills a local record and hands it over only after the last check, so a refusal leaves `*out`
// unchanged.
void cfg_netplay_read(netplay_settings* out, const toml::value& root) {
  netplay_settings n;
  if (!root.contains("netplay")) {
    *out = std::move(n);
    return;
  }
  const toml::value& net = root.at("netplay");
  if (net.contains("content_negotiation")) n.content_negotiation = toml::find<bool>(net, "content_negotiation");
  if (net.contains("require_cue")) n.require_cue = toml::find<bool>(net, "require_cue");
  if (net.contains("required_tracks")) n.required_tracks = i32(toml::find<toml::integer>(net, "required_tracks"));
  if (net.contains("required_leadout_lba")) {
    // The flag keeps a given lead-out of 0 apart from an absent key, as both leave the number at
    // 0.
    n.has_required_leadout_lba = true;
    n.required_leadout_lba = i32(toml::find<toml::integer>(net, "required_leadout_lba"));
  }
  n.required_disc_fp = read_lower(net, "required_disc_fp");
  if (net.contains("required_disc_fps"))
    for (const toml::value& v : toml::find(net, "required_disc_fps").as_array())
      n.required_disc_fps.push_back(cfg_lower_ascii(v.as_string().str));

  n.local_viewport = read_lower(net, "local_viewport");
  if (!n.local_viewport.empty() && n.local_viewport != "vertical_split")
    fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", n.local_viewport));

  n.local_viewport_aspect = read_lower(net, "local_viewport_aspect");
  const std::string& aspect = n.local_viewport_aspect;
  if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive")
    fail(fmt::format(
        "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'", aspect));
  // Tested after the spelling, so an unknown aspect without a viewport is reported as a bad value,
  // not as a missing viewport.
  if (!aspect.empty() && n.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");

  cfg_guest_word_list(net, "local_viewport_width_sites", "netplay.local_viewport_width_sites",
                      &n.local_viewport_width_sites);

  // Tests for the key, not for empty text: a renderer given as "" is refused, while an empty
  // viewport or aspect passes as not given.
  if (net.contains("local_viewport_renderer")) {
    n.local_viewport_renderer = read_lower(net, "local_viewport_renderer");
    if (n.local_viewport_renderer != "native_wide" && n.local_viewport_renderer != "projection")
      fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                       n.local_viewport_renderer));
    if (n.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
  }
  check_width_sites(n);

  const bool has_addr = net.contains("local_viewport_state_addr");
  const bool has_values = net.contains("local_viewport_state_values");
  // Unequal flags mean exactly one key is there; both or neither pass.
  if (has_addr != has_values)
    fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
  if (has_addr) {
    if (n.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
    n.local_viewport_state_addr =
        cfg_guest_word_at(net, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
    cfg_guest_word_list(net, "local_viewport_state_values", "netplay.local_viewport_state_values",
                        &n.local_viewport_state_values);
    // An empty array satisfies the pair check above, so it needs its own test: with no values
    // listed, the state word could never match.
    if (n.local_viewport_state_values.empty()) fail("[netplay] local_viewport_state_values must not be empty");
  }
  *out = std::move(n);
}
