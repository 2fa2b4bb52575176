#!/usr/bin/env python3
"""Checks the notices a Windows DLL needs against the ones THIRD-PARTY.txt holds.

Usage: tools/linked_notices.py LINKER.map RULES THIRD-PARTY.txt

Every archive member the linker map names (ld's "Archive member included to satisfy reference"
list) is matched against RULES (packaging/windows/linked-notices.txt); it fails, naming each
member, when a member matches no rule or a rule's notice is not a heading of THIRD-PARTY.txt.
"""
import re
import sys

MEMBER_PREFIX = re.compile(r"^(lib64_lib[a-z0-9_]+_a-|lib[a-z0-9_]+_la-)")


def members(map_text):
    """(archive file name, member name) of every archive member the map lists."""
    listed = map_text.split("Archive member included to satisfy reference by file (symbol)", 1)
    if len(listed) != 2:
        sys.exit("the linker map has no list of archive members (was it written with -Map?)")
    section = re.split(r"\n(Discarded input sections|Allocating common symbols|Memory Configuration)",
                       listed[1], maxsplit=1)[0]
    found = set()
    for path, member in re.findall(r"^(\S+\.a)\(([^)]+)\)", section, re.MULTILINE):
        found.add((path.rsplit("/", 1)[-1], MEMBER_PREFIX.sub("", member)))
    return sorted(found)


def rules(text):
    parsed = []
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        archive, member, notices = line.split(None, 2)
        parsed.append((re.compile(archive), re.compile(member), notices.strip()))
    return parsed


def main():
    map_file, rules_file, notices_file = sys.argv[1:]
    with open(map_file, encoding="utf-8", errors="replace") as f:
        linked = members(f.read())
    with open(rules_file, encoding="utf-8") as f:
        table = rules(f.read())
    with open(notices_file, encoding="utf-8") as f:
        headings = {line.rstrip("\r\n") for line in f}
    if not linked:
        sys.exit(f"{map_file} names no archive member")
    problems = []
    needed = set()
    for archive, member in linked:
        rule = next((r for r in table if r[0].fullmatch(archive) and r[1].fullmatch(member)), None)
        if rule is None:
            problems.append(f"{archive}({member}): no rule in {rules_file} says which notice it needs")
            continue
        if rule[2] == "none":
            continue
        for notice in rule[2].split("; "):
            needed.add(notice)
            if notice not in headings:
                problems.append(f"{archive}({member}) needs the notice \"{notice}\", which "
                                f"{notices_file} does not hold")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{len(linked)} archive members linked, covered by: {'; '.join(sorted(needed))}",
          file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
