#!/usr/bin/env bash
# Cross-builds the Windows programs and collects what a Windows user gets in
# one folder (the zip and the installer both ship exactly this):
#   scripts/windows-stage.sh <folder>
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/windows-stage.sh <folder>}
scripts/deps.sh
scripts/windows-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j2 >/dev/null
rm -rf "$out"
mkdir -p "$out"
cp build/windows/app/dosebridge.exe build/windows/device/dosebridge.dll device/dosebridge.h \
   build/windows-deps/hidapi/hidapi.dll build/windows/keeper/dosebridge-keeper.exe \
   build/windows/windows/tray/dosebridge-tray.exe "$out/"
cp -r web "$out/web"
crlf() { sed 's/\r*$/\r/'; }
crlf <windows/README-windows.txt >"$out/README-windows.txt"
{
  cat LICENSE
  printf '\n\n'
  cat windows/third-party-notices.txt
  printf '\nhidapi (hidapi.dll), under its BSD-style licence:\n\n'
  sed 's/^/  /' build/windows-deps/hidapi/LICENSE-bsd.txt
  printf '\nuPlot (web\\vendor\\uplot):\n\n'
  sed 's/^/  /' web/vendor/uplot/LICENSE
} | sed 's/[ \t]*$//' | crlf >"$out/LICENSE.txt"
