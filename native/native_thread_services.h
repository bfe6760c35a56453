// Services of the native code caches that the guest run scheduler and the
// change-thread kernel call use.
//
// Stand-in header: the native-code subsystem replaces it with its modules.
#pragma once

// Ends an overlay shadow run, if one is active (after an unwind abandoned it).
void ovl_shadow_abort();
// A guest thread switch is about to happen: data-shard tracking forgets what
// it learnt about the running thread.
void datashard_poison_thread();
