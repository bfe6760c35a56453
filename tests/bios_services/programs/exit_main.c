/*
 * exit ends the program where it is called: PARAMS[0] 0 calls A0:06, 1
 * A0:3A, from a nested function, with SYSCALLS_EXIT_CODE. Results: [0]
 * marker [1] 1 just before the call [2] 1 if the call returned (it must
 * not) [5] done marker, written before the call; main's result (word 11)
 * stays 0 because main never returns.
 */
#include "kcalls.h"
#include "syscalls_params.h"

static void __attribute__((noinline)) leave(u32 which)
{
    RESULTS[1] = 1;
    if (which)
        k_exit(SYSCALLS_EXIT_CODE);
    else
        k_exit_old(SYSCALLS_EXIT_CODE);
    RESULTS[2] = 1;
}

int main(void)
{
    RESULTS[0] = 0x45584954u;   /* "EXIT" */
    RESULTS[5] = MARK_DONE;
    leave(PARAMS[0]);
    return 7;
}
