# Function-form snippets in uncached ROM code (linked at 0xBFC00000).
# The table at the start lists the functions in the order the tests use.
  .set noreorder
  .set noat
  .text
table:
  .word f_resume, f_jal, f_branch, f_sw_bad, f_lw_bad, f_three, f_timing
  .word f_jr_hook, f_loop, f_callee, f_jalr
f_resume:
  addiu $2, $0, 1
  jal f_callee
  nop
  addiu $2, $2, 10          # resume point after the call
  jr $31
  nop
f_jal:
  jal f_callee
  sw $0, 0x200($0)          # delay slot: an observable store
  jr $31
  nop
f_branch:
  bne $4, $0, 1f
  nop
  addiu $2, $0, 7
1:
  jr $31
  nop
f_sw_bad:
  sw $5, 0($4)
  jr $31
  nop
f_lw_bad:
  lw $2, 0($4)
  jr $31
  nop
f_three:
  addiu $2, $0, 3
  jr $31
  nop
f_timing:
  lw $2, 0($3)
  nop
  nop
  lw $5, 4($3)
  lw $2, 4($4)
  lw $2, 0($2)
  jr $31
  nop
f_jr_hook:
  jr $4
  nop
f_loop:
1:
  j 1b
  nop
f_callee:
  jr $31
  nop
f_jalr:
  jalr $4
  addiu $2, $0, 9
  jr $31
  nop
