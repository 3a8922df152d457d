"""The build's version header (generated/kestrin_version.h), read for the tests: what each of
its defines stands for, string literals without their quotes."""
import re


def read_version_header(path):
    defines = {}
    with open(path, encoding="utf-8") as header:
        for line in header:
            found = re.match(r"#define (\w+) (.*)$", line.rstrip("\n"))
            if found:
                name, value = found.groups()
                literal = re.fullmatch(r'"([^"\\]*)"', value)
                defines[name] = literal.group(1) if literal else value
    return defines
