#!/usr/bin/env python3
"""Golden outputs of `calfilter convert` over the interop corpus and tests/data/sample.ics.

Every calendar is converted to .ics, .xcs, .xcal, .jcs and .tmp, for events (--events) and
(when it holds a VTODO) for tasks (--tasks); every .tmp written is read back to .ics through
the CDE reader. Each run keeps its output file, its exit status and its --warnings standard
error. What changes from run to run (the run's own timestamps, the corpus and work folder
paths) is masked, so the outputs compare byte for byte.

    run_golden.py CALFILTER --update DIR   regenerate the goldens into DIR
    run_golden.py CALFILTER [--golden DIR] compare a fresh run with the goldens

The check exits 0 when every output matches, 1 on any difference (it prints a unified diff
of the first mismatches and their count), 2 on a usage or setup error, and 77 (the CTest
skip code) when the corpus is missing.
"""

import argparse
import concurrent.futures
import datetime
import difflib
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The corpus sits beside the repository, as the other corpus tests find it.
DEFAULT_CORPUS = os.path.normpath(os.path.join(SOURCE_DIR, "..", "shared", "corpus"))
DEFAULT_GOLDEN = os.path.join(SOURCE_DIR, "tests", "data", "golden")
SAMPLE = os.path.join(SOURCE_DIR, "tests", "data", "sample.ics")
MANIFEST = "MANIFEST.sha256"
# Outputs up to this size are kept in full beside the manifest, so a mismatch shows a diff;
# larger ones are compared through their SHA-256 only.
FULL_TEXT_LIMIT = 256 * 1024
XML_EXTENSIONS = (".xcs", ".xcal", ".xml")
TARGETS = ("ics", "xcs", "xcal", "jcs", "tmp")
# Each calfilter run is bounded so a hang shows as a failure, not as a stuck test.
RUN_TIMEOUT_S = 120
MAX_DIFFS_SHOWN = 5
MAX_DIFF_LINES = 60

