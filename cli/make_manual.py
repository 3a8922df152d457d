#!/usr/bin/python3
"""Makes kestrin-convert's --help text (a C++ include) and its man page from one text file.

Usage: make_manual.py HELP_TEXT VERSION CHANGELOG PLATFORM HELP_INCLUDE MAN_PAGE

PLATFORM ("posix" or "windows") is the one the help is for; the man page is POSIX's. A line
that starts with "{posix}" or "{windows}" belongs to that platform's text alone, the mark
taken off; a paragraph whose lines are all the other platform's goes with them.

The man page is dated with the CHANGELOG's date of VERSION, so the same source gives the same
page whenever it is built.

The text is what --help prints. Its layout carries the structure: "Usage:" and "or:" lines
are the synopsis, the paragraph after them the description, an unindented line ending in ":"
starts a section, and in "Options:" a line indented by two to six spaces and starting with "-"
starts an option, whose text continues on the more deeply indented lines below it.
"""
import re
import sys
import textwrap

PROGRAM = "kestrin-convert"
LINE_WIDTH = 80  # mandoc's lint asks for input lines no longer than this


def roff_text(text):
    """Escapes text for roff: backslashes, hyphens of options, a leading dot or quote."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def roff_lines(text):
    """Escaped text in input lines of at most LINE_WIDTH bytes; roff joins them again."""
    lines = textwrap.wrap(roff_text(text), LINE_WIDTH, break_long_words=False,
                          break_on_hyphens=False)
    return ["\\&" + l if l.startswith((".", "'")) else l for l in lines]


def release_date(changelog, version):
    """The date of VERSION's entry, a line "Kestrin VERSION (YYYY-MM-DD)"."""
    match = re.search(r"^Kestrin %s \((\d{4}-\d\d-\d\d)\)$" % re.escape(version), changelog, re.M)
    if not match:
        sys.exit("make_manual.py: the changelog has no entry \"Kestrin %s (YYYY-MM-DD)\"" % version)
    return match.group(1)


def paragraphs(lines):
    """Blocks of lines separated by empty lines."""
    block = []
    for line in lines + [""]:
        if line.strip():
            block.append(line)
        elif block:
            yield block
            block = []


def split_sections(lines):
    """The synopsis lines, the description lines, then (heading, lines) for each section."""
    synopsis = [l for l in lines if re.match(r"(Usage|  or):\s", l)]
    rest = lines[len(synopsis):]
    sections, heading, body, description = [], None, [], []
    for line in rest:
        if re.fullmatch(r"[A-Z][A-Za-z ]*:", line):
            if heading:
                sections.append((heading, body))
            heading, body = line[:-1], []
        elif heading:
            body.append(line)
        else:
            description.append(line)
    if heading:
        sections.append((heading, body))
    return synopsis, description, sections


def options(lines):
    """(option names, description) for each option, the description's lines joined."""
    found = []
    for line in lines:
        match = re.match(r" {2,6}(-\S.*?)(?:\s{2,}(.*))?$", line)
        if match:
            found.append([match.group(1), [match.group(2) or ""]])
        elif line.strip() and found:
            found[-1][1].append(line.strip())
    return [(names, " ".join(t for t in text if t)) for names, text in found]


def man_page(text, version, date):
    lines = text.rstrip("\n").split("\n")
    synopsis, description, sections = split_sections(lines)
    summary = " ".join(description).split(". ")[0].rstrip(".")
    out = ['.TH KESTRIN\\-CONVERT 1 %s "Kestrin %s" "User Commands"' % (date, version), ".SH NAME"]
    out += roff_lines("%s - %s" % (PROGRAM, summary[0].lower() + summary[1:]))
    out.append(".SH SYNOPSIS")
    for index, line in enumerate(synopsis):
        usage = re.sub(r"^(Usage|  or):\s+", "", line)
        out += [".br"] if index else []
        out += [".B " + roff_text(PROGRAM)] + roff_lines(usage[len(PROGRAM):].strip())
    out.append(".SH DESCRIPTION")
    out += section_body(description)
    for heading, body in sections:
        out.append(".SH " + roff_text(heading.upper()))
        if heading == "Options":
            for names, meaning in options(body):
                out += [".TP", ".B " + roff_text(names)] + roff_lines(meaning)
        else:
            out += section_body(body)
    return "\n".join(out) + "\n"


def section_body(lines):
    """A section's paragraphs, .PP between them: a heading already starts the first."""
    out = []
    for block in paragraphs(lines):
        out += [".PP"] if out else []
        if all(l.startswith("  ") for l in block):  # commands to type, kept as they are
            out += [".nf", ".RS"] + [roff_text(l.strip()) for l in block] + [".RE", ".fi"]
        else:
            out += roff_lines(" ".join(l.strip() for l in block))
    return out


def for_platform(text, platform):
    """The text as PLATFORM's users read it: its own marked lines kept, the other's left out."""
    lines = []
    for line in text.split("\n"):
        mark = re.match(r"\{(posix|windows)\}", line)
        if mark and mark.group(1) != platform:
            continue
        line = line[mark.end():] if mark else line
        if line or not lines or lines[-1]:  # one empty line between paragraphs
            lines.append(line)
    return "\n".join(lines)


def help_include(text):
    # A raw string literal, so the text needs no escaping; the delimiter cannot occur in it.
    assert ")HELP\"" not in text
    return 'R"HELP(' + text + ')HELP"\n'


def main():
    source, version, changelog_path, platform, include_path, man_path = sys.argv[1:7]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    with open(changelog_path, encoding="utf-8") as f:
        date = release_date(f.read(), version)
    with open(include_path, "w", encoding="utf-8") as f:
        f.write(help_include(for_platform(text, platform)))
    with open(man_path, "w", encoding="utf-8") as f:
        f.write(man_page(for_platform(text, "posix"), version, date))


if __name__ == "__main__":
    main()
