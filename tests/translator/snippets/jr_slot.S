# A JR whose delay slot writes the jump register (linked at 0xBFC00000):
# refused in strict mode; without it the register is read before the slot.
  .set noreorder
  .set noat
  .text
f_jr_slot:
  jr $4
  addiu $4, $4, 4
