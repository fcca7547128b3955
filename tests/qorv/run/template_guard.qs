# Changes the attributes of a file every Wine prefix has, which each run's
# prefix shares with qorv's template: the template must not change.
language 1033
  caption "Template guard"

section touch
  set-attributes "{Windows}\system.ini" readonly|hidden
  return
