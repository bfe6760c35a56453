// The least BIOS activation start-up needs to run the guest: the bundled
// image (next to the executable, or the --bios path) checked against the
// BIOS compiled into the program, loaded, and its backend made current.
//
// The full BIOS selection (identification by size and CRC-32, module
// backends, the remembered choice, notices) replaces this step.
#pragma once

#include <cstdio>
#include <string>

struct startup_choices;

// 0 with the BIOS active and `*image_path` set, else 1 after
// "tarnwick: no BIOS selected; exiting." (and the reason) on `err`.
int startup_activate_bundled_bios(const startup_choices* choices, const char* argv0,
                                  std::string* image_path, std::FILE* err);
