#!/usr/bin/python3
"""Checks that JSON files have the shape of RFC 7265 (jCal) documents.

Each file is read with python's own JSON reader, independent of the component's. A document
is a component array ["name", [properties], [components]] or an array of them; a property is
["name", {parameters}, "type", value, ...] with lower-case names, parameter values that are
strings or arrays of strings, and values of the JSON kind their type gives them (RFC 7265
3.6). Prints one line per fault ("file: path: what") and then "OK N" with the number of
properties checked; exits 1 when it found a fault.
"""
import json
import re
import sys

faults = []
properties = 0

DATE = re.compile(r"^\d{4}-\d{2}-\d{2}$")
DATE_TIME = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z?$")
TIME = re.compile(r"^\d{2}:\d{2}:\d{2}Z?$")
OFFSET = re.compile(r"^[+-]\d{2}:\d{2}(:\d{2})?$")
DURATION = re.compile(r"^[+-]?P(\d+W|(\d+D)?(T(\d+H)?(\d+M)?(\d+S)?)?)$")
STRING_TYPES = {"text", "cal-address", "uri", "binary", "unknown"}
RECUR_NUMBERS = {"count", "interval", "bysecond", "byminute", "byhour", "bymonthday", "byyearday",
                 "byweekno", "bymonth", "bysetpos"}


def fault(where, what):
    faults.append(f"{where}: {what}")


def lower_name(name, where):
    if not isinstance(name, str) or not name or name != name.lower():
        fault(where, f"name {name!r} is no lower-case string")
        return False
    return True


def check_time(value, kind, where):
    pattern = {"date": DATE, "date-time": DATE_TIME, "time": TIME, "utc-offset": OFFSET}[kind]
    if not isinstance(value, str) or not pattern.match(value):
        fault(where, f"{kind} value {value!r}")


def check_recur(value, where):
    if not isinstance(value, dict) or "freq" not in value:
        fault(where, f"recur value {value!r} is no object with freq")
        return
    for part, v in value.items():
        lower_name(part, where)
        if part == "until":
            if not isinstance(v, str) or not (DATE.match(v) or DATE_TIME.match(v)):
                fault(where, f"until {v!r}")
        elif part in RECUR_NUMBERS:
            entries = v if isinstance(v, list) else [v]
            if not entries or any(not isinstance(e, int) or isinstance(e, bool) for e in entries):
                fault(where, f"{part} {v!r} is no integer or array of integers")
        else:
            entries = v if isinstance(v, list) else [v]
            if any(not isinstance(e, str) for e in entries):
                fault(where, f"{part} {v!r} is no string or array of strings")


def check_value(value, kind, where):
    if kind in ("date", "date-time", "time", "utc-offset"):
        check_time(value, kind, where)
    elif kind == "duration":
        if not isinstance(value, str) or not DURATION.match(value):
            fault(where, f"duration {value!r}")
    elif kind == "period":
        if (not isinstance(value, list) or len(value) != 2 or not isinstance(value[0], str)
                or not DATE_TIME.match(value[0]) or not isinstance(value[1], str)
                or not (DATE_TIME.match(value[1]) or DURATION.match(value[1]))):
            fault(where, f"period {value!r}")
    elif kind == "recur":
        check_recur(value, where)
    elif kind == "integer":
        if not isinstance(value, int) or isinstance(value, bool):
            fault(where, f"integer {value!r}")
    elif kind == "float":
        parts = value if isinstance(value, list) else [value]
        if any(not isinstance(p, (int, float)) or isinstance(p, bool) for p in parts):
            fault(where, f"float {value!r}")
    elif kind == "boolean":
        if not isinstance(value, bool):
            fault(where, f"boolean {value!r}")
    elif kind in STRING_TYPES or kind.startswith("x-"):
        parts = value if isinstance(value, list) else [value]
        if any(not isinstance(p, str) for p in parts):
            fault(where, f"{kind} value {value!r} is no string")
    else:
        fault(where, f"type {kind!r} is no value type")


def check_property(prop, where):
    global properties
    properties += 1
    if not isinstance(prop, list) or len(prop) < 4:
        fault(where, f"property {str(prop)[:60]} is no array of name, parameters, type and a value")
        return
    name, parameters, kind = prop[0], prop[1], prop[2]
    if not lower_name(name, where):
        return
    where = f"{where}/{name}"
    if not isinstance(parameters, dict):
        fault(where, "parameters are no object")
    else:
        for pname, pvalue in parameters.items():
            lower_name(pname, where)
            if pname == "value":
                fault(where, "a VALUE parameter stands among the parameters")
            values = pvalue if isinstance(pvalue, list) else [pvalue]
            if any(not isinstance(v, str) for v in values):
                fault(where, f"parameter {pname} {pvalue!r} is no string or array of strings")
    if not isinstance(kind, str) or kind != kind.lower():
        fault(where, f"type {kind!r} is no lower-case string")
        return
    for value in prop[3:]:
        check_value(value, kind, where)


def check_component(component, where):
    if not isinstance(component, list) or len(component) != 3:
        fault(where, f"component {str(component)[:60]} is no array of name, properties and components")
        return
    name, props, subs = component
    if not lower_name(name, where):
        return
    where = f"{where}/{name}"
    if not isinstance(props, list) or not isinstance(subs, list):
        fault(where, "properties or components are no array")
        return
    for prop in props:
        check_property(prop, where)
    for sub in subs:
        check_component(sub, where)


def main():
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        if isinstance(document, list) and document and isinstance(document[0], str):
            if document[0] != "vcalendar":
                fault(path, f"the document is a {document[0]!r}, not a vcalendar")
            check_component(document, path)
        elif isinstance(document, list):
            for calendar in document:
                check_component(calendar, path)
        else:
            fault(path, "the document is no array")
    for f in faults[:50]:
        print(f)
    print(f"OK {properties}" if not faults else f"{len(faults)} faults in {properties} properties")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
