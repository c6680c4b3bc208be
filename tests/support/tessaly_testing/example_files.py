"""The files the documentation's examples read, written into one folder:

    python -m tessaly_testing.example_files FOLDER

the sample page under its engine name; the age Kalamos with a page folder dat/ holding that page, a
damaged page and not the third; the folder SDL/ of .sdl files; the folder age/ of an age whose pages
refer to each other (Kalamos.age, Courtyard, Logic, Textures); the folder drawables/ of the sample page and
a page of drawables that name its materials in their bytes; the folder install/ of an install of four
ages that refer into each other, with one problem of each kind only ages together have
(tessaly_testing.install_builder). Files already there are written anew."""

from __future__ import annotations

import argparse
import shutil
from pathlib import Path

from tessaly_testing.ages import write_age
from tessaly_testing.drawables import drawables_page
from tessaly_testing.install_builder import write_install
from tessaly_testing.sample_page import sample_page

PAGE = "Kalamos_District_Courtyard.prp"

AGE = """\
# Kalamos: the courtyard district and its neighbours
StartDateTime=0
DayLength=30.5
MaxCapacity=12
SequencePrefix=147
Page=Courtyard,0
Page=Tower,1
Page=Cellar,2,1
"""

KALAMOS_SDL = """\
# The age's own state: version 2 adds the fountain
STATEDESC Kalamos
{
    VERSION 1
    VAR BOOL    courtyardGateOpen[1]    DEFAULT=0
    VAR INT     lampsLit[1]             DEFAULT=2
}

STATEDESC Kalamos
{
    VERSION 2
    VAR BOOL    courtyardGateOpen[1]    DEFAULT=0
    VAR INT     lampsLit[1]             DEFAULT=2
    VAR FLOAT   fountainLevel[1]        DEFAULT=0.75
    VAR STRING32 lastVisitor[1]
    VAR POINT3  ballPosition[1]         DEFAULT=(0,0,0)
    VAR INT     bookPages[]
}
"""

DOOR_SDL = """\
STATEDESC Door
{
    VERSION 3
    VAR BOOL    open[1]     DEFAULT=false
    VAR INT     code[4]
}
"""


def write_example_files(folder: Path) -> None:
    """Every example file, into `folder` (created if need be)."""
    folder.mkdir(parents=True, exist_ok=True)
    page = folder / PAGE
    page.write_bytes(sample_page())
    (folder / "Kalamos.age").write_text(AGE)
    dat = folder / "dat"
    dat.mkdir(exist_ok=True)
    shutil.copy(page, dat / page.name)
    (dat / "Kalamos_District_Tower.prp").write_bytes(b"not a page")
    sdl = folder / "SDL"
    sdl.mkdir(exist_ok=True)
    (sdl / "Kalamos.sdl").write_text(KALAMOS_SDL)
    (sdl / "Door.sdl").write_text(DOOR_SDL)
    write_age(folder / "age")
    drawables = folder / "drawables"
    drawables.mkdir(exist_ok=True)
    shutil.copy(page, drawables / page.name)
    (drawables / "Kalamos_District_Drawables.prp").write_bytes(drawables_page())
    write_install(folder / "install", problems=True)


def main(argv: list[str] | None = None) -> None:
    parser = argparse.ArgumentParser(
        prog="python -m tessaly_testing.example_files",
        description="Writes the files the documentation's examples read into FOLDER.",
    )
    parser.add_argument("folder", metavar="FOLDER", type=Path, help="where to write them (created if need be)")
    args = parser.parse_args(argv)
    write_example_files(args.folder)
    print(f"wrote the example files into {args.folder}")


if __name__ == "__main__":
    main()
