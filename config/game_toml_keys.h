// The keys and sections game.toml's readers know, and the notes for those
// they do not: a key nothing reads (often a typo) would otherwise do nothing
// without a word. Every table below lists what some reader of the file looks
// up, including the translator that reads [game] and [recompiler] at build
// time; a reader that learns a key adds it here.
#pragma once

#include <string>
#include <vector>

#include <toml.hpp>

#include "core/types.h"
#include "platform/toml_notes.h"

// One key or section of the file no reader looks at: its line and the text
// start-up prints after "<file> line <n>: ", e.g.
// "unknown key [video] rendrer; ignored" or "unknown section [sound]; ignored".
using game_toml_unknown = toml_unknown_key;

// Every unknown key and section of `root` (a parsed game.toml), in the
// file's line order. Never throws for a value of an unexpected type: the
// readers refuse those themselves.
std::vector<game_toml_unknown> cfg_game_toml_unknown(const toml::value& root);
