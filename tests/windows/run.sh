#!/bin/sh
# Runs in the Windows build. The argument is the directory that holds both builds and Wine.
set -eu

wine=$1/wine/wine
# The first start makes the prefix, and says much about fonts.
"$wine" cmd /c exit 2>/dev/null

for case in "kov8 free-library" "kov8 exit" "kov7_5 free-library"; do
    export QUARN_SIM_ADAPTER="${case% *}"
    "$1/linux/tests/save_binary" "$(dirname "$0")/scale.cl" scale.bin ""
    echo "$case"
    # Well below the two minutes for which an unload waits for a worker that does not end.
    timeout 90 "$wine" dll_host.exe scale.bin "${case#* }" 2>&1
done
