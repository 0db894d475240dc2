#!/usr/bin/python3
"""How speech came through a call, scored against what was said.

  speech_score.py speak --seconds N --first-voice K OUT.raw
      N seconds of sentences by several synthetic voices (espeak-ng),
      8 kHz signed 16-bit mono, starting with voice K.
  speech_score.py score SOURCE.raw RECEIVED.raw
      Aligns the received recording with its source and prints one JSON
      line: ESTOI (0..1, higher is better), the log-spectral distance in dB
      (lower is better) and the delay found.

ESTOI is the extended short-time objective intelligibility measure (Jensen
and Taal, "An algorithm for predicting the intelligibility of speech masked
by modulated noise maskers", IEEE/ACM TASLP 24(11), 2016), built on STOI
(Taal, Hendriks, Heusdens and Jensen, IEEE TASLP 19(7), 2011): 10 kHz,
256-sample Hann frames with half overlap, a 512-point FFT, one-third octave
bands from 150 Hz, 384 ms segments (30 frames), silent frames (40 dB below
the loudest frame of the source) left out of both signals, each segment's
band envelopes normalised over time and then over the bands, and the mean
correlation of the two signals' normalised spectra. The calls are
narrowband, so of STOI's 15 bands the 14 up to 3.4 kHz are used (the band
above reaches past what either signal can carry).
"""

import argparse
import json
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import fftconvolve, resample_poly

RATE = 8000

# Sentences spoken in turn by the voices below (the Harvard sentences,
# IEEE 1969).
SENTENCES = [
    "The birch canoe slid on the smooth planks.",
    "Glue the sheet to the dark blue background.",
    "It's easy to tell the depth of a well.",
    "These days a chicken leg is a rare dish.",
    "Rice is often served in round bowls.",
    "The juice of lemons makes fine punch.",
    "The box was thrown beside the parked truck.",
    "The hogs were fed chopped corn and garbage.",
    "Four hours of steady work faced us.",
    "A large size in stockings is hard to sell.",
]
# A man's voice, a woman's and another man's, at two speaking rates.
VOICES = [("en-us", 160), ("en-gb+f3", 150), ("en-gb-x-rp+m3", 170), ("en-us+f4", 145)]


def speak(seconds, first_voice=0):
    """`seconds` of speech at 8 kHz: one sentence per voice in turn, 300 ms
    apart, at about -20 dBFS while speaking."""
    pieces = []
    total = 0
    k = 0
    pause = np.zeros(int(0.3 * RATE))
    while total < seconds * RATE:
        voice, wpm = VOICES[(first_voice + k) % len(VOICES)]
        text = SENTENCES[k % len(SENTENCES)]
        with tempfile.NamedTemporaryFile(suffix=".wav") as wav:
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(wpm), "-w", wav.name, text], check=True)
            rate, x = wavfile.read(wav.name)
        x = resample_poly(x.astype(np.float64), RATE, rate)
        pieces += [x, pause]
        total += len(x) + len(pause)
        k += 1
    s = np.concatenate(pieces)[: seconds * RATE]
    active = np.abs(s) > 0.01 * np.max(np.abs(s))
    s *= 3277 / np.sqrt(np.mean(s[active] ** 2))
    return np.clip(np.round(s), -32767, 32767).astype(np.int16)


# --- ESTOI -----------------------------------------------------------------

FS = 10000
N_FRAME = 256
N_FFT = 512
N_SEGMENT = 30
DYN_RANGE = 40
BANDS = 14
MIN_FREQ = 150


