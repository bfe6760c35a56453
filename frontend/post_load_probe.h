// The post-load probe: a diagnostic that watches the VBlanks after a
// save-state load (armed by the load when PSX_POST_LOAD_PROBE=1, which sets
// fe_run.post_load_probe_vblanks) and reports on standard error how many of
// them presented or were skipped.
#pragma once

// Called at the end of every frame body.
void post_load_probe_tick(bool accelerated, bool presented);
