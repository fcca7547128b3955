# Makes every kind of change a run can report; every_change.state.toml
# gives it what it changes and deletes.
install-dir "C:\EveryChange"

language 1033
  caption "Every change"
  invalid-text "Damaged."

data blob text "AB{x01}"

section changes
  create-dir "{InstallDir}\sub" set-output
  reg-write HKCU "Software\QorvEvery\New" "Text" "in {InstallDir}" string
  reg-write HKCU "Software\QorvEvery\New" "Expand" "%TEMP%\x" expand
  reg-write HKCU "Software\QorvEvery\New" "Number" 4096 dword
  reg-write HKCU "Software\QorvEvery\New" "Blob" blob binary
  reg-write HKCU "Software\QorvEvery\Old" "Changed" "new" string
  reg-delete HKCU "Software\QorvEvery\Old" "Gone"
  reg-delete HKCU "Software\QorvEvery\Doomed" tree with-subkeys
  delete-files "C:\EveryState\*.tmp"
  set-attributes "C:\EveryState\keep.txt" readonly|hidden
  message-box ok-cancel|icon-warning "Go on with {InstallDir}?" ok,cancel next next
  return
