#!/usr/bin/env bash
# CI: every fuzz target for a short fixed number of inputs (see fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/fuzz.sh all runs="${ZTV_FUZZ_RUNS:-20000}"
