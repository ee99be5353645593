#!/usr/bin/env python3
"""Short messages through low-rate codecs, and what the receiver makes of them.

    tools/codec_trials.py [--text2wav PATH] [--trials N] [--first-seed S]
                          [--work DIR] [--only NAME,NAME...] [--jobs J]
                          [--list-wrong]

Each trial sends one 24-character message ("Meet 21:30 at gate ✓ 123", its
digits from the trial's seed) with a lead of silence of its own (0.25 to
0.75 s, also from the seed), through one codec setting, and receives the
decoded sound with `text2wav receive --json`. Every recording comes from
the seed and the exact commands below: `text2wav encode`, then sox with
dither off and its random numbers fixed (-D -R), ffmpeg and sox's AMR-NB
writer, which are deterministic. The table counts, per codec setting:
trials whose message came out intact (and at which confidence), trials
that gave a wrong text at confidence 0.9 or more ("wrong, sure"), below
it, and trials that gave nothing.

The exit status is 1 when any trial gave a wrong text at confidence 0.9 or
more, 0 when none did, and 77 (a skipped test, to CTest) when ffmpeg or sox
is missing. A setting whose encoder this ffmpeg lacks is left out, and said
so on standard error.

Recordings are kept in --work (default: a temporary folder that is
removed); with a --work that already holds them, only the receiver runs
again, so the same sound can be measured with another build.
"""

import argparse
import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

# name, sample rate the codec is given, the command that encodes in.wav to
# the codec's file, the codec file's extension.
def _ffmpeg(codec_args, container, rate):
    return lambda src, dst: ["ffmpeg", "-v", "fatal", "-y", "-i", src, "-ar", str(rate), "-ac", "1",
                             *codec_args, "-f", container, dst]


def _sox_amr(mode):
    return lambda src, dst: ["sox", "-D", "-R", src, "-t", "amr-nb", "-C", str(mode), dst]


SETTINGS = []
for kbit in (6, 8, 10, 12):
    for application in ("audio", "voip"):
        SETTINGS.append((f"opus {kbit}k {application}", 48000,
                         _ffmpeg(["-c:a", "libopus", "-b:a", f"{kbit}k", "-application", application], "ogg", 48000),
                         "ogg"))
SETTINGS += [
    ("mp3 8k (8 kHz)", 8000, _ffmpeg(["-c:a", "libmp3lame", "-b:a", "8k"], "mp3", 8000), "mp3"),
    ("mp3 16k (8 kHz)", 8000, _ffmpeg(["-c:a", "libmp3lame", "-b:a", "16k"], "mp3", 8000), "mp3"),
    ("mp3 16k (16 kHz)", 16000, _ffmpeg(["-c:a", "libmp3lame", "-b:a", "16k"], "mp3", 16000), "mp3"),
    ("gsm 06.10", 8000, _ffmpeg(["-c:a", "libgsm"], "gsm", 8000), "gsm"),
    ("amr-nb 4.75k", 8000, _sox_amr(0), "amr"),
    ("amr-nb 7.95k", 8000, _sox_amr(4), "amr"),
    ("amr-nb 12.2k", 8000, _sox_amr(7), "amr"),
    ("speex q2 (5.95k)", 8000, _ffmpeg(["-c:a", "libspeex", "-cbr_quality", "2"], "ogg", 8000), "spx"),
    ("speex q4 (8k)", 8000, _ffmpeg(["-c:a", "libspeex", "-cbr_quality", "4"], "ogg", 8000), "spx"),
    ("speex q8 (15k)", 8000, _ffmpeg(["-c:a", "libspeex", "-cbr_quality", "8"], "ogg", 8000), "spx"),
]
for kbit in (16, 24, 32, 40):
    SETTINGS.append((f"g726 {kbit}k", 8000, _ffmpeg(["-c:a", "g726", "-b:a", f"{kbit}k"], "wav", 8000), "wav"))
for mode in ("3200", "2400", "1600", "1300", "700C"):
    SETTINGS.append((f"codec2 {mode}", 8000, _ffmpeg(["-c:a", "libcodec2", "-mode", mode], "codec2", 8000), "c2"))


def encoder_of(setting):
    """The ffmpeg encoder a setting needs, or None (sox's AMR-NB)."""
    command = setting[2]("in.wav", "out")
    return command[command.index("-c:a") + 1] if "-c:a" in command else None


def ffmpeg_encoders():
    listing = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], capture_output=True, text=True).stdout
    return {line.split()[1] for line in listing.splitlines() if len(line.split()) > 1 and line.startswith(" A")}


def message_for(seed):
    r = random.Random(seed)
    return f"Meet {r.randrange(24):02d}:{r.randrange(60):02d} at gate ✓ {r.randrange(1000):03d}"


def lead_for(seed):
    return 0.25 + (seed * 7919 % 4000) / 8000.0


