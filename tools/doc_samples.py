#!/usr/bin/env python3
"""Remakes the sample sessions shown in the documentation and compares them.

A sample is a fenced code block right after a line `<!-- sample -->` in
README.md, TESTING.md or docs/*.md. Its lines that start with `$ ` are
commands; the lines after a command, up to the next one, are what it
prints (standard output and standard error together, as a terminal shows
them). Each sample runs in a scratch folder of its own, with bash, the
given text2wav first on PATH and the C.UTF-8 locale, so a sample shows what
the program prints today.

Usage: doc_samples.py [--update] SOURCE_DIR TEXT2WAV
Without --update, prints a diff for every sample whose output differs and
exits 1; with --update, writes the outputs into the pages instead. Exits 77
(skipped) when a sample needs a program that is not installed (sox).
"""
import difflib
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = "<!-- sample -->"
TOOLS = ("sox", "soxi", "rsvg-convert")


def pages(source_dir):
    found = [os.path.join(source_dir, name) for name in ("README.md", "TESTING.md")]
    return found + sorted(glob.glob(os.path.join(source_dir, "docs", "*.md")))


def samples(lines):
    """(first line, last line) of each sample block's body, 0-based, end exclusive."""
    found = []
    number = 0
    while number < len(lines):
        if lines[number].strip() == MARKER and number + 1 < len(lines) and lines[number + 1].startswith("```"):
            start = number + 2
            end = start
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            found.append((start, end))
            number = end
        number += 1
    return found


def run(commands, text2wav_dir):
    """Each command's line and what it printed, run one after another in a scratch folder."""
    environment = dict(os.environ, LC_ALL="C.UTF-8", PATH=text2wav_dir + os.pathsep + os.environ.get("PATH", ""))
    environment.pop("PULSE_SERVER", None)
    output = []
    with tempfile.TemporaryDirectory(prefix="doc-sample-") as folder:
        for command in commands:
            output.append("$ " + command)
            done = subprocess.run(["bash", "-c", command], cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            output += done.stdout.decode("utf-8", "replace").splitlines()
    return output


def main(argv):
    update = "--update" in argv
    arguments = [a for a in argv[1:] if a != "--update"]
    if len(arguments) != 2:
        print("usage: doc_samples.py [--update] SOURCE_DIR TEXT2WAV", file=sys.stderr)
        return 2
    source_dir, text2wav = (os.path.abspath(a) for a in arguments)
    text2wav_dir = os.path.dirname(text2wav)
    differing = 0
    count = 0
    for page in pages(source_dir):
        with open(page, encoding="utf-8") as handle:
            lines = handle.read().split("\n")
        blocks = samples(lines)
        for start, end in reversed(blocks):
            body = lines[start:end]
            commands = [line[2:] for line in body if line.startswith("$ ")]
            needed = [tool for tool in TOOLS if any(re.search(r"\b%s\b" % tool, c) for c in commands)]
            missing = [tool for tool in needed if shutil.which(tool) is None]
            if missing:
                print("%s: a sample needs %s, which is not installed" % (os.path.relpath(page, source_dir),
                                                                          ", ".join(missing)))
                return 77
            count += 1
            made = run(commands, text2wav_dir)
            if made == body:
                continue
            differing += 1
            shown = os.path.relpath(page, source_dir)
            if update:
                lines[start:end] = made
                print("%s:%d: sample remade" % (shown, start + 1))
            else:
                sys.stdout.writelines(difflib.unified_diff(
                    [line + "\n" for line in body], [line + "\n" for line in made],
                    "%s:%d (shown)" % (shown, start + 1), "%s:%d (printed now)" % (shown, start + 1)))
        if update and blocks:
            with open(page, "w", encoding="utf-8") as handle:
                handle.write("\n".join(lines))
    print("%d samples, %d %s" % (count, differing, "remade" if update else "differing"))
    if differing and not update:
        print("(tools/doc_samples.py --update SOURCE_DIR TEXT2WAV writes what the program prints now)")
    return 1 if differing and not update else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
