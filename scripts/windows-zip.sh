#!/usr/bin/env bash
# Packs build/dosebridge-windows-x64.zip: the Windows programs with hidapi.dll,
# the keeper and the tray, the header, the viewer, the licences and a README.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/dosebridge-windows-x64
scripts/windows-stage.sh "$out"
rm -f "$out.zip"
(cd build && zip -qr dosebridge-windows-x64.zip dosebridge-windows-x64)
echo "build/dosebridge-windows-x64.zip"
