// Unknown keys of a parsed TOML file, and the library's errors as one line.
#include "platform/toml_notes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/toml_read.h"

namespace {

// The result points into `known`, so it holds only while that vector stays unchanged. Of two
// entries with the same name the first wins.
const toml_known_table* find_table(const std::vector<toml_known_table>& known, const std::string& name) {
  for (const toml_known_table& t : known)
    if (name == t.name) return &t;
  return nullptr;
}

// The std::string on the left makes this compare text; two plain char pointers would compare
// addresses.
bool knows(const std::vector<const char*>& keys, const std::string& key) {
  for (const char* k : keys)
    if (key == k) return true;
  return false;
}

// An empty array is refused first: walk calls front() on an array accepted here, and `x = []` is
// then reported as an unknown key instead of a section.
bool is_table_array(const toml::value& v) {
  if (!v.is_array() || v.as_array().empty()) return false;
  for (const toml::value& e : v.as_array())
    if (!e.is_table()) return false;
  return true;
}

u32 line_of(const toml::value& v) { return static_cast<u32>(v.location().line()); }

// Notes every key of the table `v` (named `name`, shown as `shown`) that is
// not among `keys`, then walks the known tables under it.
void walk(const toml::value& v, const std::vector<const char*>& keys, const std::string& name, const std::string& shown,
          const std::vector<toml_known_table>& known, std::vector<toml_unknown_key>* out) {
  // as_table throws for a value of another type, so each caller tests is_table before it passes
  // `v`.
  for (const auto& [key, child] : v.as_table()) {
    // The name carries no array index: key "discs" under "game" gives "game.discs" for each
    // element, so one entry of `known` serves the whole array.
    const std::string child_name = name.empty() ? key : name + "." + key;
    if (!knows(keys, key)) {
      if (child.is_table())
        out->push_back({line_of(child), "unknown section [" + child_name + "]; ignored"});
      else if (is_table_array(child))
        out->push_back({line_of(child.as_array().front()), "unknown section [[" + child_name + "]]; ignored"});
      else
        out->push_back({line_of(child), "unknown key " + (shown.empty() ? key : shown + " " + key) + "; ignored"});
      // An unknown table is noted once as a whole; the keys inside it get no lines of their own.
      continue;
    }
    const toml_known_table* sub = find_table(known, child_name);
    if (sub == nullptr) continue;
    if (child.is_table()) {
      walk(child, sub->keys, child_name, "[" + child_name + "]", known, out);
    } else if (child.is_array()) {
      // Elements that are not tables are passed over, since as_table in the nested call would
      // throw for them.
      for (const toml::value& e : child.as_array())
        if (e.is_table()) walk(e, sub->keys, child_name, "[[" + child_name + "]]", known, out);
    }
  }
}

// The dotted key of the value at `where` inside `v` ("game.name",
// "game.discs[1]"), or false when no value sits there.
bool key_at(const toml::value& v, const toml::source_location& where, const std::string& prefix, std::string* key) {
  // The error carries a source position and no key, so the value is found again by comparing
  // positions. The line's text is compared as well as the line and column numbers.
  const toml::source_location at = v.location();
  // The root is called with an empty prefix and has no key to report, so it is never a match
  // itself.
  if (!prefix.empty() && at.line() == where.line() && at.column() == where.column() &&
      at.region() == where.region() && at.line_str() == where.line_str()) {
    *key = prefix;
    return true;
  }
  if (v.is_table()) {
    for (const auto& [name, child] : v.as_table())
      if (key_at(child, where, prefix.empty() ? name : prefix + "." + name, key)) return true;
  } else if (v.is_array()) {
    // The index goes straight after the prefix without a dot: element 1 of "game.discs" is tried
    // as "game.discs[1]".
    const auto& items = v.as_array();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (key_at(items[i], where, prefix + "[" + std::to_string(i) + "]", key)) return true;
  }
  return false;
}

// The library's name of a TOML type as a reader would say it.
std::string type_words(const std::string& name) {
  if (name == "boolean") return "a boolean (true or false)";
  if (name == "integer") return "an integer";
  if (name == "floating") return "a floating-point number";
  if (name == "string") return "a string";
  if (name == "array") return "an array";
  if (name == "table") return "a table";
  if (name == "offset_datetime" || name == "local_datetime") return "a date-time";
  if (name == "local_date") return "a date";
  if (name == "local_time") return "a time of day";
  // A type name not listed above still gives a readable phrase instead of an empty one.
  return "a " + name;
}

// The text in `what` between `after` and the end of its line.
std::string word_after(const std::string& what, const char* after) {
  const std::size_t at = what.find(after);
  if (at == std::string::npos) return {};
  const std::size_t from = at + std::strlen(after);
  // On the last line find gives npos, and npos - from is still at least the length left, so substr
  // stops at the end of the text.
  return what.substr(from, what.find('\n', from) - from);
}

// The first line of a library message without its "[error] " tag and the
// name of the library function that raised it ("toml::value::at: ").
std::string first_line(const std::string& what) {
  std::string s = what.substr(0, what.find('\n'));
  // rfind with position 0 tests only the start of the string. The 8 is the length of "[error] ",
  // and the tag has to go first or the "toml::" test below would not match.
  if (s.rfind("[error] ", 0) == 0) s = s.substr(8);
  if (s.rfind("toml::", 0) == 0) {
    const std::size_t colon = s.find(": ");
    if (colon != std::string::npos) s = s.substr(colon + 2);
  }
  return s;
}

// The line number of the first quoted source line (" 12 | ...") of a
// library message; 0 when it quotes none.
u32 quoted_line(const std::string& what) {
  std::size_t at = 0;
  // The search begins after the first newline, so digits in the message's own first line are never
  // taken for a quoted line number.
  while ((at = what.find('\n', at)) != std::string::npos) {
    ++at;
    std::size_t i = at;
    while (i < what.size() && what[i] == ' ') ++i;
    const std::size_t digits = i;
    while (i < what.size() && what[i] >= '0' && what[i] <= '9') ++i;
    // At least one digit must precede the bar, so a marker line such as "    | ^^^" is passed
    // over. For " 12 | x" atoi starts at the 1 and stops at the space, giving 12.
    if (i > digits && what.compare(i, 3, " | ") == 0) return static_cast<u32>(std::atoi(what.c_str() + digits));
  }
  return 0;
}

}  // namespace

