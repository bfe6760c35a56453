/*
 * The memory-card file device behind "bu00:" and "bu10:".
 *
 * A card holds 16 blocks of 8 KiB (64 frames of 128 bytes). Block 0 is the
 * directory: frame 0 the header ("MC", XOR check in byte 0x7F), frames 1-15
 * one entry per data block 1-15, frames 16-35 the broken-frame list
 * (0xFFFFFFFF = none), frame 63 a copy of the header. A directory entry:
 *   +0x00 state: 0x51 first block of a file, 0x52 middle, 0x53 last,
 *         0xA0 free, 0xA1/0xA2/0xA3 the same three once erased
 *   +0x04 file size in bytes (first block only)
 *   +0x08 next block of the file minus 1, 0xFFFF at the last (16 bits)
 *   +0x0A file name, NUL-terminated, at most 20 characters
 *   +0x7F XOR of bytes 0x00..0x7E
 * open with FCREAT (blocks in bits 16..31 of the mode, 0 meaning 1) takes
 * free blocks lowest first and links them; read and write move whole
 * frames (their size must be a multiple of 128) within the file's size;
 * firstfile/nextfile match names with '?' for one character and '*' for
 * the rest.
 */
#include "bios_boot.h"
#include "bios_services.h"
#include "bios_files.h"

#define CARD_BLOCKS     16
#define CARD_BLOCK_SIZE 8192u
#define FRAME_SIZE      128u

static u8 card_dir[CARD_BLOCKS][FRAME_SIZE];   /* entries 1..15 (0 unused) */
static u8 card_frame_buf[FRAME_SIZE];

static u32 get32(const u8 *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24);
}

