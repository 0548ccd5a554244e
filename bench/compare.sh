#!/usr/bin/env bash
# fscan side by side with the tools people would use instead, and with bare C
# loops that bound what this machine can do. Generates its trees, warms the
# page cache, runs each group of commands through hyperfine in alternating
# rounds and writes the figures, with the ratios against the targets, into
# docs/PERFORMANCE.md.
#
#   bench/compare.sh [--quick] [--no-scale] [--dir DIR] [--output FILE] [--jobs N]
#
#   --quick      small trees and few runs, to try the script (figures are not
#                the targets' figures); writes DIR/PERFORMANCE.md unless --output
#   --no-scale   skip the 1,000,000-file tree (no memory-at-scale figure)
#   --dir DIR    where the trees go; trees already there are used again
#                (default: a fresh directory in /tmp, removed at the end)
#   --output F   the file to write (default docs/PERFORMANCE.md)
#   --jobs N     build jobs (default 6)
#
# Needs the peers and hyperfine: scripts/setup bench.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

quick=0 scale=1 dir="" output="" jobs=6
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --no-scale) scale=0 ;;
    --dir) dir=${2:?--dir needs a directory}; shift ;;
    --output) output=${2:?--output needs a file}; shift ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare.sh: unknown option '$1' (try --help)" >&2; exit 64 ;;
  esac
  shift
done

say() { printf '\n=== %s (%s)\n' "$*" "$(date +%T)"; }
die() { echo "compare.sh: $*" >&2; exit 1; }

for tool in hyperfine find fdfind md5sum rhash hashdeep cmake ninja; do
  command -v "$tool" >/dev/null || die "'$tool' is missing: run scripts/setup bench"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is missing: run scripts/setup bench"

# Sizes: the trees (top x mid x leaf directories, files per leaf, largest
# small file), the big set, runs.
# Rounds: each round runs every command of a group once (after warm-up runs
# in the first), so the commands alternate closely.
if [ "$quick" = 1 ]; then
  small=(10 10 20 10 4096) scaled=(20 25 20 10 1024) big_mib=256 even32_mib=1 even256_mib=1
  warmup=1 rounds=3 long_rounds=2
else
  small=(20 20 50 10 4096) scaled=(50 40 50 10 1024) big_mib=2048 even32_mib=16 even256_mib=8
  warmup=2 rounds=15 long_rounds=7
fi
files_of() { echo $(( $1 * $2 * $3 * $4 )); }
dirs_of() { echo $(( $1 + $1 * $2 + $1 * $2 * $3 )); }
small_files=$(files_of "${small[@]}") small_dirs=$(dirs_of "${small[@]}")
scale_files=$(files_of "${scaled[@]}") scale_dirs=$(dirs_of "${scaled[@]}")
big_bytes=$(( big_mib * 1048576 ))
signature_entries=1000000

fresh=0
if [ -z "$dir" ]; then
  dir=$(mktemp -d /tmp/fscanner-compare.XXXXXX)
  fresh=1
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
case "$dir" in *[[:space:]]*) die "the directory may hold no spaces: '$dir'" ;; esac
[ "$fresh" = 1 ] && trap 'rm -rf "$dir"' EXIT
if [ -z "$output" ]; then
  output=$repo/docs/PERFORMANCE.md
  [ "$quick" = 1 ] && output=$dir/PERFORMANCE.md
fi

small_tree=$dir/tree-$small_files
scale_tree=$dir/tree-$scale_files
big_set=$dir/big-$big_mib
# Big files of one size: 32 that fill fewer lanes than the machine has
# threads, and 256 that fill them all.
even32=$dir/even-32x$even32_mib even256=$dir/even-256x$even256_mib
results=$dir/results
rm -rf "$results"
mkdir -p "$results"

# Disk: a block of 4 KiB for every file and directory, the big set, the lists.
need_mib=40
[ -e "$small_tree.done" ] || need_mib=$(( need_mib + (small_files + small_dirs) * 4 / 1024 ))
[ -e "$big_set.done" ] || need_mib=$(( need_mib + big_mib ))
[ -e "$even32.done" ] || need_mib=$(( need_mib + 32 * even32_mib ))
[ -e "$even256.done" ] || need_mib=$(( need_mib + 256 * even256_mib ))
[ "$scale" = 1 ] && [ ! -e "$scale_tree.done" ] && need_mib=$(( need_mib + (scale_files + scale_dirs) * 4 / 1024 ))
free_mib=$(df -Pm "$dir" | awk 'NR == 2 { print $4 }')
echo "compare.sh: the trees need about $need_mib MiB in $dir; $free_mib MiB are free"
[ "$free_mib" -gt $(( need_mib + need_mib / 10 )) ] || die "not enough free disk space in $dir"

