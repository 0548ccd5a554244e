#!/usr/bin/env bash
# Long fuzz runs: every fuzz target for FSCANNER_FUZZ_SECONDS (600 by default)
# under the address and undefined-behaviour sanitizers, the targets side by
# side. Inputs that reach new code are merged, minimised (-merge=1), into the
# target's corpus in fuzz/<name>/corpus, where the seeds stay as they are.
# A crash, leak or timeout fails the run and leaves the input in
# build/fuzz/long/<name>/. CI keeps its short runs (.ci/run).
#
#   tests/stress/fuzz-long.sh            # all targets
#   tests/stress/fuzz-long.sh filter     # some of them
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FSCANNER_FUZZ_SECONDS:-600}
out=build/fuzz/long

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${FSCANNER_BUILD_JOBS:-6}" >/dev/null

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for target in build/fuzz/bin/fuzz_*; do names+=("${target##*/fuzz_}"); done
fi

run_one() {
  local name=$1 target=build/fuzz/bin/fuzz_$1 dir=$out/$1
  rm -rf "$dir" && mkdir -p "$dir/new"
  local options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096
                 -print_final_stats=1 -artifact_prefix="$dir/")
  [ -f "fuzz/$name/$name.dict" ] && options+=(-dict="fuzz/$name/$name.dict")
  mkdir -p "fuzz/$name/corpus"
  local status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$target" "${options[@]}" "$dir/new" "fuzz/$name/corpus" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

start=$(date +%s)
for name in "${names[@]}"; do run_one "$name" & done
wait
elapsed=$(( $(date +%s) - start ))

failed=0
summary=$out/summary.txt
: >"$summary"
for name in "${names[@]}"; do
  dir=$out/$name target=build/fuzz/bin/fuzz_$name
  status=$(cat "$dir/status")
  before=$(find "fuzz/$name/corpus" -type f | wc -l)
  if [ "$status" = 0 ]; then
    # New inputs join the corpus only when they add coverage.
    "$target" -merge=1 -max_len=4096 "fuzz/$name/corpus" "$dir/new" >"$dir/merge.log" 2>&1
    verdict=clean
  else
    verdict="FAILED (status $status): $(ls "$dir" | grep -E '^(crash|leak|timeout|oom)-' | tr '\n' ' ')"
    failed=1
  fi
  after=$(find "fuzz/$name/corpus" -type f | wc -l)
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$dir/log" | grep -Eo '[0-9]+$' || echo '?')
  coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$dir/log" | tail -n 1 || echo '?')
  printf '%-8s %s: %s runs in %s s, %s, corpus %s -> %s files (%s)\n' "$name" "$verdict" "$runs" "$seconds" \
    "$coverage" "$before" "$after" "$(du -sh --apparent-size "fuzz/$name/corpus" | cut -f1)" | tee -a "$summary"
done
echo "wall time ${elapsed} s; logs in $out" | tee -a "$summary"
exit $failed
