#!/bin/sh
# Runs a command with address-space randomisation off when the system lets us
# (containers may forbid it), otherwise as it is.
arch=$(uname -m)
if setarch "$arch" -R true 2>/dev/null; then
    exec setarch "$arch" -R "$@"
fi
exec "$@"