# The commit measured: the one built now, whatever is committed later.
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] && commit="$commit (with local changes)"

say "build (release preset; bare loops with the bench preset)"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs" --target fscan provider_standard >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$jobs" --target bare_walk bare_md5 bare_read maketree bench_throttle digest_bench >/dev/null
fscan=$repo/build/release/bin/fscan
bare=$repo/build/bench/bin
[ -x "$fscan" ] || die "no fscan was built"

say "trees"
make_once() {  # marker, what, command...
  local marker=$1 what=$2
  shift 2
  if [ -e "$marker.done" ]; then
    echo "$what: already there"
  else
    rm -rf "${marker}"
    echo -n "$what: "
    "$@"
    touch "$marker.done"
  fi
}
make_once "$small_tree" "small tree" "$bare/maketree" tree "$small_tree" "${small[@]}"
make_once "$big_set" "big set" "$bare/maketree" big "$big_set" "$big_mib" 1 20
make_once "$even32" "32 files of $even32_mib MiB" "$bare/maketree" big "$even32" $(( 32 * even32_mib )) "$even32_mib" "$even32_mib"
make_once "$even256" "256 files of $even256_mib MiB" "$bare/maketree" big "$even256" $(( 256 * even256_mib )) "$even256_mib" "$even256_mib"
[ "$scale" = 1 ] && make_once "$scale_tree" "scale tree" "$bare/maketree" tree "$scale_tree" "${scaled[@]}"
list10=$dir/md5-10.txt list1m=$dir/md5-$signature_entries.txt crc10=$dir/crc32-10.txt
[ -e "$list10" ] || "$bare/maketree" md5list "$list10" 10 >/dev/null
[ -e "$list1m" ] || "$bare/maketree" md5list "$list1m" "$signature_entries" >/dev/null
[ -e "$crc10" ] || printf '%08x\n' 1 2 3 4 5 6 7 8 9 10 >"$crc10"

