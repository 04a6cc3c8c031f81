#!/usr/bin/python3
"""Checks that an XML file has the structure of an RFC 6321 (xCal) document.

Read with python's own XML parser, independent of the component's. Prints one line per fault
found ("path: what") and then "OK N" with the number of properties checked; exits 1 when it
found a fault.
"""
import sys
import xml.etree.ElementTree as ET

NS = "urn:ietf:params:xml:ns:icalendar-2.0"
VALUES = {"binary", "boolean", "cal-address", "date", "date-time", "duration", "float", "integer",
          "period", "recur", "text", "time", "uri", "utc-offset", "unknown", "geo"}
faults = []
properties = 0


def local(element, path):
    if not element.tag.startswith("{" + NS + "}"):
        faults.append(f"{path}: {element.tag} is not in the xCal namespace")
        return element.tag
    return element.tag[len(NS) + 2:]


def value(element, path):
    name = local(element, path)
    if name not in VALUES:
        faults.append(f"{path}: {name} is no value element")
        return
    children = list(element)
    if name in ("recur", "period", "geo"):
        if not children:
            faults.append(f"{path}/{name}: no parts")
        for part in children:
            if list(part):
                faults.append(f"{path}/{name}/{local(part, path)}: a part holds elements")
    elif children:
        faults.append(f"{path}/{name}: a value holds elements")


def prop(element, path):
    global properties
    properties += 1
    children = list(element)
    if children and local(children[0], path) == "parameters":
        for parameter in children[0]:
            pname = local(parameter, path)
            if not list(parameter):
                faults.append(f"{path}/parameters/{pname}: no value element")
            for v in parameter:
                value(v, f"{path}/parameters/{pname}")
        children = children[1:]
    if not children:
        faults.append(f"{path}: no value element")
    for v in children:
        value(v, path)


def component(element, path):
    path = f"{path}/{local(element, path)}"
    seen = []
    for child in element:
        name = local(child, path)
        if name == "properties":
            for p in child:
                prop(p, f"{path}/{local(p, path)}")
        elif name == "components":
            for c in child:
                component(c, path)
        else:
            faults.append(f"{path}: {name} is neither properties nor components")
        seen.append(name)
    if seen not in ([], ["properties"], ["components"], ["properties", "components"]):
        faults.append(f"{path}: wrappers {seen}")


def main():
    root = ET.parse(sys.argv[1]).getroot()
    if local(root, "") != "icalendar":
        faults.append(f"the document element is {root.tag}")
    calendars = list(root)
    if not calendars:
        faults.append("no vcalendar")
    for c in calendars:
        if local(c, "") != "vcalendar":
            faults.append(f"/{local(c, '')} is no vcalendar")
        component(c, "")
    for f in faults[:20]:
        print(f)
    print(f"OK {properties}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
