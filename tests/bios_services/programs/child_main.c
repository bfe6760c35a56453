/* The program the sio program starts with LoadExec: records that it ran,
   its argc and its stack pointer, and returns. */
typedef unsigned int u32;
#define RESULTS ((volatile u32 *)0x80100000u)

int main(int argc, char **argv)
{
    u32 sp;
    (void)argv;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    RESULTS[40] = 0x4B494421u;   /* "KID!" */
    RESULTS[41] = (u32)argc;
    RESULTS[42] = (sp + 0xFFF) & ~0xFFFu;
    return 5;
}