say "page cache and a check of the answers"
big_files=("$big_set"/big*.bin)
cat "${big_files[@]}" "$even32"/*.bin "$even256"/*.bin >/dev/null
"$bare/bare_md5" "$small_tree" >/dev/null
[ "$scale" = 1 ] && "$bare/bare_walk" "$scale_tree" >/dev/null
got=$("$fscan" --count -f 1 "$small_tree")
[ "$got" = "$small_files" ] || die "fscan counted $got files in the small tree, not $small_files"
# Every MD5 of the big set listed: fscan must report every file.
md5sum "${big_files[@]}" >"$dir/md5-big.txt"
got=$("$fscan" --count --match-md5 "$dir/md5-big.txt" "$big_set")
[ "$got" = "${#big_files[@]}" ] || die "fscan matched $got of the ${#big_files[@]} MD5 values of the big set"
got=$("$fscan" --count --match-md5 "$list1m" "$small_tree")
[ "$got" = 0 ] || die "fscan matched $got files against random MD5 values"

# group NAME ROUNDS -n name command ...: a group of commands run in ROUNDS
# hyperfine runs one after the other, each running every command once (the
# first after $warmup warm-up runs). The machine's speed drifts by 10 % and
# more within minutes; commands that alternate closely see the same drift, and
# a ratio is taken within each round. Each round runs the commands in an
# order of its own (shuffled with the round's number as seed), since a command
# can slow the one after it. CSV and JSON of each round kept.
group() {
  local name=$1 count=$2 round w=$warmup k
  shift 2
  local names=() commands=()
  while [ $# -gt 0 ]; do
    names+=("$2") commands+=("$3")
    shift 3
  done
  local n=${#names[@]}
  say "$name: $count rounds"
  for round in $(seq "$count"); do
    local arguments=()
    for k in $(seq 0 $((n - 1)) | awk -v seed="$round" 'BEGIN { srand(seed) } { print rand(), $0 }' |
               sort -g | cut -d' ' -f2); do
      arguments+=(-n "${names[$k]}" "${commands[$k]}")
    done
    hyperfine -N --style none --warmup "$w" --runs 1 --export-csv "$results/$name.$round.csv" \
      --export-json "$results/$name.$round.json" "${arguments[@]}" >/dev/null
    awk -F, -v round="$round" 'NR > 1 { printf "%s %s %.3f s", sep, $1, $4; sep = "," } END { printf "\n" }' \
      "$results/$name.$round.csv" | sed "s/^/round $round:/"
    w=0
  done
}
median_of() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# A command's median time over the rounds, in seconds.
median() { cat "$results/$1".*.csv | awk -F, -v name="$2" '$1 == name { print $4 }' | median_of; }
# The median over the rounds of (time of A / time of B) within each round.
paired() {
  local file
  for file in "$results/$1".*.csv; do
    awk -F, -v a="$2" -v b="$3" '$1 == a { x = $4 } $1 == b { y = $4 } END { print x / y }' "$file"
  done | median_of
}
# User and system time, the mean over the rounds.
cpu_of() {
  cat "$results/$1".*.csv | awk -F, -v name="$2" '$1 == name { t += $5 + $6; n++ } END { printf "%.3f", t / n }'
}
user_of() { cat "$results/$1".*.csv | awk -F, -v name="$2" '$1 == name { t += $5; n++ } END { printf "%.3f", t / n }'; }
system_of() { cat "$results/$1".*.csv | awk -F, -v name="$2" '$1 == name { t += $6; n++ } END { printf "%.3f", t / n }'; }

typical='[SIZE] > 1000 && [FILENAME] == {"*.txt", "*.log"}'

# Peers that are pipelines, as scripts hyperfine can run without a shell.
cores=$(nproc)
printf '#!/bin/sh\nfind "$1" -type f -print0 | xargs -0 -P%s -n 7000 md5sum >/dev/null\n' "$cores" >"$dir/xargs-md5.sh"
printf '#!/bin/sh\nfind /usr -type f -size +50000000c -print0 | xargs -0 -P%s -n1 sha256sum >/dev/null\n' "$cores" \
  >"$dir/usr-big-sha256.sh"
printf '#!/bin/sh\nfind /usr/bin -type f -print0 | xargs -0 -P8 md5sum >/dev/null\n' >"$dir/usr-bin-md5.sh"
chmod +x "$dir"/*.sh
# The /usr groups run where /usr holds files of 50 MB or more, as it does on
# a desktop or a build machine.
usr_big=$(find /usr -type f -size +50000000c 2>/dev/null | wc -l)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The groups up to "defaults" compare one thread with one thread: fscan -j 1
# (the provider's executeQuery) against single-threaded peers and bare loops.
group walk "$rounds" \
  -n bare "$bare/bare_walk $small_tree" \
  -n find "find $small_tree -type f -printf '%s %T@ %p\n'" \
  -n find-names "find $small_tree -type f" \
  -n fscan "$fscan -j 1 -f 1 $small_tree" \
  -n fscan-paths "$fscan -j 1 $small_tree" \
  -n fscan-typical "$fscan -j 1 -f '$typical' $small_tree" \
  -n fscan-status "$fscan -j 1 -f '[SIZE] >= 0' $small_tree"

# fd on its own: its threads slow whatever runs right after it, and no
# target is measured against it.
group walk-fd "$long_rounds" \
  -n fd "fdfind -u -t f -S +1k -j1 . $small_tree"

group md5-big "$long_rounds" \
  -n md5sum "md5sum ${big_files[*]}" \
  -n rhash "rhash --md5 ${big_files[*]}" \
  -n bare "$bare/bare_md5 $big_set" \
  -n fscan "$fscan -j 1 --match-md5 $list10 $big_set"

group crc-md5-big "$long_rounds" \
  -n rhash "rhash --crc32 --md5 ${big_files[*]}" \
  -n fscan "$fscan -j 1 --match-crc32 $crc10 --match-md5 $list10 $big_set"

group md5-small "$long_rounds" \
  -n hashdeep "hashdeep -c md5 -r -j0 $small_tree" \
  -n rhash "rhash -r --md5 $small_tree" \
  -n bare "$bare/bare_md5 $small_tree" \
  -n fscan "$fscan -j 1 --match-md5 $list10 $small_tree"

group signatures "$long_rounds" \
  -n list-10 "$fscan -j 1 --match-md5 $list10 $small_tree" \
  -n list-1m "$fscan -j 1 --match-md5 $list1m $small_tree"

if [ "$scale" = 1 ]; then
  group walk-scale "$long_rounds" \
    -n bare "$bare/bare_walk $scale_tree" \
    -n find "find $scale_tree -type f -printf '%s %T@ %p\n'" \
    -n fscan "$fscan -j 1 -f 1 $scale_tree"
fi

# fscan -j N over the small tree's MD5, and processes side by side.
group md5-small-threads "$long_rounds" \
  -n j1 "$fscan -j 1 --match-md5 $list10 $small_tree" \
  -n j2 "$fscan -j 2 --match-md5 $list10 $small_tree" \
  -n j4 "$fscan -j 4 --match-md5 $list10 $small_tree" \
  -n j8 "$fscan -j 8 --match-md5 $list10 $small_tree" \
  -n j$cores "$fscan -j $cores --match-md5 $list10 $small_tree" \
  -n xargs "$dir/xargs-md5.sh $small_tree"

# Every tool at its default, as users run them: fd, hashdeep and fscan use
# every processor.
group walk-defaults "$long_rounds" \
  -n fd "fdfind -u -t f . $small_tree" \
  -n fscan "$fscan -f 1 $small_tree"
group md5-big-defaults "$long_rounds" \
  -n hashdeep "hashdeep -c md5 -r $big_set" \
  -n fscan "$fscan --match-md5 $list10 $big_set"
group md5-small-defaults "$long_rounds" \
  -n hashdeep "hashdeep -c md5 -r $small_tree" \
  -n fscan "$fscan --match-md5 $list10 $small_tree"
group md5-even32-defaults "$long_rounds" \
  -n hashdeep "hashdeep -c md5 -r $even32" \
  -n fscan "$fscan --match-md5 $list10 $even32"
group md5-even256-defaults "$long_rounds" \
  -n hashdeep "hashdeep -c md5 -r $even256" \
  -n fscan "$fscan --match-md5 $list10 $even256" \
  -n bare-read "$bare/bare_read $cores $even256"
if [ "$usr_big" -gt 0 ]; then
  group usr-big-sha256 "$long_rounds" \
    -n find-xargs "$dir/usr-big-sha256.sh" \
    -n fscan "$fscan --min-size 50M --hash sha256 --format sha256sum /usr"
  group usr-bin-md5 "$long_rounds" \
    -n find-xargs "$dir/usr-bin-md5.sh" \
    -n fscan "$fscan -t f --format md5sum /usr/bin"
  # What fscan hashed against the bytes of the files it kept.
  "$fscan" --min-size 50M --hash sha256 --format sha256sum --progress /usr 2>"$results/usr-progress.txt" |
    sed 's/^[0-9a-f]*  //' | tr '\n' '\0' | xargs -0 stat -c %s | awk '{ s += $1 } END { printf "%.1f\n", s / 1e9 }' \
    >"$results/usr-kept-gb.txt"
  tr '\r' '\n' <"$results/usr-progress.txt" | sed -n 's/.* reported, \([0-9.]*\) GB hashed.*/\1/p' | tail -n1 \
    >"$results/usr-hashed-gb.txt"
