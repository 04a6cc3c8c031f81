#!/usr/bin/python3
"""Reads an iCalendar file with python3-icalendar (and python3-dateutil for the recurrences)
and prints one line per VEVENT and VTODO in the form the export interop test compares with
libical's reading of the same file:

  KIND|UID|SUMMARY|DESCRIPTION|START|END|ALARMS|OCCURRENCES

START and END are seconds since 1970 in UTC ("D:YYYYMMDD" for dates, "-" when absent);
floating times count as UTC. ALARMS are the trigger offsets in seconds from the start,
sorted; OCCURRENCES the first ten starts of the recurrence within 30 years and before 2038, exceptions
removed. Texts have
"|" and line breaks escaped. Times with a TZID are read in the file's own VTIMEZONE (RFC 5545
3.6.5), not in a zone database of this machine.
"""
import calendar
import datetime
import sys

import icalendar
from dateutil import rrule

UTC = datetime.timezone.utc
OCCURRENCES = 10
# Occurrences are looked for within this many years after the start and before 2038, as the
# libical side does (libical expands a VTIMEZONE's rules only up to 2037).
YEARS_SEARCHED = 30
LAST_YEAR = 2037


# python3-icalendar 4.0.3 loses escaped backslashes: its content-line parser already takes
# one backslash of an escaped backslash away, so an escaped backslash followed by "n" (RFC 5545
# 3.3.11: a backslash and an n) comes out as a
# line break. The escaped backslashes are put aside before parsing and back afterwards.
BACKSLASH = "\ue000"
# It also decodes "%2C", "%3A", "%3B" and "%5C" anywhere in a value; percent signs are put
# aside the same way.
PERCENT = "\ue001"


def text(value):
    # Trailing blanks are left out: libical drops them from the values it reads.
    return str(value if value is not None else "").replace(BACKSLASH, "\\").replace(PERCENT, "%").rstrip(" ").replace("\\", "\\\\").replace("|", "\\p").replace("\n", "\\n")


def zones_of(cal):
    zones = {}
    for tz in cal.walk("VTIMEZONE"):
        try:
            zones[str(tz["TZID"])] = tz.to_tz()
        except Exception as e:  # a zone python cannot build: reported as such
            zones[str(tz["TZID"])] = e
    return zones


def localize(naive, tzinfo):
    if hasattr(tzinfo, "localize"):
        return tzinfo.localize(naive)
    return naive.replace(tzinfo=tzinfo)


def local_naive(prop, zones):
    """The value as a naive local datetime (or a date) and the zone it is in (None: floating,
    UTC: UTC)."""
    value = prop.dt
    if isinstance(value, datetime.datetime):
        tzid = prop.params.get("TZID")
        if tzid is not None and str(tzid) in zones:
            return value.replace(tzinfo=None), zones[str(tzid)]
        if value.tzinfo is not None:
            return value.astimezone(UTC).replace(tzinfo=None), UTC
        return value, None
    return value, None


def instant(naive, zone):
    if isinstance(naive, datetime.datetime):
        aware = localize(naive, zone) if zone is not None else naive.replace(tzinfo=UTC)
        return str(calendar.timegm(aware.astimezone(UTC).utctimetuple()))
    return "D:" + naive.strftime("%Y%m%d")


def prop_instant(component, name, zones):
    if name not in component:
        return "-"
    naive, zone = local_naive(component[name], zones)
    return instant(naive, zone)


def exdates(component, zones, zone):
    result = set()
    values = component.get("EXDATE")
    if values is None:
        return result
    for entry in values if isinstance(values, list) else [values]:
        tzid = entry.params.get("TZID")
        for item in entry.dts:
            value = item.dt
            if isinstance(value, datetime.datetime):
                if tzid is not None and str(tzid) in zones:
                    value = value.replace(tzinfo=None)
                elif value.tzinfo is not None:
                    value = value.astimezone(UTC)
                    if zone is not None and zone is not UTC:
                        value = value.astimezone(zone)
                    value = value.replace(tzinfo=None)
                result.add(value)
            else:
                result.add(datetime.datetime(value.year, value.month, value.day))
    return result


def occurrences(component, zones):
    if "RRULE" not in component or "DTSTART" not in component:
        return ""
    start, zone = local_naive(component["DTSTART"], zones)
    is_date = not isinstance(start, datetime.datetime)
    start_dt = datetime.datetime(start.year, start.month, start.day) if is_date else start
    rule = component["RRULE"]
    rule = rule[0] if isinstance(rule, list) else rule
    parts = dict(rule)
    until = parts.get("UNTIL")
    text_rule = rule.to_ical().decode()
    if until:
        value = until[0]
        if isinstance(value, datetime.datetime) and value.tzinfo is not None:
            value = value.astimezone(UTC)
            if zone is not None and zone is not UTC:
                value = value.astimezone(zone)
            value = value.replace(tzinfo=None)
        elif not isinstance(value, datetime.datetime):
            value = datetime.datetime(value.year, value.month, value.day, 23, 59, 59)
        kept = [p for p in text_rule.split(";") if not p.startswith("UNTIL=")]
        text_rule = ";".join(kept + ["UNTIL=" + value.strftime("%Y%m%dT%H%M%S")])
    excluded = exdates(component, zones, zone)
    found = []
    horizon = start_dt.replace(year=start_dt.year + YEARS_SEARCHED) if not (start_dt.month == 2 and start_dt.day == 29) \
        else start_dt.replace(year=start_dt.year + YEARS_SEARCHED, day=28)
    horizon = min(horizon, datetime.datetime(LAST_YEAR, 12, 31, 23, 59, 59))
    for occurrence in rrule.rrulestr(text_rule, dtstart=start_dt):
        if occurrence > horizon:
            break
        if occurrence in excluded or (is_date and datetime.datetime(occurrence.year, occurrence.month, occurrence.day) in excluded):
            continue
        found.append(instant(occurrence.date() if is_date else occurrence, zone))
        if len(found) == OCCURRENCES:
            break
    return ",".join(found)


def alarms(component):
    offsets = []
    for alarm in component.walk("VALARM"):
        trigger = alarm.get("TRIGGER")
        if trigger is not None and isinstance(trigger.dt, datetime.timedelta):
            offsets.append(int(trigger.dt.total_seconds()))
    return ",".join(str(o) for o in sorted(offsets))


def main(path):
    with open(path, "rb") as f:
        content = f.read().decode("utf-8")
    # Unfolded first (RFC 5545 3.1), so that a fold between two backslashes does not hide them.
    for fold in ("\r\n ", "\r\n\t", "\n ", "\n\t"):
        content = content.replace(fold, "")
    cal = icalendar.Calendar.from_ical(content.replace("\\\\", BACKSLASH).replace("%", PERCENT))
    zones = zones_of(cal)
    lines = []
    for component in cal.walk():
        if component.name not in ("VEVENT", "VTODO"):
            continue
        end = "DTEND" if component.name == "VEVENT" else "DUE"
        lines.append("|".join([
            component.name, text(component.get("UID")), text(component.get("SUMMARY")),
            text(component.get("DESCRIPTION")), prop_instant(component, "DTSTART", zones),
            prop_instant(component, end, zones), alarms(component), occurrences(component, zones)]))
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
