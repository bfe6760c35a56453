// A disc the BIOS could not boot: the bundled BIOS reports the reason on the
// bus's boot report port (core/bus.h) and, because a handler is registered,
// ends the guest run; start-up then names the disc and the reason on
// standard error and the run ends with exit status 1.
#pragma once

#include <string>

#include "core/types.h"

// Registers the handler and forgets an earlier report. `disc_named`: a disc
// was named for this run (command line or configuration); without one an
// empty drive is no failure, and the BIOS is left waiting as before.
void boot_failure_arm(bool disc_named);
// The reported code of this run that ends it; 0 when there is none.
u32 boot_failure_code();
// What the code means, as the end of "cannot boot the disc ...: <text>".
std::string boot_failure_reason(u32 code);
// The line start-up prints: "tarnwick: cannot boot the disc <disc>: <reason>"
// ("tarnwick: cannot boot: <reason>" without a disc).
std::string boot_failure_line(const std::string& disc, u32 code);
