"""Runs a test program and collects its output, also under Wine.

Wine's helper processes inherit the standard handles of the program that
started them and outlive it by seconds; reading output through pipes would
wait for them. Output goes to temporary files instead, so a run ends when the
program does.
"""

import subprocess
import tempfile


def run(command, cwd=None, stdin="", env=None):
    """Runs command (in folder cwd if given, with the environment env if
    given) with the text stdin as its standard input; returns (exit status,
    stdout, stderr), the texts decoded as UTF-8 with Windows line endings
    turned into newlines."""
    files = [tempfile.TemporaryFile() for _ in range(3)]
    inp, out, err = files
    try:
        inp.write(stdin.encode("utf-8"))
        inp.seek(0)
        status = subprocess.run(
            command, stdout=out, stderr=err, stdin=inp, cwd=cwd, env=env
        ).returncode
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8").replace("\r\n", "\n"))
    finally:
        for f in files:
            f.close()
    return status, texts[0], texts[1]
