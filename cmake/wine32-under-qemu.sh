#!/bin/sh
# Runs a 32-bit Windows program under Wine's 32-bit loader on a Linux kernel
# that runs no 32-bit programs itself (booted with ia32_emulation=0, or built
# without IA32 emulation), where /usr/lib/wine/wine fails with "Exec format
# error": the 32-bit programs, Wine's loader and every 32-bit process it
# starts, run under qemu-i386 instead. The emulator of the i686 toolchain
# where VELMORAX_WINE32_UNDER_QEMU is on (cmake/mingw-w64-i686.cmake).
#
# usage: wine32-under-qemu.sh PROGRAM.exe [ARGUMENT...]
#        wine32-under-qemu.sh --version         (Wine's version: the route works)
#
# How: in a user namespace of its own (unshare, as any user), with a mount
# namespace holding its own binfmt_misc (Linux 6.7 or later), qemu-i386 is
# registered for 32-bit x86 ELF programs with the F flag (the emulator opened
# now, so that it serves every mount namespace), and the loader started.
# Wine's 32-bit programs need 3 GiB of address space below the kernel's part
# (QEMU_RESERVED_VA). The 64-bit wineserver runs natively.
#
# The Wine prefix (WINEPREFIX, else ~/.wine) must hold Wine's 32-bit system
# files, which wineboot puts there only where 32-bit programs run: where they
# are missing, this script runs wineboot through the same route first (a few
# minutes, once per prefix; other runs wait for it).
#
# What it costs: qemu-user 7.2 (Debian 12) looks for free address space page
# by page, and Wine's 32-bit start-up maps much of it, so every program start
# takes about a minute of processor time; qemu has crashed in programs that
# start several threads. The x87 unit is qemu's emulation of one, not a
# real CPU's.
set -eu

loader=/usr/lib/wine/wine
qemu=$(command -v qemu-i386) || {
  echo "wine32-under-qemu.sh: qemu-i386 not found (apt-get install qemu-user)" >&2
  exit 127
}
[ -x "$loader" ] || {
  echo "wine32-under-qemu.sh: $loader not found (dpkg --add-architecture i386;" \
    "apt-get install wine32:i386)" >&2
  exit 127
}

if [ "${1-}" != --in-namespaces ]; then
  exec unshare --user --map-root-user --mount "$0" --in-namespaces "$@"
fi
shift

# Inside the namespaces.
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
# Magic and mask of a 32-bit little-endian x86 ELF executable or shared
# object (e_type 2 or 3, e_machine 3), as the kernel reads them.
printf "%s" ":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$qemu:F" \
  >/proc/sys/fs/binfmt_misc/register
export QEMU_RESERVED_VA=0xc0000000
if [ "${1-}" != --version ]; then
  prefix=${WINEPREFIX:-$HOME/.wine}
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -e "$prefix/drive_c/windows/syswow64/kernel32.dll" ]; then
      echo "wine32-under-qemu.sh: putting the 32-bit Wine files into $prefix (a few minutes)" >&2
      WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --update >/dev/null 2>&1 || true
      WINEDEBUG=-all /usr/lib/wine/wineserver64 -w
    fi
  ) 9>"$prefix/.wine32-under-qemu.lock"
fi
exec "$loader" "$@"
