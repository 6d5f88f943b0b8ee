#!/usr/bin/env python3
"""docs/reference.md stays true to the installed headers.

Every public function of the headers is documented there: each `logtrace_` function of
logtrace_c.h and logtrace_marks.h, and each public member of CSysLog, CSysLogEx and the
wrapper's classes (constructors, destructors and operators included; deleted ones are
not functions). A function counts as documented where its name, followed by "(", stands
in a heading, in the first cell of a table row or on a line of a fenced code block;
members are written with their class in front ("CSysLog::SetLogMark(", "PlainLogger::Log(").
Every mark, flag and constant macro of the headers is named on the page too.

The other way round, every function, member or constant the page names anywhere must be
in the headers: a member that went away, or a C function renamed, fails the check.

And every header that CMakeLists.txt installs is named on the page, and is one this check
reads or knows as internal: a new public header has to come with its reference.

Usage: check_reference.py SOURCE_DIR"""
import os
import re
import sys

CLASSES = {
    "logtrace.h": ["CSysLog", "CSysLogEx"],
    "logtrace.hpp": ["PlainLogger", "ExtLogger", "ScopedContext", "ContextSnapshot"],
}
C_HEADERS = ["logtrace_c.h", "logtrace_marks.h"]
# Installed only for the classes' layout; the page names them as internal.
INTERNAL_HEADERS = ["logtrace_failure.h", "logtrace_os.h"]
# A member as the page writes it: "CSysLog::SetLogMark", "PlainLogger::operator bool".
CLASS_NAMES = sorted({c for names in CLASSES.values() for c in names}, key=len, reverse=True)
MEMBER = r"\b(%s)::(operator\s+bool|operator\s*[^\w\s(]+|~?[A-Za-z_]\w*)" % "|".join(CLASS_NAMES)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def without_preprocessor(text):
    # Directives, with their continuation lines; what they guard stays.
    return re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", "", text, flags=re.M)


def class_bodies(text, name):
    """The bodies of the definitions of class `name` (between its braces)."""
    bodies = []
    for match in re.finditer(r"\bclass\s+(?:\w+\s+)?%s\b\s*(?::[^{;]*)?\{" % name, text):
        depth = 1
        at = match.end()
        while depth > 0:
            if text[at] == "{":
                depth += 1
            elif text[at] == "}":
                depth -= 1
            at += 1
        bodies.append(text[match.end():at - 1])
    return bodies


def public_members(body, name):
    """The names of the public member functions declared in a class body."""
    members = set()
    access = "private"
    statement = ""
    depth = 0
    at = 0
    while at < len(body):
        char = body[at]
        if depth == 0:
            label = re.match(r"\s*(public|protected|private)\s*:(?!:)", body[at:])
            if label and statement.strip() == "":
                access = label.group(1)
                statement = ""
                at += label.end()
                continue
        if char == "{":
            if depth == 0:
                close_statement(statement, access, name, members)
                statement = ""
            depth += 1
        elif char == "}":
            depth -= 1
            if depth == 0:
                # A brace-initialised member or an enum body ends with ";".
                at += 1
                while at < len(body) and body[at] in " \t\n;":
                    at += 1
                continue
        elif depth == 0:
            if char == ";":
                close_statement(statement, access, name, members)
                statement = ""
            else:
                statement += char
        at += 1
    return members


def close_statement(statement, access, name, members):
    statement = " ".join(statement.split())
    if access != "public" or "(" not in statement or re.search(r"=\s*delete\b", statement):
        return
    if re.match(r"(friend|typedef|using|enum)\b", statement):
        return
    head = statement[: statement.index("(")].rstrip()
    operator = re.search(r"\boperator\s*(\w+|[^\w\s(]+)$", head)
    if operator:
        members.add("operator " + operator.group(1) if operator.group(1)[0].isalnum()
                    else "operator" + operator.group(1))
        return
    ident = re.search(r"(~?[A-Za-z_]\w*)$", head)
    if ident:
        members.add(ident.group(1))


