/* Kernel call stubs the way SDK libraries write them: the vector address in
   t2, a jump to it and the function number set in t1 in the delay slot;
   the arguments stay where the caller put them (varargs included). */
    .set noreorder
    .text
    .macro KCALL name, vector, number
    .globl \name
    .type \name, @function
\name:
    addiu   $t2, $zero, \vector
    jr      $t2
    addiu   $t1, $zero, \number
    .size \name, . - \name
    .endm

    KCALL k_malloc, 0xA0, 0x33
    KCALL k_free, 0xA0, 0x34
    KCALL k_calloc, 0xA0, 0x37
    KCALL k_realloc, 0xA0, 0x38
    KCALL k_init_heap, 0xA0, 0x39
    KCALL k_putchar, 0xA0, 0x3C
    KCALL k_puts, 0xA0, 0x3E
    KCALL k_printf, 0xA0, 0x3F
    KCALL k_a0_unknown_b5, 0xA0, 0xB5
    KCALL k_set_rcnt, 0xB0, 0x02
    KCALL k_get_rcnt, 0xB0, 0x03
    KCALL k_start_rcnt, 0xB0, 0x04
    KCALL k_stop_rcnt, 0xB0, 0x05
    KCALL k_reset_rcnt, 0xB0, 0x06
    KCALL k_open_event, 0xB0, 0x08
    KCALL k_close_event, 0xB0, 0x09
    KCALL k_wait_event, 0xB0, 0x0A
    KCALL k_test_event, 0xB0, 0x0B
    KCALL k_enable_event, 0xB0, 0x0C
    KCALL k_return_from_exception, 0xB0, 0x17
    KCALL k_set_default_exit, 0xB0, 0x18
    KCALL k_set_custom_exit, 0xB0, 0x19
    KCALL k_b0_putchar, 0xB0, 0x3D
    KCALL k_get_errno, 0xB0, 0x54
    KCALL k_change_clear_pad, 0xB0, 0x5B
    KCALL k_b0_unknown_5f, 0xB0, 0x5F
    KCALL k_sys_enq_int_rp, 0xC0, 0x02
    KCALL k_sys_deq_int_rp, 0xC0, 0x03
    KCALL k_change_clear_rcnt, 0xC0, 0x0A
    KCALL k_c0_unknown_1f, 0xC0, 0x1F
    KCALL k_pad_init_start_old, 0xB0, 0x15
    KCALL k_pad_get_old, 0xB0, 0x16
    KCALL k_cd_remove, 0xA0, 0x72
    KCALL k_todigit, 0xA0, 0x0A
    KCALL k_strtoul, 0xA0, 0x0C
    KCALL k_strtol, 0xA0, 0x0D

/* SYSCALL with the code in a0: 1 enter a critical section, 2 leave it. */
    .globl k_syscall
    .type k_syscall, @function
k_syscall:
    syscall
    jr      $ra
    nop
    .size k_syscall, . - k_syscall

/* Files, pads and cards. */
    KCALL k_open, 0xB0, 0x32
    KCALL k_lseek, 0xB0, 0x33
    KCALL k_read, 0xB0, 0x34
    KCALL k_write, 0xB0, 0x35
    KCALL k_close, 0xB0, 0x36
    KCALL k_format, 0xB0, 0x41
    KCALL k_firstfile, 0xB0, 0x42
    KCALL k_nextfile, 0xB0, 0x43
    KCALL k_init_pad, 0xB0, 0x12
    KCALL k_start_pad, 0xB0, 0x13
    KCALL k_stop_pad, 0xB0, 0x14
    KCALL k_init_card, 0xB0, 0x4A
    KCALL k_start_card, 0xB0, 0x4B
    KCALL k_card_read, 0xB0, 0x4F
    KCALL k_card_info, 0xA0, 0xAB
    KCALL k_load_exec, 0xA0, 0x51

/* CD-ROM: _96_init, EnqueueCdIntr, DequeueCdIntr. */
    KCALL k_cd_init, 0xA0, 0x71
    KCALL k_enqueue_cd_intr, 0xA0, 0xA2
    KCALL k_dequeue_cd_intr, 0xA0, 0xA3

/* The low-level CD calls and the card write. */
    KCALL k_card_write, 0xB0, 0x4E
    KCALL k_cd_async_seek_l, 0xA0, 0x78
    KCALL k_cd_async_get_status, 0xA0, 0x7C
    KCALL k_cd_async_read_sector, 0xA0, 0x7E
    KCALL k_cd_async_set_mode, 0xA0, 0x81
    KCALL k_cd_int5_err_code, 0xA0, 0x94
    KCALL k_add_cd_device, 0xA0, 0x96
    KCALL k_cd_get_lbn, 0xA0, 0xA4
    KCALL k_cd_read_sector, 0xA0, 0xA5
    KCALL k_cd_get_status, 0xA0, 0xA6
    KCALL k_strtok, 0xA0, 0x23
    KCALL k_qsort, 0xA0, 0x31
    KCALL k_bsearch, 0xA0, 0x36
    KCALL k_lsearch, 0xA0, 0x35
    KCALL k_atob, 0xA0, 0x12
    KCALL k_strtod, 0xA0, 0x32
    KCALL k_atof, 0xA0, 0x0B
    KCALL k_alloc_kernel_memory, 0xB0, 0x00
    KCALL k_free_kernel_memory, 0xB0, 0x01
    KCALL k_card_status, 0xB0, 0x5C
    KCALL k_card_wait, 0xB0, 0x5D
    KCALL k_set_conf, 0xA0, 0x9C
    KCALL k_get_conf, 0xA0, 0x9D

/* exit, tty input, GPU, memory size and system information, card files. */
    KCALL k_exit_old, 0xA0, 0x06
    KCALL k_exit, 0xA0, 0x3A
    KCALL k_getc, 0xA0, 0x08
    KCALL k_putc, 0xA0, 0x09
    KCALL k_getchar, 0xA0, 0x3B
    KCALL k_gets, 0xA0, 0x3D
    KCALL k_b0_getchar, 0xB0, 0x3C
    KCALL k_b0_gets, 0xB0, 0x3E
    KCALL k_gpu_dw, 0xA0, 0x46
    KCALL k_gpu_mem2vram, 0xA0, 0x47
    KCALL k_gpu_send_gp1, 0xA0, 0x48
    KCALL k_gpu_cw, 0xA0, 0x49
    KCALL k_gpu_cwp, 0xA0, 0x4A
    KCALL k_gpu_linked_list, 0xA0, 0x4B
    KCALL k_gpu_abort_dma, 0xA0, 0x4C
    KCALL k_gpu_status, 0xA0, 0x4D
    KCALL k_gpu_sync, 0xA0, 0x4E
    KCALL k_set_mem_size, 0xA0, 0x9F
    KCALL k_system_info, 0xA0, 0xB4
    KCALL k_rename, 0xB0, 0x44
    KCALL k_erase, 0xB0, 0x45
    KCALL k_undelete, 0xB0, 0x46
    KCALL k_file_error, 0xB0, 0x55
