#!/usr/bin/env bash
# Builds the Windows installer build/dosebridge-setup-<version>.exe with NSIS:
# per user, no administrator, start at logon, an entry among the installed programs.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(dosebridge VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "windows-installer: no version in CMakeLists.txt" >&2; exit 1; }
stage=build/windows-installer/stage
scripts/windows-stage.sh "$stage"
out=build/dosebridge-setup-$version.exe
# The licence page's text: LICENSE.txt with each paragraph on one line.
licence_page=build/windows-installer/licence-page.txt
awk -f windows/installer/reflow.awk "$stage/LICENSE.txt" | sed 's/$/\r/' >"$licence_page"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$PWD/$stage" -DOUTFILE="$PWD/$out" \
  -DICON="$PWD/build/windows/windows/dosebridge.ico" \
  -DSIDE_BITMAP="$PWD/build/windows/windows/installer-side.bmp" -DLICENCE_PAGE="$PWD/$licence_page" \
  -DUNINSTALL_FRONT="$PWD/build/windows/windows/uninstall/uninstall.exe" \
  windows/installer/dosebridge.nsi >&2
echo "$out"