fi

say "MD5 compute of this machine: the widest lanes, all busy, on one core (bench/digest)"
lanes_rate=$("$bare/digest_bench" --benchmark_filter='Md5Lanes/busy/' --benchmark_format=csv 2>/dev/null |
  awk -F, '/Md5Lanes\/busy\// { split($1, p, "/"); w = p[4] + 0; if (w > width || (w == width && $6 > rate)) { width = w; rate = $6 } }
           END { printf "%d %.0f", width, rate }')
echo "widest: ${lanes_rate% *} lanes, ${lanes_rate#* } B/s on one core"

say "peak memory (/usr/bin/time -f %M, KiB; the median of three)"
peak() {  # name, command...
  local name=$1 i
  shift
  for i in 1 2 3; do
    /usr/bin/time -f %M -o "$results/peak.tmp" "$@" >/dev/null
    cat "$results/peak.tmp"
  done | sort -n | sed -n 2p >"$results/peak-$name.txt"
  echo "$name: $(cat "$results/peak-$name.txt") KiB"
}
peak walk-small "$fscan" -j 1 -f 1 "$small_tree"
peak md5-small "$fscan" -j 1 --match-md5 "$list10" "$small_tree"
if [ "$scale" = 1 ]; then
  peak walk-scale "$fscan" -j 1 -f 1 "$scale_tree"
  peak md5-scale "$fscan" -j 1 --match-md5 "$list10" "$scale_tree"
fi

say "CPU throttle (/usr/bin/time: (user + system) / elapsed)"
throttled() {  # name, command...
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$results/cpu-$name.txt" "$@" >/dev/null
  awk -v name="$name" '{ printf "%s: %.1f s, %.0f%% of one core\n", name, $1, 100 * ($2 + $3) / $1 }' \
    "$results/cpu-$name.txt"
}
throttle_tree=$small_tree
[ "$scale" = 1 ] && throttle_tree=$scale_tree
throttled walk-25 "$fscan" --cpu 25 -f 1 "$throttle_tree"
throttled md5-25 "$fscan" --cpu 25 --match-md5 "$list10" "$big_set"
# What a pause point costs when the throttle is off, times the calls of a run.
"$bare/bench_throttle" --benchmark_format=csv 2>/dev/null | awk -F, '/ThrottleOff/ { print $4 }' \
  >"$results/throttle-off-ns.txt"
echo "a pause point with the throttle off: $(cat "$results/throttle-off-ns.txt") ns"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

say "writing $output"
fps() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / t }'; }
mbs() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / t / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() {  # value, op, bound
  awk -v v="$1" -v op="$2" -v b="$3" 'BEGIN { ok = op == ">=" ? v >= b : v <= b; print ok ? "met" : "missed" }'
}
ms() { awk -v t="$1" 'BEGIN { printf "%.0f ms", t * 1000 }'; }

