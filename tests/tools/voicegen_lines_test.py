#!/usr/bin/env python3
"""The voice generator's reading of its lines file: a line is spoken only in
a voice of its own language, and a Japanese line only in kana (the
synthesizer spells a kanji out as a foreign letter).

    voicegen_lines_test.py <tools folder>
"""
import os
import sys
import tempfile
import unittest

# The tools folder is the source tree: nothing is written into it.
sys.dont_write_bytecode = True

sys.path.insert(0, sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../tools"))
import voicegen  # noqa: E402


class VoicegenLines(unittest.TestCase):
    def read(self, row):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "lines.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write("# a comment\n\n" + row + "\n")
            return voicegen.read_lines(path)

    def test_lines_in_their_language_are_read(self):
        cases = [
            ("Me_a01 en-gb 150 40 1.0 Night falls.", ("Me_a01", "en-gb", 150, 40, 1.0, "Night falls.")),
            ("Ch01 ja 150 55 0.5 はい、まかせて。", ("Ch01", "ja", 150, 55, 0.5, "はい、まかせて。")),
            ("La01 en-us+f2 120 60 1 カ", None),  # one kana makes the line Japanese
            ("Or01 ja 120 60 1 Out of the way!", None),
            ("Ch02 ja 150 55 1 大丈夫", None),  # kanji
            ("Ch03 ja 150 55 1", None),  # no text
            ("../x en 150 55 1 Up.", None),  # not a plain file name
        ]
        for row, expected in cases:
            with self.subTest(row=row):
                if expected is None:
                    self.assertRaises(ValueError, self.read, row)
                else:
                    self.assertEqual(self.read(row), [expected])


if __name__ == "__main__":
    unittest.main()
