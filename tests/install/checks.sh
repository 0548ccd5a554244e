# Sourced by the install tests once they have read their arguments ($cmake and
# $build): a work directory removed at exit, the checks that say each step and
# stop at the first that fails, and the build installed into $prefix.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
# same WHAT EXPECTED ACTUAL
same() { [ "$2" == "$3" ] || fail "$1: expected"$'\n'"$2"$'\n'"got"$'\n'"$3"; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