table_rows=""
row() { table_rows+="| $1 | $2 | $3 | $4 | $5 |"$'\n'; }
times_rows=""
times() {  # group, name, label, rate
  local t
  t=$(median "$1" "$2")
  times_rows+="| $1 | $3 | $(ms "$t") | $(ms "$(user_of "$1" "$2")") | $(ms "$(system_of "$1" "$2")") | $4 |"$'\n'
}

t_bare=$(median walk bare) t_find=$(median walk find)
t_fscan=$(median walk fscan) t_typical=$(median walk fscan-typical) t_status=$(median walk fscan-status)
for n in bare find find-names fscan fscan-paths fscan-typical fscan-status; do
  label=$n
  case $n in
    bare) label='bare getdents64 + fstatat loop' ;;
    find) label="\`find -type f -printf '%s %T@ %p\\n'\`" ;;
    find-names) label='`find -type f`' ;;
    fscan) label='`fscan -j 1 -f 1`' ;;
    fscan-paths) label='`fscan -j 1` (paths only)' ;;
    fscan-typical) label='`fscan -j 1 -f` typical filter' ;;
    fscan-status) label="\`fscan -j 1 -f '[SIZE] >= 0'\` (a status per file)" ;;
  esac
  times walk "$n" "$label" "$(fps "$small_files" "$(median walk "$n")") files/s"
done
times walk-fd fd '`fdfind -u -t f -S +1k -j1`' "$(fps "$small_files" "$(median walk-fd fd)") files/s"
r=$(ratio "$(paired walk find fscan)" 1); row "walk, files/s: fscan / find" "$r" "≥ 1.30" "$(verdict "$r" '>=' 1.3)" "$(fps "$small_files" "$t_fscan") vs $(fps "$small_files" "$t_find") files/s"
r=$(ratio "$(paired walk bare fscan)" 1); row "walk, files/s: fscan / bare loop" "$r" "≥ 0.80" "$(verdict "$r" '>=' 0.8)" "$(fps "$small_files" "$t_fscan") vs $(fps "$small_files" "$t_bare") files/s"
t_paths=$(median walk fscan-paths) t_names=$(median walk find-names)
r=$(ratio "$(paired walk find fscan-paths)" 1); row "paths only, time: find -printf / fscan -j 1" "$r" "≥ 3.00" "$(verdict "$r" '>=' 3)" "$(ms "$t_paths") vs $(ms "$t_find"); system $(ms "$(system_of walk fscan-paths)") vs $(ms "$(system_of walk find)")"
r=$(ratio "$(paired walk find-names fscan-paths)" 1); row "paths only, time: find -type f / fscan -j 1" "$r" "≥ 1.00" "$(verdict "$r" '>=' 1)" "$(ms "$t_paths") vs $(ms "$t_names"); system $(ms "$(system_of walk fscan-paths)") vs $(ms "$(system_of walk find-names)")"
# Filter 1 reads no status since the status is read only where wanted; the
# typical filter's cost is measured against a filter that reads it too.
r=$(ratio "$(paired walk fscan-typical fscan-status)" 1); row "typical filter, time: over \`[SIZE] >= 0\` (both read status)" "$r" "≤ 1.10" "$(verdict "$r" '<=' 1.1)" "$(ms "$t_typical") vs $(ms "$t_status")"

for n in md5sum rhash bare fscan; do
  label=$n
  case $n in
    md5sum) label='`md5sum`' ;;
    rhash) label='`rhash --md5`' ;;
    bare) label='bare open + read + MD5 + close loop' ;;
    fscan) label='`fscan -j 1 --match-md5` (10 values)' ;;
  esac
  times md5-big "$n" "$label" "$(mbs "$big_bytes" "$(median md5-big "$n")") MB/s"
done
t_md5sum=$(median md5-big md5sum) t_fmd5=$(median md5-big fscan)
r=$(ratio "$(paired md5-big md5sum fscan)" 1); row "MD5 of the big set, MB/s: fscan -j 1 / md5sum" "$r" "≥ 3.00" "$(verdict "$r" '>=' 3)" "$(mbs "$big_bytes" "$t_fmd5") vs $(mbs "$big_bytes" "$t_md5sum") MB/s"

times crc-md5-big rhash '`rhash --crc32 --md5`' "$(mbs "$big_bytes" "$(median crc-md5-big rhash)") MB/s"
times crc-md5-big fscan '`fscan -j 1 --match-crc32 --match-md5`' "$(mbs "$big_bytes" "$(median crc-md5-big fscan)") MB/s"
t_r=$(median crc-md5-big rhash) t_f=$(median crc-md5-big fscan)
r=$(ratio "$(paired crc-md5-big rhash fscan)" 1); row "CRC-32 + MD5 of the big set: fscan / rhash" "$r" "≥ 1.40" "$(verdict "$r" '>=' 1.4)" "$(mbs "$big_bytes" "$t_f") vs $(mbs "$big_bytes" "$t_r") MB/s"

