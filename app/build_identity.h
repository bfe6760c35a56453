// The build's identities, fixed when the program is built: 64 lower-case hex
// digits each. The build identity is the SHA-256 over the program's sources;
// the execution identity is derived from it and the execution mode.
#pragma once

extern const char k_build_identity[];
extern const char k_execution_identity[];
