# Instruction-table snippets (linked at 0xBFC00000), translated once with the
# BIOS rules and once with the game rules. The table lists the functions.
# The coprocessor-0 words that name no operation (rs 1, 3, 5, 7, 9-15 with
# rt 2 and rd 12; the CO forms, rs 16-31, with functions other than RFE's),
# one function each: the word, jr ra, nop. insn_rows.h lists them in this
# order. The macro applies m to each word.
.macro for_cop0_none m
  .irp w, \
    0x40226000, 0x40626000, 0x40A26000, 0x40E26000, 0x41226000, 0x41426000, \
    0x41626000, 0x41826000, 0x41A26000, 0x41C26000, 0x41E26000, 0x42000000, \
    0x42000001, 0x42000002, 0x42000006, 0x42000008, 0x4200003F, 0x42200000, \
    0x42200001, 0x42200002, 0x42200006, 0x42200008, 0x4220003F, 0x42400000, \
    0x42400001, 0x42400002, 0x42400006, 0x42400008, 0x4240003F, 0x42600000, \
    0x42600001, 0x42600002, 0x42600006, 0x42600008, 0x4260003F, 0x42800000, \
    0x42800001, 0x42800002, 0x42800006, 0x42800008, 0x4280003F, 0x42A00000, \
    0x42A00001, 0x42A00002, 0x42A00006, 0x42A00008, 0x42A0003F, 0x42C00000, \
    0x42C00001, 0x42C00002, 0x42C00006, 0x42C00008, 0x42C0003F, 0x42E00000, \
    0x42E00001, 0x42E00002, 0x42E00006, 0x42E00008, 0x42E0003F, 0x43000000, \
    0x43000001, 0x43000002, 0x43000006, 0x43000008, 0x4300003F, 0x43200000, \
    0x43200001, 0x43200002, 0x43200006, 0x43200008, 0x4320003F, 0x43400000, \
    0x43400001, 0x43400002, 0x43400006, 0x43400008, 0x4340003F, 0x43600000, \
    0x43600001, 0x43600002, 0x43600006, 0x43600008, 0x4360003F, 0x43800000, \
    0x43800001, 0x43800002, 0x43800006, 0x43800008, 0x4380003F, 0x43A00000, \
    0x43A00001, 0x43A00002, 0x43A00006, 0x43A00008, 0x43A0003F, 0x43C00000, \
    0x43C00001, 0x43C00002, 0x43C00006, 0x43C00008, 0x43C0003F, 0x43E00000, \
    0x43E00001, 0x43E00002, 0x43E00006, 0x43E00008, 0x43E0003F, 0x43E00010, \
    0x42026001
    \m \w
  .endr
.endm
.macro cop0_none_entry w
  .word i_c0n_\w
.endm
.macro cop0_none_fn w
i_c0n_\w:
  .word \w
  jr $31
  nop
.endm
  .set noreorder
  .set noat
  .text
table:
  .word i_div, i_divu, i_mult, i_multu, i_sltiu, i_sllv, i_lwl, i_lwr
  .word i_swl, i_swr, i_addi26, i_add, i_lw, i_sh, i_rfe, i_mfc0
  .word i_mtc2, i_swc2, i_reserved, i_break, i_syscall, i_sb, i_jrk0, i_resv_slot
  .word i_swc0, i_lwc0, i_mtc0, i_cop1, i_cop3, i_lwc1, i_lwc3, i_swc1
  .word i_swc3
  for_cop0_none cop0_none_entry
i_div:
  div $0, $4, $5
  mflo $2
  mfhi $3
  jr $31
  nop
i_divu:
  divu $0, $4, $5
  mflo $2
  mfhi $3
  jr $31
  nop
i_mult:
  mult $4, $5
  mflo $2
  mfhi $3
  jr $31
  nop
i_multu:
  multu $4, $5
  mflo $2
  mfhi $3
  jr $31
  nop
i_sltiu:
  sltiu $2, $4, -1
  jr $31
  nop
i_sllv:
  sllv $2, $4, $5
  jr $31
  nop
i_lwl:
  lwl $2, 0($4)
  jr $31
  nop
i_lwr:
  lwr $2, 0($4)
  jr $31
  nop
i_swl:
  swl $5, 0($4)
  jr $31
  nop
i_swr:
  swr $5, 0($4)
  jr $31
  nop
i_addi26:
  addi $26, $26, 8
  jr $31
  nop
i_add:
  add $2, $4, $5
  jr $31
  nop
i_lw:
  lw $2, 0($4)
  jr $31
  nop
i_sh:
  sh $5, 0($4)
  jr $31
  nop
i_rfe:
  rfe
  jr $31
  nop
i_mfc0:
  lw $8, 0($4)
  mfc0 $8, $12
  nop
  nop
  jr $31
  nop
i_mtc2:
  mtc2 $4, $0
  mtc2 $5, $1
  jr $31
  nop
i_swc2:
  swc2 $14, 0($4)
  jr $31
  nop
i_reserved:
  .word 0xFC000000
i_break:
  break 7
i_syscall:
  syscall
  addiu $2, $0, 5
  jr $31
  nop
i_sb:
  sb $5, 0($4)
  jr $31
  nop
i_jrk0:
  jr $26
  rfe
i_resv_slot:
  jr $31
  .word 0xFC000000
# Coprocessor-0 loads and stores, as words (the assembler may not take them).
i_swc0:
  .word 0xE08E0000          # swc0 $14, 0($4)
  jr $31
  nop
i_lwc0:
  .word 0xC08E0000          # lwc0 $14, 0($4)
  .word 0xC08D0004          # lwc0 $13, 4($4)
  jr $31
  nop
i_mtc0:
  mtc0 $4, $13
  mtc0 $5, $14
  jr $31
  nop
# Instructions of the coprocessors the console lacks, as words.
i_cop1:
  .word 0x44020000          # mfc1 $2, $f0
  jr $31
  nop
i_cop3:
  .word 0x4C020000          # mfc3 $2, $0
  jr $31
  nop
i_lwc1:
  .word 0xC4820000          # lwc1 $f2, 0($4)
  jr $31
  nop
i_lwc3:
  .word 0xCC820000          # lwc3 $2, 0($4)
  jr $31
  nop
i_swc1:
  .word 0xE4850000          # swc1 $f5, 0($4)
  jr $31
  nop
i_swc3:
  .word 0xEC850000          # swc3 $5, 0($4)
  jr $31
  nop
# The coprocessor-0 words that name no operation, as words.
  for_cop0_none cop0_none_fn
