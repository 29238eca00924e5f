#!/usr/bin/env bash
# Installs the pinned MCP client from npm into a private folder of the build
# tree (only when the lock file changed) and puts the test script beside it.
set -euo pipefail
src="$(cd "$(dirname "$0")" && pwd)"
dst="$1"
mkdir -p "$dst"
cp "$src/package.json" "$src/package-lock.json" "$src/e2e.mjs" "$dst/"
if ! cmp -s "$src/package-lock.json" "$dst/node_modules/.qor-installed-lock" 2>/dev/null; then
  (cd "$dst" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$src/package-lock.json" "$dst/node_modules/.qor-installed-lock"
fi
