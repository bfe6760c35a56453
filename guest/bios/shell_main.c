/*
 * The boot shell, copied by the reset code to RAM 0x80030000 and called
 * there (its entry is the first word of the shell). It resets the GPU, sets
 * a 320x240 display, clears the frame buffer to a dark blue, turns the
 * display on and waits for a few vertical blanks (bounded, so it also
 * returns when no VBlank ever arrives), then returns to the boot sequence.
 */
#include "bios_hw.h"

#define SHELL_VBLANKS      4
#define SHELL_POLL_LIMIT   0x40000u

static volatile u32 shell_vblanks_seen;

static void gp0(u32 w) { HW_REG32(HW_GPU_GP0) = w; }
static void gp1(u32 w) { HW_REG32(HW_GPU_GP1) = w; }

/* Waits for one VBlank by polling I_STAT bit 0; 1 when it came. */
static int shell_wait_vblank(void)
{
    u32 n;
    for (n = 0; n < SHELL_POLL_LIMIT; n++) {
        if (HW_REG32(HW_I_STAT) & (1u << IRQ_VBLANK)) {
            HW_REG32(HW_I_STAT) = ~(1u << IRQ_VBLANK);
            return 1;
        }
    }
    return 0;
}

__attribute__((section(".shell_entry"), used))
void shell_entry(void)
{
    u32 i;
    gp1(0x00000000);            /* reset GPU */
    gp1(0x03000001);            /* display off */
    gp1(0x06C60260);            /* horizontal range */
    gp1(0x07040010);            /* vertical range */
    gp1(0x08000001);            /* 320x240, NTSC, 15-bit */
    gp1(0x05000000);            /* display area at 0,0 */
    gp0(0xE1000400);            /* draw mode: drawing to display area allowed */
    gp0(0xE3000000);            /* drawing area top left 0,0 */
    gp0(0xE4077D3F);            /* drawing area bottom right 319,479 */
    gp0(0xE5000000);            /* drawing offset 0,0 */
    gp0(0x02300000);            /* fill rectangle, colour 0x000030 */
    gp0(0x00000000);            /* at 0,0 */
    gp0(0x01E00140);            /* 320 x 480 */
    gp1(0x03000000);            /* display on */
    for (i = 0; i < SHELL_VBLANKS; i++)
        if (shell_wait_vblank())
            shell_vblanks_seen++;
}
