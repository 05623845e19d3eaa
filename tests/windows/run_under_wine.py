#!/usr/bin/env python3
"""Runs the Windows build under Wine, in a fresh temporary Wine prefix: the
unit tests (ravo_tests.exe), then the program end to end (ravo.exe against the
simulated client, which runs natively on loopback).

Usage: run_under_wine.py BUILD_WINDOWS_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "simclient"))
import simclient  # noqa: E402


def wine_program():
    for candidate in ("wine64", "/usr/lib/wine/wine64", "wine"):
        path = shutil.which(candidate) or (candidate if os.path.exists(candidate) else None)
        if path:
            return path
    sys.exit("wine64 is missing (Debian's wine64 package)")


def main():
    build = os.path.abspath(sys.argv[1])
    wine = wine_program()
    prefix = tempfile.mkdtemp(prefix="ravo-wine-")
    certs = tempfile.mkdtemp(prefix="ravo-wine-certs-")
    home = tempfile.mkdtemp(prefix="ravo-wine-home-")
    # Wine links the prefix's Documents folder to the home folder: a home of
    # its own keeps the tests' files out of the real one.
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", HOME=home)
    servers = []
    try:
        print("starting a Wine prefix in %s" % prefix, flush=True)
        subprocess.run([wine, "wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        simclient.make_certs(certs)
        lines = {}
        for name, args in (("RAVO_TEST_SIM_CLIENT", ["simclient.py", "--client"]),
                           ("RAVO_TEST_SIM_STATIC", ["datadragon", "--static=" + os.path.join(ROOT, "testdata", "datadragon")])):
            server = subprocess.Popen([sys.executable, os.path.join(ROOT, "simclient", args[0]), *args[1:],
                                       "--cert-dir=" + certs], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
            servers.append(server)
            lines[name] = server.stdout.readline().decode().strip()
        ca = json.loads(lines["RAVO_TEST_SIM_STATIC"])["ca"]
        subprocess.run([wine, os.path.join(build, "import_root_certificate.exe"), "Z:" + ca], env=env, check=True)

        print("== Windows unit tests under Wine", flush=True)
        unit = subprocess.run([wine, os.path.join(build, "ravo_tests.exe"), "--gtest_color=no"],
                              env=dict(env, **lines))
        print("== Windows program end to end under Wine", flush=True)
        e2e = subprocess.run([sys.executable, "-m", "unittest", "-v", "test_windows", "test_tray"],
                             cwd=os.path.join(ROOT, "tests", "e2e"),
                             env=dict(env, RAVO_WINDOWS_BUILD=build, RAVO_WINE=wine))
        return 0 if unit.returncode == 0 and e2e.returncode == 0 else 1
    finally:
        subprocess.run([os.path.join(os.path.dirname(wine), "wineserver"), "-k"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for server in servers:
            server.kill()
            server.wait()
        if not os.environ.get("RAVO_KEEP_WINE_PREFIX"):
            shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(certs, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
