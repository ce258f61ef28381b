#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/atspi/run.sh BIN_DIR: starts mcs52 on a private X server and session bus, with Qt's AT-SPI
# bridge on, and reads its windows through the accessibility bus as a screen reader does.
# Exit 77 (skipped) where the tools are missing, except in CI, where they must be there.
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # Debian's, beside which pyatspi is installed

missing=""
for tool in Xvfb dbus-run-session "$python"; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
"$python" -c 'import pyatspi' 2>/dev/null || missing="$missing pyatspi"
if [ -n "$missing" ]; then
    echo "missing:$missing (tools/deps.sh installs them)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

export MCS52_ATSPI_BIN=$bin
exec dbus-run-session -- "$python" "$here/tree.py"
