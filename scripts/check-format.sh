#!/usr/bin/env bash
# Refuses C++ sources that differ from the repository's .clang-format, naming each file.
# Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -co --exclude-standard -z -- '*.cpp' '*.h'; }
else
  list() { find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
# clang-format names each file that would change in a "code should be clang-formatted" line.
report=$(list | xargs -0 -r -P "$(nproc)" -n 40 clang-format --dry-run 2>&1 |
         grep -F 'code should be clang-formatted' | cut -d: -f1 | sort -u || true)
if [[ -n "$report" ]]; then
  echo "These files differ from .clang-format (run clang-format -i on them):" >&2
  sed 's/^/  /' <<<"$report" >&2
  exit 1
fi
