#!/bin/sh
# isolated.sh COMMAND...: runs the command in a network namespace of its own where the system
# allows one, so that the GigE Vision control port of its loopback is no one else's (other runs
# on the machine may have a camera of their own there); else as it is.
if command -v ip >/dev/null 2>&1 && unshare -rn ip link set lo up 2>/dev/null; then
    exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
