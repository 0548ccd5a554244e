#!/usr/bin/env bash
# This build's fscan against another build's, command for command, in
# rounds that run every command once (so that the machine's load weighs on
# both alike), with the system time beside the wall time: the figures of a
# change before and after. The trees are those of bench/compare.sh (--dir DIR of an
# earlier run of it).
#
#   bench/against.sh OTHER_BUILD TREES [RUNS]
#
# OTHER_BUILD: a release build directory of the other commit (its bin/fscan
# and lib/libprovider_standard.so), e.g. a worktree's build/release.
# Prints a table (the median over the rounds, user and system means) and
# leaves each round's JSON in TREES/results/against-N.json.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
other=${1:?usage: bench/against.sh OTHER_BUILD TREES [RUNS]}
dir=${2:?usage: bench/against.sh OTHER_BUILD TREES [RUNS]}
runs=${3:-7}
cores=$(nproc)
new="env FSCANNER_PROVIDER=$repo/build/release/lib/libprovider_standard.so $repo/build/release/bin/fscan"
old="env FSCANNER_PROVIDER=$other/lib/libprovider_standard.so $other/bin/fscan"
small=$dir/tree-200000 big=$dir/big-2048 even32=$dir/even-32x16 even256=$dir/even-256x8 list=$dir/md5-10.txt
for tree in "$small" "$big" "$even32" "$even256" "$list"; do
  [ -e "$tree" ] || { echo "against.sh: $tree is missing; run bench/compare.sh --dir $dir first" >&2; exit 64; }
done
mkdir -p "$dir/results"
find "$big" "$even32" "$even256" -type f -exec cat {} + >/dev/null

commands=()
add() {  # label, arguments
  commands+=(-n "$1 (before)" "$old $2" -n "$1 (after)" "$new $2")
}
add "paths, -j 1" "-j 1 $small"
for j in 1 2 4 8 "$cores"; do add "MD5 small, -j $j" "-j $j --match-md5 $list $small"; done
add "MD5 big set, -j 1" "-j 1 --match-md5 $list $big"
add "MD5 big set, default" "--match-md5 $list $big"
add "MD5 32 x 16 MiB, default" "--match-md5 $list $even32"
add "MD5 256 x 8 MiB, default" "--match-md5 $list $even256"
if [ -n "$(find /usr -type f -size +50000000c -print -quit 2>/dev/null)" ]; then
  add "SHA-256 /usr >= 50 MB" "--min-size 50M --hash sha256 --format sha256sum /usr"
fi
add "MD5 /usr/bin -t f" "-t f --format md5sum /usr/bin"

uptime
hyperfine -N --style none --warmup 1 --runs 1 "${commands[@]}" >/dev/null  # warm-up round
for round in $(seq "$runs"); do
  hyperfine -N --style none --runs 1 --export-json "$dir/results/against-$round.json" "${commands[@]}" >/dev/null
done
uptime
python3 - "$dir/results" "$runs" <<'PY'
import json, statistics, sys
results, runs = sys.argv[1], int(sys.argv[2])
rows = {}
for r in range(1, runs + 1):
    for c in json.load(open(f"{results}/against-{r}.json"))["results"]:
        row = rows.setdefault(c["command"], {"wall": [], "user": [], "system": []})
        row["wall"].append(c["median"])
        row["user"].append(c["user"])
        row["system"].append(c["system"])
print("| Command | Median | User (mean) | System (mean) |")
print("|---|---|---|---|")
for name, row in rows.items():
    ms = lambda v: f"{v * 1000:.0f} ms"
    print(f"| {name} | {ms(statistics.median(row['wall']))} | {ms(statistics.mean(row['user']))} | "
          f"{ms(statistics.mean(row['system']))} |")
PY