def _third_octave_bins():
    f = np.linspace(0, FS, N_FFT + 1)[: N_FFT // 2 + 1]
    k = np.arange(BANDS)
    centre = MIN_FREQ * 2.0 ** (k / 3)
    low = MIN_FREQ * 2.0 ** ((2 * k - 1) / 6)
    high = MIN_FREQ * 2.0 ** ((2 * k + 1) / 6)
    matrix = np.zeros((BANDS, len(f)))
    for j in range(BANDS):
        lo = np.argmin((f - low[j]) ** 2)
        hi = np.argmin((f - high[j]) ** 2)
        matrix[j, lo:hi] = 1
    return matrix, centre


def _frames(x, window):
    n = 1 + (len(x) - N_FRAME) // (N_FRAME // 2)
    if n <= 0:
        return np.zeros((0, N_FRAME))
    idx = np.arange(N_FRAME)[None, :] + (N_FRAME // 2) * np.arange(n)[:, None]
    return x[idx] * window


def _overlap_add(frames):
    hop = N_FRAME // 2
    out = np.zeros((len(frames) + 1) * hop)
    for i, f in enumerate(frames):
        out[i * hop: i * hop + N_FRAME] += f
    return out


def _remove_silent_frames(x, y):
    """Drops the frames where the source is 40 dB below its loudest frame,
    from both signals alike."""
    window = np.hanning(N_FRAME + 2)[1:-1]
    fx, fy = _frames(x, window), _frames(y, window)
    energy = 20 * np.log10(np.linalg.norm(fx, axis=1) / np.sqrt(N_FRAME) + np.finfo(float).eps)
    keep = energy > np.max(energy) - DYN_RANGE
    return _overlap_add(fx[keep]), _overlap_add(fy[keep])


def _band_envelopes(x):
    window = np.hanning(N_FRAME + 2)[1:-1]
    spec = np.fft.rfft(_frames(x, window), n=N_FFT, axis=1)
    matrix, _ = _third_octave_bins()
    return np.sqrt(matrix @ (np.abs(spec) ** 2).T)  # bands x frames


def _normalise(m, axis):
    m = m - m.mean(axis=axis, keepdims=True)
    return m / (np.linalg.norm(m, axis=axis, keepdims=True) + np.finfo(float).eps)


def estoi(x, y, rate=RATE):
    """ESTOI of the received `y` against the source `x`, both at `rate` and
    already aligned."""
    n = min(len(x), len(y))
    x = resample_poly(np.asarray(x[:n], dtype=np.float64), FS, rate)
    y = resample_poly(np.asarray(y[:n], dtype=np.float64), FS, rate)
    x, y = _remove_silent_frames(x, y)
    X, Y = _band_envelopes(x), _band_envelopes(y)
    segments = X.shape[1] - N_SEGMENT + 1
    if segments <= 0:
        raise ValueError("too little speech to score")
    idx = np.arange(N_SEGMENT)[None, :] + np.arange(segments)[:, None]
    xs = X[:, idx].transpose(1, 0, 2)  # segments x bands x frames
    ys = Y[:, idx].transpose(1, 0, 2)
    # Each band over time, then each frame over the bands.
    xn = _normalise(_normalise(xs, 2), 1)
    yn = _normalise(_normalise(ys, 2), 1)
    return float(np.mean(np.sum(xn * yn, axis=1)))


# --- Log-spectral distance -------------------------------------------------


def log_spectral_distance(x, y, rate=RATE):
    """Mean over the source's speech frames of the RMS difference in dB of
    the two power spectra (20 ms Hann frames, half overlap, up to 4 kHz),
    the received level matched to the source's first: a call's volume is
    not damage. Spectra are floored 50 dB below the source's loudest bin."""
    n = min(len(x), len(y))
    x = np.asarray(x[:n], dtype=np.float64)
    y = np.asarray(y[:n], dtype=np.float64)
    frame = rate // 50
    window = np.hanning(frame + 2)[1:-1]
    n_frames = 1 + (n - frame) // (frame // 2)
    idx = np.arange(frame)[None, :] + (frame // 2) * np.arange(n_frames)[:, None]
    fx, fy = x[idx] * window, y[idx] * window
    energy = np.sum(fx**2, axis=1)
    speech = energy > np.max(energy) * 10 ** (-DYN_RANGE / 10)
    gain = np.sqrt(np.sum(energy[speech]) / max(np.sum(fy[speech] ** 2), np.finfo(float).tiny))
    px = np.abs(np.fft.rfft(fx[speech], axis=1)) ** 2
    py = np.abs(np.fft.rfft(fy[speech] * gain, axis=1)) ** 2
    floor = np.max(px) * 1e-5
    d = 10 * np.log10(np.maximum(px, floor) / np.maximum(py, floor))
    return float(np.mean(np.sqrt(np.mean(d**2, axis=1))))


# --- Alignment ---------------------------------------------------------------


def _lag(x, y, lo, hi):
    """The lag in [lo, hi] at which y best matches x (y[t + lag] ~ x[t]),
    by normalised cross-correlation; None for a silent x."""
    if np.dot(x, x) <= 0:
        return None
    hi = min(hi, len(y) - len(x))
    if hi < lo:
        return None
    seg = y[max(lo, 0): hi + len(x)]
    c = fftconvolve(seg, x[::-1], mode="valid")
    e = np.cumsum(np.concatenate([[0.0], seg**2]))
    energy = e[len(x):] - e[: len(e) - len(x)]
    score = c / np.sqrt(np.maximum(energy, np.finfo(float).tiny))
    return max(lo, 0) + int(np.argmax(score))


def align(x, y, rate=RATE, max_delay_s=1.0, window_s=1.0, drift_s=0.08):
    """`y` cut to follow `x`: one delay for the whole first (searched up to
    `max_delay_s`), then each `window_s` of x taken from y at its own delay
    within `drift_s` of the one before, as a jitter buffer moves it. Returns
    the aligned y and the median delay in samples."""
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    y = np.concatenate([y, np.zeros(len(x))])
    whole = _lag(x, y, 0, int(max_delay_s * rate)) or 0
    out = np.zeros(len(x))
    w, drift = int(window_s * rate), int(drift_s * rate)
    lag = whole
    lags = []
    for start in range(0, len(x), w):
        part = x[start: start + w]
        found = _lag(part, y[start:], lag - drift, lag + drift)
        if found is not None:
            lag = found
        lags.append(lag)
        out[start: start + len(part)] = y[start + lag: start + lag + len(part)]
    return out, int(np.median(lags))


def score(source, received, rate=RATE):
    aligned, delay = align(source, received, rate)
    return {"estoi": estoi(source, aligned, rate), "lsd_db": log_spectral_distance(source, aligned, rate),
            "delay_ms": 1000.0 * delay / rate}


def _read_raw(path):
    return np.fromfile(path, dtype="<i2").astype(np.float64)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("speak")
    s.add_argument("--seconds", type=int, default=20)
    s.add_argument("--first-voice", type=int, default=0)
    s.add_argument("out")
    c = sub.add_parser("score")
    c.add_argument("source")
    c.add_argument("received")
    a = parser.parse_args(argv)
    if a.command == "speak":
        speak(a.seconds, a.first_voice).astype("<i2").tofile(a.out)
    else:
        print(json.dumps(score(_read_raw(a.source), _read_raw(a.received))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
