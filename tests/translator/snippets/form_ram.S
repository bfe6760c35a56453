# A cached-RAM block (linked at 0x80010000): the function starts at
# 0x80010008 and its block runs to 0x80010018 (jr) with its delay slot.
  .set noreorder
  .set noat
  .text
table:
  .word f_cached, 0
f_cached:
  addiu $2, $0, 1
  addiu $2, $2, 1
  addiu $2, $2, 1
  addiu $2, $2, 1
  jr $31
  nop
