/*
 * Kernel entries of the later ROM services: exit, the tty input calls, the
 * GPU calls, the memory-size and system-information calls and the card
 * file calls rename, undelete and the per-file error. Linked after the
 * other kernel code, so that its addresses stay where they were.
 */
    .set noreorder
    .set noat
    .text

#include "bios_rom_link_asm.h"

    ROM_LINK kernel_link_exit, rom_exit
    ROM_LINK kernel_link_getchar, rom_getchar
    ROM_LINK kernel_link_gets, rom_gets
    ROM_LINK kernel_link_getc, rom_getc
    ROM_LINK kernel_link_putc, rom_putc
    ROM_LINK kernel_link_gpu_dw, rom_gpu_dw
    ROM_LINK kernel_link_gpu_mem2vram, rom_gpu_mem2vram
    ROM_LINK kernel_link_gpu_send_gp1, rom_gpu_send_gp1
    ROM_LINK kernel_link_gpu_cw, rom_gpu_cw
    ROM_LINK kernel_link_gpu_cwp, rom_gpu_cwp
    ROM_LINK kernel_link_gpu_linked_list, rom_gpu_linked_list
    ROM_LINK kernel_link_gpu_abort_dma, rom_gpu_abort_dma
    ROM_LINK kernel_link_gpu_status, rom_gpu_status
    ROM_LINK kernel_link_gpu_sync, rom_gpu_sync
    ROM_LINK kernel_link_set_mem_size, rom_set_mem_size
    ROM_LINK kernel_link_system_info, rom_system_info
    ROM_LINK kernel_link_rename, rom_rename
    ROM_LINK kernel_link_undelete, rom_undelete
    ROM_LINK kernel_link_file_error, rom_file_error
