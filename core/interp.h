// The MIPS interpreter (grows with the interpreter module).
#pragma once

// Clears the interpreter's delayed-load slot.
void interp_load_delay_clear();
// Resets the interpreter's call and charge counters.
void interp_counters_reset();
