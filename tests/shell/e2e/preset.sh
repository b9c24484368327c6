#!/usr/bin/env bash
# A machine-wide preset (Wine: under HKLM; X11: below $XDG_CONFIG_DIRS) fills
# the dialog while the user has no store of their own, and OK copies it to
# the user's store.
# platforms: x11 wayland weston mutter kwin wine
set -uo pipefail
. "$(dirname "$0")/../../lib/program.sh"
program_scenario "$@"

preset_mac="00:11:22:33:44:55"
if [ "$PLATFORM" = wine ]; then
  registry clear
  registry preset "$preset_mac" 2 >/dev/null
else
  XDG_CONFIG_HOME=$XDG_CONFIG_DIRS store_write "" "$preset_mac" "" 2
  preset_before=$(XDG_CONFIG_HOME=$XDG_CONFIG_DIRS store_values)
fi
client_start "$ARTIFACTS/client-preset.log" || fail "the program did not start"
if dlg=$(win_wait "IP Phone Configuration" "$(program_wait 15)"); then
  win_focus "$dlg"
  sleep 0.3
  win_shot "$dlg" "$ARTIFACTS/preset-config-dialog.png"
  press Return   # OK is enabled only when the preset's MAC is in the dialog
  if pw=$(win_wait "IP Phone Password Entry" 10); then
    win_focus "$pw"
    press Escape
    check "cancelling the password dialog ends with 0" equals "$(client_status)" "0"
    if [ "$PLATFORM" = wine ]; then
      registry show >"$ARTIFACTS/registry-preset.log"
      check "the preset's values went to the user's key" has_line "$ARTIFACTS/registry-preset.log" "^HKCU MAC Address REG_SZ 18 $preset_mac\$"
      check "the preset is unchanged" has_line "$ARTIFACTS/registry-preset.log" "^HKLM MAC Address REG_SZ 18 $preset_mac\$"
    else
      check "the preset's values went to the user's store" \
        equals "$(tr -d '\0' <"$XDG_CONFIG_HOME/$STORE_FOLDER/MAC Address" 2>/dev/null)" "$preset_mac"
      check "the preset is unchanged" equals "$(XDG_CONFIG_HOME=$XDG_CONFIG_DIRS store_values)" "$preset_before"
    fi
  else
    check "the preset enabled OK" false
  fi
else
  check "configuration dialog shown" false
fi
checks_done