def slug(name):
    return "".join(c if c.isalnum() else "_" for c in name)


def run(command):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def make_recording(text2wav, folder, setting, seed):
    """The decoded sound of one trial, made unless it is there already."""
    name, rate, encode, extension = setting
    decoded = os.path.join(folder, f"{slug(name)}_{seed}.wav")
    if os.path.exists(decoded):
        return decoded
    base = os.path.join(folder, f"{slug(name)}_{seed}")
    run([text2wav, "encode", message_for(seed), base + "_sent.wav"])
    # The lead and a tail of silence, at the rate the codec is given.
    run(["sox", "-D", "-R", base + "_sent.wav", "-r", str(rate), base + "_in.wav",
         "pad", f"{lead_for(seed):.6f}", "0.5"])
    coded = base + "_coded." + extension
    run(encode(base + "_in.wav", coded))
    if extension == "amr":
        run(["sox", "-D", "-R", coded, "-b", "16", base + "_out.wav"])
    else:
        run(["ffmpeg", "-v", "error", "-y", "-i", coded, "-c:a", "pcm_s16le", base + "_out.wav"])
    os.replace(base + "_out.wav", decoded)
    for leftover in (base + "_sent.wav", base + "_in.wav", coded):
        os.remove(leftover)
    return decoded


def receive(text2wav, path):
    done = subprocess.run([text2wav, "receive", "--json", path], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    return [json.loads(line) for line in done.stdout.splitlines() if line.strip()]


def trial(text2wav, folder, setting, seed):
    path = make_recording(text2wav, folder, setting, seed)
    sent = message_for(seed)
    heard = receive(text2wav, path)
    intact = [m["confidence"] for m in heard if m["text"] == sent]
    wrong = [m["confidence"] for m in heard if m["text"] != sent]
    return setting[0], seed, intact, wrong, heard


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--text2wav", default="build/release/cli/text2wav")
    parser.add_argument("--trials", type=int, default=30)
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--work", default=None, help="folder for the recordings, kept")
    parser.add_argument("--only", default=None, help="only settings whose name contains this")
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--list-wrong", action="store_true", help="name every wrong text after the table")
    args = parser.parse_args()

    if shutil.which("ffmpeg") is None or shutil.which("sox") is None:
        print("codec trials skipped: they need ffmpeg and sox", file=sys.stderr)
        return 77
    wanted = None if args.only is None else args.only.split(",")
    settings = [s for s in SETTINGS if wanted is None or any(w in s[0] for w in wanted)]
    encoders = ffmpeg_encoders()
    for s in [s for s in settings if encoder_of(s) is not None and encoder_of(s) not in encoders]:
        print(f"{s[0]}: left out, this ffmpeg has no {encoder_of(s)} encoder", file=sys.stderr)
        settings.remove(s)
    folder = args.work or tempfile.mkdtemp(prefix="codec_trials_")
    os.makedirs(folder, exist_ok=True)
    text2wav = os.path.abspath(args.text2wav)
    seeds = range(args.first_seed, args.first_seed + args.trials)
    results = {s[0]: [] for s in settings}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = [pool.submit(trial, text2wav, folder, s, seed) for s in settings for seed in seeds]
            for future in concurrent.futures.as_completed(futures):
                name, seed, intact, wrong, heard = future.result()
                results[name].append((seed, intact, wrong, heard))
    finally:
        if args.work is None:
            shutil.rmtree(folder)

    print(f"| codec setting ({args.trials} messages each) | intact | intact at >= 0.9 | intact at 0.5-0.9 "
          f"| intact at 0.1-0.5 | wrong, sure (>= 0.9) | wrong, unsure | nothing |")
    print("|---|---|---|---|---|---|---|---|")
    sure_wrong_total = 0
    for s in settings:
        rows = results[s[0]]
        intact = [max(i) for _, i, _, _ in rows if i]
        wrong = [c for _, _, w, _ in rows for c in w]
        sure_wrong = sum(1 for c in wrong if c >= 0.9)
        sure_wrong_total += sure_wrong
        nothing = sum(1 for _, _, _, heard in rows if not heard)
        print(f"| {s[0]} | {len(intact)} | {sum(1 for c in intact if c >= 0.9)} "
              f"| {sum(1 for c in intact if 0.5 <= c < 0.9)} | {sum(1 for c in intact if c < 0.5)} "
              f"| {sure_wrong} | {len(wrong) - sure_wrong} | {nothing} |")
    if args.list_wrong:
        for s in settings:
            for seed, _, wrong, heard in sorted(results[s[0]]):
                for m in heard:
                    if m["text"] != message_for(seed):
                        print(f"{s[0]} seed {seed}: {m['text']!r} for {message_for(seed)!r} at {m['confidence']:.3f}")
    return 1 if sure_wrong_total else 0


if __name__ == "__main__":
    sys.exit(main())
