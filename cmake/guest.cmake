# Building guest programs for the R3000 (filled by the guest kit).
