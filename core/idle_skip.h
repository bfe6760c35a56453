// Idle-loop skip (grows with the idle-skip module).
#pragma once

// Forgets the loop candidate: no pc, no snapshot, repeat count 0.
void idle_skip_reset_detector();
