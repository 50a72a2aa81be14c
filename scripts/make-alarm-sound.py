#!/usr/bin/env python3
# Writes the log list's alarm sound (two short beeps, 16-bit mono 22050 Hz WAV) to the path
# given, by default assets/Style1/AlarmSound.wav.
import math
import struct
import sys

path = sys.argv[1] if len(sys.argv) > 1 else "assets/Style1/AlarmSound.wav"
rate, duration = 22050, 0.35
frames = bytearray()
for i in range(int(rate * duration)):
    t = i / rate
    freq = 880 if t < 0.16 else (1320 if t > 0.19 else 0)
    envelope = min(1.0, t / 0.01, (duration - t) / 0.02) if freq else 0
    frames += struct.pack("<h", int(0.45 * 32767 * envelope * math.sin(2 * math.pi * freq * t)))
data = bytes(frames)
header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " +
          struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data)))
with open(path, "wb") as f:
    f.write(header + data)
