// The table of PSX_* environment switches and the one cached reader of them.
//
// Every PSX_* switch the runtime reads is a row of one table (its name, what
// kind of value it takes, the value used when it is unset, one line of
// meaning and, where there is more to say, its detail), and every read of one goes through env_switch_value: the raw
// value is read from the environment on the first read of that name and kept,
// so a later read (one on the per-frame path included) costs a table look-up
// and no getenv. How a value is parsed stays with its reader.
//
// Later changes of the environment are not seen until the switch is
// forgotten: env_switch_forget for one name (a reader that is reconfigured,
// a settings file that sets a switch), env_switches_reread for all of them
// (tests that set switches with setenv between runs in one process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class env_kind : std::uint8_t {
  flag,    // on/off; the row's default says which and its meaning the on-test
  number,  // a number (integer or decimal), parsed by its reader
  text,    // a name, a path or a list
};

struct env_switch_row {
  const char* name;      // "PSX_..."
  env_kind kind;
  const char* fallback;  // the value (or state) in force when it is unset
  const char* meaning;   // one line; for a row of README.md's table, that row's text
  bool in_readme;        // a switch a user needs: a row of README.md's table
  const char* detail = "";  // what the one line leaves out: ranges, edge cases, the lines it prints
};

// All rows, sorted by name (each name once).
std::span<const env_switch_row> env_switch_table();

// The row of `name`, or null when the table has no such switch.
const env_switch_row* env_switch_find(const char* name);

// The value of a switch of the table: null when unset, else its text (valid
// for the life of the process). Read once and cached. A PSX_ name the table
// lacks is a programming fault: the process stops naming it. A name outside
// the PSX_ family (the port's PS1_VELDCRAFT_* settings, a test's own variable)
// is no switch of the table: it is read from the environment at every call.
const char* env_switch_value(const char* name);

// Forgets the cached value of `name` (no effect on a name the table lacks) so
// the next read sees the environment again.
void env_switch_forget(const char* name);

// Forgets every cached value (tests that change switches with setenv).
void env_switches_reread();

// "flag", "number" or "text".
const char* env_kind_name(env_kind kind);
