/*
 * Disc boot: drives the CD-ROM controller by polling its registers, reads
 * the ISO9660 file system, takes the BOOT line of SYSTEM.CNF (or PSX.EXE
 * when the disc has no SYSTEM.CNF), loads that PS-X EXE and starts it.
 *
 * Every failure (no disc, controller error, timeout, unreadable sector,
 * file missing, bad header) is reported through rom_boot_error and a
 * non-local jump back to rom_cdrom_boot, which retries a few times; when
 * every try failed it prints the reason on the tty and reports it on the
 * boot report port (rom_cdrom_report_failure), then returns.
 */
#include "bios_boot.h"
#include "bios_kernel.h"
#include "bios_services.h"
#include "bios_files.h"

volatile u32 rom_boot_error;

#define CD_ERR_TIMEOUT      1
#define CD_ERR_DRIVE        2
#define CD_ERR_NO_ISO       3
#define CD_ERR_NO_FILE      4
#define CD_ERR_BAD_EXE      5
#define CD_ERR_BAD_CNF      6
#define CD_ERR_NO_DISC      7   /* the drive says its lid is open: no disc */
#define CD_ERR_READ         8   /* the drive answered a sector with an error */
#define CD_RETRIES          3
#define CD_POLL_LIMIT       0x400000u
#define SECTOR_SIZE         2048u
#define CNF_MAX             2048u
#define PATH_MAX_LEN        64u

static u32 cd_fail_buf[12];
static u8 cd_sector[SECTOR_SIZE];
static char cd_boot_path[PATH_MAX_LEN];
u32 rom_boot_stack_top;          /* the boot EXE's default stack (STACK), 0 before a disc boot */
static u32 cd_tcbs, cd_events;   /* SYSTEM.CNF TCB and EVENT (hexadecimal) */
static u32 cd_use_dma;           /* file reads: sector data by DMA channel 3 */
static u32 cd_last_stat;         /* status byte of the last acknowledge */
static u32 cd_cnf_found;         /* SYSTEM.CNF was read in the last try */
static u32 cd_error_lba;         /* sector of the last CD_ERR_READ */

static void cd_fail(u32 code) __attribute__((noreturn));
static void cd_fail(u32 code)
{
    rom_boot_error = code;
    rom_longjmp(cd_fail_buf, (int)code);
}

static void cd_bank(u32 bank)
{
    HW_REG8(HW_CD_INDEX) = (u8)bank;
}

/* Waits for the controller's next interrupt; returns its type (1..5) and
   the first response byte in *stat. The interrupt stays pending until
   cd_ack, so a data-ready sector can still be read out. */
static u32 cd_wait_int(u32 *stat)
{
    u32 n, type = 0;
    for (n = 0; n < CD_POLL_LIMIT; n++) {
        cd_bank(1);
        type = HW_REG8(HW_CD_REG3) & 7;
        if (type)
            break;
    }
    if (!type)
        cd_fail(CD_ERR_TIMEOUT);
    *stat = 0;
    if (HW_REG8(HW_CD_INDEX) & CD_STAT_RSLRRDY)
        *stat = HW_REG8(HW_CD_REG1);
    /* drain the rest of the response */
    for (n = 0; n < 16 && (HW_REG8(HW_CD_INDEX) & CD_STAT_RSLRRDY); n++)
        (void)HW_REG8(HW_CD_REG1);
    return type;
}

/* Acknowledges the pending controller interrupt. */
static void cd_ack(void)
{
    cd_bank(1);
    HW_REG8(HW_CD_REG3) = 0x07;
}

/* Waits for an interrupt, acknowledges it and returns its type. */
static u32 cd_wait_ack(void)
{
    u32 stat, type = cd_wait_int(&stat);
    cd_ack();
    return type;
}

/* Sends a command with its parameters and waits for its acknowledge. A
   sector that arrives meanwhile (a read still running when Pause is sent)
   is acknowledged and dropped. */
