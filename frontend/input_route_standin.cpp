// Stand-in of the pad route (frontend/input_route.h), replaced by the input
// modules: the pads read "nothing pressed" and no controller exists.
#include "frontend/input_route.h"

#include "devices/sio.h"

void input_route_offline() {
  pad_set_buttons(0, 0xFFFF);
  pad_set_buttons(1, 0xFFFF);
}
void input_hold_pads() {}
bool input_gamepad_present(u32) { return false; }
int input_gamepad_rumble(u32, u16, u16, u32) { return -1; }
bool input_turbo_held() { return false; }
