/*
 * Programs that never return, with every interrupt masked (status register
 * and I_MASK). The poller waits for each VBlank by polling I_STAT and
 * acknowledges it, counting frames, as a bare-metal program without an
 * interrupt handler does: one loop at one store, making progress. Built with
 * POLL_SPIN, it waits instead for a word that only an interrupt handler
 * could set: nothing can ever end that wait, a guest wedged with interrupts
 * off; it prints where its loop lies. Built with POLL_CD, it asks the
 * CD-ROM drive for its status again and again and polls the drive's own
 * interrupt flags for each answer, as the BIOS does while it reads an
 * executable: one loop at one store, waiting on a device that answers.
 */
#include "../disc_program/disc_tty.h"

#define I_STAT (*(volatile unsigned *)0x1F801070u)
#define I_MASK (*(volatile unsigned *)0x1F801074u)
#define CD_INDEX (*(volatile unsigned char *)0x1F801800u)
#define CD_REG1 (*(volatile unsigned char *)0x1F801801u)
#define CD_REG3 (*(volatile unsigned char *)0x1F801803u)

#ifdef POLL_SPIN
/* The wait, whose loop [spin_loop, spin_loop_end) the program prints: the
 * tests look for the guest there. */
extern void spin_wait(volatile unsigned *word);
extern char spin_loop[], spin_loop_end[];
__asm__(
    "  .set noreorder\n"
    "  .text\n"
    "  .globl spin_wait\n"
    "  .globl spin_loop\n"
    "  .globl spin_loop_end\n"
    "spin_wait:\n"
    "spin_loop:\n"
    "  lw    $t0, 0($a0)\n"
    "  nop\n"
    "  beqz  $t0, spin_loop\n"
    "  nop\n"
    "spin_loop_end:\n"
    "  jr    $ra\n"
    "  nop\n"
    "  .set reorder\n");
#endif

int main(void)
{
    volatile unsigned *mb = (volatile unsigned *)0x80100000u;
    unsigned sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr &= ~0x0401u;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    I_MASK = 0;
    mb[0] = 0;
#if defined(POLL_SPIN)
    put("poll program: waiting with interrupts off\n");
    put("poll program: loop 0x");
    put_hex((unsigned)spin_loop);
    put("-0x");
    put_hex((unsigned)spin_loop_end);
    put("\n");
    spin_wait(mb);
#elif defined(POLL_CD)
    put("poll program: polling the CD-ROM drive\n");
    for (;;) {
        CD_INDEX = 0;
        CD_REG1 = 0x01; /* GetStat */
        CD_INDEX = 1;
        while ((CD_REG3 & 7u) == 0)
            ;
        while (CD_INDEX & 0x20u)
            (void)CD_REG1;
        CD_REG3 = 7;
    }
#else
    put("poll program: polling VBlank\n");
    for (;;) {
        while ((I_STAT & 1u) == 0)
            ;
        I_STAT = ~1u;
        mb[0] = mb[0] + 1u;
    }
#endif
    return 0;
}
