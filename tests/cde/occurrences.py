#!/usr/bin/python3
"""The first N occurrences of every VEVENT of an iCalendar file, as python3-recurring-ical-events
expands them: one line per event, "SUMMARY|start,start,...", starts in seconds since 1970 UTC
(floating times as UTC) and "D:YYYYMMDD" for dates, in time order. Usage: occurrences.py FILE N"""
import datetime
import sys

import icalendar
import recurring_ical_events


def instant(value):
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            value = value.replace(tzinfo=datetime.timezone.utc)
        return str(int(value.timestamp()))
    return "D:" + value.strftime("%Y%m%d")


def main():
    with open(sys.argv[1], "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    limit = int(sys.argv[2])
    found = {}
    for event in recurring_ical_events.of(calendar).between(datetime.datetime(1990, 1, 1), datetime.datetime(2080, 1, 1)):
        start = event["DTSTART"].dt
        key = start if isinstance(start, datetime.datetime) else datetime.datetime.combine(start, datetime.time())
        if key.tzinfo is None:
            key = key.replace(tzinfo=datetime.timezone.utc)
        found.setdefault(str(event.get("SUMMARY")), []).append((key, instant(start)))
    for summary in sorted(found):
        starts = [text for _, text in sorted(found[summary])][:limit]
        print(summary + "|" + ",".join(starts))


if __name__ == "__main__":
    main()
