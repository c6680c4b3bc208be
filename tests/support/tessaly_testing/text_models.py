"""Plain-Python models of the ".age" and ".sdl" readers, written from their
rules line by line, for the property tests to compare the module against."""

from __future__ import annotations

import math
import re
import struct
from dataclasses import dataclass, field
from fractions import Fraction

# The White_Space property (Python's str.isspace differs: it counts U+001C..U+001F).
WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"


def lines(text: str) -> list[str]:
    pieces = text.split("\n")
    last = pieces.pop()  # the text after the last line feed
    out = [p[:-1] if p.endswith("\r") else p for p in pieces]
    return out + [last] if last else out


def trim(text: str) -> str:
    return text.strip(WHITE_SPACE)


def words(text: str) -> list[str]:
    return [w for w in re.split(f"[{re.escape(WHITE_SPACE)}]+", text) if w]


def integer(text: str, low: int, high: int) -> int | None:
    pattern = r"[+-]?[0-9]+" if low < 0 else r"\+?[0-9]+"
    if not re.fullmatch(pattern, text, re.ASCII):
        return None
    value = int(text)
    return value if low <= value <= high else None


U8, U32, I32, U64 = (0, 2**8 - 1), (0, 2**32 - 1), (-(2**31), 2**31 - 1), (0, 2**64 - 1)

_DECIMAL = re.compile(r"([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?", re.ASCII)
_OVERFLOW = Fraction(2**128 - 2**103)  # halfway between the largest float32 and 2**128


def _bits(x: float) -> int:
    return struct.unpack("<I", struct.pack("<f", x))[0]


def _from_bits(b: int) -> float:
    return struct.unpack("<f", struct.pack("<I", b))[0]


def _nearest_f32(magnitude: Fraction) -> float:
    if magnitude >= _OVERFLOW:
        return math.inf
    guess = _bits(min(float(magnitude), _from_bits(0x7F7FFFFF)))
    candidates = [b for b in (guess - 1, guess, guess + 1) if 0 <= b <= 0x7F7FFFFF]
    best = min(candidates, key=lambda b: (abs(Fraction(_from_bits(b)) - magnitude), b & 1))
    return _from_bits(best)


def f32(text: str) -> float | None:
    sign = text[:1] if text[:1] in ("+", "-") else ""
    body = text[len(sign) :]
    if body.lower() in ("inf", "infinity"):
        return -math.inf if sign == "-" else math.inf
    if body.lower() == "nan":
        return math.nan
    m = _DECIMAL.fullmatch(body)
    if not m or not (m.group(1) or m.group(2)):
        return None
    significant = (m.group(1) + (m.group(2) or "")).lstrip("0")
    exponent_text = (m.group(3) or "0").lstrip("+")
    order = len(significant) - len(m.group(2) or "")
    if not significant:
        value = 0.0
    elif len(exponent_text.lstrip("-").lstrip("0")) > 6:  # far beyond the float range either way
        value = 0.0 if exponent_text.startswith("-") else math.inf
    elif int(exponent_text) + order > 60:
        value = math.inf
    elif int(exponent_text) + order < -60:
        value = 0.0
    else:
        exponent = int(exponent_text) - len(m.group(2) or "")
        value = _nearest_f32(Fraction(int(significant)) * Fraction(10) ** exponent)
    return -value if sign == "-" else value


@dataclass
class Age:
    pages: list[tuple[str, int, int]] = field(default_factory=list)
    day_length: float = 24.0
    max_capacity: int = -1
    sequence_prefix: int = 0


def parse_age(content: str) -> Age:
    age = Age()
    counter = 1
    for line in lines(content):
        line = trim(line)
        if not line or line[0] in "#[" or "=" not in line:
            continue
        key, value = (trim(part) for part in line.split("=", 1))
        if key == "Page":
            parts = value.split(",")
            suffix = integer(parts[1], *U32) if len(parts) > 1 else None
            flags = integer(parts[2], *U8) if len(parts) > 2 else None
            suffix = counter if suffix is None else suffix
            age.pages.append((parts[0], suffix, 0 if flags is None else flags))
            counter = (suffix + 1) % 2**32
        elif key == "DayLength":
            day = f32(value)
            age.day_length = 24.0 if day is None else day
        elif key == "MaxCapacity":
            capacity = integer(value, *I32)
            age.max_capacity = -1 if capacity is None else capacity
        elif key == "SequencePrefix":
            age.sequence_prefix = integer(value, *I32) or 0
    return age


TYPES = {
    "INT": "Int", "FLOAT": "Float", "BOOL": "Bool", "STRING32": "String32", "KEY": "Key", "PLKEY": "Key",
    "STATEDESC": "StateDescriptor", "CREATABLE": "Creatable", "DOUBLE": "Double", "TIME": "Time", "BYTE": "Byte",
    "SHORT": "Short", "AGETIMEOFDAY": "AgeTimeOfDay", "VECTOR3": "Vector3", "POINT3": "Point3", "RGB": "Rgb",
    "RGBA": "Rgba", "QUATERNION": "Quaternion", "RGB8": "Rgb8", "MATRIX44": "Matrix44",
}  # fmt: skip


def _variable(tokens: list[str]) -> tuple[str, str, int, str | None]:
    _, type_word, token, *options = tokens
    if "[" not in token:
        name, count = token, 1
    else:
        name, rest = token.split("[", 1)
        count_text = rest[:-1] if rest else None  # no count text when "[" comes last
        if count_text is None:
            count = 1
        elif count_text == "":
            count = 0
        else:
            number = integer(count_text, *U64)
            count = 1 if number is None else number
    var_type = TYPES.get(type_word.upper())
    if var_type is None:
        return (name, "StateDescriptor", count, None)
    default = None
    for option in options:
        if option.startswith("DEFAULT="):
            default = option[len("DEFAULT=") :]
    return (name, var_type, count, default)


def parse_sdl(content: str) -> list[tuple[str, int, list]]:
    done, open_block = [], None
    for line in lines(content):
        line = trim(line)
        if not line or line[0] == "#":
            continue
        if line.startswith("STATEDESC"):
            pieces = words(line)
            open_block = (pieces[1] if len(pieces) > 1 else "", [0], [])
        elif line == "{":
            continue
        elif line == "}":
            if open_block is not None:
                done.append((open_block[0], open_block[1][0], open_block[2]))
                open_block = None
        elif open_block is not None:
            tokens = words(line)
            if tokens[0] == "VAR" and len(tokens) >= 3:
                open_block[2].append(_variable(tokens))
            elif tokens[0] == "VERSION" and len(tokens) >= 2:
                open_block[1][0] = integer(tokens[1], *U32) or 0
    return done
