// Writes the port settings table (app/port_ini.h) back to its file, the only
// file the in-game settings pages change: a fixed header line, then one
// "key=value" line per entry in key order, nothing quoted or escaped.
//
// The previous file is kept as "<path>.bak". The write is crash safe: the
// backup is made as a whole file beside the target (a hard link, else a
// copy) and the new contents reach the target by one atomic rename of a
// synced temporary, so at any moment the target is the old file or the new
// one, whole; a failed write removes its temporary and leaves the target.
#pragma once

#include <string>

#include "config/port_ini.h"

// The header line the file starts with.
constexpr const char* PORT_INI_HEADER = "# Hollowmere native port settings\n";

// The file's text for a table.
std::string port_ini_format(const port_ini_table& table);
// Writes `table` to its path; true on success. On failure the target and
// its backup are as they were (and `error`, when given, says why).
bool port_ini_write_table(const port_ini_table& table, std::string* error);
// Writes the process's table (`port_ini`).
bool port_ini_write();
