// [widescreen.cull.aspect_cone] of game.toml: the view-cone test, its three
// capacity-limited draw queues and its test sites.
#include <stdexcept>

#include <fmt/format.h>

#include "config/guest_address.h"
#include "config/mips_pattern.h"
#include "config/widescreen_settings.h"

// Reads the aspect_cone table into the cull settings and refuses bad values with an exception that
// names the config path. cfg_aspect_cone_table_read checks and stores the scalar values first,
// then read_queues uses the stored reserve and read_sites uses the stored registers as defaults,
// so that order matters. A refusal part way leaves the settings partly filled, so the caller must
// not use them after an exception.
static void cone_fail(const std::string& path_text, const std::string& what) {
  throw std::runtime_error(fmt::format("{}: [widescreen.cull.aspect_cone] {}", path_text, what));
}

static std::string cone_label(const char* key) { return fmt::format("widescreen.cull.aspect_cone.{}", key); }

// The elements of a required array key that must have exactly three.
static const toml::array& three(const toml::value& cone, const std::string& path_text, const char* key) {
  // find and as_array throw on a missing key or on a value that is no array, so only the length is
  // left to check.
  const toml::array& a = toml::find(cone, key).as_array();
  if (a.size() != 3) cone_fail(path_text, fmt::format("{} must contain exactly three values", key));
  return a;
}

void cfg_aspect_cone_read(const toml::value& cone, const std::string& path_text, const char* key, u32 out[3]) {
  // The array's length is checked before out is touched, and out needs room for three words.
  const toml::array& a = three(cone, path_text, key);
  for (size_t i = 0; i < 3; ++i) out[i] = cfg_guest_word(a[i], cone_label(key));
}

u32 cfg_aspect_cone_sites_read(const toml::value& site, const std::string& path_text, const char* key,
                               u32 fallback) {
  // A site may override a register; without the key it takes the value given in fallback, which
  // was already checked.
  if (!site.contains(key)) return fallback;
  const toml::integer reg = toml::find<toml::integer>(site, key);
  // MIPS has 32 general registers, so the index must lie in 0 to 31.
  if (reg < 0 || reg > 31)
    throw std::runtime_error(
        fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path_text, key));
  return u32(reg);
}

static toml::integer optional_int(const toml::value& t, const char* key) {
  // An absent key reads as 0, which passes the range checks of both optional settings. A value of
  // the wrong type still throws.
  return t.contains(key) ? toml::find<toml::integer>(t, key) : 0;
}

static void read_queues(aspect_cone_config* a, const toml::value& cone, const std::string& path_text) {
  cfg_aspect_cone_read(cone, path_text, "queue_count_addrs", a->queue_count_addrs);
  const toml::array& caps = three(cone, path_text, "queue_capacities");
  // Kept in 64 bits until the range is checked, so an oversized number cannot be cut down into a
  // valid one.
  toml::integer capacity[3];
  for (size_t i = 0; i < 3; ++i) {
    capacity[i] = caps[i].as_integer();
    if (capacity[i] < 0) cone_fail(path_text, "queue_capacities values must be non-negative");
  }
  // All three masks have to be loaded before the loop below, which compares them with each other.
  cfg_aspect_cone_read(cone, path_text, "queue_type_masks", a->queue_type_masks);
  for (size_t i = 0; i < 3; ++i) {
    if (!guest_halfword_aligned(a->queue_count_addrs[i]))
      cone_fail(path_text, "queue_count_addrs values must be halfword-aligned");
    if (capacity[i] < 1 || capacity[i] > 32767) cone_fail(path_text, "queue_capacities values must be in [1, 32767]");
    // Depends on queue_reserve having been stored by the caller. With a reserve of 16 the smallest
    // capacity accepted is 17.
    if (toml::integer(a->queue_reserve) >= capacity[i])
      cone_fail(path_text, "queue_reserve must be smaller than every queue capacity");
    const u32* m = a->queue_type_masks;
    // Each mask is tested against those before it, which covers every pair. Masks 0x3, 0x4 and 0x6
    // fail at the third: 0x3 | 0x4 is 0x7, and 0x7 & 0x6 is not zero.
    if ((i == 1 && (m[0] & m[1]) != 0) || (i == 2 && ((m[0] | m[1]) & m[2]) != 0))
      cone_fail(path_text, "queue_type_masks must not overlap");
    a->queue_capacities[i] = i32(capacity[i]);
  }
}

