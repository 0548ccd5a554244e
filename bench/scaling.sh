#!/usr/bin/env bash
# fscan -j N for N = 1, 2, 4, 8, 15: the walk and the MD5 of the small tree
# and the MD5 of the big set of bench/compare.sh (its generator, the same
# trees), the peers at their defaults (fd -u -t f, hashdeep -c md5 -r), and
# the page cache read with 1 to 15 threads (bare_read). Prints the figures,
# the system time beside each, and draws docs/scaling.png with gnuplot where
# it is installed.
#
#   bench/scaling.sh DIR     (DIR: where the trees are made, or are already)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: bench/scaling.sh DIR}
mkdir -p "$dir"
cd "$dir"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
(cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target fscan provider_standard >/dev/null &&
  cmake --preset bench >/dev/null && cmake --build --preset bench --target maketree bare_md5 bare_read >/dev/null)
fscan=$repo/build/release/bin/fscan
bare=$repo/build/bench/bin
[ -e small.done ] || { "$bare/maketree" tree small 20 20 50 10 4096 && touch small.done; }
[ -e big.done ] || { "$bare/maketree" big big 2048 1 20 && touch big.done; }
[ -e md5-10.txt ] || "$bare/maketree" md5list md5-10.txt 10 >/dev/null
cat big/*.bin >/dev/null
"$bare/bare_md5" small >/dev/null
uptime
for t in 1 2 4 8 15; do "$bare/bare_read" "$t" big; done
run() { hyperfine -N --style basic --warmup 1 "$@" | grep -E "Benchmark|Time|faster"; }
run --runs 5 -L t 1,2,4,8,15 --export-json walk.json "$fscan -j {t} -f 1 small"
run --runs 3 -L t 1,2,4,8,15 --export-json md5small.json "$fscan -j {t} --match-md5 md5-10.txt small"
run --runs 5 -L t 1,2,4,8,15 --export-json md5big.json "$fscan -j {t} --match-md5 md5-10.txt big"
run --runs 7 "fdfind -u -t f . small" "$fscan -f 1 small"
run --runs 3 "hashdeep -c md5 -r small" "$fscan --match-md5 md5-10.txt small"
run --runs 7 "hashdeep -c md5 -r big" "$fscan --match-md5 md5-10.txt big"
uptime
python3 - <<'PY'
import json
def runs(name):
    return {int(r["command"].split("-j ")[1].split()[0]): r for r in json.load(open(name))["results"]}
walk, small, big = runs("walk.json"), runs("md5small.json"), runs("md5big.json")
with open("scaling.dat", "w") as out:
    out.write("# threads walk_s md5small_s md5big_s walk_sys_s md5small_sys_s md5big_sys_s\n")
    for t in (1, 2, 4, 8, 15):
        out.write(f"{t} {walk[t]['mean']:.4f} {small[t]['mean']:.4f} {big[t]['mean']:.4f} "
                  f"{walk[t]['system']:.4f} {small[t]['system']:.4f} {big[t]['system']:.4f}\n")
        print(f"-j {t}: walk {walk[t]['mean']*1000:.0f} ms ({walk[1]['mean']/walk[t]['mean']:.1f}x, "
              f"system {walk[t]['system']*1000:.0f} ms), small MD5 {small[t]['mean']*1000:.0f} ms "
              f"({small[1]['mean']/small[t]['mean']:.1f}x, system {small[t]['system']*1000:.0f} ms), "
              f"big MD5 {big[t]['mean']*1000:.0f} ms ({big[1]['mean']/big[t]['mean']:.1f}x, "
              f"system {big[t]['system']*1000:.0f} ms)")
PY
if command -v gnuplot >/dev/null; then
  w1=$(awk '$1 == 1 { print $2 }' scaling.dat) s1=$(awk '$1 == 1 { print $3 }' scaling.dat) b1=$(awk '$1 == 1 { print $4 }' scaling.dat)
  gnuplot <<GP
set terminal pngcairo size 800,500 font "DejaVu Sans,11"
set output "$repo/docs/scaling.png"
set title "fscan -j N: speed-up over one thread"
set xlabel "threads (-j)"
set ylabel "speed-up (time with -j 1 / time with -j N)"
set key left top
set grid
set xrange [0:16]
set yrange [0:16]
set xtics (1,2,4,8,15)
plot x title "linear" with lines dt 2 lc rgb "#999999", \
     "scaling.dat" using 1:($w1/\$2) title "walk, 200,000 files" with linespoints lw 2 pt 7, \
     "scaling.dat" using 1:($s1/\$3) title "MD5, 200,000 small files" with linespoints lw 2 pt 5, \
     "scaling.dat" using 1:($b1/\$4) title "MD5, 2 GiB in 191 files" with linespoints lw 2 pt 9
GP
fi