static void cd_command(u32 cmd, const u8 *params, u32 count)
{
    u32 i, type, dropped = 0;
    for (i = 0; i < CD_POLL_LIMIT && (HW_REG8(HW_CD_INDEX) & CD_STAT_BUSYSTS); i++)
        ;
    cd_bank(1);
    HW_REG8(HW_CD_REG3) = 0x47;      /* acknowledge all, clear parameters */
    cd_bank(0);
    for (i = 0; i < count; i++)
        HW_REG8(HW_CD_REG2) = params[i];
    HW_REG8(HW_CD_REG1) = (u8)cmd;
    for (;;) {
        u32 stat;
        type = cd_wait_int(&stat);
        cd_ack();
        if (type == CD_INT_ACK) {
            cd_last_stat = stat;
            return;
        }
        if (type != CD_INT_DATA_READY || ++dropped > 16)
            cd_fail(CD_ERR_DRIVE);
    }
}

static u8 cd_bcd(u32 v)
{
    return (u8)(((v / 10) << 4) | (v % 10));
}

/* Reads count sectors from lba into dst (2048 bytes each, data only). */
static void cd_read(u32 lba, u8 *dst, u32 count)
{
    u8 loc[3];
    u32 pos = lba + 150, i, stat;
    if (kernel_cd_mode_changed) {
        /* an asynchronous call left another mode (whole sectors, say) */
        loc[0] = CD_MODE_SPEED2;
        cd_command(CD_CMD_SETMODE, loc, 1);
        kernel_cd_mode_changed = 0;
    }
    loc[0] = cd_bcd(pos / (60 * 75));
    loc[1] = cd_bcd((pos / 75) % 60);
    loc[2] = cd_bcd(pos % 75);
    cd_command(CD_CMD_SETLOC, loc, 3);
    cd_command(CD_CMD_READN, 0, 0);
    while (count--) {
        u32 type = cd_wait_int(&stat);
        if (type != CD_INT_DATA_READY) {
            cd_ack();
            if (type == CD_INT_ERROR) {
                cd_error_lba = lba;
                cd_fail(CD_ERR_READ);
            }
            cd_fail(CD_ERR_DRIVE);
        }
        cd_bank(0);
        HW_REG8(HW_CD_REG3) = 0x80;   /* want data */
        for (i = 0; i < CD_POLL_LIMIT && !(HW_REG8(HW_CD_INDEX) & CD_STAT_DRQSTS); i++)
            ;
        if (!(HW_REG8(HW_CD_INDEX) & CD_STAT_DRQSTS))
            cd_fail(CD_ERR_TIMEOUT);
        if (cd_use_dma && !((u32)dst & 3)) {
            /* DMA channel 3: one block of 512 words to RAM */
            HW_REG32(HW_DMA_DPCR) |= 0x8000;
            HW_REG32(HW_DMA3_MADR) = (u32)dst & 0x1FFFFFFCu;
            HW_REG32(HW_DMA3_BCR) = 0x00010200;
            HW_REG32(HW_DMA3_CHCR) = 0x11000000;
            for (i = 0; i < CD_POLL_LIMIT && (HW_REG32(HW_DMA3_CHCR) & 0x01000000); i++)
                ;
            if (HW_REG32(HW_DMA3_CHCR) & 0x01000000)
                cd_fail(CD_ERR_TIMEOUT);
        } else {
            for (i = 0; i < SECTOR_SIZE; i++)
                dst[i] = HW_REG8(HW_CD_REG2);
        }
        cd_bank(0);
        HW_REG8(HW_CD_REG3) = 0x00;
        cd_ack();
        dst += SECTOR_SIZE;
        lba++;
    }
    cd_command(CD_CMD_PAUSE, 0, 0);
    if (cd_wait_ack() != CD_INT_COMPLETE)
        cd_fail(CD_ERR_DRIVE);
}

static u32 le32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

/* Compares a directory record name (up to ';') with len bytes of want,
   ignoring case. */
static int cd_name_matches(const u8 *name, u32 name_len, const char *want, u32 len)
{
    u32 i;
    for (i = 0; i < name_len && name[i] != ';'; i++) {
        if (i >= len || rom_toupper(name[i]) != rom_toupper((u8)want[i]))
            return 0;
    }
    if (i != len)
        return 0;
    return 1;
}

/* Finds len bytes of name in the directory at lba/size; returns the entry's
   extent and size. 0 when absent. */
