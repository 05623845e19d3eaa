#!/usr/bin/env python3
"""Each rule of tests/architecture_rules.py catches the break it is for: a
small tree that holds one break each, and one that holds none."""
import os
import subprocess
import sys
import tempfile
import unittest

RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "architecture_rules.py")

CMAKE = """ravo_module(util SOURCES util/clock.cc)
ravo_module(b SOURCES b/b.cc DEPS ravo_util)
ravo_module(app SOURCES app/app.cc DEPS ravo_util PRIVATE_DEPS ravo_b)
"""
TABLE = """| module | for | uses | uses inside |
|---|---|---|---|
| `util/` | the platform | | |
| `b/` | b | `util` | |
| `app/` | the app | `util` | `b` |
"""
CLEAN = {
    "src/CMakeLists.txt": CMAKE,
    "ARCHITECTURE.md": TABLE,
    "src/util/clock.cc": "#ifdef _WIN32\n#endif\nvoid Sleep() { std::this_thread::sleep_for(d); }\n",
    "src/b/b.h": "#pragma once\n#include \"util/clock.h\"\n",
    "src/b/b.cc": "#include \"b/b.h\"\n",
    "src/app/app.h": "#pragma once\n#include \"util/clock.h\"\n",
    "src/app/app.cc": "#include \"app/app.h\"\n#include \"b/b.h\"\n// t.detach(); in a comment\n",
    "src/app/app_test.cc": "#include \"b/b.h\"\nvoid f() { std::this_thread::sleep_for(d); }\n",
}


def run(changes):
    with tempfile.TemporaryDirectory() as root:
        for name, text in {**CLEAN, **changes}.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, RULES, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class RulesTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_rules_passes(self):
        self.assertEqual(run({}), (0, "the rules of ARCHITECTURE.md hold\n"))

    def test_each_break_is_caught(self):
        cases = [
            ("a thread detached through a pointer", {"src/app/app.cc": "void f() { t->detach(); }\n"},
             "src/app/app.cc:1: a thread detached"),
            ("a thread detached through a handle", {"src/app/app.cc": "void f() { t . detach (); }\n"},
             "src/app/app.cc:1: a thread detached"),
            ("WIN32 without its underscore", {"src/app/app.cc": "#if defined(WIN32)\n#endif\n"},
             "src/app/app.cc:1: a platform #if outside util"),
            ("an #elif on the platform", {"src/app/app.cc": "#if X\n#elif __APPLE__\n#endif\n"},
             "src/app/app.cc:2: a platform #if outside util"),
            ("a timed wait outside the clock", {"src/b/b.cc": "void f() { cv.wait_for(lock, d); }\n"},
             "src/b/b.cc:1: a timed wait outside util's clock"),
            ("a module the build does not let a source use", {"src/b/b.cc": "#include \"app/app.h\"\n"},
             "src/b/b.cc:1: b includes app, which the build does not let it use"),
            ("a private module in a header", {"src/app/app.h": "#pragma once\n#include \"b/b.h\"\n"},
             "src/app/app.h:2: app includes b, which the build does not let it use"),
            ("the table and the build disagree", {"ARCHITECTURE.md": TABLE.replace("| `app/` | the app | `util` |",
                                                                                    "| `app/` | the app | `util`, `b` |")},
             "ARCHITECTURE.md: the uses of app are ['b', 'util']; the build's DEPS are ['util']"),
        ]
        for what, changes, caught in cases:
            with self.subTest(what):
                status, out = run(changes)
                self.assertEqual(status, 1, out)
                self.assertIn(caught, out)


if __name__ == "__main__":
    unittest.main()
