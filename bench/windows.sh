#!/usr/bin/env bash
# The Windows DLLs under Wine beside Linux: MD5 and CRC-32 of one 1 GiB file
# hashed by fscan.exe -j 1 through provider_standard.dll (x64 and x86, the
# optimised builds as shipped and, with --debug, the debug builds), and by
# fscan -j 1 on Linux (the release build), each run whole by hyperfine, the
# file in the page cache. Prints the mean times, each against Linux, and
# whether the optimised DLLs' MD5 keeps within 1.3 times Linux's.
#
#   bench/windows.sh [--debug] [--dir DIR] [--runs N] [--jobs N]
#
#   --debug    also the windows-debug and windows32-debug builds
#   --dir DIR  where the 1 GiB file goes (default /tmp/fscanner-windows-bench;
#              kept for the next run)
#   --runs N   runs of each command after one warm-up (default 10)
#   --jobs N   build jobs (default 6)
#
# A wineserver runs for each build's prefix through the runs, so that every
# run pays what a process start under Wine costs, not a server's start. Needs hyperfine (scripts/setup bench) and the
# Windows tool chain (scripts/setup windows).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

debug=0 dir=/tmp/fscanner-windows-bench runs=10 jobs=6
while [ $# -gt 0 ]; do
  case "$1" in
    --debug) debug=1 ;;
    --dir) dir=${2:?--dir needs a directory}; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "windows.sh: unknown option '$1' (try --help)" >&2; exit 64 ;;
  esac
  shift
done
for tool in hyperfine wine wineserver python3 cmake; do
  command -v "$tool" >/dev/null || { echo "windows.sh: '$tool' is missing" >&2; exit 1; }
done

export WINEDEBUG=-all
presets=(windows windows32)
[ "$debug" = 1 ] && presets+=(windows-debug windows32-debug)

# The builds: fscan and the provider of each.
build() {
  local preset=$1
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs" --target fscan provider_standard >/dev/null
}
build release
for preset in "${presets[@]}"; do build "$preset"; done

# The file, and the page cache.
mkdir -p "$dir/one"
file=$dir/one/big.bin
if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != 1073741824 ]; then
  echo "writing $file (1 GiB)"
  head -c 1073741824 /dev/urandom >"$file"
fi
cat "$file" >/dev/null
native_dir=$(cd "$dir/one" && pwd)
wine_dir="Z:${native_dir//\//\\}"

# Each prefix made (cmake/wine-run makes it on first use). Its server outlives
# each run by a few seconds, so the runs, close together, share it; one that
# is already running stays as it is.
for preset in "${presets[@]}"; do
  prefix=$repo/build/$preset/wineprefix
  cmake/wine-run "$prefix" "build/$preset/bin/fscan.exe" --version >/dev/null
  WINEPREFIX=$prefix wineserver -p10 2>/dev/null || true
done

# mean(seconds) of one command, run through hyperfine.
measure() {
  local json
  json=$(mktemp)
  hyperfine --warmup 1 --runs "$runs" --export-json "$json" "$@" >/dev/null
  python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["mean"])' "$json"
  rm -f "$json"
}

printf '%-8s %-22s %9s %9s\n' digest build "mean (s)" "x Linux"
status=0
for hash in md5 crc32; do
  linux=$(measure -N "build/release/bin/fscan -j 1 --format csv --hash $hash $native_dir")
  printf '%-8s %-22s %9s %9s\n' "$hash" "Linux fscan -j 1" "$linux" "1.00"
  for preset in "${presets[@]}"; do
    prefix=$repo/build/$preset/wineprefix
    mean=$(measure "WINEPREFIX=$prefix wine build/$preset/bin/fscan.exe -j 1 --format csv --hash $hash '$wine_dir'")
    ratio=$(python3 -c "print('%.2f' % ($mean / $linux))")
    printf '%-8s %-22s %9s %9s\n' "$hash" "Wine, $preset" "$mean" "$ratio"
    if [ "$hash" = md5 ] && [[ "$preset" != *-debug ]] && ! python3 -c "import sys; sys.exit($ratio > 1.3)"; then
      status=1
    fi
  done
done
if [ "$status" = 0 ]; then
  echo "MD5 through the optimised DLLs under Wine: within 1.3 times Linux's fscan -j 1"
else
  echo "MD5 through an optimised DLL under Wine: more than 1.3 times Linux's fscan -j 1" >&2
fi
exit "$status"
