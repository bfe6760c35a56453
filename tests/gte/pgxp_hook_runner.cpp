// Runs precision-hook operations read as text from standard input and
// prints shadows, for the reference model's differential test
// (pgxp_model_test.py). Tokens, hexadecimal values (x and y as u32):
//   R <cpu mode> <preserve projection>     every table cleared, tracking on
//   G <reg> <value> <x> <y> <z> <flags>    a current GPR shadow
//   M <addr> <value> <x> <y> <z> <flags>   a current memory shadow
//   L <word> <addr> <value>                pgxp_on_load
//   S <word> <addr> <value>                pgxp_on_store
//   A <word> <result> <a> <b>              pgxp_on_alu
//   PG <reg> / PM <addr>                   print: current value x y z flags
#include <cstdio>
#include <cstring>

#include "core/aot_abi.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"

static void print(const pgxp_value* s) {
  if (s == nullptr) {
    std::printf("none\n");
    return;
  }
  std::printf("%x %x %x %x %x %x\n", s->generation == pgxp_generation ? 1u : 0u, s->value, static_cast<u32>(s->x),
              static_cast<u32>(s->y), static_cast<u32>(static_cast<u16>(s->z)), s->flags);
}

static pgxp_value make(u32 value, u32 x, u32 y, u32 z, u32 flags) {
  pgxp_value s{};
  s.value = value, s.x = static_cast<i32>(x), s.y = static_cast<i32>(y), s.z = static_cast<i16>(z);
  s.flags = static_cast<u16>(flags), s.generation = pgxp_generation;
  return s;
}

int main() {
  char op[8];
  unsigned a, b, c, d, e, f;
  while (std::scanf("%7s", op) == 1) {
    if (std::strcmp(op, "R") == 0 && std::scanf("%x %x", &a, &b) == 2) {
      pgxp_test_reset();
      if (pgxp_set_tracking(1) != 1) return 3;
      pgxp_set_cpu_mode(static_cast<int>(a));
      pgxp_set_preserve_projection(static_cast<int>(b));
    } else if (std::strcmp(op, "G") == 0 && std::scanf("%x %x %x %x %x %x", &a, &b, &c, &d, &e, &f) == 6) {
      pgxp_regs.gpr[a & 31] = make(b, c, d, e, f);
    } else if (std::strcmp(op, "M") == 0 && std::scanf("%x %x %x %x %x %x", &a, &b, &c, &d, &e, &f) == 6) {
      if (pgxp_value* s = pgxp_shadow_at(a)) *s = make(b, c, d, e, f);
    } else if (std::strcmp(op, "L") == 0 && std::scanf("%x %x %x", &a, &b, &c) == 3) {
      pgxp_on_load(nullptr, a, b, c);
    } else if (std::strcmp(op, "S") == 0 && std::scanf("%x %x %x", &a, &b, &c) == 3) {
      pgxp_on_store(nullptr, a, b, c);
    } else if (std::strcmp(op, "A") == 0 && std::scanf("%x %x %x %x", &a, &b, &c, &d) == 4) {
      pgxp_on_alu(nullptr, a, b, c, d);
    } else if (std::strcmp(op, "PG") == 0 && std::scanf("%x", &a) == 1) {
      print(&pgxp_regs.gpr[a & 31]);
    } else if (std::strcmp(op, "PM") == 0 && std::scanf("%x", &a) == 1) {
      print(pgxp_shadow_at(a));
    } else {
      std::fprintf(stderr, "pgxp_hook_runner: bad input at '%s'\n", op);
      return 2;
    }
  }
  return 0;
}
