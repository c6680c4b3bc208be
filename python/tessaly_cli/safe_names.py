"""File names made from object names: safe on every platform's file system,
never a path, and unique within their directory."""

from __future__ import annotations

import re

# Characters that Windows refuses in a name, the separators of every platform, and control characters.
_UNSAFE = re.compile(r'[<>:"/\\|?*\x00-\x1f\x7f]')
# Device names that Windows reserves, with or without an extension, in any case.
_RESERVED = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}
_RESERVED |= {f"{d}{n}" for d in ("COM", "LPT") for n in [*"123456789", "\u00b9", "\u00b2", "\u00b3"]}
# What every reserved name begins with, upper-cased: an ASCII name that begins otherwise is none.
_RESERVED_STARTS = {name[:3] for name in _RESERVED}
# Room for a suffix, an extension and a uniqueness counter within 255 bytes.
_MAX_BYTES = 200


def safe_name(name: str) -> str:
    """A single path component that stands for `name` on any file system."""
    if name.isascii():  # most names: no surrogates, and one byte a character
        out = _UNSAFE.sub("_", name).rstrip(". ")
        if len(out) > _MAX_BYTES:
            out = out[:_MAX_BYTES]
        if out and out[:3].upper() not in _RESERVED_STARTS:
            return out  # not empty (nor so a dot name, which rstrip empties), and reserved by no system
        return _not_special(out)
    out = _UNSAFE.sub("_", name)
    # Surrogates (names that were not valid UTF-8) cannot be written as UTF-8 file names.
    out = out.encode("utf-8", "replace").decode("utf-8")
    out = out.rstrip(". ")  # Windows drops trailing dots and spaces
    if len(out.encode("utf-8")) > _MAX_BYTES:
        out = out.encode("utf-8")[:_MAX_BYTES].decode("utf-8", "ignore")
    return _not_special(out)


def _not_special(out: str) -> str:
    """`out`, made safe from an empty name, "." and "..", and the reserved device names."""
    if not out or out in {".", ".."}:
        out = "_" + out
    if out.split(".")[0].rstrip(" ").upper() in _RESERVED:
        out = "_" + out
    return out


class UniqueNames:
    """Hands out names unique in one directory, case folded, as the file
    systems that ignore case see them."""

    def __init__(self) -> None:
        self._taken: set[str] = set()

    def take(self, name: str) -> str:
        stem = safe_name(name)
        candidate, n = stem, 1
        folded = candidate.casefold()
        while folded in self._taken:
            n += 1
            candidate = f"{stem}~{n}"
            folded = candidate.casefold()
        self._taken.add(folded)
        return candidate
