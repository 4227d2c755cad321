# SPDX-License-Identifier: MIT
"""Readers of sysfacts' two forms, as strict as the formats are, for its
tests: JSON by Python's own parser, the Prometheus text format by its rules.
Each also gives back the bytes a value stands for, by the rules sysfacts(1)
states, so a test compares them with the bytes the libraries gave."""

import json
import re
import shutil
import subprocess

# Characters sysfacts never writes as they are: C0, DEL and C1.
CONTROL = re.compile(r"[\x00-\x1f\x7f-\x9f]")


class FormatError(Exception):
    pass


def read_json(data):
    """The one JSON value of data: every byte UTF-8, no key twice in an
    object, no NaN or Infinity, no lone surrogate, no control character
    but the line feeds between lines, and a fraction before every
    exponent (YAML 1.1 readers take 1e+05 for a string)."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise FormatError(f"not UTF-8: {error}") from None
    if CONTROL.search(text.replace("\n", "")):
        raise FormatError("a control character written as it is")
    # In the numbers: the strings blanked out first.
    if m := re.search(r'(?<![\w."])-?\d+[eE][-+]?\d+', re.sub(r'"(?:[^"\\]|\\.)*"', '""', text)):
        raise FormatError(f"{m.group(0)}: an exponent without a fraction, a string to YAML 1.1 readers")

    def unique(pairs):
        keys = [key for key, _ in pairs]
        if len(keys) != len(set(keys)):
            raise FormatError(f"a key twice in one object: {keys}")
        return dict(pairs)

    def refuse(constant):
        raise FormatError(f"{constant} is not JSON")

    value = json.loads(text, object_pairs_hook=unique, parse_constant=refuse)

    def walk(item):
        if isinstance(item, str):
            item.encode("utf-8")  # fails on a lone surrogate
        elif isinstance(item, list):
            for element in item:
                walk(element)
        elif isinstance(item, dict):
            for key, element in item.items():
                walk(key)
                walk(element)

    try:
        walk(value)
    except UnicodeEncodeError as error:
        raise FormatError(f"a lone surrogate: {error}") from None
    return value


def text_bytes(value):
    """The bytes a string of the JSON form stands for (None for null): a
    string's UTF-8, or an array's byte values, which it is only for bytes
    that are not UTF-8."""
    if value is None or isinstance(value, str):
        return None if value is None else value.encode("utf-8")
    if not isinstance(value, list) or not all(isinstance(b, int) and 0 <= b <= 255 for b in value):
        raise FormatError(f"neither a string nor bytes: {value!r}")
    raw = bytes(value)
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw
    raise FormatError(f"valid UTF-8 written as an array: {value!r}")


METRIC_NAME = r"[a-zA-Z_:][a-zA-Z0-9_:]*"
LABEL_NAME = re.compile(r"[a-zA-Z_][a-zA-Z0-9_]*")
SAMPLE = re.compile(rf"({METRIC_NAME})(?:\{{(.*)\}})? ([^ ]+)")
HEX_BYTE = re.compile(r"\\x([0-9a-f]{2})")


def unescape(text, escapes, what):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\":
            if text[i + 1:i + 2] not in escapes:
                raise FormatError(f"{what}: no such escape in {text!r}")
            out.append(escapes[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def read_labels(text):
    """{name: value} of a sample's label set, values unescaped."""
    labels, i = {}, 0
    while i < len(text):
        m = LABEL_NAME.match(text, i)
        if not m or text[m.end():m.end() + 2] != '="':
            raise FormatError(f"not a label at {text[i:]!r}")
        name, i = m.group(0), m.end() + 2
        start = i
        while i < len(text) and text[i] != '"':
            i += 2 if text[i] == "\\" else 1
        if i >= len(text):
            raise FormatError(f"a label value without its end: {text[start:]!r}")
        if name in labels:
            raise FormatError(f"label {name} twice")
        labels[name] = unescape(text[start:i], {"\\": "\\", '"': '"', "n": "\n"}, "label value")
        i += 1
        if i < len(text):
            if text[i] != ",":
                raise FormatError(f"no comma after label {name}")
            i += 1
    return labels


def read_prometheus(data):
    """{family: {"help", "type", "samples": [(labels, value)]}} of data in the
    text exposition format, as node_exporter's textfile collector takes it:
    UTF-8; each family's HELP and TYPE once, before its samples, and its
    samples together, each with the same label names; no series twice and
    no time stamp."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise FormatError(f"not UTF-8: {error}") from None
    if not text.endswith("\n"):
        raise FormatError("the last line has no line feed")
    families, current, series = {}, None, set()
    for line in text[:-1].split("\n"):
        if line.startswith("# HELP ") or line.startswith("# TYPE "):
            kind, name, rest = line[2:6].lower(), *line[7:].split(" ", 1)
            if not re.fullmatch(METRIC_NAME, name):
                raise FormatError(f"not a metric name: {name!r}")
            family = families.setdefault(name, {"samples": []})
            if kind in family or family["samples"]:
                raise FormatError(f"{kind} of {name} again, or after its samples")
            family[kind] = unescape(rest, {"\\": "\\", "n": "\n"}, "HELP") if kind == "help" else rest
            current = name
            continue
        m = SAMPLE.fullmatch(line)
        if not m:
            raise FormatError(f"not a sample: {line!r}")
        name, labels, value = m.group(1), read_labels(m.group(2) or ""), m.group(3)
        if name != current or "help" not in families[name] or "type" not in families[name]:
            raise FormatError(f"a sample of {name} apart from its family, or before its HELP and TYPE")
        samples = families[name]["samples"]
        if samples and set(samples[0][0]) != set(labels):
            raise FormatError(f"{name}: label names {sorted(labels)}, not {sorted(samples[0][0])}")
        key = (name, tuple(sorted(labels.items())))
        if key in series:
            raise FormatError(f"a series twice: {key}")
        series.add(key)
        float(value)
        samples.append((labels, value))
    return families


def label_bytes(value):
    """The bytes a label value stands for: each \\xHH is the byte HH, and
    no other backslash and no control character is in a value."""
    if CONTROL.search(value):
        raise FormatError(f"a control character in a label value: {value!r}")
    if "\\" in HEX_BYTE.sub("", value):
        raise FormatError(f"a backslash that is not \\xHH: {value!r}")
    parts = HEX_BYTE.split(value)
    return b"".join(bytes([int(part, 16)]) if i % 2 else part.encode("utf-8") for i, part in enumerate(parts))


def promtool_check(data):
    """promtool check metrics' complaints about data, or None when promtool
    is not installed."""
    promtool = shutil.which("promtool")
    if not promtool:
        return None
    proc = subprocess.run([promtool, "check", "metrics"], input=data, capture_output=True, timeout=120)
    return "" if proc.returncode == 0 else (proc.stdout + proc.stderr).decode(errors="replace")