# The environment of every run: the machine's zone and locale must not leak into outputs.
RUN_ENV = {"TZ": "UTC", "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}


def find_inputs(corpus):
    """(golden name, path) of every calendar: sample.ics and the corpus's .ics and XML calendars."""
    found = [("sample", SAMPLE)]
    if corpus:
        listing = subprocess.run(["find", corpus, "-type", "f"], check=True, capture_output=True).stdout
        for path in sorted(os.fsdecode(p) for p in listing.split(b"\n") if p):
            lower = path.lower()
            if lower.endswith(".ics"):
                found.append((golden_name(os.path.relpath(path, corpus)), path))
            elif lower.endswith(XML_EXTENSIONS) and is_xml_calendar(path):
                found.append((golden_name(os.path.relpath(path, corpus)), path))
    names = [name for name, _ in found]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        raise SystemExit(f"run_golden: two inputs map to the same golden name: {duplicates}")
    return found


def is_xml_calendar(path):
    with open(path, "rb") as f:
        head = f.read(4096).lower()
    return b"<icalendar" in head or b"<vcalendar" in head


def golden_name(relative):
    """A readable, stable folder name from a corpus path: "/" becomes "__", "+" becomes "-",
    anything else outside [A-Za-z0-9._-] becomes "_"."""
    name = relative.replace(os.sep, "__").replace("+", "-")
    return "corpus__" + re.sub(r"[^A-Za-z0-9._-]", "_", name)


def holds_tasks(path):
    with open(path, "rb") as f:
        data = f.read().lower()
    return b"begin:vtodo" in data or b"<vtodo" in data or b"<todo" in data


# The run's own clock: date-times written at run time, in the iCalendar and ISO forms.
STAMP_BASIC = re.compile(rb"\b(\d{8}T\d{6})Z")
STAMP_ISO = re.compile(rb"\b(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})Z")


def mask(data, started, finished, replacements):
    """`data` with the run's timestamps (any UTC date-time between the run's start and end)
    and the given paths replaced by fixed markers."""
    low = started - datetime.timedelta(seconds=2)
    high = finished + datetime.timedelta(seconds=2)

    def stamp(fmt):
        def replace(match):
            try:
                when = datetime.datetime.strptime(match.group(1).decode(), fmt).replace(tzinfo=datetime.timezone.utc)
            except ValueError:
                return match.group(0)
            return b"<now>" if low <= when <= high else match.group(0)
        return replace

    data = STAMP_BASIC.sub(stamp("%Y%m%dT%H%M%S"), data)
    data = STAMP_ISO.sub(stamp("%Y-%m-%dT%H:%M:%S"), data)
    for old, new in replacements:
        data = data.replace(old, new)
    return data


def convert(calfilter, args, workdir, env):
    """Runs `calfilter convert ARGS` in `workdir`; (exit status, stderr, start, end)."""
    started = datetime.datetime.now(datetime.timezone.utc)
    try:
        run = subprocess.run([calfilter, "convert", "--warnings", *args], cwd=workdir, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT_S)
        status, err = run.returncode, run.stderr
        if run.stdout:
            err += b"standard output:\n" + run.stdout
    except subprocess.TimeoutExpired as e:
        status, err = "timeout", (e.stdout or b"") + (e.stderr or b"")
    finished = datetime.datetime.now(datetime.timezone.utc)
    return status, err, started, finished


def run_one(calfilter, name, path, tasks, corpus, out_root, env):
    """All runs of one input in one mode; {relative output name: masked bytes}."""
    mode = "tasks" if tasks else "events"
    workdir = os.path.join(out_root, "work", name, mode)
    os.makedirs(workdir)
    replacements = [(os.fsencode(workdir) + b"/", b""), (os.fsencode(workdir), b"<work>")]
    if corpus:
        replacements.append((os.fsencode(corpus) + b"/", b"<corpus>/"))
    replacements.append((os.fsencode(SOURCE_DIR) + b"/", b"<source>/"))
    source_args = ["--tasks"] if tasks else ["--events"]
    if path.lower().endswith(XML_EXTENSIONS):
        source_args += ["--from", "xcs"]
    results = {}

    def record(key, status, err, started, finished, output):
        log = b"exit: " + str(status).encode() + b"\n" + err
        results[f"{name}/{key}.log"] = mask(log, started, finished, replacements)
        if output is not None and os.path.exists(os.path.join(workdir, output)):
            with open(os.path.join(workdir, output), "rb") as f:
                results[f"{name}/{key}"] = mask(f.read(), started, finished, replacements)

    for target in TARGETS:
        output = f"{mode}.{target}"
        record(output, *convert(calfilter, [*source_args, path, output], workdir, env), output)
    if os.path.exists(os.path.join(workdir, f"{mode}.tmp")):
        # The CDE reader: the block just written, read back to iCalendar.
        back = f"{mode}.tmp-read.ics"
        args = (["--tasks"] if tasks else ["--events"]) + [f"{mode}.tmp", back]
        record(back, *convert(calfilter, args, workdir, env), back)
    return results


def generate(calfilter, corpus, out_root, jobs):
    """{relative output name: masked bytes} of every run."""
    env = dict(os.environ)
    env.update(RUN_ENV)
    work = []
    for name, path in find_inputs(corpus):
        work.append((name, path, False))
        if holds_tasks(path):
            work.append((name, path, True))
    outputs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_one, calfilter, name, path, tasks, corpus, out_root, env)
                   for name, path, tasks in work]
        for future in futures:
            outputs.update(future.result())
    return outputs


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def write_goldens(outputs, golden_dir):
    """The manifest of every output's SHA-256, and the full text of the small ones."""
    if os.path.isdir(golden_dir) and os.listdir(golden_dir):
        # Only a folder of goldens is emptied first, never any other folder given by mistake.
        if not os.path.exists(os.path.join(golden_dir, MANIFEST)):
            raise SystemExit(f"run_golden: {golden_dir} is not empty and holds no {MANIFEST}; not overwritten")
        shutil.rmtree(golden_dir)
    os.makedirs(golden_dir)
    lines = []
    for key in sorted(outputs):
        data = outputs[key]
        lines.append(f"{sha256(data)}  {len(data)}  {key}\n")
        if len(data) <= FULL_TEXT_LIMIT:
            target = os.path.join(golden_dir, key)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
    with open(os.path.join(golden_dir, MANIFEST), "w", encoding="utf-8") as f:
        f.writelines(lines)


