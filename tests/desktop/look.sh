#!/usr/bin/env bash
# The look: the program's two dialogs, its warning box and its main window in
# each colour scheme the desktop can ask for (light, dark, high contrast) at
# 96, 144 and 192 dpi, compared with the pictures kept in REFERENCES. The desktop
# speaks through a settings portal on this test's own session bus
# (fake_portal.py) or, without one, an XSETTINGS manager (xsettingsd) and
# GTK_THEME; it switches both before a window opens and while one is open.
#
# Usage: look.sh LOOK_PROBE REFERENCES
#   LOOK_UPDATE=1  writes the pictures into REFERENCES instead of comparing
#                  (after a change of the look, once it has been looked at)
#   LOOK_ZENITY=1  also takes a GTK dialog (zenity) in each scheme, for looking at beside ours
#
# The metric and the pinned font are tests/lib/look.sh's. The 192-dpi
# pictures are also the references of the Wayland look at scale 2
# (tests/wayland/look.sh), the 96-dpi ones at scale 1.
. "$(dirname "$0")/../lib/desktop.sh"
. "$(dirname "$0")/../lib/look.sh"
probe=$1
# The build's version and title (the probe sits in <build>/tests/desktop/).
. "$(dirname "$probe")/../../version.env"
references=$2
here=$(cd "$(dirname "$0")" && pwd)
need import compare identify dbus-daemon xsettingsd
/usr/bin/python3 -c 'import dbus, dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null ||
    skip "python3-dbus and python3-gi are not installed"
desktop_start look local
work=$DESKTOP_WORK
shots=$DESKTOP_ARTIFACTS/look
mkdir -p "$shots"
[ "${LOOK_UPDATE:-0}" = 1 ] && mkdir -p "$references"
unset GTK_THEME

look_fonts "$work"

set_dpi() { xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"; }

# ---- the session bus and the portal on it ----
dbus-daemon --session --nofork --address="unix:path=$work/bus" >"$work/bus.log" 2>&1 &
DESKTOP_PIDS+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
for _ in $(seq 100); do [ -S "$work/bus" ] && break; sleep 0.05; done
[ -S "$work/bus" ] || fail "no session bus"

portal_pid=""
portal_start() {  # COLOR-SCHEME CONTRAST
    echo "$1 $2" >"$work/portal.values"
    /usr/bin/python3 "$here/fake_portal.py" "$work/portal.values" >"$work/portal.out" 2>&1 &
    portal_pid=$!
    DESKTOP_PIDS+=($portal_pid)
    desktop_wait_count "$work/portal.out" '^PORTAL READY' 1 || fail "no portal"
}
portal_set() {  # COLOR-SCHEME CONTRAST: the portal tells the bus
    echo "$1 $2" >"$work/portal.values"
    kill -HUP "$portal_pid"
}
portal_stop() {
    [ -n "$portal_pid" ] && xvfb_end_process "$portal_pid"
    portal_pid=""
}

xsettings_pid=""
xsettings_start() {  # THEME
    printf 'Net/ThemeName "%s"\n' "$1" >"$work/xsettings.conf"
    xsettingsd -c "$work/xsettings.conf" >"$work/xsettings.log" 2>&1 &
    xsettings_pid=$!
    DESKTOP_PIDS+=($xsettings_pid)
    desktop_wait_count "$work/xsettings.log" 'selection' 1 || fail "no xsettingsd"
}
xsettings_set() {  # THEME: the manager's property changes
    printf 'Net/ThemeName "%s"\n' "$1" >"$work/xsettings.conf"
    kill -HUP "$xsettings_pid"
}
xsettings_stop() {
    [ -n "$xsettings_pid" ] && xvfb_end_process "$xsettings_pid"
    xsettings_pid=""
}

# ---- the probe and its window ----
probe_pid="" probe_win=""
open_window() {  # config|password|box|main
    desktop_run "$work/probe.out" "$probe" "$1"
    probe_pid=$DESKTOP_LAST_PID
    probe_win=$(desktop_window "$(look_title "$1")") || true
    [ -n "$probe_win" ] || fail "no window for $1"
    # A few states on show: a checked radio with the focus, a password typed.
    case $1 in
    config) xdotool windowfocus --sync "$probe_win" && sleep 0.3 && xdotool key Down ;;
    password) xdotool windowfocus --sync "$probe_win" && sleep 0.3 && xdotool type --delay 20 "abc" ;;
    esac
}
close_window() {
    xvfb_end_process "$probe_pid"
    probe_pid=""
}

# shot NAME: the window once its picture has settled (two in a row alike).
shot() { look_settled "$shots/$1.png" xvfb_shot "$probe_win"; }

# matches NAME REFERENCE: the metric; a picture of the differences beside it when not.
matches() { look_compare "$shots/$1.png" "$references/$2.png" "$shots/$1-differences.png"; }

