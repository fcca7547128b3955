# A per-user installer: everything it writes belongs to the current user.
# It remembers its directory under HKCU, so a second run (or an update)
# finds it again; /D=DIR on the command line wins over both.
checksum on
execution-level user
install-dir "C:\QorvPerUser"
install-dir-key HKCU "Software\QorvExample\PerUser" "InstallDir"

language 1033
  caption "Qorv per-user example"
  invalid-text "This installer is damaged."

data settings text "[example]{n}mode=per-user{n}"

section install
  create-dir "{InstallDir}" set-output
  create-dir "{InstallDir}\data" keep-output
  reg-write HKCU "Software\QorvExample\PerUser" "InstallDir" "{InstallDir}" string
  reg-write HKCU "Software\QorvExample\PerUser" "Settings" settings binary
  reg-write HKCU "Software\QorvExample\PerUser" "Language" "{Language}" string
  # 6 * 7 through the interpreter's arithmetic, stored as a DWORD.
  calc v0 6 7 mul
  reg-write HKCU "Software\QorvExample\PerUser" "Answer" "{v0}" dword
  if-error failed next 0
  return
failed:
  abort "Could not record the installation."
