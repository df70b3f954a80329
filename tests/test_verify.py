#!/usr/bin/env python3
"""Tests of `velmorax-probe --verify` itself: it passes the built module,
every result exact, and rejects broken modules, naming what is wrong.

usage: test_verify.py [--slow] [--faults FAULT,...] PROBE MODULE MUTANTS
       test_verify.py [--slow] --host HOST MODULE MUTANTS

MUTANTS is the folder of the broken modules built from mutant_module.c, one
subfolder per fault of mutants.tsv, each holding a module file of the usual
name; the subfolder "none" holds the same file built without a fault, which
must pass. More broken modules are made here: a copy of MODULE with the
molar mass of nitrogen, 28.013, changed in its last bit wherever the file
holds it, one asking for an executable stack, and copies with the fields a
loader reads damaged.

Under an emulator (VELMORAX_TEST_EMULATOR set), every verification that
sets no time limit of its own allows 30 s per call, for slow calls and slow
process starts (under qemu-i386 a start takes about a minute); --slow
does the same for a build whose runs are slow in other ways (a
sanitizer's, whose exit() checks for leaks first). The mutant whose calls
take 0.9 s is given 1 s per call (2 s there), so that it spends its
group's budget, ten times that, in seconds. With
--faults, only the fixture without a fault and the faults listed are
verified, where the whole test would take too long (under qemu-i386 each
verification takes about a quarter of an hour).

With --host, HOST is the verification host of a build without a C++
standard library (verify_host.cpp: HOST [--group NAME] [--time-limit S]
MODULE), which is checked to verify MODULE and to stay in charge of the
modules that hang, end the process or abort.
"""

import concurrent.futures
import csv
import ctypes
import functools
import io
import os
import platform
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import def_file
from host_process import run

PROBE = MODULE = MUTANTS = None
HOST = False  # PROBE is a verification host, not the probe
FAULTS = None  # the faults verified, where --faults names them
# Set when the probe is a Windows program run under Wine.
EMULATOR = shlex.split(os.environ.get("VELMORAX_TEST_EMULATOR", ""))

HERE = Path(__file__).resolve().parent
GROUPS = def_file.groups()
TITLE = {group: title for group, title, _ in GROUPS}
# The loading of the module, before any group: its line, where the loading
# did not complete ("loading the module did not complete: ...", and no group
# runs) or left something changed in the process (a group's line).
TITLE["loading"] = "loading the module"
# In the environment of every process this test starts, and of those they
# start: a text no other process has. The mutant that starts a process at
# loading puts it on that process's command line on Windows too.
MARKER = f"velmorax-test-{os.getpid()}-{os.urandom(8).hex()}"


def n2_molar_mass_patterns(data):
    """The bytes of 28.013 and of the next double up, in the file's byte order."""
    order = ">" if data[:4] == b"\x7fELF" and data[5] == 2 else "<"
    value = struct.pack(order + "d", 28.013)
    return value, struct.pack(order + "Q", struct.unpack(order + "Q", value)[0] + 1)


# Under an emulator (qemu-user, Wine) on a loaded machine a call can take
# far longer than the second the verification allows by default: there the
# runs allow 30 s per call, and the hanging module is given up after 5 s.
SLOW = ["--time-limit", "30"] if EMULATOR else []
HANG_LIMIT = "5" if EMULATOR else "0.5"
SLOW_CALLS_LIMIT = "2" if EMULATOR else "1"
# Verifications run side by side, one per core (four at least): under Wine
# most of each is starting processes, and this test is a build's longest.
WORKERS = max(4, os.cpu_count() or 4)
# The seed of the random states of every verification here, unless a test
# gives its own: each run draws the same states.
SEED = "20261215"
# What a report's calls line names, by the platform its platform line
# names: the registers the platform's calling convention says a procedure
# preserves, where the probe checks them.
SAVED_REGISTERS = {
    "Linux x86-64": "rbx, rbp, r12-r15",
    "Windows x64": "rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15",
    "Windows 32-bit x86": "ebx, esi, edi, ebp",
}


def verify(module, *args):
    """The report of verifying module: the probe's, or the host's. The
    hanging module is given up after HANG_LIMIT unless args say otherwise.
    One verification is run once, however many tests read its report."""
    if "--time-limit" not in args:
        limits = {"hang_when_hot": HANG_LIMIT, "slow_calls": SLOW_CALLS_LIMIT}
        limit = [v for k, v in limits.items() if Path(module) == Path(mutant(k))]
        args = (*args, *(["--time-limit", limit[0]] if limit else SLOW))
    if "--seed" not in args:
        args = (*args, "--seed", SEED)
    return verified(module, tuple(args))


@functools.lru_cache(maxsize=None)
def verified(module, args):
    if HOST:
        command = [*EMULATOR, PROBE, *args, module]
    else:
        command = [*EMULATOR, PROBE, "--verify", "--module", module, *args]
    # In the module's folder, where Windows finds the DLLs a mutant brings
    # (a helper library, the C++ library's), as a host run from there does.
    folder = Path(module).parent
    folder = folder if folder.is_absolute() and folder.is_dir() else None
    status, out, err = run(command, cwd=folder)
    return subprocess.CompletedProcess(args, status, out, err)


