# Never ends: three instructions going round.
language 1033
  caption "Endless"

section forever
  calc v0 0 0 add
top:
  calc v0 "{v0}" 1 add
  compare "{v0}" -1 top top top
  return