def header_interface(include):
    functions = set()
    for header, classes in CLASSES.items():
        text = without_preprocessor(without_comments(read(os.path.join(include, header))))
        for name in classes:
            bodies = class_bodies(text, name)
            if not bodies:
                sys.exit("%s: no class %s" % (header, name))
            for body in bodies:
                functions |= {"%s::%s" % (name, m) for m in public_members(body, name)}
    constants = set()
    tokens = set()
    for header in C_HEADERS + list(CLASSES):
        raw = read(os.path.join(include, header))
        text = without_comments(raw)
        if header in C_HEADERS:
            functions |= set(re.findall(r"\b(logtrace_[a-z0-9_]+)\s*\(", text))
        constants |= set(re.findall(r"\b(SL[MX]_\w+)\s*=", text))
        constants |= set(re.findall(r"^\s*#\s*define\s+(LOGTRACE_\w+)\s+[-(\d\"]", text, re.M))
        tokens |= set(re.findall(r"\bLOGTRACE_\w+", raw))
    return functions, constants, tokens


def documented(page):
    """Names followed by "(" in headings, first table cells and fenced code lines."""
    places = []
    fenced = False
    for line in page.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
        elif fenced or line.startswith("#"):
            places.append(line)
        elif line.startswith("|"):
            places.append(line.split("|")[1])
    text = "\n".join(places)
    found = set(re.findall(r"\b(logtrace_[a-z0-9_]+)\s*\(", text))
    found |= {"%s::%s" % (c, spaced(m)) for c, m in re.findall(MEMBER + r"\s*\(", text)}
    return found


def spaced(member):
    """"operator bool" with one space, "operator=" with none, as the headers' names are."""
    return re.sub(r"^operator\s*(?=\W)", "operator", re.sub(r"\s+", " ", member))


def named(page):
    """Every function, member and constant the page names, anywhere."""
    functions = set(re.findall(r"\b(logtrace_[a-z0-9_]+)\s*\(", page))
    functions |= {"%s::%s" % (c, spaced(m)) for c, m in re.findall(MEMBER, page)}
    constants = set(re.findall(r"\b(SL[MX]_[A-Z0-9_]+)", page))
    macros = set(re.findall(r"\b(LOGTRACE_[A-Z0-9_]+)", page))
    return functions, constants, macros


def installed_headers(source):
    cmake = read(os.path.join(source, "CMakeLists.txt"))
    headers = set()
    for block in re.findall(r"install\(FILES([^)]*)\)", cmake):
        headers |= set(re.findall(r"include/(\w+\.h(?:pp)?)", block))
    return headers


def main(source):
    include = os.path.join(source, "include")
    page = read(os.path.join(source, "docs", "reference.md"))
    functions, constants, tokens = header_interface(include)
    problems = []
    for name in sorted(functions - documented(page)):
        problems.append("not documented: %s" % name)
    mentioned, mentioned_constants, macros = named(page)
    for name in sorted(mentioned - functions):
        problems.append("documented but not in the headers: %s" % name)
    for name in sorted(constants - mentioned_constants - macros):
        problems.append("constant not documented: %s" % name)
    for name in sorted(mentioned_constants - constants):
        problems.append("constant documented but not in the headers: %s" % name)
    for name in sorted(macros - tokens):
        problems.append("macro documented but not in the headers: %s" % name)
    known = set(CLASSES) | set(C_HEADERS) | set(INTERNAL_HEADERS)
    for header in sorted(installed_headers(source)):
        if header not in known:
            problems.append("installed header unknown to this check: %s" % header)
        if not re.search(r"`%s`" % re.escape(header), page):
            problems.append("installed header not named: %s" % header)
    for line in problems:
        print(line)
    print("%d functions, %d constants; %d problems" % (len(functions), len(constants),
                                                      len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
