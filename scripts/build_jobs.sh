#!/usr/bin/env bash
# Prints how many compile jobs this machine can take: one per core, at most 8, and one per
# 600 MB of available memory (a compile job of this code base takes 400-660 MB), at least 1.
set -euo pipefail
jobs=$(nproc)
((jobs > 8)) && jobs=8
available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
if [ -n "$available_kb" ]; then
  by_memory=$((available_kb / (600 * 1024)))
  ((by_memory < jobs)) && jobs=$by_memory
fi
((jobs < 1)) && jobs=1
echo "$jobs"
