#!/usr/bin/env python3
"""Generates src/util/unicode_tables.hpp from the Unicode Character Database.

Usage (from the repository root):
    python3 tools/gen_unicode_tables.py [--ucd /usr/share/unicode] [--out src/util/unicode_tables.hpp]

The database files come from the Debian package unicode-data. The output is
deterministic, so regenerating against the same database gives the same file.
"""

import argparse
import os
import re
import sys

MAX_CODE_POINT = 0x10FFFF
NOT_PRINTABLE_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"}
COMMAND = "python3 tools/gen_unicode_tables.py"


def data_lines(path):
    """Yields the semicolon-separated fields of each non-comment line."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def file_version(path):
    """The version in a file's first line, such as 'PropList-15.0.0.txt'."""
    with open(path, encoding="utf-8") as f:
        match = re.search(r"-(\d+\.\d+\.\d+)\.txt", f.readline())
    return match.group(1) if match else None


def parse_code_points(text):
    """'0041' or '0041..005A' as an inclusive (first, last) pair."""
    if ".." in text:
        first, last = text.split("..")
        return int(first, 16), int(last, 16)
    value = int(text, 16)
    return value, value


def read_unicode_data(path):
    """General category per code point (None = unassigned) and simple upper mappings."""
    categories = [None] * (MAX_CODE_POINT + 1)
    upper = {}
    range_start = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name, category = fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = cp
            continue
        if name.endswith(", Last>"):
            if range_start is None:
                sys.exit(f"{path}: range end U+{cp:04X} without a start")
            for c in range(range_start, cp + 1):
                categories[c] = category
            range_start = None
            continue
        categories[cp] = category
        if fields[12]:
            upper[cp] = int(fields[12], 16)
    return categories, upper


def check_against_derived_categories(path, categories):
    """Cross-checks the category assignment when the derived file is available."""
    if not os.path.exists(path):
        return
    derived = [None] * (MAX_CODE_POINT + 1)
    for fields in data_lines(path):
        first, last = parse_code_points(fields[0])
        for c in range(first, last + 1):
            derived[c] = fields[1]
    for cp in range(MAX_CODE_POINT + 1):
        mine = categories[cp] or "Cn"
        theirs = derived[cp] or "Cn"
        if mine != theirs:
            sys.exit(f"category mismatch at U+{cp:04X}: {mine} vs {theirs} in {path}")


def read_property(path, prop):
    members = set()
    for fields in data_lines(path):
        if fields[1] == prop:
            first, last = parse_code_points(fields[0])
            members.update(range(first, last + 1))
    if not members:
        sys.exit(f"{path}: no code points with property {prop}")
    return members


def read_full_upper(path):
    """Unconditional full upper mappings (the conditional, language-specific ones are skipped)."""
    mappings = {}
    for fields in data_lines(path):
        # code; lower; title; upper; [condition;] -- the trailing ';' leaves an empty field.
        condition = fields[4] if len(fields) > 4 else ""
        if condition:
            continue
        cp = int(fields[0], 16)
        mappings[cp] = [int(u, 16) for u in fields[3].split()]
    return mappings


def read_simple_folding(path):
    """Simple case folding: the mappings of status C (common) and S (simple)."""
    folding = {}
    for fields in data_lines(path):
        if fields[1] in ("C", "S"):
            folding[int(fields[0], 16)] = int(fields[2], 16)
    return folding


def to_ranges(members):
    ranges = []
    for cp in sorted(members):
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def case_runs(simple):
    """Groups simple mappings into runs of equal delta with a step of 1 or 2.

    Runs are built from consecutive entries of the sorted mapping, so a step of
    2 means the code point in between has no mapping and the runs never overlap.
    """
    runs = []  # [first, last, delta, step]
    for cp in sorted(simple):
        delta = simple[cp] - cp
        if runs:
            run = runs[-1]
            gap = cp - run[1]
            if run[2] == delta:
                if run[0] == run[1] and gap in (1, 2):
                    run[1], run[3] = cp, gap
                    continue
                if gap == run[3]:
                    run[1] = cp
                    continue
        runs.append([cp, cp, delta, 1])
    return runs


def format_rows(items, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[i : i + per_line]))
    return "\n".join(lines)


def emit_ranges(name, comment, ranges):
    items = [f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in ranges]
    return f"// {comment}\ninline constexpr Range {name}[] = {{\n{format_rows(items, 6)}\n}};\n"


