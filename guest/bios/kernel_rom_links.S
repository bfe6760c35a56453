/*
 * Kernel entries of services whose code lives in ROM (rom_*.c): every call
 * table slot leads into the kernel's own code, and these entries jump on to
 * the ROM function with the caller's arguments and return address untouched
 * (t0 is free at a call vector).
 */
    .set noreorder
    .set noat
    .text

#include "bios_rom_link_asm.h"

    ROM_LINK kernel_link_putchar, rom_putchar
    ROM_LINK kernel_link_puts, rom_puts
    ROM_LINK kernel_link_printf, rom_printf
    ROM_LINK kernel_link_system_error, rom_system_error
    ROM_LINK kernel_link_system_error_exception, rom_system_error_exception
    ROM_LINK kernel_link_open, rom_open
    ROM_LINK kernel_link_lseek, rom_lseek
    ROM_LINK kernel_link_read, rom_read
    ROM_LINK kernel_link_write, rom_write
    ROM_LINK kernel_link_close, rom_close
    ROM_LINK kernel_link_format, rom_format
    ROM_LINK kernel_link_firstfile, rom_firstfile
    ROM_LINK kernel_link_nextfile, rom_nextfile
    ROM_LINK kernel_link_erase, rom_erase
    ROM_LINK kernel_link_init_pad, rom_init_pad
    ROM_LINK kernel_link_start_pad, rom_start_pad
    ROM_LINK kernel_link_stop_pad, rom_stop_pad
    ROM_LINK kernel_link_pad_init_start_old, rom_pad_init_start_old
    ROM_LINK kernel_link_pad_get_old, rom_pad_get_old
    ROM_LINK kernel_link_init_card, rom_init_card
    ROM_LINK kernel_link_start_card, rom_start_card
    ROM_LINK kernel_link_stop_card, rom_stop_card
    ROM_LINK kernel_link_card_read, rom_card_read
    ROM_LINK kernel_link_card_write, rom_card_write
    ROM_LINK kernel_link_card_info, rom_card_info
    ROM_LINK kernel_link_load, rom_load
    ROM_LINK kernel_link_exec, rom_exec
    ROM_LINK kernel_link_load_exec, rom_load_exec
    ROM_LINK kernel_link_cd_init, rom_cd_init_device
    ROM_LINK kernel_link_cd_get_lbn, rom_cd_get_lbn
    ROM_LINK kernel_link_cd_read_sector, rom_cd_read_sector
    ROM_LINK kernel_link_cd_get_status, rom_cd_get_status