static void read_sites(cull_settings* c, const toml::value& cone, const std::string& path_text) {
  // Supplies the default registers for the sites, so they must have been stored already.
  const aspect_cone_config& a = c->aspect_cone;
  // A missing key and an empty array are refused alike.
  if (!cone.contains("sites") || toml::find(cone, "sites").as_array().empty())
    cone_fail(path_text, "requires at least one [[...sites]] entry");
  // Lives across the whole loop, so an address is refused when it repeats anywhere in the list,
  // not just in neighbouring entries.
  guest_site_set taken{k_guest_fold_word, {}};
  for (const toml::value& t : toml::find(cone, "sites").as_array()) {
    aspect_cone_site s = cfg_pattern_entry_read<aspect_cone_site>(t, "widescreen.cull.aspect_cone.sites");
    if (!mips_is_signed_compare(s.expected))
      throw std::runtime_error(fmt::format(
          "{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", path_text));
    // An SLT has no immediate to default to: 0 stands for "not given".
    toml::integer threshold = mips_is_slti(s.expected) ? toml::integer(mips_imm(s.expected)) : 0;
    // An explicit key wins over the immediate. An SLTI with immediate 512 and no key uses 512,
    // while an SLT without the key still has 0 and fails the range check below.
    if (t.contains("cosine_threshold")) threshold = toml::find<toml::integer>(t, "cosine_threshold");
    if (threshold < 1 || threshold > 1023)
      throw std::runtime_error(fmt::format(
          "{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)",
          path_text));
    s.cosine_threshold = u32(threshold);
    // Each register falls back on its own, so a site can override one and inherit the other three.
    s.object_reg = cfg_aspect_cone_sites_read(t, path_text, "object_reg", a.object_reg);
    s.x_reg = cfg_aspect_cone_sites_read(t, path_text, "x_reg", a.x_reg);
    s.z_reg = cfg_aspect_cone_sites_read(t, path_text, "z_reg", a.z_reg);
    s.y_reg = cfg_aspect_cone_sites_read(t, path_text, "y_reg", a.y_reg);
    if (t.contains("queue_guard")) s.queue_guard = toml::find<bool>(t, "queue_guard");
    // MIPS instructions are four bytes long and start on a multiple of four.
    if (!guest_word_aligned(s.address))
      throw std::runtime_error(
          fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path_text, s.address));
    if (!guest_site_take(&taken, s.address))
      throw std::runtime_error(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", path_text, s.address));
    // Reached only after all checks passed, so a refused site is never in the list, though sites
    // before it stay there.
    c->aspect_cone_sites.push_back(s);
  }
}

void cfg_aspect_cone_table_read(cull_settings* out, const toml::value& cone, const std::string& path_text) {
  aspect_cone_config& a = out->aspect_cone;
  a.forward_addr = cfg_guest_word_at(cone, "forward_addr", cone_label("forward_addr"));
  const toml::integer type_offset = toml::find<toml::integer>(cone, "object_type_offset");
  const toml::integer regs[4] = {
      toml::find<toml::integer>(cone, "object_reg"),
      toml::find<toml::integer>(cone, "x_reg"),
      toml::find<toml::integer>(cone, "z_reg"),
      toml::find<toml::integer>(cone, "y_reg"),
  };
  // These two are optional, whereas the type offset and the four registers above must be present.
  const toml::integer hysteresis = optional_int(cone, "hysteresis_pixels");
  const toml::integer reserve = optional_int(cone, "queue_reserve");
  if (type_offset < 0 || type_offset > 65535) cone_fail(path_text, "object_type_offset must be in [0, 65535]");
  for (toml::integer r : regs)
    if (r < 0 || r > 31) cone_fail(path_text, "register indices must be in [0, 31]");
  if (hysteresis < 0 || hysteresis > 256 || reserve < 0 || reserve > 256)
    cone_fail(path_text, "hysteresis_pixels and queue_reserve must be in [0, 256]");
  if (!guest_halfword_aligned(a.forward_addr)) cone_fail(path_text, "forward_addr must be halfword-aligned");
  // The values are narrowed only after the range checks, so no cast here loses bits.
  a.object_type_offset = u32(type_offset);
  a.object_reg = u32(regs[0]);
  a.x_reg = u32(regs[1]);
  a.z_reg = u32(regs[2]);
  a.y_reg = u32(regs[3]);
  a.hysteresis_pixels = u32(hysteresis);
  a.queue_reserve = u32(reserve);
  // Must follow the assignments above: the queues need queue_reserve and the sites need the four
  // registers.
  read_queues(&a, cone, path_text);
  read_sites(out, cone, path_text);
}
