// The debug server's poll on the emulation thread: runs one pending debug
// request; returns at once when none is pending or no server listens.
#pragma once

void debug_server_poll();