def generate(ucd):
    unicode_data = os.path.join(ucd, "UnicodeData.txt")
    prop_list = os.path.join(ucd, "PropList.txt")
    core_props = os.path.join(ucd, "DerivedCoreProperties.txt")
    special_casing = os.path.join(ucd, "SpecialCasing.txt")
    case_folding = os.path.join(ucd, "CaseFolding.txt")
    derived_gc = next(
        (
            p
            for p in (
                os.path.join(ucd, "extracted", "DerivedGeneralCategory.txt"),
                os.path.join(ucd, "DerivedGeneralCategory.txt"),
            )
            if os.path.exists(p)
        ),
        "",
    )

    categories, simple = read_unicode_data(unicode_data)
    check_against_derived_categories(derived_gc, categories)
    not_printable = [
        cp for cp in range(MAX_CODE_POINT + 1) if (categories[cp] or "Cn") in NOT_PRINTABLE_CATEGORIES and cp != 0x20
    ]
    grapheme_extend = read_property(core_props, "Grapheme_Extend")
    white_space = read_property(prop_list, "White_Space")

    full = read_full_upper(special_casing)
    # A full mapping that equals the simple one adds nothing.
    special = {cp: m for cp, m in full.items() if m != [simple.get(cp, cp)]}
    if any(len(m) > 3 or not m for m in special.values()):
        sys.exit("a full upper mapping is empty or longer than three code points")
    runs = case_runs(simple)
    fold_runs = case_runs(read_simple_folding(case_folding))

    version = file_version(prop_list) or "unknown"
    out = []
    out.append(f"""#pragma once
// Generated by `{COMMAND}` from the Unicode Character Database {version}
// (UnicodeData.txt, PropList.txt, DerivedCoreProperties.txt, SpecialCasing.txt, CaseFolding.txt).
// Do not edit by hand; regenerate instead.

#include <cstdint>

namespace tessaly::unicode::tables {{

inline constexpr const char* kUnicodeVersion = "{version}";

// Inclusive code point range.
struct Range {{
    char32_t first;
    char32_t last;
}};

// Code points first, first + step, ..., last map to code point + delta.
struct CaseRun {{
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t step;
}};

// A full upper mapping to up to three code points; unused slots are 0.
struct SpecialUpper {{
    char32_t code_point;
    char32_t upper[3];
}};

""")
    out.append(
        emit_ranges(
            "kNotPrintable",
            "General category Cc, Cf, Cs, Co, Cn (unassigned), Zl, Zp, or Zs except U+0020.",
            to_ranges(not_printable),
        )
    )
    out.append("\n")
    out.append(emit_ranges("kGraphemeExtend", "Grapheme_Extend.", to_ranges(grapheme_extend)))
    out.append("\n")
    out.append(emit_ranges("kWhiteSpace", "White_Space.", to_ranges(white_space)))
    out.append("\n")
    items = [f"{{0x{a:04X}, 0x{b:04X}, {d}, {s}}}," for a, b, d, s in runs]
    out.append(
        "// Simple upper-case mappings (UnicodeData.txt field 12), as runs.\n"
        f"inline constexpr CaseRun kUpperRuns[] = {{\n{format_rows(items, 4)}\n}};\n\n"
    )
    items = []
    for cp in sorted(special):
        slots = special[cp] + [0] * (3 - len(special[cp]))
        items.append(f"{{0x{cp:04X}, {{{', '.join(f'0x{u:04X}' for u in slots)}}}}},")
    out.append(
        "// Unconditional full upper-case mappings that differ from the simple ones.\n"
        f"inline constexpr SpecialUpper kSpecialUpper[] = {{\n{format_rows(items, 3)}\n}};\n\n"
    )
    items = [f"{{0x{a:04X}, 0x{b:04X}, {d}, {s}}}," for a, b, d, s in fold_runs]
    out.append(
        "// Simple case folding (CaseFolding.txt, status C and S), as runs.\n"
        f"inline constexpr CaseRun kFoldRuns[] = {{\n{format_rows(items, 4)}\n}};\n"
    )
    out.append("\n}  // namespace tessaly::unicode::tables\n")
    return "".join(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default="/usr/share/unicode", help="directory of the Unicode Character Database")
    parser.add_argument(
        "--out", default=os.path.join(root, "src", "util", "unicode_tables.hpp"), help="header to write"
    )
    args = parser.parse_args()
    text = generate(args.ucd)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
