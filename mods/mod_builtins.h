// The enhancements shipped as mod packages whose code is part of the
// program: fast loading, disc speed, PGXP, a bezel frame, 8 MiB of RAM and
// HD textures. Each registers an apply handler under its id while static
// objects are initialised; the handler reads its feature's options and
// resources and hands the values to the subsystem concerned.
#pragma once

#include <cstdint>
#include <string_view>

// The handler ids, in registration order.
inline constexpr const char* k_mod_builtin_ids[6] = {"psx.fast-loading", "psx.cd-speed", "psx.pgxp",
                                                    "psx.bezel",        "psx.8mb-ram",  "psx.hd-textures"};

// A number option's text as the handlers read it: base-10, leading space
// and sign allowed, nothing after the digits, above 0; else `fallback`.
std::uint32_t mod_builtin_number(std::string_view text, std::uint32_t fallback);

// Defined beside the registrations; the registry refers to it so that every
// program that reads the registry links the built-ins in.
extern const int mod_builtins_anchor;
