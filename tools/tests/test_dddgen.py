"""dddgen answers as a command-line tool does: --help on stdout with status 0,
usage errors with status 2, and one line "dddgen: FILE: reason" with status 1
for a model it cannot read or build. Runs the tool's main in-process, case by
case (a Python start costs more than all the cases together)."""

import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dddgen"))
import dddgen  # noqa: E402


def run(*args):
    """(status, stdout, stderr) of dddgen with these arguments."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = dddgen.main(["dddgen"] + list(args))
        except SystemExit as e:
            status = e.code
    return status, out.getvalue(), err.getvalue()


class DddgenCommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.dir.name, "out")

    def tearDown(self):
        self.dir.cleanup()

    def model(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text if isinstance(text, str) else json.dumps(text))
        return path

    def test_help_and_usage_errors(self):
        status, out, err = run("--help")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith("usage: dddgen"))
        ok = self.model("ok.json", {"file": "X.DDD"})
        for args in ([], [ok], [ok, self.out, "--variant", "nosuch"], ["--list-variants", ok],
                     [ok, self.out, "extra"], ["--no-such-option"]):
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual(status, 2)
                self.assertTrue(err.startswith("usage: dddgen"), err)
                self.assertFalse(os.path.exists(self.out))
        status, out, _ = run("--list-variants")
        self.assertEqual(status, 0)
        self.assertIn("no-colon", out.split())

    def test_models_it_cannot_use_give_one_line(self):
        cases = [
            ("none.json", None, "No such file or directory"),
            ("bad.json", '{"file": "X.DDD",', "bad JSON: "),
            ("latin1.json", b'{"title": "\xe9"}', "not UTF-8"),
            ("list.json", [1, 2], "bad model: "),
            ("nofile.json", {"title": "T"}, 'missing field "file"'),
            ("nofuncid.json", {"file": "X.DDD", "features": [{"name": "Duplex"}]},
             'missing field "funcid"'),
            ("badnumber.json", {"file": "X.DDD", "general": {"4": "many"}}, "bad value: "),
            ("nobuild.json", {"file": "X.DDD", "version": "V:1.2."},
             'version text "V:1.2." has no build number'),
            ("nonumbers.json", {"file": "X.DDD", "version": "V:.."},
             'version text "V:.." has no build number'),
            ("chained.json", {"file": "X.DDD", "chained": {"file": "Y.DDD", "version": "Y:1.2."}},
             'version text "Y:1.2." has no build number'),
            ("big.json", {"file": "X.DDD", "version": "V:300.1.1"}, "past its limit"),
        ]
        for name, content, reason in cases:
            with self.subTest(model=name):
                path = os.path.join(self.dir.name, name)
                if isinstance(content, bytes):
                    with open(path, "wb") as f:
                        f.write(content)
                elif content is not None:
                    self.model(name, content)
                status, out, err = run(path, self.out)
                self.assertEqual(status, 1)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("dddgen: %s: " % path), err)
                self.assertIn(reason, err)
                self.assertFalse(os.path.exists(os.path.join(self.out, "X.DDD")))

    def test_a_good_model_is_written(self):
        ok = self.model("ok.json", {"file": "X.DDD", "version": "V:1.2.3"})
        self.assertEqual(run(ok, self.out), (0, "", ""))
        self.assertTrue(os.path.exists(os.path.join(self.out, "X.DDD")))
        with open(os.path.join(self.out, "X.DDD.manifest"), encoding="ascii") as f:
            self.assertIn("major=1 minor=2 build=3", f.read())
        # An output folder that cannot be made is the tool's error too.
        blocker = self.model("blocker", "")
        status, _, err = run(ok, os.path.join(blocker, "sub"))
        self.assertEqual(status, 1)
        self.assertEqual(err.count("\n"), 1, err)

    def test_fixed_papers_go_to_the_printer_as_a_code_it_knows(self):
        # The page start names a fixed paper by the low byte of its flags.
        # The printer knows A4 (either way round) as its own code 2; any
        # paper may go as 255 with its size; every other code names no
        # paper the printer knows. A paper of variable size always goes as
        # 255 with its size, whatever its flags.
        a4 = [2100, 2970]
        sizes = [a4, [2970, 2100], [2159, 2794], [2970, 4200], [2100, 2971], [900, 1480]]
        for size in sizes:
            for flags in list(range(256)) + [0x0102, 0x02FF, 0xFF00, 0xFFFF]:
                code = flags & 0xFF
                sound = code == 255 or (code == 2 and sorted(size) == sorted(a4))
                paper = {"code": 9, "size": size, "margins": [0, 0, 0, 0], "flags": flags}
                with self.subTest(size=size, flags=flags):
                    if sound:
                        dddgen.check_paper_codes({"papers": [paper]})
                    else:
                        with self.assertRaises(dddgen.ModelError):
                            dddgen.check_paper_codes({"papers": [paper]})
                    variable = dict(paper, max=[size[0] + 1, size[1]])
                    dddgen.check_paper_codes({"papers": [variable]})
        # A model with such a paper is refused as the build runs it, by name.
        bad = self.model("letter0.json", {"file": "X.DDD", "papers": [
            {"code": 1, "name": "Letter", "size": [2159, 2794], "margins": [0, 0, 0, 0]}]})
        status, _, err = run(bad, self.out)
        self.assertEqual(status, 1)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertIn("paper 1 (2159x2794) would go to the printer as paper code 0", err)
        self.assertFalse(os.path.exists(os.path.join(self.out, "X.DDD")))

    def test_version_texts_as_the_reader_parses_them(self):
        cases = {
            "DDD:1.0.0": (1, 0, 0), "V:1.2.3": (1, 2, 3), "V:255.255.65535": (255, 255, 65535),
            "V:1.2.x": (1, 2, 0), "V:1.2.3.4": (1, 2, 3), "V:1.2.\0" "3": None,
            "V:1.2.": None, "V:..": None, "V:1.2": None, "V:": None, "V 1.2.3": None,
            "V:256.0.0": None, "V:0.0.65536": None,
        }
        for text, numbers in cases.items():
            with self.subTest(text=text):
                self.assertEqual(dddgen.parse_version(text), numbers)


if __name__ == "__main__":
    unittest.main()
