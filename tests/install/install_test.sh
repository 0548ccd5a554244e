#!/usr/bin/env bash
# install_test.sh SOURCE BUILD CMAKE GENERATOR CXX SANITIZE_FLAGS VERSION
# Installs BUILD into a temporary prefix and checks what the installation gives
# its users and hosts; says each check, and stops at the first that fails.
set -euo pipefail
source=$1 build=$2 cmake=$3 generator=$4 cxx=$5 sanitize=$6 version=$7

source "$(dirname "$0")/checks.sh"
pc_dir=$(dirname "$(find "$prefix" -name fscanner.pc)")
libdir=${pc_dir%/pkgconfig}
same "programs installed" "fscan" "$(ls "$prefix/bin")"
same "libraries in the private directory" "libCcLogWrapper.so libbase.so libprovider_standard.so libzelcfg.so" \
     "$(cd "$libdir/fscanner" && echo *)"
same "headers" "$(ls "$source/include/fscanner")" "$(ls "$prefix/include/fscanner")"
ok "layout: bin/fscan, ${libdir#"$prefix"/}/fscanner, include/fscanner"

# A tree on drive T:, and a directory that is neither the tree nor the prefix.
tree=$work/tree
mkdir -p "$tree/sub" "$work/elsewhere"
echo a >"$tree/a.txt"
echo b >"$tree/sub/b.log"
export FSCANNER_DRIVES="T:=$tree"
unset FSCANNER_PROVIDER

# ---- fscan finds its provider from its own place, wherever the prefix lies.
for where in "$prefix" "$work/moved"; do
  [ "$where" == "$prefix" ] || mv "$prefix" "$where"
  report=$(cd "$work/elsewhere" && "$where/bin/fscan" --version)
  same "fscan --version, line 1" "fscan $version" "$(sed -n 1p <<<"$report")"
  same "fscan --version, line 2" "provider $version, $where/${libdir#"$prefix"/}/fscanner/libprovider_standard.so" \
       "$(sed -n 2p <<<"$report")"
  grep -q '^  crc32: single-stream ' <<<"$report" || fail "no CRC-32 kernel in: $report"
  files=$(cd "$work/elsewhere" && "$where/bin/fscan" "$tree" | sort)
  same "installed fscan over the tree" "$tree/a.txt"$'\n'"$tree/sub/b.log" "$files"
  ok "installed fscan, run from elsewhere under $where"
done
mv "$work/moved" "$prefix"
export PATH=$prefix/bin:$PATH

# ---- The example host, built with CMake from the installed copy, against the prefix alone.
expected='T:\a.txt'$'\n''T:\sub\b.log'
"$cmake" -S "$prefix/share/doc/fscanner/examples/host" -B "$work/host" -G "$generator" \
         -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $sanitize" \
         -DCMAKE_PREFIX_PATH="$prefix" >"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "configuring the host"; }
"$cmake" --build "$work/host" >>"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "building the host"; }
same "example host (CMake)" "$expected" "$(cd "$work/elsewhere" && "$work/host/fscanner_host" 'T:\' 2>/dev/null | sort)"
ok "examples/host built with find_package(fscanner) and run"

# ---- pkg-config: the version, the headers' flags, where the provider lies; the same host built with them.
export PKG_CONFIG_PATH=$pc_dir
same "pkg-config --modversion" "$version" "$(pkg-config --modversion fscanner)"
provider=$(pkg-config --variable=provider fscanner)
providerdir=$(pkg-config --variable=providerdir fscanner)
[ -f "$provider" ] || fail "pkg-config's provider '$provider' is no file"
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -Werror $sanitize $(pkg-config --cflags fscanner) \
       "-DPROVIDER_LIBRARY=\"$provider\"" "$prefix/share/doc/fscanner/examples/host/main.cpp" \
       -o "$work/host-pc" -L"$providerdir" -Wl,-rpath,"$providerdir" -lbase -ldl
same "example host (pkg-config)" "$expected" "$("$work/host-pc" 'T:\' 2>/dev/null | sort)"
ok "pkg-config fscanner: version, flags, provider; the host built with them"

# ---- The man page: found where man looks, and every option of --help, no other.
page=$prefix/share/man/man1/fscan.1.gz
if command -v man >/dev/null; then
  same "man -w" "$page" "$(MANPATH=$prefix/share/man man -w fscan)"
