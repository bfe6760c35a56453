// Whether the mod runtime's host services are blocked (netplay, replays).
//
// Stand-in header: the mod runtime replaces it with its own module.
#pragma once

// Nonzero while mod host services are blocked; a blocked mod request (such
// as forcing the guest speed factor) then changes nothing.
int mods_blocked();
