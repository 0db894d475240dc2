#include "call_quality_signal.h"

#include <algorithm>
#include <cmath>

namespace quillon::bench {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kToneAmplitude = 6000;
constexpr double kChirpAmplitude = 9000;
constexpr double kChirpFrom = 1200, kChirpTo = 3200;
// A mark counts as heard when the ear correlates with it at least this
// well (the tone under it keeps a clean copy near 0.7).
constexpr double kHeard = 0.35;
constexpr double kMouthMark = 0.5;
// Up and down chirps take turns, so a mark lost on the way is not taken
// for the next one: the search reaches short of the next mark of its kind.
constexpr size_t kSearch = kRate * 9 / 10;

std::vector<double> make_chirp(double from, double to) {
  std::vector<double> v(kChirpLength);
  const double t_len = static_cast<double>(kChirpLength) / kRate;
  for (int n = 0; n < kChirpLength; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double phase = kTwoPi * (from * t + (to - from) * t * t / (2 * t_len));
    const double window = 0.5 - 0.5 * std::cos(kTwoPi * n / (kChirpLength - 1));
    v[static_cast<size_t>(n)] = window * std::sin(phase);
  }
  return v;
}

// Kind 0 sweeps up, kind 1 down.
const std::vector<double>& chirp(int kind) {
  static const std::vector<double> up = make_chirp(kChirpFrom, kChirpTo);
  static const std::vector<double> down = make_chirp(kChirpTo, kChirpFrom);
  return kind == 0 ? up : down;
}

double chirp_norm() {
  static const double n = [] {
    double e = 0;
    for (double x : chirp(0)) e += x * x;
    return std::sqrt(e);
  }();
  return n;
}

// Normalised correlation of a chirp with x at `at`.
double correlation(const std::vector<int16_t>& x, size_t at, int kind) {
  const std::vector<double>& c = chirp(kind);
  if (at + c.size() > x.size()) return 0;
  double dot = 0, energy = 0;
  for (size_t n = 0; n < c.size(); ++n) {
    const double s = x[at + n];
    dot += s * c[n];
    energy += s * s;
  }
  return energy > 0 ? dot / (chirp_norm() * std::sqrt(energy)) : 0;
}

struct Fit {
  double amplitude = 0;
  double phase = 0;      // against the tone started at sample 0
  double explained = 0;  // share of the block's energy the tone explains
};

// Least-squares fit of the tone to x[at, at + n).
Fit fit_tone(const std::vector<int16_t>& x, size_t at, size_t n, double hz) {
  double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0, xx = 0;
  const double w = kTwoPi * hz / kRate;
  for (size_t i = at; i < at + n; ++i) {
    const double c = std::cos(w * static_cast<double>(i)), s = std::sin(w * static_cast<double>(i));
    cc += c * c;
    ss += s * s;
    cs += c * s;
    xc += x[i] * c;
    xs += x[i] * s;
    xx += static_cast<double>(x[i]) * x[i];
  }
  const double det = cc * ss - cs * cs;
  Fit f;
  if (det <= 0 || xx <= 0) return f;
  const double a = (xc * ss - xs * cs) / det;
  const double b = (xs * cc - xc * cs) / det;
  f.amplitude = std::sqrt(a * a + b * b);
  f.phase = std::atan2(b, a);
  f.explained = (a * xc + b * xs) / xx;
  return f;
}

}  // namespace

std::vector<int16_t> mouth_signal(double tone_hz, int seconds) {
  std::vector<int16_t> out(static_cast<size_t>(seconds) * kRate);
  for (size_t n = 0; n < out.size(); ++n) {
    double v = kToneAmplitude * std::sin(kTwoPi * tone_hz * static_cast<double>(n) / kRate);
    const std::vector<double>& c = chirp(static_cast<int>(n / kChirpEvery % 2));
    const size_t into = n % kChirpEvery;
    if (into < c.size()) v += kChirpAmplitude * c[into];
    out[n] = static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)));
  }
  return out;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

