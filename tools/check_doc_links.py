#!/usr/bin/env python3
"""Checks that every relative link in the project's Markdown resolves.

For README.md, TESTING.md and every docs/*.md (or the files given): each
link or image `[text](target)` whose target is not a URL must name a file
or folder that exists, relative to the page, and a `#anchor` (on its own or
after a Markdown file) must be a heading of that page, as GitHub makes
anchors of headings. Links inside code (fenced blocks, indented blocks,
`spans`) are not links and are left alone.

Usage: check_doc_links.py SOURCE_DIR [PAGE...]
Prints one line per broken link and exits 1 when there is one.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The page's lines outside fenced and indented code, with code spans blanked."""
    fence = None
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.lstrip()
        if fence:
            if stripped.startswith(fence):
                fence = None
            yield number, ""
            continue
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fence = stripped[:3]
            yield number, ""
            continue
        if line.strip() == "":
            previous_blank = True
            yield number, ""
            continue
        indented = line.startswith("    ") or line.startswith("\t")
        if indented and (previous_blank or in_indented):
            in_indented = True
            yield number, ""
            continue
        in_indented = False
        previous_blank = False
        yield number, re.sub(r"(`+).*?\1", "", line)


def anchor(heading):
    """GitHub's anchor for a heading's text: lower case, punctuation dropped, spaces as dashes."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    counts = {}
    with open(path, encoding="utf-8") as page:
        text = page.read()
    for _, line in prose_lines_keeping_headings(text):
        match = HEADING.match(line)
        if not match:
            continue
        name = anchor(match.group(2))
        count = counts.get(name, 0)
        counts[name] = count + 1
        found.add(name if count == 0 else "%s-%d" % (name, count))
    return found


def prose_lines_keeping_headings(text):
    """The lines outside code, with code spans kept (a heading's `text` counts in its anchor)."""
    lines = text.split("\n")
    for number, prose in prose_lines(text):
        original = lines[number - 1]
        yield number, original if prose else ""


def check(source_dir, page, cache):
    failures = []
    with open(page, encoding="utf-8") as handle:
        text = handle.read()
    shown = os.path.relpath(page, source_dir)
    for number, line in prose_lines(text):
        for match in LINK.finditer(line):
            target = match.group(1)
            if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                continue  # a URL (https:, mailto:, ...)
            path_part, _, fragment = target.partition("#")
            destination = page if path_part == "" else os.path.normpath(
                os.path.join(os.path.dirname(page), path_part))
            if not os.path.exists(destination):
                failures.append("%s:%d: %s: no such file" % (shown, number, target))
                continue
            if not os.path.realpath(destination).startswith(os.path.realpath(source_dir) + os.sep):
                failures.append("%s:%d: %s: outside the source tree" % (shown, number, target))
                continue
            if fragment and destination.endswith(".md"):
                if destination not in cache:
                    cache[destination] = anchors(destination)
                if fragment not in cache[destination]:
                    failures.append("%s:%d: %s: no heading with anchor #%s" % (shown, number, target, fragment))
    return failures


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split("\n\n")[-2], file=sys.stderr)
        return 2
    source_dir = os.path.abspath(argv[1])
    pages = [os.path.abspath(p) for p in argv[2:]]
    if not pages:
        pages = [os.path.join(source_dir, name) for name in ("README.md", "TESTING.md")]
        docs = os.path.join(source_dir, "docs")
        pages += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    cache = {}
    failures = []
    for page in pages:
        failures += check(source_dir, page, cache)
    for failure in failures:
        print(failure)
    print("%d pages, %d broken links" % (len(pages), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
