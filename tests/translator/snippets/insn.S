# Instruction-table snippets (linked at 0xBFC00000), translated once with the
# BIOS rules and once with the game rules. The table lists the functions.
  .set noreorder
  .set noat
  .text
table:
  .word i_div, i_divu, i_mult, i_multu, i_sltiu, i_sllv, i_lwl, i_lwr
  .word i_swl, i_swr, i_addi26, i_add, i_lw, i_sh, i_rfe, i_mfc0
  .word i_mtc2, i_swc2, i_reserved, i_break, i_syscall, i_sb, i_jrk0, i_resv_slot
  .word i_swc0, i_lwc0, i_mtc0, i_cop1, i_cop3, i_lwc1, i_lwc3, i_swc1
  .word i_swc3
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