for n in hashdeep rhash bare fscan; do
  label=$n
  case $n in
    hashdeep) label='`hashdeep -c md5 -r -j0`' ;;
    rhash) label='`rhash -r --md5`' ;;
    bare) label='bare open + read + MD5 + close loop' ;;
    fscan) label='`fscan -j 1 --match-md5` (10 values)' ;;
  esac
  times md5-small "$n" "$label" "$(fps "$small_files" "$(median md5-small "$n")") files/s"
done
t_f=$(median md5-small fscan) t_h=$(median md5-small hashdeep) t_r=$(median md5-small rhash)
r=$(ratio "$(paired md5-small hashdeep fscan)" 1); row "MD5 of the small files: fscan / hashdeep" "$r" "≥ 1.50" "$(verdict "$r" '>=' 1.5)" "$(fps "$small_files" "$t_f") vs $(fps "$small_files" "$t_h") files/s"
r=$(ratio "$(paired md5-small rhash fscan)" 1); row "MD5 of the small files: fscan -j 1 / rhash" "$r" "≥ 2.00" "$(verdict "$r" '>=' 2)" "$(fps "$small_files" "$t_f") vs $(fps "$small_files" "$t_r") files/s; system $(ms "$(system_of md5-small fscan)") vs $(ms "$(system_of md5-small rhash)")"
t_b=$(median md5-small bare)
r=$(ratio "$(paired md5-small bare fscan)" 1); row "MD5 of the small files: fscan -j 1 / bare loop" "$r" "≥ 1.00" "$(verdict "$r" '>=' 1)" "$(fps "$small_files" "$t_f") vs $(fps "$small_files" "$t_b") files/s; system $(ms "$(system_of md5-small fscan)") vs $(ms "$(system_of md5-small bare)")"

for n in j1 j2 j4 j8 "j$cores" xargs; do
  label="\`fscan -${n/j/j } --match-md5\`"
  [ "$n" = xargs ] && label="\`find \\| xargs -0 -P$cores -n 7000 md5sum\`"
  times md5-small-threads "$n" "$label" "$(fps "$small_files" "$(median md5-small-threads "$n")") files/s"
done
r=$(ratio "$(paired md5-small-threads j1 "j$cores")" 1); row "MD5 of the small files: -j $cores over -j 1" "$r" "≥ 10.0" "$(verdict "$r" '>=' 10)" "$(ms "$(median md5-small-threads "j$cores")") vs $(ms "$(median md5-small-threads j1)"); system $(ms "$(system_of md5-small-threads "j$cores")") vs $(ms "$(system_of md5-small-threads j1)")"
r=$(ratio "$(paired md5-small-threads xargs "j$cores")" 1); row "MD5 of the small files: $cores md5sum processes / fscan -j $cores" "$r" "" "" "$(ms "$(median md5-small-threads "j$cores")") vs $(ms "$(median md5-small-threads xargs)"); system $(ms "$(system_of md5-small-threads "j$cores")") vs $(ms "$(system_of md5-small-threads xargs)")"

times signatures list-10 '`fscan -j 1 --match-md5`, 10 values' "$(fps "$small_files" "$(median signatures list-10)") files/s"
times signatures list-1m '`fscan -j 1 --match-md5`, 1,000,000 values' "$(fps "$small_files" "$(median signatures list-1m)") files/s"
t10=$(median signatures list-10) t1m=$(median signatures list-1m)
r=$(ratio "$(paired signatures list-1m list-10)" 1); row "1,000,000-value MD5 list, time: over a 10-value list" "$r" "≤ 1.20" "$(verdict "$r" '<=' 1.2)" "$(ms "$t1m") vs $(ms "$t10")"

