# A machine-wide installer: it installs under Program Files, records its
# directory under HKLM and writes the uninstall entry that the system's
# list of programs shows. A drive root is refused as the directory.
checksum always
options no-root-dir
install-dir "{ProgramFiles}\Qorv Machine Example"
install-dir-key HKLM "Software\QorvExample\Machine" "InstallDir"

define VERSION "1.2.0"
define UNINSTALL "Software\Microsoft\Windows\CurrentVersion\Uninstall\QorvMachineExample"

language 1033
  caption "Qorv machine-wide example $(VERSION)"
  invalid-text "This installer is damaged."
  created-prefix "Created: "
  output-prefix "Output folder: "

section install
  all-users on
  create-dir "{InstallDir}" set-output
  reg-write HKLM "Software\QorvExample\Machine" "InstallDir" "{InstallDir}" string
  reg-write HKLM "Software\QorvExample\Machine" "Version" "$(VERSION)" string

section uninstall-entry
  reg-write HKLM "$(UNINSTALL)" "DisplayName" "Qorv Machine Example" string
  reg-write HKLM "$(UNINSTALL)" "DisplayVersion" "$(VERSION)" string
  reg-write HKLM "$(UNINSTALL)" "Publisher" "The qorv project" string
  reg-write HKLM "$(UNINSTALL)" "InstallLocation" "{InstallDir}" string
  reg-write HKLM "$(UNINSTALL)" "NoModify" 1 dword
  reg-write HKLM "$(UNINSTALL)" "NoRepair" 1 dword
  if-error failed next 0
  return
failed:
  abort "Could not write the uninstall entry."