# look_matches NAME REFERENCE: takes the shot and compares it (or keeps it, LOOK_UPDATE=1).
# After a switch the repaint may still be on its way: shots are taken until
# one matches, for three seconds at most.
look_matches() {
    shot "$1"
    if [ "${LOOK_UPDATE:-0}" = 1 ]; then
        cp "$shots/$1.png" "$references/$2.png"
        return
    fi
    local why i
    for i in $(seq 20); do
        why=$(matches "$1" "$2") && break
        sleep 0.15
        xvfb_shot "$probe_win" "$shots/$1.png" || true
    done
    if [ -z "$why" ]; then
        rm -f "$shots/$1-differences.png"
        check "$1 looks like $2" equals match match
    else
        check "$1 looks like $2" equals "$why" match
    fi
}

# ---- every window, scheme and scale; the portal says the scheme before start ----
declare -A portal_values=([light]="2 0" [dark]="1 0" [contrast]="0 1")
portal_start 2 0
for scheme in light dark contrast; do
    # shellcheck disable=SC2086
    portal_set ${portal_values[$scheme]}
    for dpi in 96 144 192; do
        set_dpi "$dpi"
        for window in config password box main; do
            open_window "$window"
            look_matches "$window-$scheme-$dpi" "$window-$scheme-$dpi"
            close_window
        done
    done
done
# The AppStream screenshots (packaging/linux/screenshots) are pictures of this look.
appstream=$here/../../packaging/linux/screenshots
if [ "${LOOK_UPDATE:-0}" = 1 ]; then
    cp "$references/config-light-144.png" "$appstream/configuration-dialog.png"
    cp "$references/main-light-144.png" "$appstream/main-window.png"
    echo "references written to $references"
    checks_done
    exit
fi
check "the AppStream screenshots show the look" \
    equals "$(cmp -s "$appstream/configuration-dialog.png" "$references/config-light-144.png" &&
        cmp -s "$appstream/main-window.png" "$references/main-light-144.png" && echo same)" same
set_dpi 96

# ---- the portal changes its mind while the dialog is open ----
portal_set 2 0
open_window config
look_matches portal-opened-light config-light-96
portal_set 1 0
look_matches portal-then-dark config-dark-96
portal_set 0 1
look_matches portal-then-contrast config-contrast-96
portal_set 2 0
look_matches portal-then-light config-light-96
close_window

# The portal's word counts over the theme's name.
xsettings_start Adwaita-dark
open_window box
look_matches portal-over-xsettings box-light-96
close_window
xsettings_stop
portal_stop

# ---- no portal: the XSETTINGS theme name, any letter case ----
xsettings_start Adwaita-Dark
open_window password
look_matches xsettings-before-dark password-dark-96
close_window
xsettings_set Adwaita
open_window config
look_matches xsettings-opened-light config-light-96
xsettings_set HighContrast
look_matches xsettings-then-contrast config-contrast-96
xsettings_set adwaita-DARK
look_matches xsettings-then-dark config-dark-96
xsettings_set Adwaita
look_matches xsettings-then-light config-light-96
close_window
xsettings_stop

# ---- neither: GTK_THEME's variant; nothing at all is light ----
GTK_THEME=Adwaita:dark open_window main
look_matches gtk-theme-dark main-dark-96
close_window
open_window main
look_matches nothing-light main-light-96
close_window

# ---- a GTK dialog in the same settings, to look at beside ours ----
if [ "${LOOK_ZENITY:-0}" = 1 ] && command -v zenity >/dev/null; then
    declare -A gtk_themes=([light]=Adwaita [dark]=Adwaita:dark [contrast]=HighContrast)
    for scheme in light dark contrast; do
        for dpi in 96 144; do
            scale=1
            [ "$dpi" = 144 ] && scale=1.5
            GTK_THEME=${gtk_themes[$scheme]} GDK_DPI_SCALE=$scale NO_AT_BRIDGE=1 \
                desktop_run "$work/zenity.out" zenity --forms --title "GTK $scheme" --text "Settings" \
                --add-entry "E164 Value" --add-password "Password" --add-combo "Method" --combo-values "E164|MAC|IP"
            probe_pid=$DESKTOP_LAST_PID
            probe_win=$(desktop_window "GTK $scheme") || true
            [ -n "$probe_win" ] && shot "zenity-forms-$scheme-$dpi"
            close_window
            GTK_THEME=${gtk_themes[$scheme]} GDK_DPI_SCALE=$scale NO_AT_BRIDGE=1 \
                desktop_run "$work/zenity.out" zenity --warning --title "GTK warning $scheme" \
                --text "Unable to Find Required IP Phone"
            probe_pid=$DESKTOP_LAST_PID
            probe_win=$(desktop_window "GTK warning $scheme") || true
            [ -n "$probe_win" ] && shot "zenity-warning-$scheme-$dpi"
            close_window
        done
    done
fi
checks_done