times walk-defaults fd '`fdfind -u -t f`' "$(fps "$small_files" "$(median walk-defaults fd)") files/s"
times walk-defaults fscan '`fscan -f 1`' "$(fps "$small_files" "$(median walk-defaults fscan)") files/s"
r=$(ratio "$(paired walk-defaults fd fscan)" 1); row "walk at the defaults, time: fd / fscan" "$r" "≥ 2.00" "$(verdict "$r" '>=' 2)" "$(ms "$(median walk-defaults fscan)") vs $(ms "$(median walk-defaults fd)")"
c_fd=$(cpu_of walk-defaults fd) c_fscan=$(cpu_of walk-defaults fscan)
r=$(ratio "$c_fscan" "$c_fd"); row "walk at the defaults, CPU: fscan / fd" "$r" "≤ 1.00" "$(verdict "$r" '<=' 1)" "$(ms "$c_fscan") vs $(ms "$c_fd")"
times md5-big-defaults hashdeep '`hashdeep -c md5 -r`' "$(mbs "$big_bytes" "$(median md5-big-defaults hashdeep)") MB/s"
times md5-big-defaults fscan '`fscan --match-md5` (10 values)' "$(mbs "$big_bytes" "$(median md5-big-defaults fscan)") MB/s"
r=$(ratio "$(paired md5-big-defaults hashdeep fscan)" 1); row "MD5 of the big set at the defaults: hashdeep / fscan" "$r" "≥ 1.30" "$(verdict "$r" '>=' 1.3)" "$(mbs "$big_bytes" "$(median md5-big-defaults fscan)") vs $(mbs "$big_bytes" "$(median md5-big-defaults hashdeep)") MB/s"
times md5-small-defaults hashdeep '`hashdeep -c md5 -r`' "$(fps "$small_files" "$(median md5-small-defaults hashdeep)") files/s"
times md5-small-defaults fscan '`fscan --match-md5` (10 values)' "$(fps "$small_files" "$(median md5-small-defaults fscan)") files/s"
r=$(ratio "$(paired md5-small-defaults hashdeep fscan)" 1); row "MD5 of the small files at the defaults: hashdeep / fscan" "$r" "≥ 5.00" "$(verdict "$r" '>=' 5)" "$(fps "$small_files" "$(median md5-small-defaults fscan)") vs $(fps "$small_files" "$(median md5-small-defaults hashdeep)") files/s"
e32_bytes=$(( 32 * even32_mib * 1048576 )) e256_bytes=$(( 256 * even256_mib * 1048576 ))
for n in hashdeep fscan; do
  times md5-even32-defaults "$n" "\`$n\` at its default, 32 x $even32_mib MiB" "$(mbs "$e32_bytes" "$(median md5-even32-defaults "$n")") MB/s"
done
r=$(ratio "$(paired md5-even32-defaults hashdeep fscan)" 1); row "MD5 of 32 x $even32_mib MiB at the defaults: hashdeep / fscan" "$r" "≥ 1.30" "$(verdict "$r" '>=' 1.3)" "$(mbs "$e32_bytes" "$(median md5-even32-defaults fscan)") vs $(mbs "$e32_bytes" "$(median md5-even32-defaults hashdeep)") MB/s"
for n in hashdeep fscan bare-read; do
  label="\`$n\` at its default, 256 x $even256_mib MiB"
  [ "$n" = bare-read ] && label="\`bare_read $cores\` (the page cache read by every core, no digest)"
  times md5-even256-defaults "$n" "$label" "$(mbs "$e256_bytes" "$(median md5-even256-defaults "$n")") MB/s"
done
limit=$(awk -v r="${lanes_rate#* }" -v c="$cores" 'BEGIN { printf "%.0f", r * c / 1e6 }')
got=$(mbs "$e256_bytes" "$(median md5-even256-defaults fscan)")
r=$(ratio "$got" "$limit"); row "MD5 of 256 x $even256_mib MiB at the defaults: of the MD5 compute limit" "$r" "≥ 0.60" "$(verdict "$r" '>=' 0.6)" "$got MB/s of $limit MB/s ($cores cores x ${lanes_rate% *} lanes); the page cache alone gives $(mbs "$e256_bytes" "$(median md5-even256-defaults bare-read)") MB/s"
r=$(ratio "$(paired md5-even256-defaults bare-read fscan)" 1); row "MD5 of 256 x $even256_mib MiB at the defaults: of the page cache's read rate" "$r" "" "" "fscan's time over bare_read's"
if [ "$usr_big" -gt 0 ]; then
  times usr-big-sha256 find-xargs "\`find /usr -size +50M \\| xargs -P$cores -n1 sha256sum\`" ""
  times usr-big-sha256 fscan '`fscan --min-size 50M --hash sha256 --format sha256sum /usr`' ""
  r=$(ratio "$(paired usr-big-sha256 find-xargs fscan)" 1); row "SHA-256 of /usr's files of 50 MB and more: find \| xargs / fscan" "$r" "≥ 2.00" "$(verdict "$r" '>=' 2)" "$(ms "$(median usr-big-sha256 fscan)") vs $(ms "$(median usr-big-sha256 find-xargs)"); fscan hashed $(cat "$results/usr-hashed-gb.txt") GB, the kept files hold $(cat "$results/usr-kept-gb.txt") GB"
  times usr-bin-md5 find-xargs '`find /usr/bin -type f \| xargs -P8 md5sum`' ""
  times usr-bin-md5 fscan '`fscan -t f --format md5sum /usr/bin`' ""
  r=$(ratio "$(paired usr-bin-md5 find-xargs fscan)" 1); row "MD5 of /usr/bin's regular files: find \| xargs / fscan" "$r" "" "" "$(ms "$(median usr-bin-md5 fscan)") vs $(ms "$(median usr-bin-md5 find-xargs)")"