def verify_each(runs):
    """verify(module, *args) for each (module, args) of runs, WORKERS at a
    time, in order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        return list(pool.map(lambda run: verify(run[0], *run[1]), runs))


def table(module):
    """The probe's table mode for air at 300 K."""
    status, out, err = run([*EMULATOR, PROBE, "-T", "300", "--module", module])
    return subprocess.CompletedProcess([], status, out, err)


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def mutant(fault):
    return str(Path(MUTANTS) / fault / Path(MODULE).name)


def failures(report, group):
    """The failure lines the report lists under the group with the id group."""
    return re.split(r"\n  (?! )", report.split(f"  {TITLE[group]} ", 1)[1])[0]


NOT_WATCHED = "system calls not watched: "


def not_watched(report):
    """Why the runs of the report's groups did not watch the system calls
    made within calls, as their lines say, or None where no line says so."""
    found = re.search(NOT_WATCHED + r"([^\n]+)", report)
    return found.group(1) if found else None


# Seccomp filters under which seccomp() fails with EPERM, as a container's
# profile may have it (Linux x86-64: seccomp is system call 317): for every
# operation, or for installing a filter only (operation 1).
ONLY_SECCOMP = [(0x15, 0, 1, 317)]  # BPF_JMP | BPF_JEQ | BPF_K on the number
ONLY_INSTALLING = [(0x15, 0, 3, 317), (0x20, 0, 0, 16), (0x15, 0, 1, 1)]  # and on args[0]