std::vector<toml_unknown_key> toml_unknown_keys(const toml::value& root, const std::vector<toml_known_table>& known) {
  std::vector<toml_unknown_key> out;
  if (!root.is_table()) return out;
  std::vector<const char*> root_keys;
  if (const toml_known_table* r = find_table(known, "")) {
    root_keys = r->keys;
  } else {
    // Only top-level names count: "video" becomes a root key, while "game.discs" is left for walk
    // to find under "game".
    for (const toml_known_table& t : known)
      if (std::strchr(t.name, '.') == nullptr) root_keys.push_back(t.name);
  }
  walk(root, root_keys, "", "", known, &out);
  // walk follows the table's iteration order, which need not be the file's. Notes on the same line
  // keep the order in which walk made them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
  return out;
}

std::string toml_wrong_type_text(const toml::value& root, const toml::type_error& e) {
  const std::string what = e.what();
  const std::string expected = word_after(what, "bad_cast to ");
  const std::string actual = word_after(what, "the actual type is ");
  std::string key;
  // `expected` is cut from the library's message wording, so a message without "bad_cast to " ends
  // here before the tree is searched.
  if (expected.empty() || !key_at(root, e.location(), "", &key)) return {};
  return key + " is " + (actual.empty() ? "of another type" : type_words(actual)) + ", where " +
         type_words(expected) + " is expected";
}

std::string toml_value_type_words(const toml::value& v) { return type_words(toml::stringize(v.type())); }

std::string toml_error_line(const toml::value* root, const std::exception& e, u32* line) {
  *line = 0;
  // `*line` is already 0 at this point, so a fault without a line, such as the size cap, leaves it
  // at 0.
  if (const auto* fault = dynamic_cast<const toml_syntax_fault*>(&e)) {
    *line = fault->line > 0 ? static_cast<u32>(fault->line) : 0;
    return "not valid TOML: " + fault->brief;
  }
  const std::string what = e.what();
  if (const auto* type = dynamic_cast<const toml::type_error*>(&e)) {
    *line = static_cast<u32>(type->location().line());
    // Without a parsed root, or when no key can be named, the library's own first line is returned
    // with the line number already set.
    if (root != nullptr) {
      const std::string text = toml_wrong_type_text(*root, *type);
      if (!text.empty()) return text;
    }
    return first_line(what);
  }
  *line = quoted_line(what);
  return first_line(what);
}
