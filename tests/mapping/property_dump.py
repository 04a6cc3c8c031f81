#!/usr/bin/python3
"""Reads an iCalendar file with python3-icalendar and prints, for every component named on
the command line (VEVENT, VTODO), one line per property it holds:

  KEY|NAME|PARAMETERS|VALUE

KEY is the component's UID and its number among the components of that UID ("uid#0"), NAME
the property name, PARAMETERS its parameters as NAME=value sorted and joined by ";", VALUE
the value as the library writes it back. Line breaks and "|" are escaped. The round-trip test
of kept properties compares what it prints for a file and for its export.

    property_dump.py FILE KIND...
"""
import sys

import icalendar


def escape(text):
    return text.replace("\\", "\\\\").replace("|", "\\p").replace("\r", "\\r").replace("\n", "\\n")


def as_text(value):
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return str(value)


def main():
    path, kinds = sys.argv[1], set(sys.argv[2:])
    with open(path, "rb") as f:
        cal = icalendar.Calendar.from_ical(f.read())
    seen = {}
    lines = []
    for comp in cal.walk():
        if comp.name not in kinds:
            continue
        uid = str(comp.get("UID", ""))
        n = seen.get(uid, 0)
        seen[uid] = n + 1
        key = "%s#%d" % (uid, n)
        for name, value in comp.property_items(recursive=False, sorted=False):
            if name in ("BEGIN", "END"):
                continue
            params = getattr(value, "params", {}) or {}
            parameters = ";".join(sorted("%s=%s" % (k.upper(), as_text(v)) for k, v in params.items()))
            ical = value.to_ical() if hasattr(value, "to_ical") else value
            lines.append("|".join([escape(key), name, escape(parameters), escape(as_text(ical))]))
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