static int cd_find_in_dir(u32 lba, u32 size, const char *name, u32 len,
                          u32 *out_lba, u32 *out_size)
{
    u32 done;
    for (done = 0; done < size; done += SECTOR_SIZE, lba++) {
        u32 off = 0;
        cd_read(lba, cd_sector, 1);
        while (off < SECTOR_SIZE) {
            const u8 *rec = cd_sector + off;
            u32 rec_len = rec[0];
            if (rec_len == 0 || off + rec_len > SECTOR_SIZE || rec_len < 34)
                break;
            if (33u + rec[32] <= rec_len &&
                cd_name_matches(rec + 33, rec[32], name, len)) {
                *out_lba = le32(rec + 2);
                *out_size = le32(rec + 10);
                return 1;
            }
            off += rec_len;
        }
    }
    return 0;
}

/* Walks a path like "DIR\\FILE.EXE;1" from the root directory. */
static void cd_find_path(const char *path, u32 *out_lba, u32 *out_size)
{
    u32 lba, size, len;
    cd_read(16, cd_sector, 1);
    if (cd_sector[0] != 1 || !rom_memeq(cd_sector + 1, "CD001", 5))
        cd_fail(CD_ERR_NO_ISO);
    lba = le32(cd_sector + 156 + 2);
    size = le32(cd_sector + 156 + 10);
    for (;;) {
        while (*path == '\\' || *path == '/')
            path++;
        for (len = 0; path[len] && path[len] != '\\' && path[len] != '/' &&
                      path[len] != ';'; len++)
            ;
        if (!cd_find_in_dir(lba, size, path, len, &lba, &size))
            cd_fail(CD_ERR_NO_FILE);
        path += len;
        if (*path == ';')
            while (*path && *path != '\\' && *path != '/')
                path++;
        if (!*path)
            break;
    }
    *out_lba = lba;
    *out_size = size;
}

static u32 cd_hex(const char *s)
{
    u32 v = 0;
    for (;; s++) {
        u32 c = (u32)rom_toupper((u8)*s);
        if (c >= '0' && c <= '9')
            v = (v << 4) | (c - '0');
        else if (c >= 'A' && c <= 'F')
            v = (v << 4) | (c - 'A' + 10);
        else
            return v;
    }
}

/* Value of "KEY = value" in the SYSTEM.CNF text, or 0; the value ends at
   a blank or a line end. */
static const char *cnf_value(const char *text, u32 n, const char *key, u32 key_len)
{
    u32 i = 0;
    while (i < n) {
        u32 line = i, k;
        while (line < n && (text[line] == ' ' || text[line] == '\t'))
            line++;
        for (k = 0; k < key_len && line + k < n &&
                    rom_toupper((u8)text[line + k]) == key[k]; k++)
            ;
        if (k == key_len) {
            u32 p = line + k;
            while (p < n && (text[p] == ' ' || text[p] == '\t'))
                p++;
            if (p < n && text[p] == '=') {
                p++;
                while (p < n && (text[p] == ' ' || text[p] == '\t'))
                    p++;
                return text + p;
            }
        }
        while (i < n && text[i] != '\n')
            i++;
        i++;
    }
    return 0;
}

/* Takes the BOOT path ("cdrom:\\NAME.EXE;1") and the STACK value. */
static void cnf_parse(char *text, u32 n)
{
    const char *v;
    u32 len = 0;
    text[n < CNF_MAX ? n : CNF_MAX - 1] = 0;
    v = cnf_value(text, n, "BOOT", 4);
    if (!v)
        cd_fail(CD_ERR_BAD_CNF);
    if (rom_toupper((u8)v[0]) == 'C' && rom_toupper((u8)v[1]) == 'D' &&
        rom_toupper((u8)v[2]) == 'R' && rom_toupper((u8)v[3]) == 'O' &&
        rom_toupper((u8)v[4]) == 'M' && v[5] == ':')
        v += 6;
    while (v[len] && v[len] != ' ' && v[len] != '\t' && v[len] != '\r' &&
           v[len] != '\n' && len < PATH_MAX_LEN - 1) {
        cd_boot_path[len] = v[len];
        len++;
    }
    cd_boot_path[len] = 0;
    if (len == 0)
        cd_fail(CD_ERR_BAD_CNF);
    v = cnf_value(text, n, "STACK", 5);
    if (v)
        rom_boot_stack_top = cd_hex(v);
    v = cnf_value(text, n, "TCB", 3);
    if (v)
        cd_tcbs = cd_hex(v);
    v = cnf_value(text, n, "EVENT", 5);
    if (v)
        cd_events = cd_hex(v);
}

