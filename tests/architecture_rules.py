#!/usr/bin/env python3
"""Checks the rules of ARCHITECTURE.md that a machine can check.

    tests/architecture_rules.py [SOURCE_DIR]

- No thread is detached.
- Timed waits: outside src/util/ nothing sleeps or waits with a time limit but
  through util's clock; inside it, only clock.cc calls the standard library's
  timed waits.
- No thread is detached, through a handle or a pointer.
- Only src/util/ has an #if on the platform, in any spelling (_WIN32, WIN32,
  __APPLE__, ...).
- Each source includes only headers of its own module and of the modules the
  build lets it use: a header, its module's DEPS; a source, its DEPS and
  PRIVATE_DEPS (not the modules that reach it through another).
- The module table of ARCHITECTURE.md is the build's: the same modules, and
  each one's "uses" and "uses inside" are its DEPS and PRIVATE_DEPS in
  src/CMakeLists.txt.

Prints each break as FILE:LINE: what, and exits 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SRC = os.path.join(ROOT, "src")

# The standard library's and the systems' timed waits; util::Sleep and a
# Waker's Sleep are the clock's own.
TIMED_WAITS = re.compile(r"\b(sleep_for|sleep_until|wait_for|wait_until|usleep|nanosleep|clock_nanosleep|SleepEx)"
                         r"\s*\(|(?<![\w.>])(?<!util::)Sleep\s*\(")
CLOCK = {os.path.join("src", "util", "clock.h"), os.path.join("src", "util", "clock.cc")}
# What only the platform layer may do to wait on a peer, a child or a stream.
PLATFORM_WAITS = re.compile(r"\b(poll|select|WaitForSingleObject|WaitForMultipleObjects|"
                            r"MsgWaitForMultipleObjects)\s*\(")
DETACH = re.compile(r"(\.|->)\s*detach\s*\(\s*\)")
PLATFORM_IF = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|elifdef|elifndef)\b.*\b(_?WIN32|_?WIN64|__APPLE__|__MACH__|"
                         r"__linux__|__linux|__unix__|__MINGW\w*|_MSC_VER|__CYGWIN__)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*"(\w+)/')


def sources():
    for folder, _, names in os.walk(SRC):
        for name in sorted(names):
            # The program's own: a test may wait as it needs.
            if name.endswith((".cc", ".h")) and not name.endswith("_test.cc"):
                yield os.path.join(folder, name)


def code_lines(path):
    """The file's lines without comments and string literals, numbered."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    for number, line in enumerate(text.split("\n"), 1):
        line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
        line = line.split("//", 1)[0]
        yield number, line


def check_code():
    breaks = []
    for path in sources():
        rel = os.path.relpath(path, ROOT)
        in_util = rel.startswith(os.path.join("src", "util") + os.sep)
        for number, line in code_lines(path):
            where = "%s:%d" % (rel, number)
            if DETACH.search(line):
                breaks.append("%s: a thread detached" % where)
            if TIMED_WAITS.search(line) and rel not in CLOCK:
                breaks.append("%s: a timed wait outside util's clock: %s" % (where, line.strip()))
            if not in_util and PLATFORM_WAITS.search(line):
                breaks.append("%s: a wait on the system outside util: %s" % (where, line.strip()))
            if not in_util and PLATFORM_IF.search(line):
                breaks.append("%s: a platform #if outside util: %s" % (where, line.strip()))
    return breaks


def build_modules():
    """{module: (deps, private deps)} from the ravo_module calls of the build."""
    with open(os.path.join(SRC, "CMakeLists.txt"), encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    modules = {}
    for call in re.finditer(r"\bravo_module\(([^)]*)\)", text):
        words = call.group(1).split()
        if not words or words[0] == "name":
            continue
        lists = {"DEPS": set(), "PRIVATE_DEPS": set()}
        current = None
        for word in words[1:]:
            if word in ("SOURCES", "DEPS", "PRIVATE_DEPS", "HEADERS"):
                current = word
            elif current in lists and word.startswith("ravo_"):
                lists[current].add(word[len("ravo_"):])
        modules[words[0]] = (lists["DEPS"], lists["PRIVATE_DEPS"])
    return modules


def documented_modules():
    """{module: (uses, uses inside)} from the module table of ARCHITECTURE.md."""
    with open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    modules = {}
    for line in lines:
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if len(cells) != 4:
            continue
        name = re.fullmatch(r"`(\w+)/`", cells[0])
        if not name:
            continue
        names = lambda cell: set(re.findall(r"`(\w+)`", cell))
        modules[name.group(1)] = (names(cells[2]), names(cells[3]))
    return modules


def check_modules():
    breaks = []
    built = build_modules()
    documented = documented_modules()
    folders = {name for name in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, name))}
    for name in sorted(folders | set(built) | set(documented)):
        if name not in folders:
            breaks.append("ARCHITECTURE.md or src/CMakeLists.txt: module %s has no folder src/%s/" % (name, name))
        if name not in built:
            breaks.append("src/CMakeLists.txt: src/%s/ is no module of the build" % name)
        if name not in documented:
            breaks.append("ARCHITECTURE.md: module %s is not in the module table" % name)
        if name in built and name in documented:
            (deps, private), (uses, inside) = built[name], documented[name]
            deps = deps - {"flags"}
            if deps != uses:
                breaks.append("ARCHITECTURE.md: the uses of %s are %s; the build's DEPS are %s" %
                              (name, sorted(uses), sorted(deps)))
            if private != inside:
                breaks.append("ARCHITECTURE.md: what %s uses inside is %s; the build's PRIVATE_DEPS are %s" %
                              (name, sorted(inside), sorted(private)))
    return breaks


def check_includes():
    """Each file's includes of other modules against the build's table."""
    breaks = []
    built = build_modules()
    # (A module's tests are built into the one test program, with every
    # module: they may use any.)
    for path in sources():
        rel = os.path.relpath(path, ROOT)
        module = rel.split(os.sep)[1] if rel.count(os.sep) >= 2 else None
        if module not in built:
            continue
        deps, private = built[module]
        allowed = {module} | deps
        if not path.endswith(".h"):
            allowed |= private
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in built and match.group(1) not in allowed:
                    breaks.append("%s:%d: %s includes %s, which the build does not let it use" %
                                  (rel, number, module, match.group(1)))
    return breaks


def main():
    breaks = check_code() + check_modules() + check_includes()
    for line in breaks:
        print(line)
    if breaks:
        print("%d breaks of the rules of ARCHITECTURE.md" % len(breaks))
        return 1
    print("the rules of ARCHITECTURE.md hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
