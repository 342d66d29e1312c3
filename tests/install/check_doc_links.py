#!/usr/bin/env python3
"""Checks the relative links of README.md and docs/*.md under DIR: each names a file that exists,
and a #fragment names a heading of the page it points to (as the rendered page anchors it)."""
import pathlib
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def anchor(heading):
    text = re.sub(r"[`*_]", "", heading).strip().lower()
    return re.sub(r"\s", "-", re.sub(r"[^\w\s-]", "", text))


def prose_lines(page):
    fenced = False
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
            continue
        if not fenced and not re.match(r"^( {4}|\t)", line):
            yield line


def anchors(page):
    return {anchor(m.group(1)) for line in prose_lines(page) if (m := HEADING.match(line))}


def main(root):
    root = pathlib.Path(root)
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    problems = []
    if not (root / "docs").is_dir():
        problems.append(f"{root}: no docs/")
    for page in pages:
        if not page.is_file():
            problems.append(f"{page}: missing")
            continue
        for line in prose_lines(page):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue
                path, _, fragment = target.partition("#")
                linked = (page.parent / path) if path else page
                if not linked.is_file():
                    problems.append(f"{page}: link to {target}: no such file")
                elif fragment and fragment not in anchors(linked):
                    problems.append(f"{page}: link to {target}: no such heading")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: check_doc_links.py DIR", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