def read_manifest(golden_dir):
    entries = {}
    with open(os.path.join(golden_dir, MANIFEST), encoding="utf-8") as f:
        for line in f:
            digest, size, key = line.rstrip("\n").split("  ", 2)
            entries[key] = (digest, int(size))
    return entries


def show_diff(key, expected, actual):
    if expected is None:
        print(f"--- {key}: the golden has only its SHA-256; now {len(actual)} bytes, sha256 {sha256(actual)} (--keep DIR writes this run's outputs for a look)")
        return
    lines = list(difflib.unified_diff(expected.decode("utf-8", "replace").splitlines(keepends=True),
                                      actual.decode("utf-8", "replace").splitlines(keepends=True),
                                      fromfile=f"golden/{key}", tofile=f"now/{key}"))
    if not lines:
        print(f"--- {key}: differs in bytes that do not show as text (line ends or invalid UTF-8)")
        return
    for line in lines[:MAX_DIFF_LINES]:
        sys.stdout.write(line if line.endswith("\n") else line + "\n\\ no newline at end\n")
    if len(lines) > MAX_DIFF_LINES:
        print(f"... {len(lines) - MAX_DIFF_LINES} more diff lines")


def check(outputs, golden_dir):
    expected = read_manifest(golden_dir)
    mismatches = []
    for key in sorted(set(expected) | set(outputs)):
        if key not in outputs:
            mismatches.append(key)
            print(f"--- {key}: in the goldens, not produced now")
        elif key not in expected:
            mismatches.append(key)
            print(f"--- {key}: produced now, not in the goldens")
        else:
            # The full text, where it is kept, is compared byte for byte; it must also still
            # be what the manifest says, so neither can be edited alone.
            full = os.path.join(golden_dir, key)
            golden = None
            if os.path.exists(full):
                with open(full, "rb") as f:
                    golden = f.read()
                if sha256(golden) != expected[key][0]:
                    print(f"--- {key}: the golden file does not match its SHA-256 in {MANIFEST}")
            if outputs[key] != golden if golden is not None else sha256(outputs[key]) != expected[key][0]:
                mismatches.append(key)
                if len(mismatches) <= MAX_DIFFS_SHOWN:
                    show_diff(key, golden, outputs[key])
            elif golden is not None and sha256(golden) != expected[key][0]:
                mismatches.append(key)
    if mismatches:
        print(f"{len(mismatches)} of {len(expected)} golden outputs differ:")
        for key in mismatches:
            print(f"  {key}")
        return 1
    print(f"all {len(expected)} golden outputs are byte-identical")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("calfilter", help="the built calfilter")
    parser.add_argument("--update", metavar="DIR", help="regenerate the goldens into DIR")
    parser.add_argument("--golden", metavar="DIR", default=DEFAULT_GOLDEN, help="the goldens to check against")
    parser.add_argument("--corpus", metavar="DIR", default=DEFAULT_CORPUS, help="the interop corpus")
    parser.add_argument("--keep", metavar="DIR", help="write this run's outputs into DIR too, for a look")
    parser.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args()

    calfilter = os.path.abspath(args.calfilter)
    if not os.access(calfilter, os.X_OK):
        print(f"run_golden: {calfilter} is not an executable", file=sys.stderr)
        return 2
    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        # The goldens cover the corpus: without it there is nothing to compare.
        print(f"run_golden: no interop corpus at {corpus}; skipped")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="golden-") as out_root:
        outputs = generate(calfilter, corpus, out_root, args.jobs)
    if args.keep:
        write_goldens(outputs, os.path.abspath(args.keep))
    if args.update:
        write_goldens(outputs, os.path.abspath(args.update))
        total = sum(len(v) for v in outputs.values())
        print(f"wrote {len(outputs)} golden outputs ({total} bytes) to {args.update}")
        return 0
    return check(outputs, os.path.abspath(args.golden))


if __name__ == "__main__":
    sys.exit(main())
