"""The `tessaly` command's entry point: parse the arguments, run the command,
turn its failures into an error line and an exit status (see `errors`).

The commands live in `tessaly_cli.commands`, one module each; `parser` puts
them together."""

from __future__ import annotations

import os
import sys

import tessaly
from tessaly_cli.errors import InputError, UsageError, error_line, message_of
from tessaly_cli.parser import build_parser


def main(argv: list[str] | None = None) -> int:
    try:
        args = build_parser().parse_args(argv)
        status: int = args.run(args)
        return status
    except UsageError as err:
        error_line(str(err))
        return 2
    except InputError as err:
        error_line(str(err))
        return 1
    except BrokenPipeError:
        # The reader went away (`tessaly ls PAGE | head`): say nothing more.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    except KeyboardInterrupt:
        return 130
    except (Exception, tessaly.InternalError) as err:
        error_line(f"internal error: {message_of(err)}")
        return 1
