/*
 * DMA program of the device boot test: started by the BIOS's development
 * entry, it clears an ordering table with DMA channel 6, then sends a
 * three-node list through channel 2 in linked-list mode. Because a list
 * walk holds the CPU, the CHCR store that starts it returns only once the
 * walk is over: the busy bit reads clear at once and MADR holds the end
 * marker. The channel's DICR interrupt then reaches its own event handler.
 * Results in the block at DMAL_RESULTS:
 *   [0] entry marker  [1] OT check bits (all 7 when right)
 *   [2] channel 2 CHCR right after the start  [3] channel 2 MADR then
 *   [4] root counter 0 ticks across the start store (system clock)
 *   [5] DMA interrupts seen by the handler  [6] DICR after the handler ran
 *   [7] done marker   [11] main's result, stored by the boot probe's start
 */
typedef unsigned int u32;

#define DMAL_RESULTS  ((volatile u32 *)0x80100000u)
#define DMAL_ENTERED  0x444D414Cu   /* "DMAL" */
#define DMAL_DONE     0x444F4E45u   /* "DONE" */

#define HW32(a)       (*(volatile u32 *)(a))
#define I_MASK        HW32(0x1F801074u)
#define MADR(n)       HW32(0x1F801080u + 16u * (n))
#define BCR(n)        HW32(0x1F801084u + 16u * (n))
#define CHCR(n)       HW32(0x1F801088u + 16u * (n))
#define DPCR          HW32(0x1F8010F0u)
#define DICR          HW32(0x1F8010F4u)
#define T0_COUNT      HW32(0x1F801100u)
#define T0_MODE       HW32(0x1F801104u)

#define CHCR_BUSY     0x01000000u
#define OT_ENTRIES    16u

/* calls.S of the interrupt-count program */
u32 irqc_b0(u32 fn, u32 a, u32 b, u32 c, u32 d);
u32 irqc_syscall(u32 code);

static u32 ot[OT_ENTRIES];
/* Node 1: three words; node 2: empty; node 3: two words, end of list. */
static u32 node1[4], node2[1], node3[3];
static volatile u32 dma_irqs;

static void on_dma(void)
{
    dma_irqs++;
}

static u32 low24(const void *p)
{
    return (u32)p & 0xFFFFFFu;
}

int main(void)
{
    u32 ok = 0, before, after, ev;
    DMAL_RESULTS[0] = DMAL_ENTERED;
    irqc_syscall(1);
    DPCR |= 0x08000800u;                     /* channels 6 and 2 on */

    MADR(6) = (u32)&ot[OT_ENTRIES - 1];
    BCR(6) = OT_ENTRIES;
    CHCR(6) = 0x11000002u;
    while (CHCR(6) & CHCR_BUSY)
        ;
    ok |= ot[OT_ENTRIES - 1] == low24(&ot[OT_ENTRIES - 2]) ? 1u : 0u;
    ok |= ot[1] == low24(&ot[0]) ? 2u : 0u;
    ok |= ot[0] == 0xFFFFFFu ? 4u : 0u;
    DMAL_RESULTS[1] = ok;

    node1[0] = (3u << 24) | low24(node2);
    node1[1] = 0xE1000000u;
    node1[2] = 0xE2000000u;
    node1[3] = 0xE3000000u;
    node2[0] = low24(node3);
    node3[0] = (2u << 24) | 0xFFFFFFu;
    node3[1] = 0xE5000000u;
    node3[2] = 0xE6000000u;

    ev = irqc_b0(0x08, 0xF0000004u, 0x0002u, 0x1000u, (u32)on_dma);   /* OpenEvent */
    irqc_b0(0x0C, ev, 0, 0, 0);                                         /* EnableEvent */
    DICR = 0x00840000u;                      /* channel 2 enable, master */
    I_MASK = 1u << 3;
    T0_MODE = 0;                             /* free-running system clock */

    MADR(2) = (u32)node1;
    BCR(2) = 0;
    before = T0_COUNT;
    CHCR(2) = 0x01000401u;                   /* linked list from RAM: held */
    after = T0_COUNT;
    DMAL_RESULTS[2] = CHCR(2);
    DMAL_RESULTS[3] = MADR(2);
    DMAL_RESULTS[4] = (after - before) & 0xFFFFu;

    irqc_syscall(2);
    while (dma_irqs == 0)
        ;
    irqc_syscall(1);
    DMAL_RESULTS[5] = dma_irqs;
    DMAL_RESULTS[6] = DICR;
    DMAL_RESULTS[7] = DMAL_DONE;
    return 8;
}
