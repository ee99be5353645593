#!/usr/bin/env python3
"""Remakes the sample sessions shown in the documentation and compares them.

A sample is a fenced code block right after a line `<!-- sample -->` in
README.md, TESTING.md or docs/*.md. Its lines that start with `$ ` are
commands; the lines after a command, up to the next one, are what it
prints (standard output and standard error together, as a terminal shows
them). Each sample runs in a scratch folder of its own, with bash, the
given text2wav first on PATH and the C.UTF-8 locale, so a sample shows what
the program prints today.

A Python sample is a ```python block after `<!-- sample -->`: the code
runs as one program in a scratch folder of its own, and what it prints is
the next fenced block after a line `<!-- sample output -->`. Python samples
run only when --python gives the interpreter and its folder of modules.

Usage: doc_samples.py [--update] [--python PYTHON:MODULE_DIR] SOURCE_DIR TEXT2WAV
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
OUTPUT_MARKER = "<!-- sample output -->"
TOOLS = ("sox", "soxi", "rsvg-convert")


def pages(source_dir):
    found = [os.path.join(source_dir, name) for name in ("README.md", "TESTING.md")]
    return found + sorted(glob.glob(os.path.join(source_dir, "docs", "*.md")))


def fenced_body(lines, marker_line):
    """(first, end) of the body of the fenced block right after `marker_line`, or None."""
    if marker_line + 1 >= len(lines) or not lines[marker_line + 1].startswith("```"):
        return None
    start = marker_line + 2
    end = start
    while end < len(lines) and not lines[end].startswith("```"):
        end += 1
    return start, end


def samples(lines):
    """Each sample as (kind, body, output): kind "shell" or "python"; body and
    output as (first line, end) ranges, 0-based; a shell sample's output is
    its body."""
    found = []
    number = 0
    while number < len(lines):
        body = fenced_body(lines, number) if lines[number].strip() == MARKER else None
        if body is None:
            number += 1
            continue
        if lines[number + 1].strip() == "```python":
            output = None
            after = body[1] + 1
            while after < len(lines) and lines[after].strip() != MARKER:
                if lines[after].strip() == OUTPUT_MARKER:
                    output = fenced_body(lines, after)
                    break
                after += 1
            if output is None:
                raise SystemExit("line %d: a Python sample without its %s block" % (number + 1, OUTPUT_MARKER))
            found.append(("python", body, output))
            number = output[1]
        else:
            found.append(("shell", body, body))
            number = body[1]
        number += 1
    return found


def run_python(code, python):
    """What the program `code` prints, run by the interpreter in a scratch folder."""
    interpreter, modules = python
    environment = dict(os.environ, LC_ALL="C.UTF-8", PYTHONPATH=modules, PYTHONDONTWRITEBYTECODE="1")
    with tempfile.TemporaryDirectory(prefix="doc-sample-") as folder:
        done = subprocess.run([interpreter, "-c", "\n".join(code)], cwd=folder, env=environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=120)
    printed = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        raise SystemExit("a Python sample failed (exit %d):\n%s" % (done.returncode, printed))
    return printed.splitlines()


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
    arguments = argv[1:]
    update = "--update" in arguments
    arguments = [a for a in arguments if a != "--update"]
    python = None
    if "--python" in arguments:
        at = arguments.index("--python")
        if at + 1 >= len(arguments) or ":" not in arguments[at + 1]:
            print("--python takes PYTHON:MODULE_DIR", file=sys.stderr)
            return 2
        interpreter, modules = arguments[at + 1].split(":", 1)
        python = (interpreter, os.path.abspath(modules))
        del arguments[at:at + 2]
    if len(arguments) != 2:
        print("usage: doc_samples.py [--update] [--python PYTHON:MODULE_DIR] SOURCE_DIR TEXT2WAV", file=sys.stderr)
        return 2
    source_dir, text2wav = (os.path.abspath(a) for a in arguments)
    text2wav_dir = os.path.dirname(text2wav)
    differing = 0
    count = 0
    for page in pages(source_dir):
        with open(page, encoding="utf-8") as handle:
            lines = handle.read().split("\n")
        shown = os.path.relpath(page, source_dir)
        blocks = samples(lines)
        for kind, (start, end), (out_start, out_end) in reversed(blocks):
            body = lines[start:end]
            if kind == "python":
                if python is None:
                    continue
                count += 1
                made = run_python(body, python)
            else:
                commands = [line[2:] for line in body if line.startswith("$ ")]
                needed = [tool for tool in TOOLS if any(re.search(r"\b%s\b" % tool, c) for c in commands)]
                missing = [tool for tool in needed if shutil.which(tool) is None]
                if missing:
                    print("%s: a sample needs %s, which is not installed" % (shown, ", ".join(missing)))
                    return 77
                count += 1
                made = run(commands, text2wav_dir)
            shown_output = lines[out_start:out_end]
            if made == shown_output:
                continue
            differing += 1
            if update:
                lines[out_start:out_end] = made
                print("%s:%d: sample remade" % (shown, out_start + 1))
            else:
                sys.stdout.writelines(difflib.unified_diff(
                    [line + "\n" for line in shown_output], [line + "\n" for line in made],
                    "%s:%d (shown)" % (shown, out_start + 1), "%s:%d (printed now)" % (shown, out_start + 1)))
        if update and blocks:
            with open(page, "w", encoding="utf-8") as handle:
                handle.write("\n".join(lines))
    print("%d samples, %d %s" % (count, differing, "remade" if update else "differing"))
    if differing and not update:
        print("(tools/doc_samples.py --update ... writes what the program prints now)")
    return 1 if differing and not update else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