DirectionResult analyse_direction(const std::vector<int16_t>& mouth, const std::vector<int16_t>& ear, double tone_hz,
                                  size_t skip) {
  DirectionResult r;
  const size_t end = std::min(mouth.size(), ear.size());
  if (end < skip + kSearch + kChirpLength) return r;

  // The marks at the mouth: the best correlation of each half second.
  std::vector<size_t> marks;
  std::vector<int> kinds;
  for (size_t from = skip; from + kChirpEvery + kChirpLength <= end - kSearch; from += kChirpEvery) {
    double best = 0;
    size_t at = 0;
    int kind = 0;
    for (size_t p = from; p < from + kChirpEvery; ++p) {
      for (int k = 0; k < 2; ++k) {
        const double c = correlation(mouth, p, k);
        if (c > best) best = c, at = p, kind = k;
      }
    }
    if (best < kMouthMark) continue;
    if (!marks.empty() && at < marks.back() + kChirpEvery / 2) continue;
    marks.push_back(at);
    kinds.push_back(kind);
  }
  r.marks_sent = static_cast<int>(marks.size());

  // Each mark at the ear; the late end of the window stays in the call.
  std::vector<long> delay_of(marks.size(), -1);
  for (size_t i = 0; i < marks.size(); ++i) {
    double best = 0;
    size_t at = 0;
    for (size_t p = marks[i]; p < marks[i] + kSearch && p + kChirpLength <= end; ++p) {
      const double c = correlation(ear, p, kinds[i]);
      if (c > best) best = c, at = p;
    }
    if (best < kHeard) continue;
    delay_of[i] = static_cast<long>(at - marks[i]);
    r.delays_ms.push_back(static_cast<double>(at - marks[i]) * 1000.0 / kRate);
  }
  r.marks_heard = static_cast<int>(r.delays_ms.size());
  r.median_ms = percentile(r.delays_ms, 0.5);
  r.p95_ms = percentile(r.delays_ms, 0.95);
  if (marks.empty() || r.delays_ms.empty()) return r;
  const long typical = static_cast<long>(std::lround(r.median_ms * kRate / 1000.0));

  // The ear between the marks, in 5 ms blocks, each mark and a frame
  // either side left out. A block is bad when the tone is not most of it,
  // when its level is 3 dB off, or when the tone's phase steps against the
  // block before (a repeated, shifted or skipped frame, however it lines up
  // with the blocks); a 20 ms frame with a bad block is broken.
  constexpr size_t kBlock = kFrame / 4;
  std::vector<std::pair<long, long>> masked;
  for (size_t i = 0; i < marks.size(); ++i) {
    const long at = static_cast<long>(marks[i]) + (delay_of[i] >= 0 ? delay_of[i] : typical);
    masked.emplace_back(at - kFrame, at + kChirpLength + kFrame);
  }
  const long first = static_cast<long>(marks.front()) + typical;
  const long last = std::min(static_cast<long>(marks.back()) + typical + kChirpEvery, static_cast<long>(end));
  const auto is_masked = [&](long a, long b) {
    for (const auto& [from, to] : masked) {
      if (a < to && b > from) return true;
    }
    return false;
  };
  struct Block {
    bool judged = false;
    Fit fit;
    bool bad = false;
  };
  std::vector<Block> blocks;
  for (long b = first; b + static_cast<long>(kBlock) <= last; b += static_cast<long>(kBlock)) {
    Block block;
    block.judged = !is_masked(b, b + static_cast<long>(kBlock));
    if (block.judged) block.fit = fit_tone(ear, static_cast<size_t>(b), kBlock, tone_hz);
    blocks.push_back(block);
  }
  std::vector<double> amplitudes;
  for (const Block& b : blocks) {
    if (b.judged && b.fit.explained >= 0.9) amplitudes.push_back(b.fit.amplitude);
  }
  const double level = percentile(amplitudes, 0.5);
  constexpr double kPhaseStep = kTwoPi * 30 / 360;
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    if (!b.judged) continue;
    const Fit& f = b.fit;
    if (level <= 0 || f.explained < 0.9 || f.amplitude < level * 0.708 || f.amplitude > level * 1.413) b.bad = true;
    if (i > 0 && blocks[i - 1].judged) {
      const double step = std::remainder(f.phase - blocks[i - 1].fit.phase, kTwoPi);
      if (std::fabs(step) > kPhaseStep) b.bad = blocks[i - 1].bad = true;
    }
  }
  for (size_t i = 0; i + 4 <= blocks.size(); i += 4) {
    bool judged = true, broken = false;
    for (size_t k = i; k < i + 4; ++k) {
      judged = judged && blocks[k].judged;
      broken = broken || blocks[k].bad;
    }
    if (!judged) continue;
    ++r.frames;
    if (broken) ++r.broken;
  }
  return r;
}

}  // namespace quillon::bench