fi
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
  same "groff warnings" "" "$warnings"
fi
help=$(fscan --help)
# The options --help names: each --long, and each "-s, --long" pair.
help_options=$(grep -oE -- '(^|[^a-zA-Z0-9-])--[a-z][a-z0-9-]*' <<<"$help" | sed 's/^[^-]*//' | sort -u)
help_pairs=$(grep -oE -- '-[a-zA-Z0-9], --[a-z][a-z0-9-]*' <<<"$help" | sort -u)
# The man page's option entries: the tag lines after .TP in OPTIONS, plain.
tags=$(gzip -dc "$page" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' | sed -n '/^\.TP/{n;p}' |
       sed -E 's/^\.[A-Z]+ //; s/\\f[BIRP]//g; s/\\-/-/g; s/"//g')
man_options=$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$tags" | sort -u)
man_pairs=$(grep -oE -- '-[a-zA-Z0-9] *, *--[a-z][a-z0-9-]*' <<<"$tags" | sed -E 's/ *, */, /' | sort -u)
same "long options: --help against the man page" "$help_options" "$man_options"
same "short options: --help against the man page" "$help_pairs" "$man_pairs"
ok "man page: $(wc -l <<<"$man_options") options as --help names them"

# ---- Completions: each offers every option of --help.
all_options=$( (echo "$help_options"; grep -oE -- '^-[a-zA-Z0-9]' <<<"$help_pairs") | sort -u)
bash_file=$prefix/share/bash-completion/completions/fscan
bash -n "$bash_file"
ask_bash='source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _fscan; printf "%s\n" "${COMPREPLY[@]}"'
same "bash: fscan -" "$all_options" "$(bash --norc -c "$ask_bash" - "$bash_file" fscan - | sort)"
same "bash: fscan --for" "--format" "$(bash --norc -c "$ask_bash" - "$bash_file" fscan --for)"
same "bash: fscan --format=" "bsd csv hashdeep json md5sum sfv sha1sum sha256sum text" \
     "$(bash --norc -c "$ask_bash" - "$bash_file" fscan --format = "" | sort | xargs)"
same "bash: fscan --checksums crc32,m" "crc32,md5" "$(bash --norc -c "$ask_bash" - "$bash_file" fscan --checksums crc32,m)"
same "bash: fscan --checksums md5,s" "" "$(bash --norc -c "$ask_bash" - "$bash_file" fscan --checksums md5,s)"
same "bash: fscan --hash md5,s" "md5,sha1 md5,sha256" "$(bash --norc -c "$ask_bash" - "$bash_file" fscan --hash md5,s | xargs)"
same "bash: fscan -t " "b c f l p s" "$(bash --norc -c "$ask_bash" - "$bash_file" fscan -t "" | sort | xargs)"
same "bash: fscan --top <tree>/s" "$tree/sub" "$(bash --norc -c "$ask_bash" - "$bash_file" fscan --top "$tree/s")"
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  loaded=$(XDG_DATA_DIRS=$prefix/share bash --norc -c 'source "$1"; __load_completion fscan && complete -p fscan' - "$loader")
  same "bash-completion loads fscan's completion from the prefix" "complete -F _fscan fscan" "$loaded"
fi
ok "bash completion"
zsh_file=$prefix/share/zsh/site-functions/_fscan
fish_file=$prefix/share/fish/vendor_completions.d/fscan.fish
if command -v zsh >/dev/null; then
  zsh -n "$zsh_file"
  same "zsh: options" "$help_options" "$(grep -v '^#' "$zsh_file" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)"
  ok "zsh completion"
else
  echo "zsh not present: its completion is not checked"
fi
if command -v fish >/dev/null; then
  fish --no-execute "$fish_file"
  offered=$(HOME=$work fish --no-config -c 'source $argv[1]; complete -C "fscan --"' "$fish_file" | cut -f1 | sort -u)
  same "fish: fscan --" "$help_options" "$offered"
  same "fish: fscan --format " "bsd csv hashdeep json md5sum sfv sha1sum sha256sum text" \
       "$(HOME=$work fish --no-config -c 'source $argv[1]; complete -C "fscan --format "' "$fish_file" | cut -f1 | sort | xargs)"
  ok "fish completion"
else
  echo "fish not present: its completion is not checked"
fi
echo "all passed"
