#!/usr/bin/python3
"""The corpus goal of CDE round trips, measured by hand: every .ics of a corpus goes through
`calfilter convert` to .tmp and back to .ics in each of the user zones UTC, Europe/Berlin and
America/New_York, and cde_corpus_judge (libical) counts the events whose title, start, end
and first 20 occurrences survive as far as a block can hold them. With --direct the
reference is not the original file but its own `calfilter convert` to .ics, so that only
what the way through CDE loses is counted (not what the import of the .ics loses already).

    tests/cde/corpus_goal.py build/default/cli/calfilter build/default/tests/cde/cde_corpus_judge ../shared/corpus [-v]
"""
import os
import pathlib
import subprocess
import sys
import tempfile

ZONES = ("UTC", "Europe/Berlin", "America/New_York")


def main():
    calfilter, judge, corpus = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
    verbose = "-v" in sys.argv[4:]
    direct = "--direct" in sys.argv[4:]
    files = sorted(p for p in corpus.rglob("*.ics") if p.is_file())
    with tempfile.TemporaryDirectory(prefix="cde-goal-") as work:
        work = pathlib.Path(work)
        for zone in ZONES:
            env = dict(os.environ, TZ=zone, XDG_DATA_HOME=str(work / "data"), LC_ALL="C.UTF-8")
            total = kept = 0
            reasons = {}
            for f in files:
                mid, back, ref = work / "mid.tmp", work / "back.ics", work / "ref.ics"
                for p in (mid, back, ref):
                    p.unlink(missing_ok=True)
                reference = f
                if direct:
                    subprocess.run([calfilter, "convert", "--force", f, ref], env=env, capture_output=True)
                    reference = ref if ref.exists() else f
                subprocess.run([calfilter, "convert", "--force", f, mid], env=env, capture_output=True)
                if mid.exists():
                    subprocess.run([calfilter, "convert", "--force", mid, back], env=env, capture_output=True)
                if not back.exists():
                    back.write_text("")
                out = subprocess.run([judge, reference, back], env=env, capture_output=True).stdout.decode("utf-8", "replace").splitlines()
                if not out or not out[0].startswith("events "):
                    continue
                words = out[0].split()
                total += int(words[1])
                kept += int(words[3])
                for line in out[1:]:
                    why = line.split("\t")[1]
                    reasons[why] = reasons.get(why, 0) + 1
                    if verbose:
                        print(zone, f.relative_to(corpus), line, sep="\t")
            share = 100.0 * kept / total if total else 100.0
            print(f"{zone}: {kept} of {total} events survive ({share:.2f} %); lost: {reasons}")


if __name__ == "__main__":
    main()
