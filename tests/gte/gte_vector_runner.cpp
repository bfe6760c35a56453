// Runs GTE operations read as text from standard input and prints the
// registers as a guest reads them, for the reference model's differential
// test (gte_model_test.py). Tokens, hexadecimal values:
//   S <32 data words> <32 control words>   store raw words, then normalise
//   A <num> <den>    squash aspect          F <num> <den>   field of view
//   C <word>         one untimed command
//   WD <reg> <v>     MTC2                   WC <reg> <v>    CTC2
//   D                print the 64 registers (MFC2 0-31, CFC2 0-31), one line
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "gte/gte.h"

int main() {
  static cpu_state ctx{};
  char op[8];
  unsigned a = 0, b = 0;
  while (std::scanf("%7s", op) == 1) {
    if (std::strcmp(op, "S") == 0) {
      for (u32 i = 0; i < 64; ++i) {
        if (std::scanf("%x", &a) != 1) return 2;
        (i < 32 ? ctx.gte_data[i] : ctx.gte_ctrl[i - 32]) = a;
      }
      gte_sync_registers(&ctx);
    } else if (std::strcmp(op, "A") == 0 && std::scanf("%x %x", &a, &b) == 2) {
      gte_set_squash_aspect(static_cast<i32>(a), static_cast<i32>(b));
    } else if (std::strcmp(op, "F") == 0 && std::scanf("%x %x", &a, &b) == 2) {
      gte_set_fov_ratio(static_cast<i32>(a), static_cast<i32>(b));
    } else if (std::strcmp(op, "C") == 0 && std::scanf("%x", &a) == 1) {
      gte_command_interp(&ctx, a);
    } else if (std::strcmp(op, "WD") == 0 && std::scanf("%x %x", &a, &b) == 2) {
      gte_write_data(&ctx, a, b);
    } else if (std::strcmp(op, "WC") == 0 && std::scanf("%x %x", &a, &b) == 2) {
      gte_write_control(&ctx, a, b);
    } else if (std::strcmp(op, "D") == 0) {
      for (u32 i = 0; i < 32; ++i) std::printf("%x ", gte_read_data(&ctx, i));
      for (u32 i = 0; i < 32; ++i) std::printf(i == 31 ? "%x\n" : "%x ", gte_read_control(&ctx, i));
    } else {
      std::fprintf(stderr, "gte_vector_runner: bad input at '%s'\n", op);
      return 2;
    }
  }
  return 0;
}
