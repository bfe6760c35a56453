// Whether the mod runtime's host services are blocked (netplay, replays).
#pragma once

// Nonzero while mod host services are blocked; a blocked mod request (such
// as forcing the guest speed factor) then changes nothing, and mod hooks run
// only in their sandboxed own-view form.
int mods_blocked();
// Sets or clears the block (netplay own-view start, vanilla-session clear,
// start-up resolution).
void mods_set_blocked(int on);
// A forcing request of a mod feature for the guest speed factor: while
// mods_blocked() is nonzero it returns that value and changes nothing;
// otherwise as turbo_set_forced (core/turbo.h), 0.
int turbo_set_forced_checked(int on);
