"""tools/make_sample_page.py runs where tessaly is installed alone: it takes
the byte builders from the checkout when tessaly_testing is not installed."""

import os
import subprocess
import sys
from pathlib import Path

import tessaly

TOOL = Path(__file__).resolve().parents[2] / "tools" / "make_sample_page.py"


def test_the_sample_page_tool_runs_without_the_test_support_package(tmp_path):
    # No site packages (-S): the module alone, by its directory; tessaly_testing is installed only there.
    env = dict(os.environ, PYTHONPATH=str(Path(tessaly.__file__).parent))
    probe = "import importlib.util; print(importlib.util.find_spec('tessaly_testing'))"
    assert (
        subprocess.run([sys.executable, "-S", "-c", probe], env=env, capture_output=True, text=True).stdout == "None\n"
    )
    out = tmp_path / "sample.prp"
    done = subprocess.run([sys.executable, "-S", str(TOOL), str(out)], env=env, capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, f"wrote {out}\n", "")
    page = tessaly.PrpFile.load(str(out))
    assert (page.age_name, page.page_name, len(page)) == ("Kalamos", "Courtyard", 31)
