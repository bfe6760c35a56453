# Load and absorb sequences of the per-instruction timing model, for the
# comparison of translated and interpreted timing. Each sequence comes as a
# set of prefixes: function <s><k> runs the first k instructions of sequence
# s and returns (jr ra with a nop in its delay slot), so that both executors
# can be compared at every instruction boundary. The last function is one
# longer block with a taken branch that crosses cache lines. Linked once at
# the ROM (uncached) and once in cached RAM; the table lists the functions.
  .set noreorder
  .set noat
  .text
table:
  .word t_a1, t_a2, t_a3, t_b1, t_b2, t_b3
  .word t_c1, t_c2, t_c3, t_d1, t_d2, t_d3
  .word t_d4, t_e1, t_e2, t_e3, t_f1, t_f2
  .word t_f3, t_f4, t_f5, t_f6, t_g1, t_g2
  .word t_g3, t_g4, t_h1, t_h2, t_h3, t_i1
  .word t_i2, t_i3, t_i4, t_i5, t_j1, t_j2
  .word t_j3, t_j4, t_long
# a: a load, the next instruction pays and commits, a third is absorbed
t_a1:
  lw $2, 0($3)
  jr $31
  nop
t_a2:
  lw $2, 0($3)
  addu $5, $6, $7
  jr $31
  nop
t_a3:
  lw $2, 0($3)
  addu $5, $6, $7
  addu $8, $9, $10
  jr $31
  nop
# b: two word loads in a row into different registers
t_b1:
  lw $2, 0($3)
  jr $31
  nop
t_b2:
  lw $2, 0($3)
  lw $5, 0($3)
  jr $31
  nop
t_b3:
  lw $2, 0($3)
  lw $5, 0($3)
  addu $8, $9, $10
  jr $31
  nop
# c: a load whose base is the register the previous load is filling
t_c1:
  lw $2, 4($4)
  jr $31
  nop
t_c2:
  lw $2, 4($4)
  lw $2, 0($2)
  jr $31
  nop
t_c3:
  lw $2, 4($4)
  lw $2, 0($2)
  addu $8, $9, $10
  jr $31
  nop
# d: MFC0 into the register a load is filling
t_d1:
  lw $8, 0($4)
  jr $31
  nop
t_d2:
  lw $8, 0($4)
  mfc0 $8, $12
  jr $31
  nop
t_d3:
  lw $8, 0($4)
  mfc0 $8, $12
  nop
  jr $31
  nop
t_d4:
  lw $8, 0($4)
  mfc0 $8, $12
  nop
  nop
  jr $31
  nop
# e: the next instruction names the loaded register
t_e1:
  lw $2, 0($3)
  jr $31
  nop
t_e2:
  lw $2, 0($3)
  addu $4, $2, $0
  jr $31
  nop
t_e3:
  lw $2, 0($3)
  addu $4, $2, $0
  addu $8, $9, $10
  jr $31
  nop
# f: stores, a halfword and a byte load
t_f1:
  lw $2, 0($3)
  jr $31
  nop
t_f2:
  lw $2, 0($3)
  sw $5, 8($3)
  jr $31
  nop
t_f3:
  lw $2, 0($3)
  sw $5, 8($3)
  sb $5, 9($3)
  jr $31
  nop
t_f4:
  lw $2, 0($3)
  sw $5, 8($3)
  sb $5, 9($3)
  lh $6, 0($3)
  jr $31
  nop
t_f5:
  lw $2, 0($3)
  sw $5, 8($3)
  sb $5, 9($3)
  lh $6, 0($3)
  lbu $7, 1($3)
  jr $31
  nop
t_f6:
  lw $2, 0($3)
  sw $5, 8($3)
  sb $5, 9($3)
  lh $6, 0($3)
  lbu $7, 1($3)
  addu $8, $9, $10
  jr $31
  nop
# g: loads from the scratchpad and an I/O register take the general path
t_g1:
  lw $2, 0($3)
  jr $31
  nop
t_g2:
  lw $2, 0($3)
  lw $9, 0($11)
  jr $31
  nop
t_g3:
  lw $2, 0($3)
  lw $9, 0($11)
  addu $8, $9, $10
  jr $31
  nop
t_g4:
  lw $2, 0($3)
  lw $9, 0($11)
  addu $8, $9, $10
  lw $12, 0($13)
  jr $31
  nop
# h: an LWL/LWR pair on one register
t_h1:
  lwl $2, 3($3)
  jr $31
  nop
t_h2:
  lwl $2, 3($3)
  lwr $2, 0($3)
  jr $31
  nop
t_h3:
  lwl $2, 3($3)
  lwr $2, 0($3)
  addu $8, $2, $0
  jr $31
  nop
# i: multiply and divide stalls after a load
t_i1:
  lw $2, 0($3)
  jr $31
  nop
t_i2:
  lw $2, 0($3)
  div $0, $4, $5
  jr $31
  nop
t_i3:
  lw $2, 0($3)
  div $0, $4, $5
  mflo $6
  jr $31
  nop
t_i4:
  lw $2, 0($3)
  div $0, $4, $5
  mflo $6
  multu $4, $5
  jr $31
  nop
t_i5:
  lw $2, 0($3)
  div $0, $4, $5
  mflo $6
  multu $4, $5
  mfhi $7
  jr $31
  nop
# j: halfword loads in a row into one register, then a byte load
t_j1:
  lhu $2, 0($3)
  jr $31
  nop
t_j2:
  lhu $2, 0($3)
  lh $2, 2($3)
  jr $31
  nop
t_j3:
  lhu $2, 0($3)
  lh $2, 2($3)
  lb $5, 0($3)
  jr $31
  nop
t_j4:
  lhu $2, 0($3)
  lh $2, 2($3)
  lb $5, 0($3)
  addu $8, $9, $10
  jr $31
  nop
# a block that crosses cache lines, with a taken branch over two words
t_long:
  lw $2, 0($3)
  addu $5, $6, $7
  lw $8, 4($3)
  addu $9, $8, $2
  beq $0, $0, 1f
  addiu $10, $10, 1
  addu $11, $11, $11
  addu $12, $12, $12
1:
  lw $13, 8($3)
  addu $14, $13, $0
  sw $14, 12($3)
  addu $15, $15, $2
  addu $16, $16, $2
  lw $17, 0($11)
  jr $31
  nop
