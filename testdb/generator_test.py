#!/usr/bin/env python3
"""Checks the sample data generator: repeatable output, scale knobs, well-formed COPY data."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "generate_rurizur.py")


def generate(*args):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "db.sql")
        summary = os.path.join(tmp, "summary.txt")
        subprocess.run([sys.executable, GENERATOR, "--out", out, "--summary", summary] + list(args),
                       check=True)
        with open(out, "rb") as f:
            sql = f.read()
        with open(summary, encoding="utf-8") as f:
            counts = dict(line.rstrip("\n").split("=", 1) for line in f if line.strip())
        return sql, counts


def copy_blocks(sql_text):
    """Yields (table, columns, data lines) for every COPY block."""
    for m in re.finditer(r"^COPY (\w+) \(([^)]*)\) FROM stdin;\n(.*?)^\\\.\n", sql_text,
                         re.S | re.M):
        yield m.group(1), m.group(2).split(", "), m.group(3).splitlines()


class Generator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sql, cls.counts = generate("--seed", "7", "--schools", "3", "--students", "12")
        cls.text = cls.sql.decode("utf-8")

    def test_same_seed_gives_the_same_bytes(self):
        again, _ = generate("--seed", "7", "--schools", "3", "--students", "12")
        self.assertEqual(again, self.sql)

    def test_another_seed_gives_other_data(self):
        other, _ = generate("--seed", "8", "--schools", "3", "--students", "12")
        self.assertNotEqual(other, self.sql)

    def test_scale_knobs(self):
        cases = [
            (["--schools", "2", "--students", "10", "--years", "1"], 2, 1, 20),
            (["--schools", "4", "--total-students", "40", "--years", "3"], 4, 3, 40),
        ]
        for args, schools, years, students in cases:
            _, counts = generate(*args)
            self.assertEqual(len(counts["schools"].split(",")), schools, args)
            self.assertEqual(len(counts["years"].split(",")), years, args)
            self.assertEqual(int(counts["rows.SCHOOLS"]), schools * years, args)
            self.assertEqual(int(counts["rows.STUDENTS"]), students * years, args)

    def test_bad_arguments_are_refused(self):
        for args in (["--schools", "0"], ["--students", "9"], ["--years", "0"], ["--first-year", "24"],
                     ["--students", "30", "--total-students", "90"], ["--mark-rate", "0"],
                     ["--mark-rate", "12"]):
            r = subprocess.run([sys.executable, GENERATOR, "--out", os.devnull] + args,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertNotEqual(r.returncode, 0, args)

    def test_mark_rate_scales_the_attendance_marks_only(self):
        _, usual = generate("--seed", "7", "--schools", "1", "--students", "30", "--years", "1")
        _, more = generate("--seed", "7", "--schools", "1", "--students", "30", "--years", "1",
                           "--mark-rate", "3")
        for table in ("CLASS_ATTENDANCE_DETAIL", "ATTENDANCE_DAILIES2"):
            ratio = int(more["rows." + table]) / int(usual["rows." + table])
            self.assertTrue(2.5 < ratio < 3.5, (table, ratio))
        self.assertEqual(more["rows.STUDENTS"], usual["rows.STUDENTS"])

    def test_every_copy_line_has_one_field_per_column(self):
        seen = 0
        for table, columns, lines in copy_blocks(self.text):
            seen += 1
            self.assertEqual(len(lines), int(self.counts["rows." + table]), table)
            for line in lines:
                self.assertEqual(len(line.split("\t")), len(columns), (table, line))
        self.assertEqual(seen, sum(1 for k in self.counts if k.startswith("rows.")))

    def test_awkward_values_are_present_and_escaped(self):
        for needle in ["O'Brien", "Zoë", "Ångström", "ł", "\U0001F41D", "\tBLNK\t", "\\N",
                       "Van\\tDyke", "\\r\\n", "  Renée  "]:
            self.assertIn(needle, self.text, needle)


if __name__ == "__main__":
    unittest.main(verbosity=2)
