"""How the command fails: exit status 0 on success, 1 when any input failed
(after reporting all of them), 2 on wrong usage. Errors are single lines on
stderr: `tessaly: error: <message>`; what the command reads but warns about is
a line `tessaly: warning: <message>` there."""

from __future__ import annotations

import sys

from tessaly_display.attributes import message_of

PROG = "tessaly"

__all__ = ["PROG", "InputError", "UsageError", "error_line", "file_message", "message_of", "warning_line"]


class UsageError(Exception):
    """Wrong usage: exit status 2."""


class InputError(Exception):
    """An input that cannot be read: exit status 1."""


def error_line(message: str) -> None:
    print(f"{PROG}: error: {message}", file=sys.stderr, flush=True)


def warning_line(message: str) -> None:
    print(f"{PROG}: warning: {message}", file=sys.stderr, flush=True)


def file_message(path: str, err: BaseException) -> str:
    """The module's message, with the path in front when it does not name it."""
    message = message_of(err)
    return message if path in message else f"{path}: {message}"
