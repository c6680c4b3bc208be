"""`tessaly sdl PATH [NAME [VERSION]]`: the state descriptors of a .sdl file, of
every .sdl file in a directory or in an install's sdl folder; with NAME, one
descriptor's variables."""

from __future__ import annotations

import argparse
import os
from typing import Any

import tessaly
from tessaly_cli.errors import InputError, UsageError, error_line, file_message
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, shown, table
from tessaly_cli.page_sets import install_folder, is_install


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "sdl", "state descriptors of a .sdl file, a directory or an install")
    p.add_argument("path", metavar="PATH", help="a .sdl file, a folder of them or an install (its sdl folder)")
    p.add_argument("descriptor", metavar="NAME", nargs="?", help="one descriptor's variables, by exact name")
    p.add_argument("version_number", metavar="VERSION", nargs="?", help="that version of NAME (default: the newest)")
    return p


def descriptor_document(d: tessaly.SdlDescriptor) -> dict[str, object]:
    return {
        "name": d.name,
        "version": d.version,
        "variables": [
            {"name": v.name, "var_type": v.var_type, "count": v.count, "default_value": v.default_value}
            for v in d.variables
        ],
    }


def run(args: argparse.Namespace) -> int:
    if args.version_number is not None and args.descriptor is None:
        raise UsageError("a VERSION needs a NAME")
    version = 0
    if args.version_number is not None:
        try:
            version = int(args.version_number, 0)
        except ValueError:
            raise UsageError(f"not a version number: {args.version_number!r}") from None
        if not 1 <= version <= 0xFFFFFFFF:
            raise UsageError(f"version out of range: {args.version_number} (1 to 4294967295)")
    sdl = tessaly.SdlFile()
    failures = []
    folder = args.path
    if is_install(args.path):
        folder = install_folder(args.path, "sdl")
        if folder is None:
            raise InputError(f"no sdl folder in the install {args.path}")
    if os.path.isdir(folder):
        # File by file in name order, so that the listing is the same on every file system.
        try:
            entries = os.listdir(folder)
        except OSError as err:
            raise InputError(f"{folder}: {err.strerror}") from None
        names = sorted(n for n in entries if n.rpartition(".")[0] and n.rpartition(".")[2] == "sdl")
        paths = [os.path.join(folder, n) for n in names]
    else:
        paths = [args.path]
    for path in paths:
        try:
            sdl.load_file(path)
        except (OSError, ValueError) as err:
            if len(paths) == 1 and path == args.path:
                raise InputError(file_message(path, err)) from None
            failures.append(file_message(path, err))
    if args.descriptor is None:
        chosen = sdl.descriptors()
    else:
        found = sdl.find(args.descriptor, version)
        if found is None:
            known = sdl.versions(args.descriptor)
            if not known:
                raise InputError(f"no descriptor named {args.descriptor!r} in {args.path}")
            raise InputError(
                f"no version {version} of {args.descriptor!r} in {args.path} (versions: {', '.join(map(str, known))})"
            )
        chosen = [found]
    if args.json:
        emit_json([descriptor_document(d) for d in chosen])
    elif args.descriptor is None:
        rows = [[shown(d.name), str(d.version), str(len(d.variables))] for d in chosen]
        emit(table(rows, ["name", "version", "variables"], right={1, 2}))
    else:
        d = chosen[0]
        lines = [f"{shown(d.name)} version {d.version}, {len(d.variables)} variables"]
        rows = [
            [shown(v.name), v.var_type, str(v.count), "-" if v.default_value is None else shown(v.default_value)]
            for v in d.variables
        ]
        if rows:
            lines += [""] + table(rows, ["variable", "type", "count", "default"], right={2})
        emit(lines)
    for message in failures:
        error_line(message)
    return 1 if failures else 0
