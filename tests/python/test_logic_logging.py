"""The records of the logic decoders reach Python's logging only when the application asks for them."""

import subprocess
import sys

import pytest

SCRIPT = """
import logging
{setup}
from tessaly_testing.logic import Cmd, Param, PythonFileMod, Responder, State
from tessaly_testing.objects import Ref
from tessaly_testing.placing import place
place(PythonFileMod(Ref("Mod"), "xMod", params=[Param(1, 0)]).encode(), 0x00A2).as_python_file_mod()
place(Responder(Ref("Resp"), [State([Cmd(0x0200, b"")])]).encode(), 0x007C).as_responder()
print("done")
"""


def run(setup: str) -> subprocess.CompletedProcess:
    code = SCRIPT.format(setup=setup)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)


@pytest.mark.parametrize(
    "setup, printed",
    [
        ("", ""),
        ("logging.basicConfig(level=logging.WARNING)",
         "WARNING:tessaly.resource.prp:Unknown plPythonParameter type 0\n"),
        ("logging.basicConfig(level=logging.DEBUG)",
         "WARNING:tessaly.resource.prp:Unknown plPythonParameter type 0\n"
         "DEBUG:tessaly.resource.prp:Unknown responder command class 0x0200\n"),
    ],
    ids=["not configured", "warnings", "debug"],
)  # fmt: skip
def test_records_print_only_when_enabled(setup, printed):
    done = run(setup)
    assert (done.stdout, done.stderr) == ("done\n", printed)