else
  row "the /usr groups" "not run" "" "" "no file of 50 MB or more in /usr"
fi

if [ "$scale" = 1 ]; then
  for n in bare find fscan; do
    times walk-scale "$n" "$n" "$(fps "$scale_files" "$(median walk-scale "$n")") files/s"
  done
  w_small=$(cat "$results/peak-walk-small.txt") w_scale=$(cat "$results/peak-walk-scale.txt")
  m_small=$(cat "$results/peak-md5-small.txt") m_scale=$(cat "$results/peak-md5-scale.txt")
  for pair in "walk:$w_small:$w_scale" "MD5 scan:$m_small:$m_scale"; do
    IFS=: read -r what a b <<<"$pair"
    d=$(( b > a ? b - a : a - b ))
    row "peak memory, $what: $scale_files less $small_files files" "$d KiB" "≤ 1024 KiB" "$(verdict "$d" '<=' 1024)" "$a KiB and $b KiB"
    top=$(( b > a ? b : a ))
    row "peak memory, $what, largest" "$top KiB" "< 16384 KiB" "$(verdict "$top" '<=' 16383)" ""
  done
else
  row "peak memory at scale" "not run" "" "" "--no-scale"
fi
for name in walk-25 md5-25; do
  read -r e u s <"$results/cpu-$name.txt"
  share=$(awk -v e="$e" -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", (u + s) / e }')
  what="\`--cpu 25\`, walk with a status per file"
  [ "$name" = md5-25 ] && what="\`--cpu 25\`, MD5 of the big set"
  note="$e s elapsed"
  awk -v e="$e" 'BEGIN { exit !(e < 10) }' && note="$note (shorter than the 10 s asked)"
  row "$what: share of one core" "$share" "≤ 0.30" "$(verdict "$share" '<=' 0.30)" "$note"
done
off_ns=$(cat "$results/throttle-off-ns.txt")
# Pause points of a run: one per directory entry in the walk, one per 4 KiB
# block and digest in the checksum engine.
off_walk=$(awk -v ns="$off_ns" -v n=$(( small_files + small_dirs )) -v t="$t_fscan" 'BEGIN { printf "%.3f", 100 * ns * n / 1e9 / t }')
off_md5=$(awk -v ns="$off_ns" -v n=$(( big_bytes / 4096 )) -v t="$t_fmd5" 'BEGIN { printf "%.3f", 100 * ns * n / 1e9 / t }')
row "\`--cpu\` off: pause points' cost" "$off_walk% (walk), $off_md5% (MD5)" "nothing measurable" "$(verdict "$off_walk" '<=' 0.5)" "$off_ns ns a call"

cpu_model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
fs_type=$(df -PT "$dir" | awk 'NR == 2 { print $2 }')
versions="$(find --version | head -n1); $(fdfind --version); $(md5sum --version | head -n1); $(rhash --version | head -n1); hashdeep $(hashdeep -V); $(hyperfine --version)"

block=$(cat <<EOF
<!-- compare.sh: begin (generated; edit the text outside these marks) -->
Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $commit$( [ "$quick" = 1 ] && echo ', **quick mode: small trees, not the targets'"'"' figures**').
Machine: $cpu_model, $(nproc) cores, $memory, Linux $(uname -r), trees on $fs_type;
load average $load_before before and $load_after after (the machine is shared).
Trees: $small_files small files in $small_dirs directories, $big_mib MiB in ${#big_files[@]} files of 1-20 MiB$( [ "$scale" = 1 ] && echo ", $scale_files files in $scale_dirs directories").
Runs: hyperfine, $rounds rounds (walk of the small tree) or $long_rounds rounds (the other groups), each running every command of its group once, after $warmup warm-up runs in the first; times are medians over the rounds, ratios the medians of the ratios within each round.
Peers: $versions.

| Target | Measured | Bound | Result | Figures |
|---|---|---|---|---|
$table_rows
| Group | Command | Median | User (mean) | System (mean) | Rate |
|---|---|---|---|---|---|
$times_rows<!-- compare.sh: end -->
EOF
)

printf '%s\n' "$block" >"$results/block.md"
if [ -f "$output" ] && grep -q '<!-- compare.sh: begin' "$output"; then
  awk -v block="$results/block.md" '
    /<!-- compare.sh: begin/ { while ((getline line < block) > 0) print line; skip = 1; next }
    /<!-- compare.sh: end/ { skip = 0; next }
    !skip { print }' "$output" >"$output.new"
  mv "$output.new" "$output"
else
  { printf '# Performance\n\n'; cat "$results/block.md"; } >"$output"
fi
echo "$table_rows"
echo "compare.sh: wrote $output; raw results in $results$( [ "$fresh" = 1 ] && echo ' (removed now)')"
