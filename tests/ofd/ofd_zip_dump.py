#!/usr/bin/env python3
"""Prints what Python's own zip and XML readers find in an OFD package, as
JSON, so that the tests judge our output by a reader that is not ours:
the entries in order with their bytes, each XML file as a tree of local
names, namespaces, attributes and text, or why it does not parse."""

import base64
import json
import sys
import xml.etree.ElementTree as ET
import zipfile


def split(tag):
    if tag.startswith("{"):
        ns, local = tag[1:].split("}", 1)
        return ns, local
    return "", tag


def tree(element):
    ns, local = split(element.tag)
    return {
        "ns": ns,
        "name": local,
        "attrs": {split(k)[1]: v for k, v in element.attrib.items()},
        "text": element.text or "",
        "children": [tree(child) for child in element],
    }


def main():
    with zipfile.ZipFile(sys.argv[1]) as archive:
        result = {"testzip": archive.testzip(), "entries": []}
        for info in archive.infolist():
            data = archive.read(info)
            entry = {"name": info.filename, "data": base64.b64encode(data).decode("ascii")}
            if info.filename.endswith(".xml"):
                try:
                    entry["xml"] = tree(ET.fromstring(data))
                except ET.ParseError as error:
                    entry["xmlError"] = str(error)
            result["entries"].append(entry)
    json.dump(result, sys.stdout)


main()
