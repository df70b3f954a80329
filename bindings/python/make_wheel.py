#!/usr/bin/env python3
"""Makes the velmorax package's wheel from its files, with the standard
library alone (no pip, setuptools or wheel, no package index).

usage: make_wheel.py OUT_DIR FILE...

FILE: the package's files, velmorax/__init__.py and _version.py (which gives
the version), and the native files of one platform: the module and its
companion library (libvelmorax.so and libvelmorax_loop.so, or velmorax.dll
and velmorax_loop.dll). Each goes into the wheel's velmorax/ folder. The
metadata is pyproject.toml's [project] table and the README beside this
script, with the project's LICENSE.

The wheel is velmorax-<version>-py3-none-<platform>.whl: any Python 3 and no
Python ABI, as the package calls the module through ctypes only, and the
platform its native files are for, read from the files themselves:

- Windows DLLs: win_amd64 (or win32, win_arm64) from the machine field;
- Linux shared objects: manylinux_<a>_<b>_<arch> where they need nothing but
  the C library's own libraries (libc, libm, libdl, libpthread, librt) and,
  of their symbol versions, only GLIBC_x.y ones, the newest being <a>.<b>
  (it runs on every Linux with that glibc or a later one); linux_<arch>
  otherwise, which pip accepts on any Linux of that architecture.

OUT_DIR gets the wheel and its checksum, <wheel>.sha256, in the format of
sha256sum and of the packages' checksums. A rebuild gives the same bytes:
entries in a fixed order (the package's files, then the metadata, RECORD
last), every time stamp SOURCE_DATE_EPOCH (1980-01-01 where it is not set),
fixed permissions, fixed compression.
"""
import base64
import hashlib
import os
import re
import struct
import sys
import time
import tomllib
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
LICENSE = HERE.parents[1] / "LICENSE"
EARLIEST_ZIP_TIME = 315532800  # 1980-01-01, the earliest time a ZIP entry holds

# The libraries of the C library itself, which every glibc system has.
GLIBC_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"}
# ELF machine numbers and PE machine fields: the platform tags' architectures.
ELF_MACHINES = {62: "x86_64", 183: "aarch64", 21: "ppc64", 22: "s390x"}
PE_MACHINES = {0x8664: "win_amd64", 0x14C: "win32", 0xAA64: "win_arm64"}
SHT_DYNAMIC, SHT_GNU_VERNEED, DT_NEEDED = 6, 0x6FFFFFFE, 1


def elf_needs(data):
    """(architecture, the libraries a 64-bit ELF shared object needs, the
    symbol versions it needs of them)."""
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise ValueError("not a 64-bit ELF file")
    e = "<" if data[5] == 1 else ">"
    machine = struct.unpack_from(e + "H", data, 18)[0]
    arch = ELF_MACHINES.get(machine)
    if arch is None:
        raise ValueError(f"ELF machine {machine}: no platform tag known")
    if arch == "ppc64" and e == "<":
        arch = "ppc64le"
    (shoff,) = struct.unpack_from(e + "Q", data, 0x28)
    shentsize, shnum = struct.unpack_from(e + "HH", data, 0x3A)
    # name, type, flags, address, offset, size, link, info
    sections = [
        struct.unpack_from(e + "IIQQQQII", data, shoff + i * shentsize) for i in range(shnum)
    ]

    def string(section, at):
        start = sections[section][4] + at
        return data[start : data.index(b"\0", start)].decode()

    libraries, versions = set(), set()
    for _, kind, _, _, offset, size, link, info in sections:
        if kind == SHT_DYNAMIC:
            for at in range(offset, offset + size, 16):
                tag, value = struct.unpack_from(e + "qQ", data, at)
                if tag == DT_NEEDED:
                    libraries.add(string(link, value))
        elif kind == SHT_GNU_VERNEED:
            at = offset
            for _ in range(info):
                _, count, file, aux, following = struct.unpack_from(e + "HHIII", data, at)
                libraries.add(string(link, file))
                entry = at + aux
                for _ in range(count):
                    _, _, _, name, after = struct.unpack_from(e + "IHHII", data, entry)
                    versions.add(string(link, name))
                    entry += after
                at += following
    return arch, libraries, versions


