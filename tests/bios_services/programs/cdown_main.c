/*
 * A program that owns the CD-ROM drive, as an SDK's CD library sets itself
 * up: _96_init, then in a critical section A0:72h _96_remove takes the
 * kernel's CD handling away, a custom exception exit (B0:19h) becomes the
 * program's interrupt handler and the CD-ROM line is unmasked; then it sends
 * the drive's Nop (GetStat) and waits, bounded, for its handler to see the
 * acknowledge. The handler reads the controller's interrupt type and the
 * status byte, acknowledges the controller and then the line.
 * Results: [0] marker [1] _96_init [2] _96_remove [3] interrupts the
 * handler took [4] the type of the first (3, acknowledge) [5] its status
 * byte [6] 1 when the wait ended with the acknowledge [7] a second Nop also
 * acknowledged [8] done marker
 */
#include "kcalls.h"

#define I_STAT   (*(volatile u32 *)0xBF801070u)
#define I_MASK   (*(volatile u32 *)0xBF801074u)
#define CD_INDEX (*(volatile u8 *)0xBF801800u)
#define CD_REG1  (*(volatile u8 *)0xBF801801u)
#define CD_REG2  (*(volatile u8 *)0xBF801802u)
#define CD_REG3  (*(volatile u8 *)0xBF801803u)
#define IRQ_CD   (1u << 2)
#define WAIT_LIMIT 2000000u

u32 k_cd_init(void);

static volatile u32 taken, first_type, first_stat;
static u32 exit_buf[12];
static u32 exit_stack[256];

/* Entered by the kernel's longjmp after the chain has run. */
static void cd_handler(void) __attribute__((noreturn));
static void cd_handler(void)
{
    if (I_STAT & I_MASK & IRQ_CD) {
        u32 type, stat = 0;
        CD_INDEX = 1;
        type = CD_REG3 & 7u;
        if (CD_INDEX & 0x20u)
            stat = CD_REG1;
        while (CD_INDEX & 0x20u)
            (void)CD_REG1;
        CD_INDEX = 1;
        CD_REG3 = 0x1F;
        CD_INDEX = 0;
        if (taken == 0) {
            first_type = type;
            first_stat = stat;
        }
        if (type)
            taken++;
        I_STAT = ~IRQ_CD;
    }
    k_return_from_exception();
    for (;;)
        ;
}

static u32 nop_acknowledged(void)
{
    u32 before = taken, n = 0;
    CD_INDEX = 0;
    CD_REG1 = 0x01;   /* Nop (GetStat) */
    while (taken == before && n < WAIT_LIMIT)
        n++;
    return taken != before;
}

int main(void)
{
    u32 i;
    RESULTS[0] = 0x43444F57u;   /* "CDOW" */
    RESULTS[1] = k_cd_init();
    k_syscall(1);
    RESULTS[2] = k_cd_remove();
    for (i = 0; i < 12; i++)
        exit_buf[i] = 0;
    exit_buf[0] = (u32)cd_handler;
    exit_buf[1] = (u32)&exit_stack[252];
    exit_buf[2] = exit_buf[1];
    k_set_custom_exit(exit_buf);
    CD_INDEX = 1;
    CD_REG2 = 0x1F;   /* the controller's interrupts on */
    CD_INDEX = 0;
    I_STAT = ~IRQ_CD;
    I_MASK = I_MASK | IRQ_CD;
    k_syscall(2);
    RESULTS[6] = nop_acknowledged();
    RESULTS[7] = nop_acknowledged();
    RESULTS[3] = taken;
    RESULTS[4] = first_type;
    RESULTS[5] = first_stat;
    RESULTS[8] = MARK_DONE;
    return 0;
}
