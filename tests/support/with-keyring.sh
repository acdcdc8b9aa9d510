#!/bin/sh
# Runs a command on a session bus of its own with an unlocked keyring, so
# that tests of the keyring never touch the user's. The daemon reads the
# keyring password from its standard input; without --unlock it would ask a
# prompter, which a headless run does not have.
set -eu
exec dbus-run-session -- sh -c '
    printf "%s" qvl-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' sh "$@"