static char cd_cnf_text[CNF_MAX];

static void cd_boot_once(void)
{
    u32 lba, size;
    exe_header h;
    u8 mode = CD_MODE_SPEED2;

    cd_cnf_found = 0;
    cd_use_dma = 0;   /* a failed try may have left it set */
    cd_command(CD_CMD_INIT, 0, 0);
    if (cd_last_stat & CD_DRIVE_LID_OPEN)
        cd_fail(CD_ERR_NO_DISC);
    if (cd_wait_ack() != CD_INT_COMPLETE)
        cd_fail(CD_ERR_DRIVE);
    cd_command(CD_CMD_SETMODE, &mode, 1);

    rom_boot_stack_top = PROGRAM_STACK_TOP;
    cd_tcbs = TCB_DEFAULT;
    cd_events = EVCB_DEFAULT;
    rom_memcpy(cd_boot_path, "PSX.EXE;1", 10);
    {
        u32 root_lba, root_size;
        cd_read(16, cd_sector, 1);
        if (cd_sector[0] != 1 || !rom_memeq(cd_sector + 1, "CD001", 5))
            cd_fail(CD_ERR_NO_ISO);
        root_lba = le32(cd_sector + 156 + 2);
        root_size = le32(cd_sector + 156 + 10);
        if (cd_find_in_dir(root_lba, root_size, "SYSTEM.CNF", 10, &lba, &size)) {
            cd_cnf_found = 1;
            cd_read(lba, cd_sector, 1);
            rom_memcpy(cd_cnf_text, cd_sector, CNF_MAX);
            cnf_parse(cd_cnf_text, size < CNF_MAX ? size : CNF_MAX);
        }
    }

    cd_find_path(cd_boot_path, &lba, &size);
    if (size < EXE_HEADER_SIZE)
        cd_fail(CD_ERR_BAD_EXE);
    cd_read(lba, cd_sector, 1);
    rom_memcpy(&h, cd_sector, sizeof(h));
    if (!rom_exe_header_check(&h, size - EXE_HEADER_SIZE) || (h.t_size & (SECTOR_SIZE - 1)))
        cd_fail(CD_ERR_BAD_EXE);
    /* The body comes by DMA channel 3, as the console's BIOS loads it: the
       runtime then knows these pages hold code written by a device. */
    cd_use_dma = 1;
    cd_read(lba + 1, (u8 *)(0x80000000u | (h.t_addr & 0x1FFFFFFFu)), h.t_size / SECTOR_SIZE);
    cd_use_dma = 0;
    rom_boot_stage = BOOT_STAGE_CDEXE;
    kernel_configure_tables(cd_tcbs, cd_events);
    rom_exe_start(&h, rom_boot_stack_top);
}

void rom_cdrom_boot(void)
{
    volatile u32 attempt;
    for (attempt = 0; attempt < CD_RETRIES; attempt++) {
        if (rom_setjmp(cd_fail_buf) == 0)
            cd_boot_once();
    }
}

/* Why the disc did not boot, after every try failed: one line on the tty,
   then the reason's code on the boot report port (bios_hw.h). A disc with
   neither SYSTEM.CNF nor PSX.EXE is reported as BOOT_REPORT_NO_CNF;
   rom_boot_error keeps CD_ERR_NO_FILE. Returns the code reported. */
