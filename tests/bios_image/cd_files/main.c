/*
 * The "cdrom:" file device, booted from a disc by the image check
 * (check_image.py cdrom_files): DATA.BIN is read into CD_FILES_BUF in three
 * pieces (the first 1000 bytes, an lseek to CD_FILES_MID and the rest to
 * the end, an lseek back to 1000 and the middle), which the host hashes;
 * then CHILD.EXE is started with LoadExec.
 * Results at 0x80100000: [0] done marker [1] fd [2..6] the reads and seeks
 * [7] close [8] open of a missing file [9] its errno [10] LoadExec
 * [40] the child's marker (0x4B494421).
 */
#include "kcalls.h"

#define CD_FILES_BUF ((u8 *)0x80040000u)
#define CD_FILES_MID 150001u

u32 k_open(const char *name, u32 mode);
u32 k_lseek(u32 fd, u32 off, u32 whence);
u32 k_read(u32 fd, void *buf, u32 n);
u32 k_close(u32 fd);
u32 k_load_exec(const char *name, u32 stack_base, u32 stack_size);

int main(void)
{
    u32 fd = k_open("cdrom:\\DATA.BIN;1", 1);
    RESULTS[1] = fd;
    RESULTS[2] = k_read(fd, CD_FILES_BUF, 1000);
    RESULTS[3] = k_lseek(fd, CD_FILES_MID, 0);
    RESULTS[4] = k_read(fd, CD_FILES_BUF + CD_FILES_MID, 0x100000);
    RESULTS[5] = k_lseek(fd, 1000, 0);
    RESULTS[6] = k_read(fd, CD_FILES_BUF + 1000, CD_FILES_MID - 1000);
    RESULTS[7] = k_close(fd);
    RESULTS[8] = k_open("cdrom:\\NOPE.BIN;1", 1);
    RESULTS[9] = k_get_errno();
    RESULTS[10] = k_load_exec("cdrom:\\CHILD.EXE;1", 0, 0);
    RESULTS[0] = MARK_DONE;
    return 0;
}
