// Whether a netplay session runs: one word that the session layer (state/)
// sets and that the core, the GPU and the renderer read on their hot paths,
// so it lives below all of them. Main thread only.
#pragma once

#include "core/types.h"

// Nonzero while a session runs; read on every block boundary, so it is a
// plain word.
inline i32 net_session_live = 0;
inline int net_session_active() { return net_session_live != 0 ? 1 : 0; }
