"""The `tessaly` command: inspect, search, extract and export the data files of
the Plasma game engine from the shell. Built on the `tessaly` module; run it as
`tessaly` or `python -m tessaly_cli`."""

from tessaly_cli.main import main

__all__ = ["main"]
