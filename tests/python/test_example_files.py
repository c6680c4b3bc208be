"""`python -m tessaly_testing.example_files FOLDER` writes the files the documentation's examples read;
asked for help, or wrongly, it writes nothing."""

import subprocess
import sys

import pytest

import tessaly

TOOL = [sys.executable, "-m", "tessaly_testing.example_files"]


def test_the_tool_writes_every_example_file_and_again_over_them(tmp_path):
    folder = tmp_path / "examples"
    for _ in range(2):
        done = subprocess.run([*TOOL, str(folder)], cwd=tmp_path, capture_output=True, text=True)
        assert (done.returncode, done.stdout, done.stderr) == (0, f"wrote the example files into {folder}\n", "")
    written = sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())
    assert written == [
        "Kalamos.age",
        "Kalamos_District_Courtyard.prp",
        "SDL/Door.sdl",
        "SDL/Kalamos.sdl",
        "age/Kalamos.age",
        "age/Kalamos_District_Courtyard.prp",
        "age/Kalamos_District_Logic.prp",
        "age/Kalamos_District_Textures.prp",
        "dat/Kalamos_District_Courtyard.prp",
        "dat/Kalamos_District_Tower.prp",
        "drawables/Kalamos_District_Courtyard.prp",
        "drawables/Kalamos_District_Drawables.prp",
        *(f"install/Dat/{n}" for n in ["Kalamos.age", "Kalamos_District_Courtyard.prp", "Kalamos_District_Logic.prp",
                                        "Kalamos_District_Textures.prp", "Ossery.age", "Ossery_District_Cistern.prp",
                                        "Ossery_District_Commons.prp", "Pellam.age", "Pellam_District_Crypt.prp",
                                        "Pellam_District_Gate.prp", "Pellam_District_Tower.prp", "Quillon.age",
                                        "Quillon_District_Dock.prp", "Shared_District_Props.prp"]),
        "install/SDL/Ossery.sdl",
    ]  # fmt: skip
    page = tessaly.PrpFile.load(str(folder / "Kalamos_District_Courtyard.prp"))
    assert (page.age_name, page.page_name, len(page)) == ("Kalamos", "Courtyard", 31)
    assert (folder / "dat" / "Kalamos_District_Courtyard.prp").read_bytes() == page.to_bytes()


USAGE = "usage: python -m tessaly_testing.example_files [-h] FOLDER\n"


@pytest.mark.parametrize(
    "args, status, last",
    [
        (["--help"], 0, "  FOLDER      where to write them (created if need be)\n"),
        ([], 2, "error: the following arguments are required: FOLDER\n"),
        (["a", "b"], 2, "error: unrecognized arguments: b\n"),
    ],
    ids=["help", "no folder", "two folders"],
)
def test_help_and_wrong_usage_write_nothing(tmp_path, args, status, last):
    done = subprocess.run([*TOOL, *args], cwd=tmp_path, capture_output=True, text=True)
    shown, silent = (done.stdout, done.stderr) if status == 0 else (done.stderr, done.stdout)
    assert (done.returncode, silent) == (status, "")
    assert shown.startswith(USAGE) and last in shown
    assert list(tmp_path.iterdir()) == []
