#!/usr/bin/env bash
# install_test_windows.sh BUILD CMAKE GENERATOR TOOLCHAIN VERSION EMULATOR...
# The Windows build's installation, as the zip holds it: installed into a
# temporary prefix, fscan.exe run from elsewhere, the example host built
# against the prefix with the build's toolchain and run, all under Wine.
set -euo pipefail
build=$1 cmake=$2 generator=$3 toolchain=$4 version=$5
shift 5
emulator=("$@")

source "$(dirname "$0")/checks.sh"
# Wine's text output ends lines with CR LF.
run() { "${emulator[@]}" "$@" 2>/dev/null | tr -d '\r'; }

same "programs and libraries" "fscan.exe libCcLogWrapper.dll libbase.dll libzelcfg.dll provider_standard.dll" \
     "$(cd "$prefix/bin" && echo *)"
ok "layout: bin/fscan.exe beside the DLLs"

tree=$work/tree
mkdir -p "$tree/sub" "$work/elsewhere"
echo a >"$tree/a.txt"
echo b >"$tree/sub/b.log"
# Wine shows the Linux root as Z:.
tree_drive="Z:${tree//\//\\}"

report=$(cd "$work/elsewhere" && run "$prefix/bin/fscan.exe" --version)
same "fscan --version, line 1" "fscan $version" "$(sed -n 1p <<<"$report")"
grep -q "^provider $version, .*provider_standard.dll\$" <<<"$report" || fail "no provider line in: $report"
ok "installed fscan.exe, run from elsewhere"

# The example host from the installed copy; the build's toolchain confines
# find_package to its own root, so the package is named directly.
"$cmake" -S "$prefix/share/doc/fscanner/examples/host" -B "$work/host" -G "$generator" \
         -DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dfscanner_DIR="$prefix/lib/cmake/fscanner" \
         -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" -DCMAKE_EXE_LINKER_FLAGS=-static \
         >"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "configuring the host"; }
"$cmake" --build "$work/host" >>"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "building the host"; }
# The DLLs beside the host, where Windows looks first.
cp "$prefix"/bin/*.dll "$work/host/"
files=$(cd "$work/elsewhere" && run "$work/host/fscanner_host.exe" "$tree_drive" | sort)
same "example host" "$tree_drive\\a.txt"$'\n'"$tree_drive\\sub\\b.log" "$files"
ok "examples/host built with find_package(fscanner) and run"
echo "all passed"
