// Start-up's dynamic-resolution switch.
//
// Stand-in until the dynamic-resolution controllers land and replace this
// file: the switch is accepted and no controller runs.
#include "present/present_startup.h"

void set_dynamic_resolution(i32) {}