static void put32(u8 *p, u32 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

static void frame_seal(u8 *f)
{
    u8 x = 0;
    u32 i;
    for (i = 0; i < FRAME_SIZE - 1; i++)
        x ^= f[i];
    f[FRAME_SIZE - 1] = x;
}

/* Reads the directory frames; 0 (EIO) when the card does not answer. */
static u32 dir_load(u32 slot)
{
    u32 b;
    for (b = 1; b < CARD_BLOCKS; b++)
        if (!rom_card_frame_io(slot, b, card_dir[b], 0)) {
            rom_fail(ROM_EIO);
            return 0;
        }
    return 1;
}

static u32 dir_store(u32 slot, u32 b)
{
    frame_seal(card_dir[b]);
    if (!rom_card_frame_io(slot, b, card_dir[b], 1)) {
        rom_fail(ROM_EIO);
        return 0;
    }
    return 1;
}

static u32 name_eq(const u8 *entry_name, const char *name)
{
    u32 i;
    for (i = 0; i < ROM_NAME_MAX; i++) {
        if (entry_name[i] != (u8)name[i])
            return 0;
        if (!name[i])
            return 1;
    }
    return name[i] == 0;
}

static u32 name_match(const u8 *entry_name, const char *pat)
{
    u32 i;
    for (i = 0; i < ROM_NAME_MAX + 1; i++) {
        if (pat[i] == '*')
            return 1;
        if (!pat[i])
            return entry_name[i] == 0 || i == ROM_NAME_MAX;
        if (i == ROM_NAME_MAX || !entry_name[i])
            return 0;
        if (pat[i] != '?' && (u8)pat[i] != entry_name[i])
            return 0;
    }
    return 1;
}

static u32 dir_find(const char *name)
{
    u32 b;
    for (b = 1; b < CARD_BLOCKS; b++)
        if (get32(card_dir[b]) == 0x51 && name_eq(card_dir[b] + 0x0A, name))
            return b;
    return 0;
}

static u32 block_free(u32 b)
{
    u32 st = get32(card_dir[b]);
    return st >= 0xA0 && st <= 0xA3;
}

static u32 card_create(rom_file *f, u32 slot, const char *name, u32 blocks)
{
    u32 pick[CARD_BLOCKS], n = 0, b, i;
    for (i = 0; name[i]; i++)
        if (i >= ROM_NAME_MAX) {
            rom_fail(ROM_EINVAL);
            return 0;
        }
    if (i == 0 || blocks == 0 || blocks > CARD_BLOCKS - 1) {
        rom_fail(ROM_EINVAL);
        return 0;
    }
    if (dir_find(name)) {
        rom_fail(ROM_EEXIST);
        return 0;
    }
    for (b = 1; b < CARD_BLOCKS && n < blocks; b++)
        if (block_free(b))
            pick[n++] = b;
    if (n < blocks) {
        rom_fail(ROM_ENOSPC);
        return 0;
    }
    /* Later blocks first, so the file appears only when it is whole. */
    for (i = blocks; i-- > 0;) {
        u8 *e = card_dir[pick[i]];
        u32 k;
        for (k = 0; k < FRAME_SIZE; k++)
            e[k] = 0;
        put32(e, i == 0 ? 0x51 : i + 1 == blocks ? 0x53 : 0x52);
        if (blocks == 1)
            put32(e, 0x51);
        put32(e + 4, i == 0 ? blocks * CARD_BLOCK_SIZE : 0);
        e[8] = i + 1 < blocks ? (u8)(pick[i + 1] - 1) : 0xFF;
        e[9] = i + 1 < blocks ? 0 : 0xFF;
        if (i == 0)
            for (k = 0; name[k]; k++)
                e[0x0A + k] = (u8)name[k];
        if (!dir_store(slot, pick[i]))
            return 0;
    }
    f->first_block = pick[0];
    f->size = blocks * CARD_BLOCK_SIZE;
    return 1;
}

u32 rom_card_open(rom_file *f, u32 slot, const char *name, u32 mode)
{
    u32 b;
    if (!dir_load(slot))
        return 0;
    f->slot = slot;
    f->pos = 0;
    f->mode = mode & 0xFFFF;
    if (mode & ROM_FCREAT) {
        u32 blocks = mode >> 16;
        f->mode |= ROM_FREAD | ROM_FWRITE;
        return card_create(f, slot, name, blocks ? blocks : 1);
    }
    b = dir_find(name);
    if (!b) {
        rom_fail(ROM_ENOENT);
        return 0;
    }
    f->first_block = b;
    f->size = get32(card_dir[b] + 4);
    return 1;
}

/* The card block holding byte pos of the file, 0 when the chain breaks. */
static u32 block_at(u32 first, u32 pos)
{
    u32 b = first, k;
    for (k = pos / CARD_BLOCK_SIZE; k > 0; k--) {
        u32 next = card_dir[b][8] | (card_dir[b][9] << 8);
        if (next == 0xFFFF || next + 1 >= CARD_BLOCKS)
            return 0;
        b = next + 1;
    }
    return b;
}

u32 rom_card_rw(rom_file *f, u8 *buf, u32 n, u32 write)
{
    u32 done = 0;
    if (n % FRAME_SIZE || f->pos % FRAME_SIZE)
        return rom_fail(ROM_EINVAL);
    if (!dir_load(f->slot))
        return 0xFFFFFFFFu;
    if (n > f->size - f->pos)
        n = f->size - f->pos;
    while (done < n) {
        u32 b = block_at(f->first_block, f->pos), i;
        u32 frame = b * 64 + (f->pos % CARD_BLOCK_SIZE) / FRAME_SIZE;
        if (!b)
            return rom_fail(ROM_EIO);
        if (write)
            for (i = 0; i < FRAME_SIZE; i++)
                card_frame_buf[i] = buf[done + i];
        if (!rom_card_frame_io(f->slot, frame, card_frame_buf, write))
            return rom_fail(ROM_EIO);
        if (!write)
            for (i = 0; i < FRAME_SIZE; i++)
                buf[done + i] = card_frame_buf[i];
        done += FRAME_SIZE;
        f->pos += FRAME_SIZE;
    }
    return done;
}

u32 rom_card_format(u32 slot)
{
    u32 fr, i;
    for (fr = 0; fr < 64; fr++) {
        for (i = 0; i < FRAME_SIZE; i++)
            card_frame_buf[i] = 0;
        if (fr == 0 || fr == 63) {
            card_frame_buf[0] = 'M';
            card_frame_buf[1] = 'C';
        } else if (fr < CARD_BLOCKS) {
            put32(card_frame_buf, 0xA0);
            card_frame_buf[8] = card_frame_buf[9] = 0xFF;
        } else if (fr < 36) {
            put32(card_frame_buf, 0xFFFFFFFFu);
            card_frame_buf[8] = card_frame_buf[9] = 0xFF;
        } else if (fr >= 56) {
            continue;
        }
        frame_seal(card_frame_buf);
        if (!rom_card_frame_io(slot, fr, card_frame_buf, 1)) {
            rom_fail(ROM_EIO);
            return 0;
        }
    }
    return 1;
}

u32 rom_card_erase(u32 slot, const char *name)
{
    u32 b, guard;
    if (!dir_load(slot))
        return 0;
    b = dir_find(name);
    if (!b) {
        rom_fail(ROM_ENOENT);
        return 0;
    }
    for (guard = 0; b && guard < CARD_BLOCKS; guard++) {
        u32 st = get32(card_dir[b]);
        u32 next = card_dir[b][8] | (card_dir[b][9] << 8);
        put32(card_dir[b], st - 0x51 + 0xA1);
        if (!dir_store(slot, b))
            return 0;
        b = (next != 0xFFFF && next + 1 < CARD_BLOCKS) ? next + 1 : 0;
    }
    return 1;
}

rom_direntry *rom_card_find(u32 slot, const char *pattern, u32 *next, rom_direntry *out)
{
    u32 b, i;
    if (*next == 0) {
        if (!dir_load(slot))
            return 0;
        *next = 1;
    }
    for (b = *next; b < CARD_BLOCKS; b++) {
        const u8 *e = card_dir[b];
        if (get32(e) != 0x51 || !name_match(e + 0x0A, pattern))
            continue;
        for (i = 0; i < ROM_NAME_MAX; i++)
            out->name[i] = (char)e[0x0A + i];
        out->name[ROM_NAME_MAX - 1] = 0;
        out->attr = get32(e);
        out->size = get32(e + 4);
        out->next = 0;
        out->head = b;
        for (i = 0; i < 4; i++)
            out->system[i] = 0;
        *next = b + 1;
        return out;
    }
    *next = CARD_BLOCKS;
    rom_fail(ROM_ENOENT);
    return 0;
}

/* B0:44 rename on a card: the file's entry takes the new name (at most 20
   characters; no live file may hold it). 1, or 0 with the error set. */
u32 rom_card_rename(u32 slot, const char *from, const char *to)
{
    u32 b, i;
    for (i = 0; to[i]; i++)
        if (i >= ROM_NAME_MAX) {
            rom_fail(ROM_EINVAL);
            return 0;
        }
    if (i == 0) {
        rom_fail(ROM_EINVAL);
        return 0;
    }
    if (!dir_load(slot))
        return 0;
    b = dir_find(from);
    if (!b) {
        rom_fail(ROM_ENOENT);
        return 0;
    }
    if (dir_find(to)) {
        rom_fail(ROM_EEXIST);
        return 0;
    }
    for (i = 0; i < ROM_NAME_MAX; i++)
        card_dir[b][0x0A + i] = 0;
    for (i = 0; to[i]; i++)
        card_dir[b][0x0A + i] = (u8)to[i];
    return dir_store(slot, b);
}

/* B0:46 undelete on a card: an erased file whose blocks were all left
   erased (none taken by a newer file) becomes live again; no live file
   may hold its name. 1, or 0 with the error set (ENOENT when there is no
   such erased file or its blocks were reused). */
u32 rom_card_undelete(u32 slot, const char *name)
{
    u32 chain[CARD_BLOCKS], n = 0, b, i, found = 0;
    if (!dir_load(slot))
        return 0;
    if (dir_find(name)) {
        rom_fail(ROM_EEXIST);
        return 0;
    }
    for (b = 1; b < CARD_BLOCKS && !found; b++) {
        if (get32(card_dir[b]) != 0xA1 || !name_eq(card_dir[b] + 0x0A, name))
            continue;
        /* The whole chain must still be erased: middle and last blocks
           0xA2/0xA3, ending at a 0xFFFF link, each block once. */
        n = 0;
        for (i = b; i && n < CARD_BLOCKS - 1;) {
            u32 st = get32(card_dir[i]), next = card_dir[i][8] | (card_dir[i][9] << 8), k;
            if (n ? (st != 0xA2 && st != 0xA3) : st != 0xA1)
                break;
            for (k = 0; k < n && chain[k] != i; k++)
                ;
            if (k < n)
                break;
            chain[n++] = i;
            if (next == 0xFFFF) {
                found = 1;
                break;
            }
            i = next + 1 < CARD_BLOCKS ? next + 1 : 0;
        }
    }
    if (!found) {
        rom_fail(ROM_ENOENT);
        return 0;
    }
    /* Later blocks first, so the file appears only when it is whole. */
    for (i = n; i-- > 0;) {
        put32(card_dir[chain[i]], get32(card_dir[chain[i]]) - 0xA1 + 0x51);
        if (!dir_store(slot, chain[i]))
            return 0;
    }
    return 1;
}
