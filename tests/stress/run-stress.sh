#!/usr/bin/env bash
# The long reliability runs, at full size, on an optimised build: a directory
# of a million files, a soak of 10,000 queries, a minute of queries while two
# threads change the tree, sixteen threads over a 10,000-file tree. Prints the
# figures that docs/RELIABILITY.md records. Sizes can be changed through
# FSCANNER_STRESS_FILES, FSCANNER_STRESS_QUERIES and FSCANNER_STRESS_SECONDS.
# The trees go to the temporary directory ($TMPDIR); the million files need
# about a million free inodes there.
#
#   tests/stress/run-stress.sh                  # everything
#   tests/stress/run-stress.sh '*Soak*'         # a gtest filter
# The fuzz targets' long runs are tests/stress/fuzz-long.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."

filter=${1:-*}
out=build/stress
mkdir -p "$out"

cmake --preset release >/dev/null
cmake --build --preset release -j"${FSCANNER_BUILD_JOBS:-6}" --target stress_test >/dev/null

start=$(date +%s)
status=0
/usr/bin/time -v build/release/bin/stress_test --gtest_filter="$filter" >"$out/log" 2>"$out/time" || status=$?
elapsed=$(( $(date +%s) - start ))

grep -E '^(figures:|\[  (PASSED|FAILED) )' "$out/log" || true
grep -E 'Maximum resident set size' "$out/time" | sed 's/^\s*/peak: /'
echo "wall time ${elapsed} s; full output in $out/log"
exit $status
