// What a reader of a parsed TOML file tells its user about it: the keys and
// tables no reader looks up (often a typo, which would otherwise do nothing
// without a word), and an error the TOML library raised while the file was
// read, as one line that names the key and what is wrong with it.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include <toml.hpp>

#include "core/types.h"

// A table of a file by its dotted name (the elements of an array of tables
// share the array's name; "" is the root) and the keys its readers look up.
struct toml_known_table {
  const char* name;
  std::vector<const char*> keys;
};

// One key or table no reader looks at: its line and the text a reader
// prints after "<file> line <n>: ", e.g. "unknown key [video] rendrer;
// ignored", "unknown section [sound]; ignored", "unknown key [[feature]]
// defualt_enabled; ignored" or, at the root, "unknown key stray; ignored".
struct toml_unknown_key {
  u32 line = 0;
  std::string what;
};

// Every unknown key and table of `root`, in the file's line order. The
// root's keys are those of the "" table, or, without one, the names of the
// undotted tables of `known`. A known key whose value is a table (or an
// array of tables) is looked into only when `known` names it: a table left
// out holds keys of the file's own choosing, or its reader checks them
// itself. Never throws for a value of an unexpected type: the readers
// refuse those themselves.
std::vector<toml_unknown_key> toml_unknown_keys(const toml::value& root, const std::vector<toml_known_table>& known);

// A value of the wrong type found by a reader of `root`, as "<dotted key> is
// an integer, where a string is expected" ("game.discs[1] is ..."); empty
// when the error does not say which types or no value of `root` sits where
// it points.
std::string toml_wrong_type_text(const toml::value& root, const toml::type_error& e);

// The type of `v` as those lines say it: "a string", "an integer", "a
// boolean (true or false)", "a floating-point number", "a date-time", ...
std::string toml_value_type_words(const toml::value& v);

// Any error raised while `root` (null when the file did not parse) was read,
// as one line without the file's name: a syntax error as "not valid TOML:
// <reason>", a value of the wrong type as toml_wrong_type_text says it,
// another error of the library as the first line of its message. `*line` is
// the line it points at, 0 when it names none.
std::string toml_error_line(const toml::value* root, const std::exception& e, u32* line);
