#!/usr/bin/env python3
"""Speaks the demo's voiced lines into canonical WAVE files (a 44-byte
header, then 16-bit mono PCM at 22050 Hz, the format of the demo's other
sounds), one voice/<name>.wav a line, through the speech synthesizer
espeak-ng.

The lines file has one line a row: its file name, the synthesizer's voice,
the speed (words a minute), the pitch (0 .. 99), the gain (a factor on the
samples) and the text; blank rows and rows starting with '#' are skipped.
The voice's language must be the text's: a text in Japanese kana takes a
Japanese voice ("ja..."), any other an English one ("en..."). The Japanese
voice reads kana only (a kanji would be spelt out as a foreign letter), so
a text with kanji is refused. Every setting is fixed in the file, so the
same synthesizer gives the same files at every build.

    tools/voicegen.py <lines file> <output folder> [<espeak-ng program>]
"""
import array
import os
import shutil
import subprocess
import sys
import tempfile
import wave

RATE = 22050


def is_kana(c):
    return "\u3040" <= c <= "\u30ff" or "\uff66" <= c <= "\uff9f"


def is_kanji(c):
    return "\u4e00" <= c <= "\u9fff" or "\u3400" <= c <= "\u4dbf"


def language_of(text):
    return "ja" if any(is_kana(c) or is_kanji(c) for c in text) else "en"


def read_lines(path):
    lines = []
    with open(path, encoding="utf-8") as f:
        for number, row in enumerate(f, 1):
            row = row.strip()
            if not row or row.startswith("#"):
                continue
            fields = row.split(None, 5)
            if len(fields) != 6:
                raise ValueError(f"{path}:{number}: name, voice, speed, pitch, gain and text expected")
            name, voice, speed, pitch, gain, text = fields
            if not name.replace("_", "").isalnum():
                raise ValueError(f"{path}:{number}: the name {name!r} is not a plain file name")
            if any(is_kanji(c) for c in text):
                raise ValueError(f"{path}:{number}: write the Japanese text in kana")
            if not voice.startswith(language_of(text)):
                raise ValueError(f"{path}:{number}: the voice {voice!r} does not speak the text's language "
                                 f"({language_of(text)})")
            lines.append((name, voice, int(speed), int(pitch), float(gain), text))
    return lines


def speak(synthesizer, folder, voice, speed, pitch, text):
    """The synthesizer's samples for the text (16-bit mono at RATE)."""
    out = os.path.join(folder, "line.wav")
    subprocess.run([synthesizer, "-b", "1", "-v", voice, "-s", str(speed), "-p", str(pitch), "-w", out, text],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with wave.open(out, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            raise ValueError(f"the synthesizer wrote {w.getnchannels()} channels of {w.getsampwidth() * 8} bits at "
                             f"{w.getframerate()} Hz, not mono 16-bit at {RATE} Hz")
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    os.remove(out)
    return samples


def write_wave(path, samples):
    data = array.array("h", samples)
    if sys.byteorder != "little":
        data.byteswap()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write("usage: voicegen.py <lines file> <output folder> [<espeak-ng program>]\n")
        return 2
    synthesizer = sys.argv[3] if len(sys.argv) == 4 else shutil.which("espeak-ng")
    if not synthesizer:
        sys.stderr.write("voicegen: espeak-ng is not installed (scripts/setup installs it)\n")
        return 1
    try:
        lines = read_lines(sys.argv[1])
    except (OSError, ValueError) as e:
        sys.stderr.write(f"voicegen: {e}\n")
        return 1
    # The synthesizer's own file goes into a private folder of this run.
    folder = tempfile.mkdtemp(prefix="voicegen-")
    try:
        for name, voice, speed, pitch, gain, text in lines:
            samples = speak(synthesizer, folder, voice, speed, pitch, text)
            scaled = [max(-32768, min(32767, round(s * gain))) for s in samples]
            write_wave(os.path.join(sys.argv[2], "voice", name + ".wav"), scaled)
    except (OSError, ValueError, subprocess.CalledProcessError) as e:
        sys.stderr.write(f"voicegen: {e}\n")
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
