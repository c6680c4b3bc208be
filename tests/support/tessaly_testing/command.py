"""The installed `tessaly` command run as a user runs it, for the command's tests."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

COMMAND = str(Path(sys.executable).parent / "tessaly")


def run(*args: object, cwd: str | Path | None = None) -> tuple[int, str, str]:
    """`tessaly ARGS...` in `cwd`: its exit status, standard output and standard error."""
    done = subprocess.run([COMMAND, *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=120)
    return done.returncode, done.stdout, done.stderr
