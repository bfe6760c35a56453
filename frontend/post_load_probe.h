// The post-load probe: a diagnostic that watches the VBlanks after a
// save-state load (PSX_POST_LOAD_PROBE=1) and reports on standard error
// how many of them presented or were skipped.
#pragma once

// Arms the probe for 300 VBlanks when PSX_POST_LOAD_PROBE is "1".
void post_load_probe_arm();
// Called at the end of every frame body.
void post_load_probe_tick(bool accelerated, bool presented);
// VBlanks the probe still watches (0: idle).
int post_load_probe_left();
