#!/usr/bin/env python3
# Writes the log list's tone for a critical alarm (16-bit mono 22050 Hz WAV) to the path given,
# by default assets/Style1/AlarmCritical.wav: six fast pulses alternating high and low, unlike
# the ordinary alarm's two rising beeps, so an operator tells them apart without looking.
import math
import struct
import sys

path = sys.argv[1] if len(sys.argv) > 1 else "assets/Style1/AlarmCritical.wav"
rate, pulse, gap, pulses = 22050, 0.07, 0.03, 6
duration = pulses * (pulse + gap)
frames = bytearray()
for i in range(int(rate * duration)):
    t = i / rate
    n, within = divmod(t, pulse + gap)
    freq = (1760 if int(n) % 2 == 0 else 1175) if within < pulse else 0
    envelope = min(1.0, within / 0.005, (pulse - within) / 0.005) if freq else 0
    frames += struct.pack("<h", int(0.5 * 32767 * envelope * math.sin(2 * math.pi * freq * t)))
data = bytes(frames)
header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " +
          struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data)))
with open(path, "wb") as f:
    f.write(header + data)
