#!/usr/bin/env python3
"""Writes the Debian package's changelog from CHANGELOG.md.

Usage: tools/debian_changelog.py CHANGELOG.md VERSION MAINTAINER DATE OUTPUT

CHANGELOG.md has one "## VERSION - YYYY-MM-DD" section per tagged version, newest first, with an
"## Unreleased" section above them for what is not tagged yet; each change is a "- " item, its
continuation lines indented. The package being built, VERSION, gets the first entry: the section
of that version when it is a tag, else the unreleased changes, dated DATE (RFC 2822, the
release's time). Each older tagged version follows with its own date.
"""
import datetime
import re
import sys
import textwrap

WIDTH = 79  # lintian wants changelog lines under 80 columns
UNRELEASED = "Unreleased"


def sections(text):
    """(heading, items) for each "## " section, in the file's order."""
    found = []
    for line in text.splitlines():
        if line.startswith("## "):
            found.append((line[3:].strip(), []))
        elif not found:
            continue
        elif line.startswith("- "):
            found[-1][1].append(line[2:].strip())
        elif line.startswith("  ") and found[-1][1]:
            found[-1][1][-1] += " " + line.strip()
        elif line.strip():
            sys.exit(f"CHANGELOG.md: under \"{found[-1][0]}\", not an item: {line}")
    return found


def entry(version, items, maintainer, date):
    lines = [f"zanebs ({version}) unstable; urgency=medium", ""]
    for item in items or ["No changes for users."]:
        lines += textwrap.wrap(item, WIDTH, initial_indent="  * ", subsequent_indent="    ",
                               break_on_hyphens=False)
    lines += ["", f" -- {maintainer}  {date}"]
    return "\n".join(lines) + "\n"


def main():
    source, version, maintainer, date, output = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        found = sections(f.read())
    tagged = []
    unreleased = []
    for heading, items in found:
        if heading == UNRELEASED:
            unreleased = items
            continue
        match = re.fullmatch(r"(\S+) - (\d{4}-\d{2}-\d{2})", heading)
        if not match:
            sys.exit(f"CHANGELOG.md: \"## {heading}\" is neither \"## {UNRELEASED}\" nor "
                     "\"## VERSION - YYYY-MM-DD\"")
        day = datetime.datetime.strptime(match[2], "%Y-%m-%d")
        tagged.append((match[1], items, day.strftime("%a, %d %b %Y 00:00:00 +0000")))
    entries = []
    if not tagged or tagged[0][0] != version:
        entries.append(entry(version, unreleased, maintainer, date))
    entries += [entry(v, items, maintainer, day) for v, items, day in tagged]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(entries))


if __name__ == "__main__":
    main()
