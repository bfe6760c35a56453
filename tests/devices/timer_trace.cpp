// Runs root-counter operations read from standard input and prints what
// each one answers, for the model comparison (timer_model_test.py):
//   w <address> <value>   register write; prints nothing
//   r <address>           register read; prints the value
//   a <cycles>            advance; prints I_STAT, then clears it
//   q <mask>              prints timers_cycles_to_next_irq(mask)
//   s                     prints counter, mode, target, line, remainder per counter
// Numbers are hexadecimal.
#include <cstdio>
#include <cstring>

#include "core/bus_io.h"
#include "core/irq_state.h"
#include "devices/irq.h"
#include "devices/timers.h"

int main() {
  irq_vblank_test_reset();
  timers_reset();
  char op[4];
  unsigned a, b;
  while (std::scanf("%3s", op) == 1) {
    if (std::strcmp(op, "w") == 0 && std::scanf("%x %x", &a, &b) == 2) {
      timer_write_reg(a, b);
    } else if (std::strcmp(op, "r") == 0 && std::scanf("%x", &a) == 1) {
      std::printf("%x\n", timer_read_reg(a));
    } else if (std::strcmp(op, "a") == 0 && std::scanf("%x", &a) == 1) {
      timers_advance(a);
      std::printf("%x\n", irq_status);
      irq_status = 0;
    } else if (std::strcmp(op, "q") == 0 && std::scanf("%x", &a) == 1) {
      std::printf("%x\n", timers_cycles_to_next_irq(a));
    } else if (std::strcmp(op, "s") == 0) {
      u16 c[3], t[3];
      u32 m[3], l[3], f[3];
      timers_state_get(c, m, t, l, f);
      for (int i = 0; i < 3; ++i) std::printf("%x %x %x %x %x\n", c[i], m[i], t[i], l[i], f[i]);
    } else {
      return 2;
    }
  }
  return 0;
}
