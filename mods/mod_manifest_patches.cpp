// The "patch" array of "manifest.toml": guarded byte replacements in the
// main executable or the disc image, literal, by an encoded integer option
// value, or by sparse fields mixing both. Every test on their form, their
// encodings and their extent is made here, so later stages can write them
// without checking again.
#include <algorithm>
#include <utility>

#include "mods/mod_manifest_fields.h"
#include "mods/mod_options.h"
#include "mods/mod_text.h"

namespace TarnwickV4 {

// The two disc targets count offsets in sectors of different length, so one number names two
// places: 4096 is byte 1744 of raw sector 1, but byte 0 of user sector 2.
static constexpr std::uint64_t k_raw_sector = 2352;
static constexpr std::uint64_t k_user_sector = 2048;
// One past the highest 32-bit value, held in 64 bits so it can be compared directly. It limits
// both executable addresses and disc sector numbers.
static constexpr std::uint64_t k_guest_space = std::uint64_t(1) << 32;

static std::uint64_t non_negative(std::int64_t v, const char* message) {
  if (v < 0) mod_manifest_fail(message);
  return std::uint64_t(v);
}

// Returns null for an unknown id, an option of another feature and an option of another type
// alike, so callers report all three with one message.
static const ModOption* same_feature_integer(const ModPackage& p, const std::string& feature,
                                             const std::string& option_id) {
  const ModOption* o = mod_find_option(p.options, feature, option_id);
  return o != nullptr && o->type == MOD_OPTION_INTEGER ? o : nullptr;
}

// min + addend and max + addend within [0, the encoding's largest value].
static bool range_fits(const ModOption& o, std::int64_t addend, std::uint32_t encoding) {
  std::int64_t lo = 0, hi = 0;
  // Testing the two ends is enough, because the addend shifts all values between them equally. A
  // range of 0 to 255 with addend 1 reaches 256 and fails an encoding whose largest value is 255.
  // A sum that overflows 64 bits is refused instead of wrapping.
  if (__builtin_add_overflow(o.min, addend, &lo) || __builtin_add_overflow(o.max, addend, &hi)) return false;
  return lo >= 0 && hi >= 0 && std::uint64_t(hi) <= mod_encoding_max(encoding);
}

static void reject_unknown_keys(const toml::value& t, std::initializer_list<const char*> allowed,
                                const std::string& prefix) {
  for (const std::string& key : mod_toml_sorted_keys(t))
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
      mod_manifest_fail(prefix + key);
}

// Checks against the patch's feature, target, offset and expected bytes, so the caller sets those
// first.
static void read_replace_from(const toml::value& t, const ModPackage& p, ModPatch* patch) {
  if (p.format_version < 2) mod_manifest_fail("replace_from requires format_version 2");
  reject_unknown_keys(t, {"option", "offset", "addend", "encoding", "omit_when_default"},
                      "replace_from has unknown field: ");
  patch->replace_option = mod_toml_string(t, "option");
  const std::string encoding = mod_toml_string(t, "encoding");
  const std::int64_t offset = mod_toml_lenient_integer(t, "offset", 0);
  patch->addend = mod_toml_lenient_integer(t, "addend", 0);
  patch->omit_when_default = mod_toml_lenient_bool(t, "omit_when_default", false);
  patch->replace_offset = non_negative(offset, "replace_from offset must not be negative");
  if (!mod_encoding_parse(encoding, &patch->encoding)) mod_manifest_fail("replace_from encoding is unsupported");
  const bool typed = patch->encoding == MOD_ENCODING_MIPS_LUI_ORI_U32;
  if ((typed || patch->omit_when_default) && p.format_version < 3)
    mod_manifest_fail("typed MIPS encodings and omit_when_default require format_version 3");
  const ModOption* o = same_feature_integer(p, patch->feature, patch->replace_option);
  if (o == nullptr) mod_manifest_fail("replace_from must reference a same-feature integer option");
  const std::uint64_t size = patch->expected.size();
  // The offset is compared first so that the subtraction cannot wrap. With 4 expected bytes and
  // offset 2, a value 2 bytes wide fits, and one 4 bytes wide does not.
  if (patch->replace_offset > size || size - patch->replace_offset < mod_encoding_width(patch->encoding))
    mod_manifest_fail("replace_from value exceeds expected byte range");
  if (!range_fits(*o, patch->addend, patch->encoding))
    mod_manifest_fail("replace_from option range/addend does not fit encoding");
  if (!typed) return;
  // A MIPS instruction is 4 bytes long, so the pair is exactly 8 bytes at an address divisible by
  // 4. The size test also has to come before mod_lui_ori_linked, which gets a bare pointer without
  // a length.
  if (patch->target != MOD_TARGET_MAIN_EXE || size != 8 || patch->addend != 0 || patch->replace_offset != 0 ||
      patch->offset % 4 != 0)
    mod_manifest_fail(
        "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
        "without an addend");
  if (!mod_lui_ori_linked(patch->expected.data()))
    mod_manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// Reads one entry of "fields", either literal bytes or an encoded option value, and checks it
// against the patch's expected bytes. f.option stays empty for a literal, which is how claimed
// tells the two kinds apart.
static ModPatchField read_field(const toml::value& t, const ModPackage& p, const ModPatch& patch) {
  reject_unknown_keys(t, {"offset", "option", "addend", "replace", "encoding"},
                      "sparse patch field has unknown field: ");
  ModPatchField f;
  f.offset = non_negative(t.contains("offset") ? mod_toml_integer(t, "offset") : 0,
                          "sparse patch field offset must not be negative");
  const bool literal = t.contains("replace");
  // Any one of these keys marks the field as dynamic. "replace" with "addend" is therefore both
  // kinds and refused, and a field with only an offset is neither and refused too. "addend" alone
  // passes the next test and fails on the missing option.
  const bool dynamic = t.contains("option") || t.contains("encoding") || t.contains("addend");
  if (literal == dynamic) mod_manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
  if (dynamic) {
    if (!t.contains("option") || !t.contains("encoding"))
      mod_manifest_fail("sparse dynamic field requires option and encoding");
    f.option = mod_toml_string(t, "option");
    if (!mod_encoding_parse(mod_toml_string(t, "encoding"), &f.encoding))
      mod_manifest_fail("sparse dynamic field encoding is unsupported");
    f.addend = mod_toml_lenient_integer(t, "addend", 0);
    const ModOption* o = same_feature_integer(p, patch.feature, f.option);
    if (o == nullptr) mod_manifest_fail("sparse dynamic field must reference a same-feature integer option");
    if (!range_fits(*o, f.addend, f.encoding))
      mod_manifest_fail("sparse dynamic field option range/addend does not fit encoding");
    if (f.encoding == MOD_ENCODING_MIPS_LUI_ORI_U32) {
      const std::uint64_t size = patch.expected.size();
      // Here the pair may start inside a longer guard, so alignment is tested on the sum: patch
      // offset 2 with field offset 2 is aligned. The two length tests must stay ahead of
      // mod_lui_ori_linked, which reads at expected.data() + f.offset.
      if (f.addend != 0 || patch.target != MOD_TARGET_MAIN_EXE || (patch.offset + f.offset) % 4 != 0 ||
          f.offset > size || size - f.offset < 8 || !mod_lui_ori_linked(patch.expected.data() + f.offset))
        mod_manifest_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    }
  } else if (!mod_hex_decode(mod_toml_string(t, "replace"), &f.replace) || f.replace.empty()) {
    mod_manifest_fail("sparse patch literal field must be non-empty hex");
  }
  const std::uint64_t width = literal ? f.replace.size() : mod_encoding_width(f.encoding);
  if (f.offset > patch.expected.size() || patch.expected.size() - f.offset < width)
    mod_manifest_fail("sparse patch field exceeds expected guard");
  return f;
}

// The byte ranges a field writes: a typed LUI/ORI field only its two
// immediates.
static std::vector<std::pair<std::uint64_t, std::uint64_t>> claimed(const ModPatchField& f) {
  if (f.option.empty()) return {{f.offset, f.offset + f.replace.size()}};
  // At field offset 0 this claims bytes 0 to 1 and 4 to 5. Another field may thus write byte 2,
  // but not byte 4.
  if (f.encoding == MOD_ENCODING_MIPS_LUI_ORI_U32) return {{f.offset, f.offset + 2}, {f.offset + 4, f.offset + 6}};
  return {{f.offset, f.offset + mod_encoding_width(f.encoding)}};
}

// Reads the fields in manifest order and compares the ranges of each with all ranges taken before,
// so the entries need not be sorted by offset.
static void read_fields(const toml::value& t, const ModPackage& p, ModPatch* patch) {
  if (p.format_version < 4) mod_manifest_fail("sparse patch fields require format_version 4");
  const toml::array& fields = toml::find<toml::array>(t, "fields");
  if (fields.empty()) mod_manifest_fail("sparse patch fields must not be empty");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> taken;
  for (const toml::value& ft : fields) {
    ModPatchField f = read_field(ft, p, *patch);
    for (const auto& [lo, hi] : claimed(f)) {
      for (const auto& [tlo, thi] : taken)
        if (lo < thi && tlo < hi) mod_manifest_fail("sparse patch fields overlap");
    }
    for (const auto& range : claimed(f)) taken.push_back(range);
    patch->fields.push_back(std::move(f));
  }
}

static void check_extent(const ModPatch& patch) {
  const std::uint64_t size = patch.expected.size();
  if (patch.target == MOD_TARGET_MAIN_EXE) {
    // The first test keeps the subtraction from wrapping. At offset 0xFFFFFFFC a patch of 4 bytes
    // ends exactly at the limit and passes; 5 bytes are refused.
    if (patch.offset >= k_guest_space || size > k_guest_space - patch.offset)
      mod_manifest_fail("main_exe patch exceeds 32-bit guest address space");
    return;
  }
  const std::uint64_t sector = patch.target == MOD_TARGET_DISC_RAW ? k_raw_sector : k_user_sector;
  // A patch may end exactly at the sector's end: at raw offset 2350, 2 bytes reach 2352 and pass,
  // and 3 bytes reach 2353 and fail.
  if (patch.offset % sector + size > sector) mod_manifest_fail("disc patch may not cross a sector boundary");
  if (patch.offset / sector >= k_guest_space) mod_manifest_fail("disc patch LBA exceeds runtime index range");
}

static void read_when_integer(const toml::value& t, const ModPackage& p, ModPatch* patch) {
  if (p.format_version < 4) mod_manifest_fail("when_integer requires format_version 4");
  reject_unknown_keys(t, {"option", "op", "value"}, "when_integer has unknown field: ");
  patch->when_integer_option = mod_toml_string(t, "option");
  const std::string op = mod_toml_string(t, "op");
  patch->when_integer_value = mod_toml_integer(t, "value");
  // The position in this list is stored as the operator, so the order must match the MOD_OP_
  // constants; "gt" is stored as 4.
  static const char* const k_ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  const auto it = std::find_if(std::begin(k_ops), std::end(k_ops), [&](const char* name) { return op == name; });
  if (it == std::end(k_ops)) mod_manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
  patch->when_integer_op = std::uint32_t(it - std::begin(k_ops));
  const ModOption* o = same_feature_integer(p, patch->feature, patch->when_integer_option);
  if (o == nullptr) mod_manifest_fail("when_integer must reference a same-feature integer option");
  const std::int64_t v = patch->when_integer_value;
  if (v < o->min || v > o->max) mod_manifest_fail("when_integer value is outside option bounds");
  // Equality makes sense only for a value the option can take. With min 5 and step 10, 25 is
  // selectable (20 % 10 is 0) and 30 is not (25 % 10 is 5). The step test comes first to rule out
  // division by zero, and the unsigned difference stays exact since v is at least min. The
  // ordering operators accept values between steps.
  if ((patch->when_integer_op == MOD_OP_EQ || patch->when_integer_op == MOD_OP_NE) &&
      (o->step < 1 || (std::uint64_t(v) - std::uint64_t(o->min)) % std::uint64_t(o->step) != 0))
    mod_manifest_fail("when_integer equality value is not selectable");
  patch->has_when_integer = true;
}

// Needs the features and options in p, so it runs after their readers. A patch is stored only once
// all its checks have passed.
void mod_manifest_read_patches(const toml::value& root, ModPackage* p) {
  const toml::array* patches = mod_toml_array(root, "patch");
  if (patches == nullptr) return;
  const bool feature_style = mod_manifest_feature_style(root);
  std::int64_t index = 0;
  for (const toml::value& t : *patches) {
    ModPatch patch;
    patch.feature = feature_style ? mod_toml_string(t, "feature") : std::string(k_mod_legacy_feature);
    if (mod_find_feature(p->features, patch.feature) == nullptr) mod_manifest_fail("patch references unknown feature");
    const std::string target = mod_toml_string(t, "target");
    if (target == "main_exe") {
      patch.target = MOD_TARGET_MAIN_EXE;
      // An executable patch gives its place as "address" and a disc patch as "offset", but both
      // end up in patch.offset. "disc" is accepted as another name for "disc_raw".
      patch.offset = non_negative(mod_toml_integer(t, "address"), "patch address is negative");
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
      patch.target = target == "disc_user" ? MOD_TARGET_DISC_USER : MOD_TARGET_DISC_RAW;
      patch.offset = non_negative(mod_toml_integer(t, "offset"), "patch offset is negative");
    } else {
      mod_manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    // Read before the replacement, because all three replacement forms are measured against the
    // length of these bytes.
    if (!mod_hex_decode(mod_toml_string(t, "expected"), &patch.expected) || patch.expected.empty())
      mod_manifest_fail("patch expected must be non-empty hex");
    const int kinds = int(t.contains("replace")) + int(t.contains("replace_from")) + int(t.contains("fields"));
    if (kinds != 1) mod_manifest_fail("patch requires exactly one of replace, replace_from, or fields");
    if (t.contains("replace")) {
      // The equal length keeps a patch from changing the size of its target, and it also rules out
      // an empty replacement, since expected is not empty.
      if (!mod_hex_decode(mod_toml_string(t, "replace"), &patch.replace) ||
          patch.replace.size() != patch.expected.size())
        mod_manifest_fail("patch expected/replace must be equal-length non-empty hex");
    } else if (t.contains("replace_from")) {
      read_replace_from(toml::find(t, "replace_from"), *p, &patch);
    } else {
      read_fields(t, *p, &patch);
    }
    // One check on the expected bytes is enough for all three forms, because each has already been
    // held within that range.
    check_extent(patch);
    // As with overlays, the default is the position in the array, so patches without an "order"
    // key keep their manifest order among themselves.
    patch.order = mod_toml_lenient_integer(t, "order", index);
    mod_read_conditions(t, p->options, patch.feature, &patch.conditions, "patch");
    if (!patch.conditions.empty()) {
      patch.when_option = patch.conditions.begin()->first;
      patch.when_value = patch.conditions.begin()->second;
    }
    if (t.contains("when_integer")) read_when_integer(toml::find(t, "when_integer"), *p, &patch);
    p->patches.push_back(std::move(patch));
    ++index;
  }
}

}  // namespace TarnwickV4
