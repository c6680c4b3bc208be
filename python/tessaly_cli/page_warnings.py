"""The warnings the module logs while it loads a page (a key index that ends
early, on the logger `tessaly.resource.prp`), collected for the command to show
as its own warning lines rather than left to the application's logging."""

from __future__ import annotations

import logging
from collections.abc import Iterator
from contextlib import contextmanager

PAGE_LOGGER = "tessaly.resource.prp"


class _Collector(logging.Handler):
    def __init__(self) -> None:
        super().__init__(logging.WARNING)
        self.messages: list[str] = []

    def emit(self, record: logging.LogRecord) -> None:
        self.messages.append(record.getMessage())


@contextmanager
def collected() -> Iterator[list[str]]:
    """The messages of the page warnings logged inside the block, in the order logged."""
    logger = logging.getLogger(PAGE_LOGGER)
    collector = _Collector()
    level, propagate = logger.level, logger.propagate
    logger.addHandler(collector)
    logger.setLevel(logging.WARNING)
    logger.propagate = False
    try:
        yield collector.messages
    finally:
        logger.removeHandler(collector)
        logger.setLevel(level)
        logger.propagate = propagate
