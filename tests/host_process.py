"""Runs a test program and collects its output, also under Wine.

Wine's helper processes inherit the standard handles of the program that
started them and outlive it by seconds; reading output through pipes would
wait for them. Output goes to temporary files instead, so a run ends when the
program does.
"""
import subprocess
import tempfile


def run(command, cwd=None):
    """Runs command (in folder cwd if given); returns (exit status, stdout,
    stderr), the texts decoded as UTF-8 with Windows line endings turned into
    newlines."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                cwd=cwd).returncode
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8").replace("\r\n", "\n"))
    return status, texts[0], texts[1]
