# Records every folder the runtime looks up, for the current user and for
# all users: both runs must present the same simulated machine.
language 1033
  caption "Folders"

section record
  reg-write HKCU "Software\QorvFolders\User" "ProgramFiles" "{ProgramFiles}" string
  reg-write HKCU "Software\QorvFolders\User" "Programs" "{Programs}" string
  reg-write HKCU "Software\QorvFolders\User" "Startup" "{Startup}" string
  reg-write HKCU "Software\QorvFolders\User" "Desktop" "{Desktop}" string
  reg-write HKCU "Software\QorvFolders\User" "StartMenu" "{StartMenu}" string
  reg-write HKCU "Software\QorvFolders\User" "QuickLaunch" "{QuickLaunch}" string
  reg-write HKCU "Software\QorvFolders\User" "Temp" "{Temp}" string
  reg-write HKCU "Software\QorvFolders\User" "Windows" "{Windows}" string
  reg-write HKCU "Software\QorvFolders\User" "System" "{System}" string
  reg-write HKCU "Software\QorvFolders\User" "ExeDir" "{ExeDir}" string
  reg-write HKCU "Software\QorvFolders\User" "CmdLine" "{CmdLine}" string
  all-users on
  reg-write HKCU "Software\QorvFolders\All" "Programs" "{Programs}" string
  reg-write HKCU "Software\QorvFolders\All" "Startup" "{Startup}" string
  reg-write HKCU "Software\QorvFolders\All" "Desktop" "{Desktop}" string
  reg-write HKCU "Software\QorvFolders\All" "StartMenu" "{StartMenu}" string
  create-dir "{Desktop}\Qorv Folders" keep-output
  if-exists "{Windows}\*" found next
  reg-write HKCU "Software\QorvFolders\All" "WindowsEmpty" "yes" string
found:
  return
