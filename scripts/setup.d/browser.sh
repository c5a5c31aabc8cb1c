#!/usr/bin/env bash
# The npm packages of the browser tests (playwright-core, which drives the
# Debian Chromium installed from scripts/packages.txt). Idempotent: nothing
# is fetched when the installed packages already match the lock file.
set -euo pipefail
cd "$(dirname "$0")/../../tests/browser"

if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is missing; the browser tests need Node.js 20 or later with npm" >&2
    exit 1
fi
installed_matches_lock() {
    node -e '
        const fs = require("fs");
        const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8")).packages;
        for (const [path, entry] of Object.entries(lock)) {
            if (!path) continue;
            const manifest = path + "/package.json";
            if (!fs.existsSync(manifest)) process.exit(1);
            if (JSON.parse(fs.readFileSync(manifest, "utf8")).version !== entry.version) process.exit(1);
        }' 2>/dev/null
}
if installed_matches_lock; then
    exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
