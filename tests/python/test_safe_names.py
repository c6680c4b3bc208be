"""safe_name's reserved device names, in either of its paths (ASCII names, and the rest)."""

import pytest

from tessaly_cli.safe_names import safe_name


@pytest.mark.parametrize(
    ("name", "safe"),
    [("con", "_con"), ("CONIN$", "_CONIN$"), ("conout$.log", "_conout$.log"), ("aux ", "_aux"), ("Lpt9 .x", "_Lpt9 .x"),
     ("PRN.tar.gz", "_PRN.tar.gz"), ("nUl", "_nUl"), ("COM\u00b9", "_COM\u00b9"), ("lpt\u00b3.txt", "_lpt\u00b3.txt"),
     ("CONX", "CONX"), ("COM0", "COM0"), ("xCON", "xCON"), ("co", "co"), ("Lamp", "Lamp"), ("...", "_"),
     ("caf\u00e9", "caf\u00e9"), ("NUL\u00e9", "NUL\u00e9")],
)  # fmt: skip
def test_a_reserved_name_gets_an_underscore_and_no_other_does(name, safe):
    assert safe_name(name) == safe
