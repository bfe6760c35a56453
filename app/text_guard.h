// The text-image guard: the game executable's text registered as the
// pristine image translated game code is checked against.
#pragma once

#include <cstdio>
#include <string>

#include "core/types.h"

// The boot file name that a SYSTEM.CNF text names after "cdrom:" (matched
// without regard to case; separators after it skipped; the name after the
// last separator, cut at NUL, blank, tab, line end or ";", 65 characters at
// most). Empty when it names none.
std::string text_guard_boot_name(const std::string& system_cnf);

// Arms the guard from the local executable, else from the disc's boot
// executable, and writes one line on `out`. Returns true when armed.
bool text_image_guard_arm(const std::string& exe_path, u32 load_address,
                          const std::string& disc_path, std::FILE* out);

// After the guard is armed: when the installed game code was translated
// from another executable than the armed text, writes "tarnwick: game code
// was translated from another executable; running it interpreted" on `out`
// and returns true. The game dispatcher then uses none of it (the
// interpreter runs the game's code; the kernel's translated code is not
// concerned). False, and nothing written, when it matches or when no game
// code is installed or no guard is armed.
bool text_image_guard_note_foreign_game(std::FILE* out);
