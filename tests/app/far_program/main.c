/*
 * A disc program whose code lies far from where a translated game's would:
 * far.S puts its functions above 0x80030000, behind a large gap of the
 * program's own text, and one of them is also copied with CPU stores to
 * 0x80070000 and called there. The program prints what the calls gave on
 * the tty and returns 0x2B to the BIOS, which ends the run. Built with
 * FAR_ROM_JUMP it instead jumps into the BIOS ROM where the bundled BIOS has
 * no code, as a program written for another BIOS might.
 */
#include "../disc_program/disc_tty.h"

extern unsigned far_mix(unsigned a, unsigned b);
extern unsigned far_mix_end[];

int main(void)
{
    volatile unsigned *copy = (volatile unsigned *)0x80070000u;
    const unsigned *from = (const unsigned *)far_mix;
    unsigned n = (unsigned)(far_mix_end - (unsigned *)far_mix), i, direct, copied;
    unsigned (*copied_fn)(unsigned, unsigned) = (unsigned (*)(unsigned, unsigned))0x80070000u;

#ifdef FAR_ROM_JUMP
    ((void (*)(void))0xBFC7F000u)();
#endif
    direct = far_mix(0x1234u, 0x5678u);
    for (i = 0; i < n; i++)
        copy[i] = from[i];
    copied = copied_fn(0x0BADu, 0xF00Du);
    put("far program: ");
    put_hex((unsigned)far_mix);
    put(" ");
    put_hex(direct);
    put(" ");
    put_hex(copied);
    put("\n");
    return 0x2B;
}
