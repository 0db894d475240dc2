#!/usr/bin/python3
"""The speech measures against the properties their papers state: a signal
scored against itself is perfect, noise and lost frames lower the score
step by step, and a constant gain or delay does not change it."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speech_score as ss  # noqa: E402

RATE = ss.RATE


class SpeechScore(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.speech = ss.speak(12).astype(np.float64)
        cls.rng = np.random.default_rng(7)

    def test_a_signal_against_itself_scores_perfectly(self):
        x = self.speech
        self.assertAlmostEqual(ss.estoi(x, x), 1.0, places=9)
        self.assertAlmostEqual(ss.log_spectral_distance(x, x), 0.0, places=9)

    def test_a_constant_gain_or_delay_changes_nothing(self):
        x = self.speech
        for gain, delay_ms in [(0.25, 0), (1.8, 0), (1.0, 137), (0.5, 613), (1.0, 20)]:
            pad = int(delay_ms * RATE / 1000)
            received = np.concatenate([np.zeros(pad), gain * x, np.zeros(RATE)])
            r = ss.score(x, received)
            with self.subTest(gain=gain, delay_ms=delay_ms):
                self.assertAlmostEqual(r["delay_ms"], delay_ms, places=6)
                self.assertGreater(r["estoi"], 0.999999)
                self.assertLess(r["lsd_db"], 1e-6)

    def test_more_noise_scores_lower(self):
        x = self.speech
        noise = self.rng.standard_normal(len(x))
        noise *= np.sqrt(np.mean(x**2) / np.mean(noise**2))
        scores = [ss.score(x, x + noise * 10 ** (-snr / 20)) for snr in (40, 30, 20, 10, 0, -10)]
        estoi = [r["estoi"] for r in scores]
        lsd = [r["lsd_db"] for r in scores]
        self.assertEqual(estoi, sorted(estoi, reverse=True), estoi)
        self.assertEqual(lsd, sorted(lsd), lsd)
        self.assertEqual(len(set(estoi)), len(estoi))
        self.assertGreater(estoi[0], 0.98)
        self.assertLess(estoi[-1], 0.5)

    def test_more_lost_frames_score_lower(self):
        # The same draw for every share, so each loss holds the one before.
        x = self.speech
        frame = RATE // 50
        draw = self.rng.random(len(x) // frame)
        scores = []
        for share in (0.0, 0.02, 0.05, 0.10, 0.20, 0.40):
            y = x.copy()
            for f in np.nonzero(draw < share)[0]:
                y[f * frame:(f + 1) * frame] = 0
            scores.append(ss.score(x, y))
        estoi = [r["estoi"] for r in scores]
        lsd = [r["lsd_db"] for r in scores]
        self.assertEqual(estoi, sorted(estoi, reverse=True), estoi)
        self.assertEqual(lsd, sorted(lsd), lsd)
        self.assertEqual(len(set(estoi)), len(estoi))

    def test_a_delay_that_steps_during_the_call_is_followed(self):
        # A jitter buffer that deepens by two frames halfway plays 40 ms of
        # silence there and is 40 ms later from then on.
        x = self.speech
        half = len(x) // 2
        step = 2 * RATE // 50
        y = np.concatenate([np.zeros(800), x[:half], np.zeros(step), x[half:]])
        r = ss.score(x, y)
        self.assertGreater(r["estoi"], 0.97)
        fixed = ss.estoi(x, y[800:800 + len(x)])
        self.assertGreater(r["estoi"], fixed + 0.1)


if __name__ == "__main__":
    unittest.main()
