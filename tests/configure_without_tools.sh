#!/usr/bin/env bash
# Configures every preset with the optional tools hidden, as on a machine
# that lacks them: the programs and folders tests/tools.py names for its
# optional packages, every cross compiler among them but the preset's own.
# Each preset must configure; the tests that need a hidden tool are
# reported as skipped, and this prints how many and why.
#
# usage: tests/configure_without_tools.sh SCRATCH_FOLDER
# (with overlayfs: the tools are hidden in a mount namespace of each
# preset's own, so nothing outside it changes; as any user, who is root in
# a user namespace of its own where the kernel allows it)
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$1

# The compilers a preset needs, which stay visible for it.
own_tools() {
  case $1 in
    windows-x64*) echo 'x86_64-w64-mingw32-' ;;
    windows-x86) echo 'i686-w64-mingw32-' ;;
    windows-msvc*) echo 'clang-cl|lld-link|llvm-rc|llvm-lib' ;;
    linux-aarch64) echo 'aarch64-linux-gnu-' ;;
    linux-s390x) echo 's390x-linux-gnu-' ;;
    linux-ppc64le) echo 'powerpc64le-linux-gnu-' ;;
    *) echo 'none' ;;
  esac
}

# The optional packages' programs, as one expression, and their folders.
hidden() {
  python3 tests/tools.py | awk -F'\t' '$2 == "optional" && $3 != "-" {print $3}' | tr ' ' '\n'
}
programs=$(hidden | grep -v '^/' | paste -sd'|')
optional="^($programs)\$"
mapfile -t folders < <(hidden | grep '^/')
# In the namespace, /usr/bin becomes an overlay from which the hidden tools
# are deleted (the files themselves stay), and each hidden folder an empty one.
# shellcheck disable=SC2016 # expanded by the inner shell
hide_and_configure='
  mkdir -p "$4.upper" "$4.work"
  mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$4.upper,workdir=$4.work" /usr/bin
  for folder in "${@:5}"; do
    if [ -d "$folder" ]; then mount -t tmpfs none "$folder"; fi
  done
  for tool in /usr/bin/*; do
    name=${tool##*/}
    if [[ $name =~ $1 ]] && ! [[ $name =~ ^($2) ]]; then rm "$tool"; fi
  done
  cmake --preset "$3" -B "$4" >"$4.log" 2>&1'

mkdir -p "$scratch"
mapfile -t presets < <(cmake --list-presets | sed -n 's/^  "\([^"]*\)".*/\1/p')
namespaces=(--mount --propagation private)
if [ "$(id -u)" != 0 ]; then
  namespaces+=(--user --map-root-user)
fi
for preset in "${presets[@]}"; do
  unshare "${namespaces[@]}" bash -c "$hide_and_configure" _ "$optional" \
    "$(own_tools "$preset")" "$preset" "$scratch/$preset" "${folders[@]}" &
done
failed=0
for preset in "${presets[@]}"; do
  if ! wait -n; then
    failed=1
  fi
done
for preset in "${presets[@]}"; do
  if ! grep -q "^-- Generating done" "$scratch/$preset.log"; then
    echo "$preset: configuring FAILED"
    tail -20 "$scratch/$preset.log"
    failed=1
    continue
  fi
  echo "$preset: configured; tests reported as skipped:"
  grep -rho 'skipped: [^"]*' "$scratch/$preset" --include=CTestTestfile.cmake |
    sort | uniq -c | sed 's/^ */    /' || echo "    none"
done
exit $failed