def linux_platform(files):
    """The platform tag of Linux shared objects, as the module docstring says."""
    arches, libraries, versions = set(), set(), set()
    for data in files:
        arch, needs, names = elf_needs(data)
        arches.add(arch)
        libraries |= needs
        versions |= names
    if len(arches) != 1:
        raise ValueError(f"native files of several architectures: {sorted(arches)}")
    (arch,) = arches
    glibc = [re.fullmatch(r"GLIBC_(\d+)\.(\d+)(?:\.\d+)?", v) for v in versions]
    if libraries <= GLIBC_LIBRARIES and all(glibc):
        # Files that need no versioned symbol run on any glibc: the oldest
        # that pip's manylinux tags name for every architecture, 2.17.
        major, minor = max(((int(m[1]), int(m[2])) for m in glibc), default=(2, 17))
        return f"manylinux_{major}_{minor}_{arch}"
    return f"linux_{arch}"


def windows_platform(files):
    tags = set()
    for data in files:
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe : pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        (machine,) = struct.unpack_from("<H", data, pe + 4)
        if machine not in PE_MACHINES:
            raise ValueError(f"PE machine {machine:#x}: no platform tag known")
        tags.add(PE_MACHINES[machine])
    if len(tags) != 1:
        raise ValueError(f"native files of several architectures: {sorted(tags)}")
    return tags.pop()


def platform_tag(native):
    """The platform tag of the native files (name: bytes)."""
    kinds = {name.endswith(".dll") for name in native}
    if kinds == {True}:
        return windows_platform(native.values())
    if kinds == {False} and all(name.endswith(".so") for name in native):
        return linux_platform(native.values())
    raise ValueError(f"give the DLLs or the shared objects of one platform: {sorted(native)}")


def metadata(version):
    """METADATA, in the core metadata format (version 2.1), from pyproject.toml."""
    project = tomllib.loads((HERE / "pyproject.toml").read_text(encoding="utf-8"))["project"]
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project['description']}",
        f"License: {project['license']['text']}",
        *(f"Classifier: {c}" for c in project["classifiers"]),
        f"Requires-Python: {project['requires-python']}",
    ]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    lines += ["Description-Content-Type: text/markdown", "License-File: LICENSE", ""]
    readme = (HERE / project["readme"]).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n" + readme


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, files = Path(sys.argv[1]), [Path(f) for f in sys.argv[2:]]
    package = {f.name: f.read_bytes() for f in files}
    if len(package) != len(files) or not {"__init__.py", "_version.py"} <= set(package):
        sys.exit(f"give __init__.py, _version.py and the native files once each: {sys.argv[2:]}")
    version = re.search(r'^VERSION = "([^"]+)"$', package["_version.py"].decode(), re.M)[1]
    native = {n: d for n, d in package.items() if not n.endswith(".py")}
    try:
        platform = platform_tag(native)
    except ValueError as e:
        sys.exit(f"make_wheel.py: {e}")
    tag = f"py3-none-{platform}"
    info = f"velmorax-{version}.dist-info"
    wheel_info = (
        "Wheel-Version: 1.0\nGenerator: velmorax make_wheel.py\n"
        f"Root-Is-Purelib: false\nTag: {tag}\n"
    )
    entries = [
        (f"velmorax/{n}", package[n], 0o755 if n in native else 0o644) for n in sorted(package)
    ]
    entries += [
        (f"{info}/LICENSE", LICENSE.read_bytes(), 0o644),
        (f"{info}/METADATA", metadata(version).encode(), 0o644),
        (f"{info}/WHEEL", wheel_info.encode(), 0o644),
    ]
    record = "".join(record_line(n, d) + "\n" for n, d, _ in entries) + f"{info}/RECORD,,\n"
    entries.append((f"{info}/RECORD", record.encode(), 0o644))

    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", EARLIEST_ZIP_TIME)), EARLIEST_ZIP_TIME)
    stamp = time.gmtime(epoch)[:6]
    wheel = out / f"velmorax-{version}-{tag}.whl"
    out.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(wheel, "w") as z:
        for name, data, mode in entries:
            entry = zipfile.ZipInfo(name, stamp)
            entry.create_system = 3  # Unix, so that the permissions below hold
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data, compresslevel=9)
    digest = hashlib.sha256(wheel.read_bytes()).hexdigest()
    Path(f"{wheel}.sha256").write_text(f"{digest}  {wheel.name}\n", encoding="utf-8")
    print(wheel)


if __name__ == "__main__":
    main()