u32 rom_cdrom_report_failure(void)
{
    u32 code = rom_boot_error;
    switch (code) {
    case CD_ERR_TIMEOUT:
        rom_puts("BIOS: cannot boot the disc: the drive does not answer");
        break;
    case CD_ERR_DRIVE:
        rom_puts("BIOS: cannot boot the disc: the drive reports an error");
        break;
    case CD_ERR_NO_ISO:
        rom_puts("BIOS: cannot boot the disc: it holds no ISO9660 volume");
        break;
    case CD_ERR_NO_FILE:
        if (!cd_cnf_found) {
            code = BOOT_REPORT_NO_CNF;
            rom_puts("BIOS: cannot boot the disc: it has no SYSTEM.CNF and no PSX.EXE");
        } else {
            rom_printf("BIOS: cannot boot the disc: the boot file %s named by SYSTEM.CNF is missing\n",
                       cd_boot_path);
        }
        break;
    case CD_ERR_BAD_EXE:
        rom_printf("BIOS: cannot boot the disc: the boot file %s has a bad PS-X EXE header\n",
                   cd_boot_path);
        break;
    case CD_ERR_BAD_CNF:
        rom_puts("BIOS: cannot boot the disc: SYSTEM.CNF has no usable BOOT line");
        break;
    case CD_ERR_NO_DISC:
        rom_puts("BIOS: cannot boot: there is no disc in the drive");
        break;
    case CD_ERR_READ:
        rom_printf("BIOS: cannot boot the disc: repeated read errors (sector %u)\n", cd_error_lba);
        break;
    default:
        rom_puts("BIOS: cannot boot the disc");
        break;
    }
    HW_REG8(HW_BOOT_REPORT) = (u8)code;
    return code;
}

/* For the "cdrom:" file device (rom_files.c): the same drive steps as the
   boot, with a failure returned as 0 instead of a retry (rom_boot_error
   keeps the reason); sector data into word-aligned buffers comes by DMA
   channel 3. */
int rom_cd_find(const char *path, u32 *lba, u32 *size)
{
    if (rom_setjmp(cd_fail_buf))
        return 0;
    cd_find_path(path, lba, size);
    return 1;
}

int rom_cd_read_sectors(u32 lba, u8 *dst, u32 count)
{
    cd_use_dma = 1;
    if (rom_setjmp(cd_fail_buf)) {
        cd_use_dma = 0;
        return 0;
    }
    cd_read(lba, dst, count);
    cd_use_dma = 0;
    return 1;
}

/* A0:71 _96_init (and A0:54): resets the drive (Init, double speed) by
   polling with interrupts off, then links the kernel's CD interrupt record
   (A0:A2 EnqueueCdIntr). Returns 1, 0 when the drive failed (rom_boot_error
   keeps the reason; the record is linked either way). */
u32 rom_cd_init_device(void)
{
    u32 ok = 0, sr = rom_irq_off();
    u8 mode = CD_MODE_SPEED2;
    if (rom_setjmp(cd_fail_buf) == 0) {
        cd_command(CD_CMD_INIT, 0, 0);
        if (cd_wait_ack() != CD_INT_COMPLETE)
            cd_fail(CD_ERR_DRIVE);
        cd_command(CD_CMD_SETMODE, &mode, 1);
        ok = 1;
    }
    HW_REG32(HW_I_STAT) = ~(1u << IRQ_CDROM);
    kernel_enqueue_cd_intr();
    rom_irq_restore(sr);
    return ok;
}

/* Compares a directory record name (the part before ';') with a pattern:
   '?' is any one character, '*' the rest of the name, case ignored; the
   pattern's own ";version" is not compared. */
static int cd_name_wild(const u8 *name, u32 name_len, const char *pat)
{
    u32 i;
    for (i = 0;; i++) {
        u32 end = i >= name_len || name[i] == ';';
        u8 p = (u8)pat[i];
        if (p == '*')
            return 1;
        if (!p || p == ';')
            return end;
        if (end)
            return 0;
        if (p != '?' && rom_toupper(p) != rom_toupper(name[i]))
            return 0;
    }
}

static char cd_list_dir[PATH_MAX_LEN];

/* For firstfile/nextfile on "cdrom:" (rom_files.c): pattern is a path
   whose last part may hold wildcards ("\\DIR\\*.BIN"). Fills the *index-th
   matching entry of that directory ("." and ".." skipped) and advances
   *index; 0 when there is none or the disc failed. */
