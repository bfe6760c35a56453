/* What the system-calls program (syscalls_main.c) and its host test share:
   the VRAM rectangles it writes and the pixel each holds. */
#ifndef BIOS_SERVICES_SYSCALLS_PARAMS_H
#define BIOS_SERVICES_SYSCALLS_PARAMS_H

/* Pixel i (row-major) of upload k. */
#define SYSCALLS_PIXEL(k, i) ((unsigned short)((0x0421u * ((k) + 1) + 0x0137u * (i)) & 0x7FFFu))

/* Uploads {x, y, w, h}: 0 GPU_dw; 1 mem2vram in whole blocks; 2 mem2vram
   below one block; 3 mem2vram with blocks and a tail. */
#define SYSCALLS_UPLOADS(X) X(0, 128, 256, 16, 4) X(1, 192, 256, 32, 8) X(2, 256, 256, 5, 3) \
    X(3, 320, 256, 6, 7)

/* Fills {x, y, w, h, 0xBBGGRR}: 0 by GPU_cwp, 1 and 2 by the linked list. */
#define SYSCALLS_FILLS(X) X(0, 64, 256, 32, 16, 0x0000F8u) X(1, 384, 256, 16, 16, 0x00F800u) \
    X(2, 400, 256, 16, 16, 0xF80000u)

#define SYSCALLS_TEXPAGE 0xE1000123u
#define SYSCALLS_EXIT_CODE 0x1234ABCDu

#endif
