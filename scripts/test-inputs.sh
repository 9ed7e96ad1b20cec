#!/usr/bin/env bash
# One short key for everything the tests' results depend on: every file of the
# work tree that git tracks or would track (committed or not), the installed
# Debian packages and the Windows libraries built from Debian's sources.
set -euo pipefail
cd "$(dirname "$0")/.."
{
  git ls-files -z --cached --others --exclude-standard | sort -zu |
    xargs -0 -r sha256sum -- 2>/dev/null || true
  dpkg-query -W -f '${Package} ${Version} ${Architecture}\n'
  find build/windows-deps -maxdepth 2 -type f \( -name '*.dll' -o -name '*.a' -o -name '*.h' \) \
    -print0 2>/dev/null | sort -z | xargs -0 -r sha256sum -- || true
  node --version 2>/dev/null || true
} | sha256sum | cut -c1-16
