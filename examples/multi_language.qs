# A multi-language installer: the runtime picks the language table that
# matches the user's language (else the first), which sets the caption.
# The question itself is chosen by the language id in {Language}.
checksum on
install-dir "C:\QorvMultiLanguage"

language 1033
  caption "Qorv multi-language example"
  invalid-text "This installer is damaged."
language 1031
  caption "Qorv-Beispiel in mehreren Sprachen"
  invalid-text "Dieses Installationsprogramm ist besch{xE4}digt."
language 1036
  caption "Exemple multilingue de qorv"
  invalid-text "Ce programme d'installation est endommag{xE9}."

section ask
  reg-write HKCU "Software\QorvExample\MultiLanguage" "Language" "{Language}" string
  if-equal "{Language}" "1031" german next
  if-equal "{Language}" "1036" french next
  message-box yes-no|icon-question "Install the example into {InstallDir}?" yes,no install declined
  jump unanswered
german:
  message-box yes-no|icon-question "Das Beispiel nach {InstallDir} installieren?" yes,no install declined
  jump unanswered
french:
  message-box yes-no|icon-question "Installer l'exemple dans le r{lit:E9}pertoire {InstallDir} ?" yes,no install declined
  jump unanswered

install:
  create-dir "{InstallDir}" set-output
  reg-write HKCU "Software\QorvExample\MultiLanguage" "Answer" "yes" string
  return
declined:
  reg-write HKCU "Software\QorvExample\MultiLanguage" "Answer" "no" string
  return
unanswered:
  # No box could be answered (a run without a display): record that, change nothing else.
  reg-write HKCU "Software\QorvExample\MultiLanguage" "Answer" "none" string
  return
