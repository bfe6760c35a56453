// The internal resolution (in lines) that a mod asks for: 0 for none, else
// 120 to 8192. Start-up clears it; no built-in feature sets it yet.
#pragma once

#include <cstdint>

// Stores 0 or 120..8192; anything else is refused and the value stays.
bool mod_internal_resolution_set(std::uint32_t lines);
std::uint32_t mod_internal_resolution_requested();
void mod_internal_resolution_clear();
