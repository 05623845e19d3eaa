#!/usr/bin/env python3
"""Checks the Windows release zip: it holds ravo.exe and the read-me, and the
program carries its version resource and application manifest.

Usage: check_release.py ZIP VERSION
"""
import sys
import zipfile


def main():
    path, version = sys.argv[1], sys.argv[2]
    problems = []
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        if sorted(names) != ["README.txt", "ravo.exe"]:
            problems.append("the zip holds %s, not ravo.exe and README.txt" % names)
        readme = archive.read("README.txt").decode("utf-8")
        program = archive.read("ravo.exe")
    if not readme.startswith("Ravo %s\r\n" % version):
        problems.append("the read-me does not start with the version line: %r" % readme[:40])
    for text in ("RavoData", "administrator"):
        if text not in readme:
            problems.append("the read-me does not mention %s" % text)
    # Version resource strings are UTF-16; the manifest is UTF-8 text.
    for text in ("ProductName", "Ravo", "FileVersion", version, "ravo.exe"):
        if text.encode("utf-16-le") not in program:
            problems.append("the version resource lacks %r" % text)
    for text in ('level="asInvoker"', "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "<longPathAware",
                 'version="%s.0"' % version):
        if text.encode() not in program:
            problems.append("the manifest lacks %r" % text)
    for problem in problems:
        print(problem)
    print("%s: %s" % (path, "ok" if not problems else "%d problems" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
