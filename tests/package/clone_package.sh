#!/usr/bin/env bash
# The README's install path on a fresh clone: the commit checked out in SOURCE is cloned
# into FOLDER (nothing built, nothing untracked, as a new administrator has it) and
# `bash scripts/package` runs there as the README says, building, checking and
# installing the package, in a throwaway root (throwaway_root.sh): the machine's own
# installation is never changed. Needs root (exit 77 otherwise).
#   clone_package.sh SOURCE FOLDER
set -euo pipefail
src=$(realpath "$1")
dir=$2
fail() { echo "clone_package: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "clone_package: needs root, skipped"; exit 77; }
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "clone_package: $src is not a git checkout, skipped"; exit 77; }
commit=$(git -C "$src" rev-parse HEAD)
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
  echo "clone_package: what is not committed in $src is not in the clone of $commit"
rm -rf "$dir"
git clone -q --no-checkout "$src" "$dir"
git -C "$dir" checkout -q --detach "$commit"
dir=$(realpath "$dir")

rc=0
out=$(cd "$dir" && bash "$(dirname "$(realpath "$0")")/throwaway_root.sh" bash scripts/package 2>&1) || rc=$?
[ "$rc" -ne 77 ] || { echo "$out"; exit 77; }
[ "$rc" -eq 0 ] || { echo "$out" >&2; fail "bash scripts/package failed on a fresh clone of $commit (exit $rc)"; }
echo "$out"
# The package is where the README says it is.
readme_deb=$(sed -n 's|^ *bash scripts/package *# builds \([^ ,]*\),.*|\1|p' "$dir/README.md")
[ -n "$readme_deb" ] || fail "the README names no package that bash scripts/package builds"
[ -f "$dir/$readme_deb" ] || fail "bash scripts/package built no $readme_deb, which the README names: $(ls "$dir"/build-pkg/*.deb 2>&1)"
grep -q '^installed: dumpero ' <<<"$out" || fail "bash scripts/package did not say it installed the package"
rm -rf "$dir"
echo "clone_package: bash scripts/package on a fresh clone of $commit: $readme_deb built, checked and installed"