int rom_cd_list(const char *pattern, u32 *index, char *name, u32 *size, u32 *lba)
{
    u32 dir_lba, dir_size, done, seen = 0, cut = 0, i;
    const char *last;
    for (i = 0; pattern[i]; i++)
        if (pattern[i] == '\\' || pattern[i] == '/')
            cut = i + 1;
    if (cut > PATH_MAX_LEN - 1)
        return 0;
    last = pattern + cut;
    if (rom_setjmp(cd_fail_buf))
        return 0;
    for (i = 0; i < cut; i++)
        cd_list_dir[i] = pattern[i];
    cd_list_dir[i] = 0;
    for (i = 0; cd_list_dir[i] == '\\' || cd_list_dir[i] == '/'; i++)
        ;
    if (!cd_list_dir[i]) {
        cd_read(16, cd_sector, 1);
        if (cd_sector[0] != 1 || !rom_memeq(cd_sector + 1, "CD001", 5))
            cd_fail(CD_ERR_NO_ISO);
        dir_lba = le32(cd_sector + 156 + 2);
        dir_size = le32(cd_sector + 156 + 10);
    } else {
        cd_list_dir[cut - 1] = 0;
        cd_find_path(cd_list_dir, &dir_lba, &dir_size);
    }
    for (done = 0; done < dir_size; done += SECTOR_SIZE, dir_lba++) {
        u32 off = 0;
        cd_read(dir_lba, cd_sector, 1);
        while (off < SECTOR_SIZE) {
            const u8 *rec = cd_sector + off;
            u32 rec_len = rec[0], name_len;
            if (rec_len == 0 || off + rec_len > SECTOR_SIZE || rec_len < 34)
                break;
            off += rec_len;
            name_len = rec[32];
            if (33u + name_len > rec_len || (name_len == 1 && rec[33] < 2))
                continue;
            if (!cd_name_wild(rec + 33, name_len, last) || seen++ < *index)
                continue;
            for (i = 0; i < name_len && i < ROM_CD_NAME_MAX - 1; i++)
                name[i] = (char)rec[33 + i];
            name[i] = 0;
            *size = le32(rec + 10);
            *lba = le32(rec + 2);
            *index = seen;
            return 1;
        }
    }
    return 0;
}

/* The polled low-level CD calls: interrupts off while the drive is driven,
   the CD-ROM line cleared after (the polls acknowledged the controller);
   refused while an asynchronous call owns the drive. */
static void cd_poll_end(u32 sr)
{
    HW_REG32(HW_I_STAT) = ~(1u << IRQ_CDROM);
    rom_irq_restore(sr);
}

/* A0:A4 CdGetLbn(name): the first sector of a file ("\\DIR\\NAME.EXT;1",
   "cdrom:" in front allowed, case ignored); -1 when it is missing or the
   disc failed. */
i32 rom_cd_get_lbn(const char *name)
{
    u32 lba = 0, size, sr, ok;
    if (!name || kernel_cd_async_busy())
        return -1;
    if (rom_toupper((u8)name[0]) == 'C' && rom_toupper((u8)name[1]) == 'D' &&
        rom_toupper((u8)name[2]) == 'R' && rom_toupper((u8)name[3]) == 'O' &&
        rom_toupper((u8)name[4]) == 'M' && name[5] == ':')
        name += 6;
    sr = rom_irq_off();
    ok = (u32)rom_cd_find(name, &lba, &size);
    cd_poll_end(sr);
    return ok ? (i32)lba : -1;
}

/* A0:A5 CdReadSector(count, lba, buf): count 2048-byte sectors from lba;
   returns count, -1 on failure or for a buffer that would run past the end
   of RAM. */
i32 rom_cd_read_sector(u32 count, u32 lba, u8 *buf)
{
    u32 sr, ok;
    if (!buf || count > 0x200000u / SECTOR_SIZE || kernel_cd_async_busy() ||
        ((u32)buf & 0x1FFFFFFFu) + count * SECTOR_SIZE > 0x200000u)
        return -1;
    if (!count)
        return 0;
    sr = rom_irq_off();
    ok = (u32)rom_cd_read_sectors(lba, buf, count);
    cd_poll_end(sr);
    return ok ? (i32)count : -1;
}

/* A0:A6 CdGetStatus(): GetStat; the drive's status byte, -1 on failure. */
i32 rom_cd_get_status(void)
{
    u32 sr;
    i32 r = -1;
    if (kernel_cd_async_busy())
        return -1;
    sr = rom_irq_off();
    if (rom_setjmp(cd_fail_buf) == 0) {
        cd_command(CD_CMD_GETSTAT, 0, 0);
        r = (i32)cd_last_stat;
    }
    cd_poll_end(sr);
    return r;
}
