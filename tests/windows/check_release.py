#!/usr/bin/env python3
"""Checks the Windows release zip: it holds a folder ravo-<version> with
ravo.exe, stripped of its debug sections, and the read-me with the player's
sections; the program carries its version resource and application manifest.

Usage: check_release.py ZIP VERSION
"""
import sys
import zipfile


def main():
    path, version = sys.argv[1], sys.argv[2]
    problems = []
    folder = "ravo-%s/" % version
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        if sorted(names) != [folder + "README.txt", folder + "ravo.exe"]:
            problems.append("the zip holds %s, not %sravo.exe and %sREADME.txt" % (names, folder, folder))
            return report(path, problems)
        readme = archive.read(folder + "README.txt").decode("utf-8")
        program = archive.read(folder + "ravo.exe")
    if not readme.startswith("Ravo %s\r\n" % version):
        problems.append("the read-me does not start with the version line: %r" % readme[:40])
    # What a player needs: where the files go, the console's words, how to
    # stop it, SmartScreen, starting it with Windows, a client run as admin.
    for text in ("RavoData", "administrator", "quick cast", "history", "Ctrl-C", "close the window",
                 "More info", "Run anyway", "start-with-windows on"):
        if text.lower() not in readme.lower():
            problems.append("the read-me does not mention %s" % text)
    if b".debug_info" in program or len(program) > 2_500_000:
        problems.append("ravo.exe is not stripped (%d bytes)" % len(program))
    # Version resource strings are UTF-16; the manifest is UTF-8 text.
    for text in ("ProductName", "Ravo", "FileVersion", version, "ravo.exe"):
        if text.encode("utf-16-le") not in program:
            problems.append("the version resource lacks %r" % text)
    for text in ('level="asInvoker"', "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "<longPathAware",
                 'version="%s.0"' % version):
        if text.encode() not in program:
            problems.append("the manifest lacks %r" % text)
    return report(path, problems)


def report(path, problems):
    for problem in problems:
        print(problem)
    print("%s: %s" % (path, "ok" if not problems else "%d problems" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
