/*
 * Pad and memory-card program of the SIO guest test, started by the BIOS's
 * development entry. The bundled BIOS has no pad or card driver, so the
 * program drives the serial port itself, with interrupts masked, polling
 * STAT for each reply and I_STAT bit 7 for each acknowledge.
 *
 * It polls the pad of port 1 once after each of FRAMES VBlanks, then writes
 * one frame to the card of port 1 and reads it back. Results (words at
 * 0x80100100):
 *   [0] done marker           [1] pad errors (timeouts)
 *   [2..2+FRAMES) per frame: pad ID << 16 | button word
 *   [20] write end status     [21] read end status   [22] read checksum
 *   [23] read frame number echoed (high << 8 | low)
 *   [24..56) the 128 data bytes read back
 */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define RESULTS ((volatile u32 *)0x80100100u)
#define SIO_DATA (*(volatile u8 *)0x1F801040u)
#define SIO_STAT (*(volatile u16 *)0x1F801044u)
#define SIO_MODE (*(volatile u16 *)0x1F801048u)
#define SIO_CTRL (*(volatile u16 *)0x1F80104Au)
#define SIO_BAUD (*(volatile u16 *)0x1F80104Eu)
#define I_STAT (*(volatile u32 *)0x1F801070u)
#define I_MASK (*(volatile u32 *)0x1F801074u)
#define DONE 0x53494F21u /* "SIO!" */
#define FRAMES 8
#define CARD_FRAME 0x0041u
#define TIMEOUT 200000

static u32 errors;

/* Exchanges one byte; waits for the acknowledge unless it is the last. */
static u8 xfer(u8 out, int last)
{
    u8 in;
    int n = 0;
    SIO_DATA = out;
    while ((SIO_STAT & 2) == 0)
        if (++n > TIMEOUT) {
            ++errors;
            return 0;
        }
    in = SIO_DATA;
    if (last)
        return in;
    n = 0;
    while ((I_STAT & 0x80u) == 0)
        if (++n > TIMEOUT) {
            ++errors;
            return in;
        }
    I_STAT = ~0x80u;
    SIO_CTRL = SIO_CTRL | 0x10;
    return in;
}

static void select_port1(void)
{
    SIO_CTRL = 0;
    SIO_CTRL = 0x1003; /* select, transmit, acknowledge interrupt, port 1 */
}

static u8 pattern(u32 i) { return (u8)(i * 5u + 3u); }

int main(void)
{
    u32 f, i;
    u8 lo, hi, id, chk, st;

    I_MASK = 0;
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    for (f = 0; f < FRAMES; ++f) {
        I_STAT = ~1u;
        while ((I_STAT & 1u) == 0)
            ;
        select_port1();
        xfer(0x01, 0);
        id = xfer(0x42, 0);
        xfer(0x00, 0);
        lo = xfer(0x00, 0);
        hi = xfer(0x00, 1);
        SIO_CTRL = 0;
        RESULTS[2 + f] = ((u32)id << 16) | ((u32)hi << 8) | lo;
    }

    /* Write one frame. */
    select_port1();
    xfer(0x81, 0);
    xfer(0x57, 0);
    xfer(0x00, 0);
    xfer(0x00, 0);
    xfer((u8)(CARD_FRAME >> 8), 0);
    xfer((u8)CARD_FRAME, 0);
    chk = (u8)((CARD_FRAME >> 8) ^ (CARD_FRAME & 0xFF));
    for (i = 0; i < 128; ++i) {
        xfer(pattern(i), 0);
        chk ^= pattern(i);
    }
    xfer(chk, 0);
    xfer(0x00, 0);
    xfer(0x00, 0);
    st = xfer(0x00, 1);
    SIO_CTRL = 0;
    RESULTS[20] = st;

    /* Read it back. */
    select_port1();
    xfer(0x81, 0);
    xfer(0x52, 0);
    xfer(0x00, 0);
    xfer(0x00, 0);
    xfer((u8)(CARD_FRAME >> 8), 0);
    xfer((u8)CARD_FRAME, 0);
    xfer(0x00, 0);
    xfer(0x00, 0);
    hi = xfer(0x00, 0);
    lo = xfer(0x00, 0);
    RESULTS[23] = ((u32)hi << 8) | lo;
    for (i = 0; i < 128; i += 4) {
        u32 w = xfer(0x00, 0);
        w |= (u32)xfer(0x00, 0) << 8;
        w |= (u32)xfer(0x00, 0) << 16;
        w |= (u32)xfer(0x00, 0) << 24;
        RESULTS[24 + i / 4] = w;
    }
    RESULTS[22] = xfer(0x00, 0);
    RESULTS[21] = xfer(0x00, 1);
    SIO_CTRL = 0;

    RESULTS[1] = errors;
    RESULTS[0] = DONE;
    return 7;
}