def refuse_seccomp(tests):
    """In a child process before it runs the probe: a filter that refuses
    seccomp() where the BPF tests (after loading the number) say so."""
    libc = ctypes.CDLL(None, use_errno=True)
    program = b"".join(
        struct.pack("=HBBI", *instruction)
        for instruction in (
            (0x20, 0, 0, 0),  # BPF_LD | BPF_W | BPF_ABS: the number
            *tests,
            (0x06, 0, 0, 0x00050000 | 1),  # BPF_RET: SECCOMP_RET_ERRNO | EPERM
            (0x06, 0, 0, 0x7FFF0000),  # BPF_RET: SECCOMP_RET_ALLOW
        )
    )
    room = ctypes.create_string_buffer(program)

    class Filter(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    fprog = Filter(len(program) // 8, ctypes.addressof(room))
    # PR_SET_NO_NEW_PRIVS, then PR_SET_SECCOMP with SECCOMP_MODE_FILTER.
    if libc.prctl(38, 1, 0, 0, 0) != 0 or libc.prctl(22, 2, ctypes.byref(fprog), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "no seccomp filter for the test")


def group_lines(report):
    """The report's group lines: [(title, "ok" or "FAIL")]."""
    width = max(len(title) for _, title, _ in GROUPS)
    return [
        (line[2 : 2 + width].rstrip(), line[4 + width :].split()[0])
        for line in report.splitlines()
        if line.startswith("  ") and not line.startswith("    ")
    ]


class TheBuiltModule(unittest.TestCase):
    def test_is_verified_with_every_result_exact(self):
        r = verify(MODULE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(group_lines(r.stdout), [(title, "ok") for _, title, _ in GROUPS])
        self.assertIn("verdict:  VERIFIED: every result exact", r.stdout)
        self.assertRegex(r.stdout, r"platform: (Linux|Windows) \S+; C (library|runtime): ")
        self.assertNotIn("warning:", r.stdout)

    def test_the_floating_point_groups_run_from_each_rounding_mode_and_with_flags_raised(self):
        # A host state the CPU does not take is named as not run: flush-to-zero
        # where the CPU has none (s390x, ppc64le), never a rounding mode or the
        # flags raised, and on x86-64 none at all.
        r = verify(MODULE)
        every = re.search(r"platform: (Linux x86-64|Windows x64)", r.stdout) is not None
        for group in ("fp-settings", "fp-exceptions"):
            with self.subTest(group=group):
                line = next(x for x in r.stdout.splitlines() if x.startswith(f"  {TITLE[group]} "))
                self.assertRegex(line, r"from (9|[5-8]) of 9 host states")
                not_here = (
                    line.split("; not here: ")[1].split("; ") if "; not here: " in line else []
                )
                for state in (
                    "with every exception flag raised before the call",
                    "with rounding toward -inf",
                    "with rounding toward +inf",
                    "with rounding toward zero",
                ):
                    self.assertNotIn(state, not_here, line)
                if every:
                    self.assertIn("from 9 of 9 host states", line)

    def test_csv_has_a_row_per_case_and_placement_all_exact(self):
        r = verify(MODULE, "--csv")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        rows = csv_rows(r.stdout)
        cases = [row for row in rows if row["group"] == "case table" and row["check"]]
        # Every case of the table but those of the counts group, in 40 placements.
        self.assertEqual(len(cases), 49 * 40)
        self.assertEqual({row["status"] for row in cases}, {"exact"})
        self.assertTrue(all(row["expected"] == row["got"] for row in cases))
        groups = [row for row in rows if row["group"] not in ("case table", "summary")]
        self.assertEqual({row["status"] for row in groups}, {"ok", "exact"})
        verdict = [row for row in rows if row["check"] == "verdict"]
        self.assertEqual(
            [(v["status"], v["detail"]) for v in verdict], [("verified", "every result exact")]
        )

    def test_system_calls_are_watched_in_every_run_or_each_line_says_why(self):
        r = verify(MODULE)
        runs = [
            line
            for line in r.stdout.splitlines()
            if line.startswith("  ")
            and not line.startswith("    ")
            and not line.endswith(": nothing to check")
        ]
        self.assertEqual(len(runs), len(GROUPS) - r.stdout.count(": nothing to check"))
        reason = not_watched(r.stdout)
        said = [line.endswith(NOT_WATCHED + str(reason)) for line in runs]
        self.assertEqual(said, [reason is not None] * len(runs), r.stdout)
        if reason is None and "platform: Linux" in r.stdout:
            self.assertIn("platform: Linux x86-64", r.stdout, "watched only where they can be")

    def test_where_the_system_refuses_seccomp_each_line_says_so_and_the_verdict_stands(self):
        if EMULATOR or HOST or platform.system() != "Linux" or platform.machine() != "x86_64":
            self.skipTest("seccomp's system call numbered as on Linux x86-64")
        reason = not_watched(verify(MODULE).stdout)
        if reason:
            self.skipTest(NOT_WATCHED + reason)
        for tests, says in (
            (ONLY_SECCOMP, "the system refuses seccomp (Operation not permitted)"),
            (
                ONLY_INSTALLING,
                "the system refuses a seccomp filter that notifies this program (Operation not "
                "permitted; Linux 5.7 or later allows one)",
            ),
        ):
            with self.subTest(refused=says):
                r = subprocess.run(
                    [PROBE, "--verify", "--module", MODULE, "--group", "counts"],
                    preexec_fn=functools.partial(refuse_seccomp, tests),
                    capture_output=True,
                    text=True,
                )
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn(
                    "ok    21 cases x 40 placements: <= 0 gives zero, > 2 the quiet NaN "
                    f"0x7FF8000000000000; system calls not watched: {says}\n",
                    r.stdout,
                )
                self.assertIn("verdict:  VERIFIED: every result exact", r.stdout)

    def test_one_group(self):
        r = verify(MODULE, "--group", "counts")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(group_lines(r.stdout), [("component counts", "ok")])
        self.assertIn("every result exact (group counts only)", r.stdout)

    def test_the_report_names_the_seed_and_what_each_call_was_checked_for(self):
        r = verify(MODULE)
        self.assertIn(
            f"\nseed:     {SEED} (of the random states: --seed {SEED} repeats them)\n", r.stdout
        )
        platform = re.search(r"^platform: (?:(\S+) (x86-64|x64|32-bit x86|\S+))", r.stdout, re.M)
        registers = SAVED_REGISTERS.get(f"{platform[1]} {platform[2]}")
        calls = re.search(r"^calls:    (.*)$", r.stdout, re.M)[1]
        if registers is None:
            self.assertEqual(calls, "callee-saved registers not checked on this architecture")
        else:
            self.assertTrue(
                calls.startswith(f"each with {registers} set to values of its own"), calls
            )
            self.assertIn("the direction flag clear on return", calls)
        if platform[2] == "32-bit x86":
            self.assertIn("28 bytes of arguments removed from the stack (__stdcall)", calls)

    def test_random_states_differ_per_run_and_a_seed_repeats_them(self):
        # A module wrong in many random states fails the same ones with one
        # seed and others with another; without --seed each run names a
        # seed of its own. Each verification here is run afresh.
        def seed_and_failures(*seed):
            args = ("--group", "formula", "--csv", *SLOW, *seed)
            r = verified.__wrapped__(mutant("exp_ln10"), args)
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
            rows = csv_rows(r.stdout)
            seeds = [row["detail"] for row in rows if row["check"] == "seed"]
            failed = {row["detail"] for row in rows if ": random state, " in row["detail"]}
            self.assertEqual(len(seeds), 1, r.stdout)
            self.assertTrue(failed, r.stdout)
            return seeds[0], failed

        seven = seed_and_failures("--seed", "7")
        self.assertEqual(seven[0], "7")
        self.assertEqual(seven, seed_and_failures("--seed", "7"))
        self.assertNotEqual(seven[1], seed_and_failures("--seed", "8")[1])
        fresh = [seed_and_failures()[0] for _ in range(2)]
        self.assertNotEqual(fresh[0], fresh[1])

    def test_takes_no_inputs_of_its_own(self):
        r = verify(MODULE, "-T", "300")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--verify runs its own cases", r.stderr)


class BrokenModules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        data = Path(MODULE).read_bytes()
        value, next_up = n2_molar_mass_patterns(data)
        assert data.count(value) >= 1, "the module file does not hold 28.013"
        cls.patched = str(Path(cls.folder.name) / Path(MODULE).name)
        Path(cls.patched).write_bytes(data.replace(value, next_up))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_fixture_without_a_fault_passes(self):
        r = verify(mutant("none"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("verdict:  VERIFIED", r.stdout)

    def test_each_fault_is_rejected_by_the_group_that_must_catch_it(self):
        built = [
            fault
            for fault in def_file.mutants()
            if Path(mutant(fault)).exists() and (FAULTS is None or fault in FAULTS)
        ]
        reports = dict(zip(built, verify_each([(mutant(fault), ()) for fault in built])))
        for fault, (where, group, text) in def_file.mutants().items():
            with self.subTest(fault=fault):
                if FAULTS is not None and fault not in FAULTS:
                    continue
                if fault not in reports:
                    # Only a fault built on some platforms may be missing.
                    self.assertNotEqual(where, "everywhere", f"{fault} was not built")
                    continue
                r = reports[fault]
                if "the system call" in text and not_watched(r.stdout):
                    self.skipTest(NOT_WATCHED + not_watched(r.stdout))
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                if "loading the module did not complete: " in r.stdout:
                    # A verdict, not a crash, where no group could run.
                    self.assertEqual(group, "loading", r.stdout)
                    self.assertIn(text, failures(r.stdout, group))
                    self.assertIn("no group was run", r.stdout)
                    continue
                # A verdict, not a crash: every group reported (after the
                # loading, where it left something), the fault's own among
                # the failures, with what it must say.
                self.assertEqual(
                    [title for title, _ in group_lines(r.stdout)],
                    [TITLE["loading"]] * (group == "loading") + [title for _, title, _ in GROUPS],
                    r.stdout,
                )
                self.assertIn((TITLE[group], "FAIL"), group_lines(r.stdout), r.stdout)
                self.assertIn(text, failures(r.stdout, group))
                self.assertIn("verdict:  BROKEN", r.stdout)

    def test_the_verdict_names_what_is_wrong(self):
        for fault, says in (
            (
                "extra_export",
                "BROKEN: not as documented: its exports (2 checks failed, in exports;",
            ),
            ("cpd_o2_last_bit", "BROKEN: not as documented: its results ("),
            ("trap_on_count", "BROKEN: a call crashed ("),
            ("hang_when_hot", "BROKEN: a call did not return ("),
            ("exit_on_air", "BROKEN: a call ended the process; not as documented: what it calls"),
            ("read_environment", "BROKEN: not as documented: what it calls besides arithmetic ("),
            ("slow_calls", "BROKEN: too slow (1 check failed, in cases; see above)"),
        ):
            with self.subTest(fault=fault):
                self.assertIn(f"verdict:  {says}", verify(mutant(fault)).stdout)

    def test_a_call_that_does_not_return_is_named_and_the_rest_goes_on(self):
        call = (
            "viscosity: T = +inf: 1/T is zero, count 2, T = inf K, "
            "x = (0.79000000000000004, 0.20999999999999999)"
        )
        for group, where in (
            ("cases", " [every position 1 or next; work at byte 0, result at byte 24 "),
            ("stray-reads", ", with every input it must not read on a no-access page: "),
        ):
            with self.subTest(group=group):
                r = verify(mutant("hang_when_hot"), "--group", group, "--time-limit", HANG_LIMIT)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn(call + where, failures(r.stdout, group))
                self.assertIn(f"did not return within {HANG_LIMIT} s (the time limit)", r.stdout)
        # The groups that never call it complete, the others fail: none is ok
        # without completing. A group that this CPU gives nothing to check
        # (x87 precision off x86) makes no call.
        r = verify(mutant("hang_when_hot"), "--time-limit", HANG_LIMIT)
        idle = {
            line[2:].split("  ")[0]
            for line in r.stdout.splitlines()
            if line.startswith("  ") and line.endswith(": nothing to check")
        }
        self.assertEqual(
            group_lines(r.stdout),
            [
                (
                    title,
                    "ok" if group in ("exports", "counts", "errno") or title in idle else "FAIL",
                )
                for group, title, _ in GROUPS
            ],
            r.stdout,
        )

    def test_a_module_too_slow_is_named_with_its_slowest_calls_and_the_rest_not_run(self):
        r = verify(mutant("slow_calls"))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        slow = failures(r.stdout, "cases")
        self.assertIn("of the module's time (on a CPU, asleep or blocked, not waiting", slow)
        # Its calls of 0.9 s, of a mixture's viscosity at 300 K and above.
        named = re.findall(r"(viscosity: [^\[]*\[[^\]]*\]): ([0-9.]+) s", slow)
        self.assertEqual(len(named), 3, slow)
        for call, _ in named:
            self.assertIn(", count 2, T = ", call)
            self.assertGreaterEqual(float(call.split(", T = ")[1].split(" K")[0]), 300, call)
        lines = group_lines(r.stdout)
        after = lines[lines.index((TITLE["cases"], "FAIL")) + 1 :]
        self.assertEqual({status for _, status in after}, {"--"}, r.stdout)
        self.assertEqual(
            r.stdout.count("not run: the module was too slow in the group cases\n"), len(after)
        )

    def test_when_the_time_of_the_whole_runs_out_there_is_no_verdict(self):
        # Never BROKEN, also for a module that would be too slow given
        # the time: 3 s of its budget of 10 or 20.
        for module, seconds in ((MODULE, "0.001"), (mutant("slow_calls"), "3")):
            with self.subTest(module=module):
                r = verify(module, "--total-limit", seconds)
                self.assertEqual(r.returncode, 4, r.stdout + r.stderr)
                self.assertIn(
                    "verdict:  no verdict: the machine too slow: the verification's time ran out",
                    r.stdout,
                )
                self.assertNotIn("FAIL", r.stdout)
                self.assertNotIn("BROKEN", r.stdout)

    def test_no_process_a_module_starts_outlives_the_verification(self):
        # Its start-up code starts one in every process that loads it, which
        # waits for ever: on POSIX systems a copy of that process, with this
        # test's environment; on Windows a command prompt with MARKER on its
        # command line (under Wine, a process of this system too).
        r = verify(mutant("fork_at_startup"))
        self.assertIn("left 1 child process", failures(r.stdout, "loading"), r.stdout)
        windows = Path(MODULE).suffix == ".dll"
        wanted = MARKER.encode() if windows else f"VELMORAX_TEST_MARKER={MARKER}".encode()
        left = []
        for process in Path("/proc").iterdir():
            try:
                command = (process / "cmdline").read_bytes()
                text = command if windows else (process / "environ").read_bytes()
            except OSError:
                continue  # not a process, or one that ended
            if any(wanted in entry for entry in text.split(b"\0")):
                left.append(
                    process.name + ": " + command.replace(b"\0", b" ").decode("utf-8", "replace")
                )
        self.assertEqual(left, [], r.stdout)

    def test_a_system_call_within_a_call_is_named_once_refused_and_the_runs_go_on(self):
        if not Path(mutant("raw_system_call")).exists():
            self.skipTest("the module making a system call of its own is built for Linux x86-64")
        r = verify(mutant("raw_system_call"))
        if not_watched(r.stdout):
            self.skipTest(NOT_WATCHED + not_watched(r.stdout))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        # Named once, with the first call that made it; refused, so that
        # nothing reaches standard error and no result changes; the groups'
        # own system calls between calls go on, so that every other group
        # completes and is ok.
        named = [line for line in r.stdout.splitlines() if "made the system call" in line]
        self.assertEqual(len(named), 1, r.stdout)
        self.assertIn("(it was refused)", named[0])
        self.assertNotIn("the run wrote", r.stdout)
        self.assertEqual(
            group_lines(r.stdout),
            [(title, "FAIL" if group == "cases" else "ok") for group, title, _ in GROUPS],
        )
        self.assertIn(
            "verdict:  BROKEN: not as documented: what it calls besides arithmetic (1 check "
            "failed, in cases;",
            r.stdout,
        )
        # Each thread's calls are watched, not only the first thread's.
        r = verify(mutant("raw_system_call"), "--group", "threads")
        self.assertIn(
            "from one of several threads calling at once: made the system call write (number 1)",
            failures(r.stdout, "threads"),
        )

    def test_a_module_that_prints_on_every_call_gets_a_report_of_ordinary_length(self):
        r = verify(mutant("print_each_call"))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertLess(len(r.stdout.splitlines()), 40, r.stdout)
        # What it prints reaches no line of its own, at most a quote.
        self.assertFalse(
            [line for line in r.stdout.splitlines() if line.startswith("velmorax: ")], r.stdout
        )
        # Each function it calls once, in the first group that calls it.
        uses = [line for line in r.stdout.splitlines() if "which a call never does" in line]
        self.assertTrue(1 <= len(uses) <= 3, r.stdout)
        self.assertEqual(len(uses), len(set(line.split(": called ")[1] for line in uses)))

    def test_the_floating_point_faults_name_the_host_state_and_the_first_call(self):
        # Clearing the flags shows only where the host had raised some, and
        # then in every call; flush-to-zero left set only after a single
        # component at 4000 to 4100 K, which the grid of the states reaches
        # from every host state, named with the control state found and left.
        for fault, pattern in (
            (
                "clear_flags_each_call",
                r"with every exception flag raised before the call, flags the host had raised "
                r"cleared: (\d+) of \1 calls, the first [^\n]*: cleared invalid divide-by-zero "
                r"overflow underflow\b",
            ),
            (
                "ftz_after_rare_inputs",
                r"with the exception flags cleared before the call, the control state left "
                r"otherwise: [1-9]\d* of \d+ calls, the first (enthalpy|viscosity) at "
                r"T = 4(0\d\d|100) K, x = 1, 0, count 1: found MXCSR 0x1f80, [^\n]* "
                r"left MXCSR 0x9f80,",
            ),
        ):
            with self.subTest(fault=fault):
                if not Path(mutant(fault)).exists() or (FAULTS is not None and fault not in FAULTS):
                    continue
                group = def_file.mutants()[fault][1]
                self.assertRegex(failures(verify(mutant(fault)).stdout, group), pattern)

    def test_a_module_whose_finish_code_crashes_is_refused_by_the_table_mode(self):
        # The table mode loads the module into the probe itself, once a trial
        # in a process of its own has loaded, called and unloaded it: the
        # crash at unloading ends the trial, and the probe says why.
        t = table(mutant("crash_at_unload"))
        self.assertEqual(t.returncode, 2, t.stdout + t.stderr)
        self.assertIn("velmorax-probe: error: ", t.stderr)
        self.assertIn("(the module's finish code): the run ended with", t.stderr)

    def test_the_faults_are_those_of_the_fixture(self):
        source = (HERE / "mutant_module.c").read_text(encoding="utf-8")
        in_fixture = set(re.findall(r"\bMUTATION_([A-Z0-9_]+)", source)) - {"NONE"}
        self.assertEqual(in_fixture, {fault.upper() for fault in def_file.mutants()})
        for _, group, _ in def_file.mutants().values():
            self.assertIn(group, TITLE)

    def test_a_constant_off_in_its_last_bit_is_named_with_expected_and_actual(self):
        r = verify(self.patched)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"case table +FAIL")
        # The case, the expected value and the value the broken module gives,
        # in hex and decimal.
        self.assertIn(
            "molar mass: pure N2: MW of nitrogen [every position 1 or next; work at byte 0, "
            "result at byte 24 of a 64-byte line]: expected 0x1.c0353f7ced917p+4 "
            "(28.013000000000002), got 0x1.c0353f7ced918p+4 (28.013000000000005), 1 ulp; "
            "the same in all 40 placements",
            r.stdout,
        )
        self.assertIn("verdict:  BROKEN", r.stdout)

    def test_a_constant_off_in_its_last_bit_in_csv(self):
        r = verify(self.patched, "--csv")
        self.assertEqual(r.returncode, 1)
        wrong = [row for row in csv_rows(r.stdout) if row["status"] == "wrong"]
        self.assertIn(
            "molar mass: pure N2: MW of nitrogen [T 4, x1 7, result 3; work at byte 8, "
            "result at byte 0 of a 64-byte line]",
            [row["check"] for row in wrong],
        )
        self.assertEqual(
            [row["status"] for row in csv_rows(r.stdout) if row["check"] == "verdict"], ["broken"]
        )

    def test_an_executable_stack_is_named(self):
        data = bytearray(Path(MODULE).read_bytes())
        if data[:4] != b"\x7fELF":
            self.skipTest("an ELF module's program headers")
        assert data[4] == 2, "a 64-bit ELF file"
        order = "big" if data[5] == 2 else "little"
        phoff = int.from_bytes(data[32:40], order)
        for i in range(int.from_bytes(data[56:58], order)):
            at = phoff + 56 * i
            if int.from_bytes(data[at : at + 4], order) == 0x6474E551:  # PT_GNU_STACK
                flags = int.from_bytes(data[at + 4 : at + 8], order) | 1  # PF_X
                data[at + 4 : at + 8] = flags.to_bytes(4, order)
        path = Path(self.folder.name) / "execstack" / Path(MODULE).name
        path.parent.mkdir()
        path.write_bytes(bytes(data))
        r = verify(str(path), "--group", "exports")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("warning:  the module asks for an executable stack", r.stdout)

    def test_a_file_that_cannot_be_loaded_is_bad_input(self):
        r = verify(str(Path(self.folder.name) / "missing" / Path(MODULE).name))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, "")


class TheVerificationsOwnFailures(unittest.TestCase):
    """A group's process that fails outside any call of the module runs
    once more in a fresh one; where that fails too, the verification itself
    failed: no verdict, status 5, unless another group found the module
    broken. The test build's fault hook makes them fail:
    VELMORAX_PROBE_TEST_FAULT=GROUP:N fails the group's first N processes
    once its checks are done, by a fault, or with :end by an end with status
    0 without exit(), as an emulator's crash does."""

    def test_once_is_run_again_and_twice_is_no_verdict(self):
        runs = (
            # the hook, the module, the status, the group's failure, the verdict
            (
                "counts:1",
                MODULE,
                0,
                "    run again in a fresh process: the first failed outside any call of the "
                "module: the group's own work, between calls: the run ended with ",
                "verdict:  VERIFIED: every result exact",
            ),
            (
                "counts:2",
                MODULE,
                5,
                "--    no verdict: its process failed outside any call of the module, and again "
                "in a fresh one: the group's own work, between calls: the run ended with ",
                "verdict:  no verdict: the verification itself failed: the process of counts "
                "failed outside any call of the module, twice,",
            ),
            (
                "threads:2:end",
                MODULE,
                5,
                "the run ended with the process's end with status 0, not through exit() nor a "
                "fault seen here; then the run ended with the process's end with status 0",
                "verdict:  no verdict: the verification itself failed: the process of threads ",
            ),
            (
                "counts:2",
                mutant("cpd_o2_last_bit"),
                1,
                "--    no verdict: its process failed outside any call of the module",
                "verdict:  BROKEN: not as documented: its results (",
            ),
        )

        def verify_failing(hook, module):
            env = dict(os.environ, VELMORAX_PROBE_TEST_FAULT=hook)
            command = [*EMULATOR, PROBE, "--verify", "--module", module, *SLOW]
            return run(command, env=env)

        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            results = list(pool.map(lambda r: verify_failing(r[0], r[1]), runs))
        for (hook, module, status, says, verdict), (got, out, err) in zip(runs, results):
            with self.subTest(hook=hook, module=module):
                self.assertEqual(got, status, out + err)
                self.assertIn(says, failures(out, hook.split(":")[0]))
                self.assertIn(verdict, out)
                # Every group reported once.
                self.assertEqual(
                    [title for title, _ in group_lines(out)], [title for _, title, _ in GROUPS]
                )


class DamagedModuleFiles(unittest.TestCase):
    """Copies of the module with a field the system's loader reads damaged:
    whatever the loader or the damaged code then does, the verification
    gives a verdict (or says the file cannot be loaded) and the table mode
    says it cannot load the file, neither ending with a signal."""

    def test_no_copy_ends_the_probe(self):
        with tempfile.TemporaryDirectory() as folder:
            copies = []
            for k, (what, data) in enumerate(damaged_copies(Path(MODULE).read_bytes())):
                path = Path(folder) / str(k) / Path(MODULE).name
                path.parent.mkdir()
                path.write_bytes(data)
                copies.append((what, str(path)))
            with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
                verified = pool.map(lambda c: verify(c[1], "--group", "cases"), copies)
                tables = pool.map(lambda c: table(c[1]), copies)
                results = list(zip(copies, verified, tables))
        for (what, _), r, t in results:
            with self.subTest(damaged=what):
                self.assertIn(r.returncode, (0, 1, 2), r.stdout + r.stderr)
                said = f"status {r.returncode}\n{r.stdout}{r.stderr}"
                if r.returncode == 2:
                    self.assertIn("velmorax-probe: error: ", r.stderr, said)
                else:
                    self.assertIn("\nverdict:  ", r.stdout, said)
                said = f"status {t.returncode}\n{t.stdout}{t.stderr}"
                self.assertIn(t.returncode, (0, 2), said)
                if t.returncode == 2:
                    self.assertIn("velmorax-probe: error: ", t.stderr, said)


def damaged_copies(data):
    """[(what was changed, the damaged file's bytes)]: each field that a
    loader reads, at an offset found in the file's own headers, once with
    every bit set and once with 2^28 added."""
    fields = elf_fields(data) if data[:4] == b"\x7fELF" else pe_fields(data)
    copies = []
    for what, at, size, order in fields:
        if at < 0 or at + size > len(data):
            continue
        value = int.from_bytes(data[at : at + size], order)
        for how, new in (
            ("every bit set", (1 << (8 * size)) - 1),
            ("2^28 added", (value + (1 << 28)) % (1 << (8 * size))),
        ):
            copy = bytearray(data)
            copy[at : at + size] = new.to_bytes(size, order)
            copies.append((f"{what}: {how}", bytes(copy)))
    return copies


def elf_fields(data):
    """(what, offset, size, byte order) of the fields of a 64-bit ELF file
    that the loader reads: the header's program header table, the loaded
    segments and the dynamic segment, the dynamic section's addresses, the
    first relocations and the dynamic symbols."""
    assert data[4] == 2, "a 64-bit ELF file"
    order = "big" if data[5] == 2 else "little"

    def u(at, size):
        return int.from_bytes(data[at : at + size], order)

    fields = [("e_phoff", 32, 8), ("e_phentsize", 54, 2), ("e_phnum", 56, 2)]
    loads, dynamic = [], None
    for i in range(u(56, 2)):
        ph = u(32, 8) + 56 * i
        if u(ph, 4) == 1:  # PT_LOAD
            loads.append((u(ph + 16, 8), u(ph + 8, 8), u(ph + 32, 8)))
            for name, at, size in (
                ("p_flags", 4, 4),
                ("p_offset", 8, 8),
                ("p_vaddr", 16, 8),
                ("p_filesz", 32, 8),
                ("p_memsz", 40, 8),
                ("p_align", 48, 8),
            ):
                fields.append((f"PT_LOAD {len(loads)} {name}", ph + at, size))
        elif u(ph, 4) == 2:  # PT_DYNAMIC
            dynamic = u(ph + 8, 8)
            fields += [("PT_DYNAMIC p_offset", ph + 8, 8), ("PT_DYNAMIC p_vaddr", ph + 16, 8)]

    def offset(address):
        for start, at, size in loads:
            if start <= address < start + size:
                return at + address - start
        return -1

    tags = {
        1: "DT_NEEDED",
        2: "DT_PLTRELSZ",
        5: "DT_STRTAB",
        6: "DT_SYMTAB",
        7: "DT_RELA",
        8: "DT_RELASZ",
        10: "DT_STRSZ",
        23: "DT_JMPREL",
        25: "DT_INIT_ARRAY",
        0x6FFFFEF5: "DT_GNU_HASH",
        0x6FFFFFF0: "DT_VERSYM",
        0x6FFFFFFE: "DT_VERNEED",
    }
    found = {}
    at = dynamic
    while at is not None and at + 16 <= len(data) and u(at, 8) != 0:
        if u(at, 8) in tags and tags[u(at, 8)] not in found:
            found[tags[u(at, 8)]] = u(at + 8, 8)
            fields.append((tags[u(at, 8)], at + 8, 8))
        at += 16
    for table_name in ("DT_RELA", "DT_JMPREL"):
        start = offset(found.get(table_name, -1))
        for k in range(3):
            fields += [
                (f"{table_name} entry {k} r_offset", start + 24 * k, 8),
                (f"{table_name} entry {k} r_info", start + 24 * k + 8, 8),
            ]
    symbols = offset(found.get("DT_SYMTAB", -1))
    for k in range(1, 8):
        fields += [
            (f"dynamic symbol {k} st_name", symbols + 24 * k, 4),
            (f"dynamic symbol {k} st_value", symbols + 24 * k + 8, 8),
        ]
    return [(what, at, size, order) for what, at, size in fields if at >= 0]


def pe_fields(data):
    """(what, offset, size, byte order) of the fields of a PE file that the
    loader reads: the headers, the section table, the export and import
    directories and the first block of base relocations."""

    def u(at, size):
        return int.from_bytes(data[at : at + size], "little")

    pe = u(0x3C, 4)
    optional = pe + 24
    wide = u(optional, 2) == 0x20B  # PE32+
    directories = optional + (112 if wide else 96)
    fields = [
        ("e_lfanew", 0x3C, 4),
        ("NumberOfSections", pe + 6, 2),
        ("SizeOfOptionalHeader", pe + 20, 2),
        ("AddressOfEntryPoint", optional + 16, 4),
        ("ImageBase", optional + 24 if wide else optional + 28, 8 if wide else 4),
        ("SizeOfImage", optional + 56, 4),
        ("SizeOfHeaders", optional + 60, 4),
        ("NumberOfRvaAndSizes", directories - 4, 4),
    ]
    for k, name in ((0, "export"), (1, "import"), (5, "base relocation"), (9, "TLS")):
        fields.append((f"{name} directory address", directories + 8 * k, 4))
    sections = optional + u(pe + 20, 2)
    spans = []
    for k in range(u(pe + 6, 2)):
        s = sections + 40 * k
        spans.append((u(s + 12, 4), u(s + 20, 4), u(s + 16, 4)))
        for name, at in (("VirtualAddress", 12), ("SizeOfRawData", 16), ("PointerToRawData", 20)):
            if k < 4:
                fields.append((f"section {k} {name}", s + at, 4))

    def offset(address):
        for start, at, size in spans:
            if start <= address < start + size:
                return at + address - start
        return -1

    exports = offset(u(directories, 4))
    for name, at in (
        ("NumberOfFunctions", 20),
        ("AddressOfFunctions", 28),
        ("AddressOfNames", 32),
        ("AddressOfNameOrdinals", 36),
    ):
        fields.append((f"export directory {name}", exports + at, 4))
    imports = offset(u(directories + 8, 4))
    for name, at in (("OriginalFirstThunk", 0), ("Name", 12), ("FirstThunk", 16)):
        fields.append((f"first import {name}", imports + at, 4))
    relocations = offset(u(directories + 40, 4))
    fields += [
        ("first base relocation block address", relocations, 4),
        ("first base relocation block size", relocations + 4, 4),
    ]
    return [(what, at, size, "little") for what, at, size in fields if at >= 0]


class AHostWithoutTheProbe(unittest.TestCase):
    """The verification built into a host without a C++ standard library."""

    def test_verifies_the_built_module(self):
        r = verify(MODULE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(group_lines(r.stdout), [(title, "ok") for _, title, _ in GROUPS])
        self.assertIn("verdict:  VERIFIED: every result exact", r.stdout)

    def test_a_module_that_hangs_ends_the_process_or_aborts_is_broken(self):
        for fault in ("none", "hang_when_hot", "exit_on_air", "abort_on_air"):
            with self.subTest(fault=fault):
                r = verify(mutant(fault))
                if fault == "none":
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    continue
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                _, group, text = def_file.mutants()[fault]
                self.assertIn(text, failures(r.stdout, group))
                self.assertIn("verdict:  BROKEN", r.stdout)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] == ["--slow"]:
        SLOW, HANG_LIMIT, SLOW_CALLS_LIMIT = ["--time-limit", "30"], "5", "2"
        arguments = arguments[1:]
    HOST = arguments[:1] == ["--host"]
    arguments = arguments[1:] if HOST else arguments
    if arguments[:1] == ["--faults"] and len(arguments) > 1:
        FAULTS = arguments[1].split(",")
        unknown = set(FAULTS) - set(def_file.mutants())
        if unknown:
            sys.exit(f"not faults of mutants.tsv: {', '.join(sorted(unknown))}")
        arguments = arguments[2:]
    if len(arguments) != 3:
        sys.exit(__doc__)
    PROBE, MODULE, MUTANTS = arguments
    os.environ["VELMORAX_TEST_MARKER"] = MARKER
    if HOST:
        tests = ["AHostWithoutTheProbe"]
    elif FAULTS is not None:
        tests = [
            "BrokenModules.test_the_fixture_without_a_fault_passes",
            "BrokenModules.test_each_fault_is_rejected_by_the_group_that_must_catch_it",
        ]
    else:
        tests = [
            "TheBuiltModule",
            "BrokenModules",
            "TheVerificationsOwnFailures",
            "DamagedModuleFiles",
        ]
    unittest.main(argv=[sys.argv[0], "-v", *tests])
