/*
 * Derives the colours of a whole scheme from one seed. Hct::from_argb measures the seed's CAM16
 * hue and chroma and its L* tone; only the hue goes on, into a Scheme of palettes with fixed
 * chromas. Each Role then gets a tone from role_tone, which weighs it against its background and
 * partner for contrast, and role_argb hands palette hue, chroma and tone to palette_tone.
 * Hct::solve runs the opposite way to from_argb, from hue, chroma and tone to a colour. Linear RGB
 * and luminance run from 0 to 100 here.
 */
#include "ui/theme/dynamic_scheme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string_view>

namespace quillon::ui {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = 3.14159265358979323846;
// The middle row is the luminance row and equals kYFromLinrgb, so Y from the matrix and Y from the
// solver's weights agree.
constexpr Mat3 kSrgbToXyz = {{{0.41233895, 0.35762064, 0.18051042},
                              {0.2126, 0.7152, 0.0722},
                              {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToCam16Rgb = {{{0.401288, 0.650173, -0.051461},
                                  {-0.250268, 1.204414, 0.045854},
                                  {-0.002079, 0.048952, 0.953127}}};
constexpr Vec3 kWhitePoint = {95.047, 100.0, 108.883};
constexpr Vec3 kYFromLinrgb = {0.2126, 0.7152, 0.0722};

// Computes m × v with v as a column, though v comes first in the arguments.
Vec3 multiply(const Vec3& v, const Mat3& m) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// a × b applied to a column runs b first: product(kXyzToCam16Rgb, kSrgbToXyz) goes from linear RGB
// to XYZ to CAM16 RGB.
Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
  return out;
}

Mat3 inverse(const Mat3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 out{};
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return out;
}

double signum(double x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }
double sanitize_degrees(double d) {
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360.0 : d;
}
// Takes differences of two atan2 results, which lie within one turn of 0 either way; four turns
// added first keep fmod's argument positive.
double sanitize_radians(double r) { return std::fmod(r + kPi * 8, kPi * 2); }

// 0..255 -> 0..100 and back.
double linearized(double component) {
  const double n = component / 255.0;
  return n <= 0.040449936 ? n / 12.92 * 100.0 : std::pow((n + 0.055) / 1.055, 2.4) * 100.0;
}
// Inverse of linearized without the rounding: bisect_to_limit needs the fraction to tell which
// 8-bit steps a point lies between.
double true_delinearized(double component) {
  const double n = component / 100.0;
  const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
  return d * 255.0;
}
uint32_t delinearized(double component) {
  return static_cast<uint32_t>(std::clamp(std::lround(true_delinearized(component)), 0L, 255L));
}

// Cube root above e, straight line below; both give 6/29 at e, so the curve has no jump. With t =
// 1 the tone is 116 - 16 = 100.
double lab_f(double t) {
  constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
  return t > e ? std::cbrt(t) : (kappa * t + 16) / 116;
}
double lab_inv_f(double ft) {
  constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
  const double cubed = ft * ft * ft;
  return cubed > e ? cubed : (116 * ft - 16) / kappa;
}
double y_from_lstar(double lstar) { return 100.0 * lab_inv_f((lstar + 16.0) / 116.0); }
double lstar_from_y(double y) { return lab_f(y / 100.0) * 116.0 - 16.0; }
Argb argb_from_linrgb(const Vec3& l) { return argb(255, delinearized(l[0]), delinearized(l[1]), delinearized(l[2])); }
Argb argb_from_lstar(double lstar) {
  const uint32_t c = delinearized(y_from_lstar(lstar));
  return argb(255, c, c, c);
}
double lstar_from_argb(Argb c) {
  const Vec3 lin = {linearized(red_of(c)), linearized(green_of(c)), linearized(blue_of(c))};
  return lstar_from_y(multiply(lin, kSrgbToXyz)[1]);
}

// The standard viewing conditions: D65, 50 L* background, average surround.
struct ViewingConditions {
  double n, aw, nbb, ncb, c, nc, fl, fl_root, z;
  Vec3 rgb_d;
  Mat3 scaled_discount_from_linrgb, linrgb_from_scaled_discount;
};

const ViewingConditions& viewing() {
  // A local static: computed on the first call, under the language's guarantee of a single
  // initialisation, and shared by the measuring and the solving side, which must agree on it.
  static const ViewingConditions vc = [] {
    ViewingConditions v{};
    const double adapting_luminance = (200.0 / kPi) * y_from_lstar(50.0) / 100.0;
    const Vec3 w = multiply(kWhitePoint, kXyzToCam16Rgb);
    const double f = 0.8 + 2.0 / 10.0;
    v.c = 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adapting_luminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    v.nc = f;
    // d is the degree of adaptation, about 0.85 here. At 1 the white point would scale to 100 in
    // each channel; a smaller d leaves part of its tint.
    for (int i = 0; i < 3; ++i) v.rgb_d[i] = d * (100.0 / w[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adapting_luminance + 1.0);
    const double k4 = k * k * k * k, k4f = 1.0 - k4;
    v.fl = k4 * adapting_luminance + 0.1 * k4f * k4f * std::cbrt(5.0 * adapting_luminance);
    v.n = y_from_lstar(50.0) / kWhitePoint[1];
    v.z = 1.48 + std::sqrt(v.n);
    v.nbb = 0.725 / std::pow(v.n, 0.2);
    v.ncb = v.nbb;
    Vec3 rgb_a{};
    for (int i = 0; i < 3; ++i) {
      const double factor = std::pow(v.fl * v.rgb_d[i] * w[i] / 100.0, 0.42);
      rgb_a[i] = 400.0 * factor / (factor + 27.13);
    }
    // The response to white. cam16 divides by it, which puts white at J = 100, and
    // find_result_by_j multiplies by it to go back.
    v.aw = (2.0 * rgb_a[0] + rgb_a[1] + 0.05 * rgb_a[2]) * v.nbb;
    v.fl_root = std::pow(v.fl, 0.25);
    Mat3 discount{};
    // Adaptation and the fl / 100 scale fold into one matrix, so the solver gets from linear RGB
    // to the input of chromatic_adaptation in one multiply, and back with the inverse.
    for (int i = 0; i < 3; ++i) discount[i][i] = v.rgb_d[i] * v.fl / 100.0;
    v.scaled_discount_from_linrgb = product(discount, product(kXyzToCam16Rgb, kSrgbToXyz));
    v.linrgb_from_scaled_discount = inverse(v.scaled_discount_from_linrgb);
    return v;
  }();
  return vc;
}

// Expects a component already discounted and scaled by fl / 100. The sign is set aside because pow
// of a negative base with exponent 0.42 is NaN.
double chromatic_adaptation(double component) {
  const double af = std::pow(std::abs(component), 0.42);
  return signum(component) * 400.0 * af / (af + 27.13);
}
double inverse_chromatic_adaptation(double adapted) {
  const double a = std::abs(adapted);
  // Undoes 400x / (x + 27.13). Past 400 the quotient turns negative and max cuts it to 0, so pow
  // gets no negative base.
  const double base = std::max(0.0, 27.13 * a / (400.0 - a));
  return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// CAM16 hue and chroma of a colour.
void cam16(Argb color, double& hue, double& chroma) {
  const ViewingConditions& vc = viewing();
  const Vec3 lin = {linearized(red_of(color)), linearized(green_of(color)), linearized(blue_of(color))};
  const Vec3 rgb_c = multiply(multiply(lin, kSrgbToXyz), kXyzToCam16Rgb);
  Vec3 a_{};
  for (int i = 0; i < 3; ++i) {
    const double d = vc.rgb_d[i] * rgb_c[i];
    const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
    a_[i] = signum(d) * 400.0 * af / (af + 27.13);
  }
  const double a = (11.0 * a_[0] - 12.0 * a_[1] + a_[2]) / 11.0;
  const double b = (a_[0] + a_[1] - 2.0 * a_[2]) / 9.0;
  const double u = (20.0 * a_[0] + 20.0 * a_[1] + 21.0 * a_[2]) / 20.0;
  const double p2 = (40.0 * a_[0] + 20.0 * a_[1] + a_[2]) / 20.0;
  const double degrees = std::atan2(b, a) * 180.0 / kPi;
  hue = degrees < 0 ? degrees + 360.0 : degrees >= 360 ? degrees - 360.0 : degrees;
  const double ac = p2 * vc.nbb;
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  const double hue_prime = hue < 20.14 ? hue + 360 : hue;
  const double e_hue = 0.25 * (std::cos(hue_prime * kPi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * e_hue * vc.nc * vc.ncb;
  // The 0.305 keeps the divisor above 0 for black, where a, b and u are all 0, so black gets
  // chroma 0.
  const double t = p1 * std::hypot(a, b) / (u + 0.305);
  const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  chroma = alpha * std::sqrt(j / 100.0);
}

// The solver: finds the colour of a hue, chroma and tone.
double hue_of(const Vec3& linrgb) {
  const Vec3 sd = multiply(linrgb, viewing().scaled_discount_from_linrgb);
  const double r = chromatic_adaptation(sd[0]), g = chromatic_adaptation(sd[1]), b = chromatic_adaptation(sd[2]);
  return std::atan2((r + g - 2.0 * b) / 9.0, (11.0 * r - 12.0 * g + b) / 11.0);
}
// True when going upward from a meets b before c. In degrees, 350, 10, 30 holds because 20 is less
// than 40; with a equal to c it is false.
bool in_cyclic_order(double a, double b, double c) { return sanitize_radians(b - a) < sanitize_radians(c - a); }
Vec3 lerp_point(const Vec3& s, double t, const Vec3& e) {
  return {s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t, s[2] + (e[2] - s[2]) * t};
}
Vec3 set_coordinate(const Vec3& s, double coordinate, const Vec3& e, int axis) {
  // Needs s and e to differ on axis, or the division has no value.
  return lerp_point(s, (coordinate - s[axis]) / (e[axis] - s[axis]), e);
}
bool bounded(double x) { return 0.0 <= x && x <= 100.0; }

// The colours of luminance y form a plane that cuts the RGB cube in a polygon. n names one of the
// cube's 12 edges: n / 4 picks the channel that varies, n % 4 where the other two sit, 0 or 100.
// For y = 50, n = 4 gives green 50 / 0.7152 = 69.9 with red and blue 0; n = 0 would need red 235,
// so the result is -1, -1, -1.
Vec3 nth_vertex(double y, int n) {
  const double kr = kYFromLinrgb[0], kg = kYFromLinrgb[1], kb = kYFromLinrgb[2];
  const double a = n % 4 <= 1 ? 0.0 : 100.0, b = n % 2 == 0 ? 0.0 : 100.0;
  if (n < 4) {
    const double r = (y - a * kg - b * kb) / kr;
    return bounded(r) ? Vec3{r, a, b} : Vec3{-1, -1, -1};
  }
  if (n < 8) {
    const double g = (y - b * kr - a * kb) / kg;
    return bounded(g) ? Vec3{b, g, a} : Vec3{-1, -1, -1};
  }
  const double bl = (y - a * kr - b * kg) / kb;
  return bounded(bl) ? Vec3{a, b, bl} : Vec3{-1, -1, -1};
}

// Finds two corners of that polygon whose hues enclose target, so the edge between them holds the
// wanted hue. Each corner that falls inside the arc from left to right replaces one end.
std::array<Vec3, 2> bisect_to_segment(double y, double target) {
  Vec3 left{-1, -1, -1}, right = left;
  double left_hue = 0, right_hue = 0;
  bool initialized = false, uncut = true;
  for (int n = 0; n < 12; ++n) {
    const Vec3 mid = nth_vertex(y, n);
    if (mid[0] < 0) continue;
    const double mid_hue = hue_of(mid);
    if (!initialized) {
      left = right = mid;
      left_hue = right_hue = mid_hue;
      initialized = true;
      continue;
    }
    // After the first corner left and right are equal and in_cyclic_order would reject everything;
    // uncut lets the second corner in to split the circle.
    if (uncut || in_cyclic_order(left_hue, mid_hue, right_hue)) {
      uncut = false;
      if (in_cyclic_order(left_hue, target, mid_hue)) {
        right = mid;
        right_hue = mid_hue;
      } else {
        left = mid;
        left_hue = mid_hue;
      }
    }
  }
  return {left, right};
}

// The linear value halfway between the 8-bit levels i and i + 1, where rounding switches from one
// to the other.
double critical_plane(int i) { return linearized(i + 0.5); }

// Handles colours too vivid for sRGB: narrows the polygon edge around target, one channel at a
// time, until the ends lie between neighbouring critical planes, then takes their midpoint. The
// luminance holds throughout, as each new point lies on the line between two of equal luminance.
Vec3 bisect_to_limit(double y, double target) {
  auto [left, right] = bisect_to_segment(y, target);
  double left_hue = hue_of(left);
  for (int axis = 0; axis < 3; ++axis) {
    if (left[axis] == right[axis]) continue;
    int l_plane, r_plane;
    if (left[axis] < right[axis]) {
      // The lower end rounds down and the higher up, so the planes enclose the segment: channel
      // values 10.2 and 200.2 give 9 and 200.
      l_plane = static_cast<int>(std::floor(true_delinearized(left[axis]) - 0.5));
      r_plane = static_cast<int>(std::ceil(true_delinearized(right[axis]) - 0.5));
    } else {
      l_plane = static_cast<int>(std::ceil(true_delinearized(left[axis]) - 0.5));
      r_plane = static_cast<int>(std::floor(true_delinearized(right[axis]) - 0.5));
    }
    // The planes run from -1 to 255, at most 256 apart, so eight halvings bring them to
    // neighbours.
    for (int i = 0; i < 8; ++i) {
      if (std::abs(r_plane - l_plane) <= 1) break;
      const int m_plane = static_cast<int>(std::floor((l_plane + r_plane) / 2.0));
      const Vec3 mid = set_coordinate(left, critical_plane(m_plane), right, axis);
      const double mid_hue = hue_of(mid);
      if (in_cyclic_order(left_hue, target, mid_hue)) {
        right = mid;
        r_plane = m_plane;
      } else {
        left = mid;
        left_hue = mid_hue;
        l_plane = m_plane;
      }
    }
  }
  return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

// Searches for the lightness J whose colour, at this hue and chroma, has luminance y. Returns 0
// when the colour falls outside sRGB; a found colour is never 0, since argb_from_linrgb sets alpha
// to 255.
Argb find_result_by_j(double hue_radians, double chroma, double y) {
  const ViewingConditions& vc = viewing();
  double j = std::sqrt(y) * 11.0;
  const double t_inner = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double e_hue = 0.25 * (std::cos(hue_radians + 2.0) + 3.8);
  const double p1 = e_hue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double h_sin = std::sin(hue_radians), h_cos = std::cos(hue_radians);
  for (int round = 0; round < 5; ++round) {
    const double jn = j / 100.0;
    const double alpha = chroma == 0 || j == 0 ? 0 : chroma / std::sqrt(jn);
    const double t = std::pow(alpha * t_inner, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(jn, 1.0 / vc.c / vc.z);
    const double p2 = ac / vc.nbb;
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * h_cos + 108.0 * t * h_sin);
    const double a = gamma * h_cos, b = gamma * h_sin;
    const double ra = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double ga = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double ba = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const Vec3 scaled = {inverse_chromatic_adaptation(ra), inverse_chromatic_adaptation(ga),
                         inverse_chromatic_adaptation(ba)};
    const Vec3 lin = multiply(scaled, vc.linrgb_from_scaled_discount);
    if (lin[0] < 0 || lin[1] < 0 || lin[2] < 0) return 0;
    const double fnj = kYFromLinrgb[0] * lin[0] + kYFromLinrgb[1] * lin[1] + kYFromLinrgb[2] * lin[2];
    if (fnj <= 0) return 0;
    // The fifth round takes what it has even if the luminance is still off by more than 0.002.
    if (round == 4 || std::abs(fnj - y) < 0.002) {
      if (lin[0] > 100.01 || lin[1] > 100.01 || lin[2] > 100.01) return 0;
      return argb_from_linrgb(lin);
    }
    // Newton step that treats luminance as growing with J squared, whose slope is 2 × fnj / j.
    j = j - (fnj - y) * j / (2 * fnj);
  }
  return 0;
}

// Contrast of tones.
double ratio_of_ys(double y1, double y2) {
  const double lighter = std::max(y1, y2), darker = lighter == y2 ? y1 : y2;
  // The WCAG ratio on a 0 to 100 scale, so 5 takes the place of 0.05: white on black is 105 / 5 =
  // 21.
  return (lighter + 5.0) / (darker + 5.0);
}
double ratio_of_tones(double a, double b) {
  return ratio_of_ys(y_from_lstar(std::clamp(a, 0.0, 100.0)), y_from_lstar(std::clamp(b, 0.0, 100.0)));
}
double lighter(double tone, double ratio) {
  if (tone < 0 || tone > 100) return -1;
  // Solves the ratio for the lighter side. For tone 40 at 4.5, dark_y is 11.25 and light_y 68.1,
  // which is tone 86.1; the 0.4 added makes 86.5. A tone past 100 returns -1.
  const double dark_y = y_from_lstar(tone), light_y = ratio * (dark_y + 5.0) - 5.0;
  const double real = ratio_of_ys(light_y, dark_y);
  if (real < ratio && std::abs(real - ratio) > 0.04) return -1;
  const double value = lstar_from_y(light_y) + 0.4;
  return value < 0 || value > 100 ? -1 : value;
}
double darker(double tone, double ratio) {
  if (tone < 0 || tone > 100) return -1;
  const double light_y = y_from_lstar(tone), dark_y = (light_y + 5.0) / ratio - 5.0;
  const double real = ratio_of_ys(light_y, dark_y);
  if (real < ratio && std::abs(real - ratio) > 0.04) return -1;
  const double value = lstar_from_y(dark_y) - 0.4;
  return value < 0 || value > 100 ? -1 : value;
}
double lighter_unsafe(double tone, double ratio) {
  const double v = lighter(tone, ratio);
  // Falls back to white when no tone reaches the ratio, so the result may have less contrast than
  // asked; darker_unsafe does the same with black.
  return v < 0 ? 100 : v;
}
double darker_unsafe(double tone, double ratio) {
  const double v = darker(tone, ratio);
  return v < 0 ? 0 : v;
}
bool prefers_light_foreground(double tone) { return std::round(tone) < 60; }
double foreground_tone(double bg, double ratio) {
  // Tries both directions and keeps the preferred one if it reaches the ratio or at least matches
  // the other. When both fall short by nearly the same amount, a dark background still gets the
  // light tone.
  const double lt = lighter_unsafe(bg, ratio), dt = darker_unsafe(bg, ratio);
  const double lr = ratio_of_tones(lt, bg), dr = ratio_of_tones(dt, bg);
  if (prefers_light_foreground(bg)) {
    const bool negligible = std::abs(lr - dr) < 0.1 && lr < ratio && dr < ratio;
    return lr >= ratio || lr >= dr || negligible ? lt : dt;
  }
  return dr >= ratio || dr >= lr ? dt : lt;
}

// A scheme: its palettes, brightness and the roles defined over them.
struct Palette {
  double hue, chroma;
};
struct Scheme {
  bool dark;
  Palette primary, secondary, tertiary, neutral, neutral_variant, error;
};

struct Curve {
  double low, normal, medium, high;
};

struct Role;
using RoleRef = const Role*;
struct Pair {
  RoleRef a, b;
  double delta;
};
struct Role {
  const char* name;
  // A pointer to a member, so one Role serves any Scheme and finds its palette when asked.
  Palette Scheme::*palette;
  double light_tone, dark_tone;
  bool is_background;
  // Empty means the role keeps its plain tone, which also ends role_tone's recursion.
  std::function<RoleRef(const Scheme&)> background;
  std::function<RoleRef(const Scheme&)> second_background;
  Curve curve;
  std::function<Pair()> pair;
};

double role_tone(const Role& role, const Scheme& s);

double plain_tone(const Role& role, const Scheme& s) { return s.dark ? role.dark_tone : role.light_tone; }

double role_tone(const Role& role, const Scheme& s) {
  const double ratio_wanted = role.curve.normal;
  if (role.pair) {
    const Pair p = role.pair();
    const RoleRef nearer = p.a, farther = p.b;  // polarity "nearer": the first role is nearer
    // Both roles of a pair run the same computation and differ only in which result they take, so
    // their tones fit together. The comparison is by name, so the two names must differ.
    const bool am_nearer = std::string_view(role.name) == nearer->name;
    // The farther role lies lighter than the nearer in dark and darker in light.
    const double expansion = s.dark ? 1 : -1;
    const double bg = role_tone(*role.background(s), s);
    const double n_contrast = nearer->curve.normal, f_contrast = farther->curve.normal;
    const double n_initial = plain_tone(*nearer, s);
    double n = ratio_of_tones(bg, n_initial) >= n_contrast ? n_initial : foreground_tone(bg, n_contrast);
    const double f_initial = plain_tone(*farther, s);
    // For the light primary, surface_dim has tone 87 and primary 40, a ratio of 75 / 16.25 = 4.6,
    // above the 4.5 wanted, so 40 stays.
    double f = ratio_of_tones(bg, f_initial) >= f_contrast ? f_initial : foreground_tone(bg, f_contrast);
    // Moves the farther role first; the nearer gives way only when the clamp at 0 or 100 left too
    // small a gap.
    if ((f - n) * expansion < p.delta) {
      f = std::clamp(n + p.delta * expansion, 0.0, 100.0);
      if ((f - n) * expansion < p.delta) n = std::clamp(f - p.delta * expansion, 0.0, 100.0);
    }
    // Tones from 50 up to 60 are left out. With a delta of 10, dark gives n = 60 and f at least
    // 70, light gives 49 and at most 39.
    if (50 <= n && n < 60) {
      if (expansion > 0) {
        n = 60;
        f = std::max(f, n + p.delta * expansion);
      } else {
        n = 49;
        f = std::min(f, n + p.delta * expansion);
      }
    } else if (50 <= f && f < 60) {
      f = expansion > 0 ? 60 : 49;
    }
    return am_nearer ? n : f;
  }
  double answer = plain_tone(role, s);
  if (!role.background) return answer;
  const double bg = role_tone(*role.background(s), s);
  // Light on_primary: 100 on tone 40 gives 105 / 16.25 = 6.5, short of 7. No lighter or darker
  // tone reaches 7 either, and foreground_tone falls back to 100.
  if (ratio_of_tones(bg, answer) < ratio_wanted) answer = foreground_tone(bg, ratio_wanted);
  if (role.is_background && 50 <= answer && answer < 60) answer = ratio_of_tones(49, bg) >= ratio_wanted ? 49 : 60;
  if (role.second_background) {
    const double bg1 = bg, bg2 = role_tone(*role.second_background(s), s);
    const double upper = std::max(bg1, bg2), lower = std::min(bg1, bg2);
    if (ratio_of_tones(upper, answer) >= ratio_wanted && ratio_of_tones(lower, answer) >= ratio_wanted) return answer;
    const double light = lighter(upper, ratio_wanted), dark = darker(lower, ratio_wanted);
    int available = (light != -1) + (dark != -1);
    if (prefers_light_foreground(bg1) || prefers_light_foreground(bg2)) return light < 0 ? 100 : light;
    if (available == 1) return light != -1 ? light : dark;
    return dark < 0 ? 0 : dark;
  }
  return answer;
}

Argb role_argb(const Role& role, const Scheme& s) {
  const Palette& p = s.*(role.palette);
  return palette_tone(p.hue, p.chroma, role_tone(role, s));
}

// The roles.
extern const Role kSurfaceDim, kSurfaceBright, kPrimary, kPrimaryContainer, kSecondary, kSecondaryContainer,
    kTertiary, kTertiaryContainer, kError, kErrorContainer, kInverseSurface;

// The surface hardest to contrast with: the darkest of the light surfaces, 87, or the lightest of
// the dark ones, 24.
RoleRef highest_surface(const Scheme& s) { return s.dark ? &kSurfaceBright : &kSurfaceDim; }

constexpr Curve kAccentCurve{3, 4.5, 7, 7};
constexpr Curve kOnCurve{4.5, 7, 11, 21};
constexpr Curve kContainerCurve{1, 1, 3, 4.5};
constexpr Curve kNone{1, 1, 1, 1};

Role background_role(const char* name, double light, double dark) {
  return {name, &Scheme::neutral, light, dark, true, {}, {}, kNone, {}};
}
Role on_role(const char* name, Palette Scheme::*palette, double light, double dark, RoleRef background) {
  // Only the address is captured, so a role may name a background that is constructed later, as
  // long as role_tone runs after both exist.
  return {name, palette, light, dark, false, [background](const Scheme&) { return background; }, {}, kOnCurve, {}};
}
Role accent_role(const char* name, Palette Scheme::*palette, double light, double dark, Curve curve, RoleRef container,
                 RoleRef accent) {
  return {name, palette, light, dark, true, highest_surface, {}, curve,
          [container, accent] { return Pair{container, accent, 10}; }};
}

const Role kSurface = background_role("surface", 98, 6);
const Role kSurfaceDim = background_role("surface_dim", 87, 6);
const Role kSurfaceBright = background_role("surface_bright", 98, 24);
const Role kSurfaceContainerLowest = background_role("surface_container_lowest", 100, 4);
const Role kSurfaceContainerLow = background_role("surface_container_low", 96, 10);
const Role kSurfaceContainer = background_role("surface_container", 94, 12);
const Role kSurfaceContainerHigh = background_role("surface_container_high", 92, 17);
const Role kSurfaceContainerHighest = background_role("surface_container_highest", 90, 22);
const Role kOnSurface = {"on_surface", &Scheme::neutral, 10, 90, false, highest_surface, {}, kOnCurve, {}};
const Role kOnSurfaceVariant = {"on_surface_variant", &Scheme::neutral_variant, 30, 80, false, highest_surface, {},
                                Curve{3, 4.5, 7, 11}, {}};
const Role kInverseSurface = {"inverse_surface", &Scheme::neutral, 20, 90, false, {}, {}, kNone, {}};
const Role kInverseOnSurface = on_role("inverse_on_surface", &Scheme::neutral, 95, 20, &kInverseSurface);
const Role kOutline = {"outline", &Scheme::neutral_variant, 50, 60, false, highest_surface, {}, Curve{1.5, 3, 4.5, 7},
                       {}};
const Role kOutlineVariant = {"outline_variant", &Scheme::neutral_variant, 80, 30, false, highest_surface, {},
                              kContainerCurve, {}};
const Role kSurfaceTint = {"surface_tint", &Scheme::primary, 40, 80, true, {}, {}, kNone, {}};

const Role kPrimary = accent_role("primary", &Scheme::primary, 40, 80, kAccentCurve, &kPrimaryContainer, &kPrimary);
const Role kPrimaryContainer =
    accent_role("primary_container", &Scheme::primary, 90, 30, kContainerCurve, &kPrimaryContainer, &kPrimary);
const Role kOnPrimary = on_role("on_primary", &Scheme::primary, 100, 20, &kPrimary);
const Role kOnPrimaryContainer = on_role("on_primary_container", &Scheme::primary, 30, 90, &kPrimaryContainer);
const Role kInversePrimary = {"inverse_primary", &Scheme::primary, 80, 40, false,
                              [](const Scheme&) { return &kInverseSurface; }, {}, kAccentCurve, {}};
const Role kSecondary =
    accent_role("secondary", &Scheme::secondary, 40, 80, kAccentCurve, &kSecondaryContainer, &kSecondary);
const Role kSecondaryContainer = accent_role("secondary_container", &Scheme::secondary, 90, 30, kContainerCurve,
                                             &kSecondaryContainer, &kSecondary);
const Role kOnSecondary = on_role("on_secondary", &Scheme::secondary, 100, 20, &kSecondary);
const Role kOnSecondaryContainer = on_role("on_secondary_container", &Scheme::secondary, 30, 90, &kSecondaryContainer);
const Role kTertiary =
    accent_role("tertiary", &Scheme::tertiary, 40, 80, kAccentCurve, &kTertiaryContainer, &kTertiary);
const Role kTertiaryContainer = accent_role("tertiary_container", &Scheme::tertiary, 90, 30, kContainerCurve,
                                            &kTertiaryContainer, &kTertiary);
const Role kOnTertiary = on_role("on_tertiary", &Scheme::tertiary, 100, 20, &kTertiary);
const Role kOnTertiaryContainer = on_role("on_tertiary_container", &Scheme::tertiary, 30, 90, &kTertiaryContainer);
const Role kError = accent_role("error", &Scheme::error, 40, 80, kAccentCurve, &kErrorContainer, &kError);
const Role kErrorContainer =
    accent_role("error_container", &Scheme::error, 90, 30, kContainerCurve, &kErrorContainer, &kError);
const Role kOnError = on_role("on_error", &Scheme::error, 100, 20, &kError);
const Role kOnErrorContainer = on_role("on_error_container", &Scheme::error, 30, 90, &kErrorContainer);
const Role kShadow = {"shadow", &Scheme::neutral, 0, 0, false, {}, {}, kNone, {}};

double rotated_hue(double source, const double* hues, const double* rotations, int count) {
  // Finds the interval that holds the hue and adds its rotation: in vibrant_dark_primary's tables
  // hue 285 lies between 251 and 298, so the secondary turns by 15 to 300. A hue exactly on a
  // boundary comes back unchanged. hues must ascend.
  for (int i = 0; i < count - 1; ++i)
    if (hues[i] < source && source < hues[i + 1]) return sanitize_degrees(source + rotations[i]);
  return source;
}

}  // namespace

Hct Hct::from_argb(Argb color) {
  Hct out;
  cam16(color, out.hue, out.chroma);
  out.tone = lstar_from_argb(color);
  return out;
}

Argb Hct::solve(double hue, double chroma, double tone) {
  // At hardly any chroma the hue has no meaning, and at tone 0 or 100 only black or white fits, so
  // a grey is the answer.
  if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) return argb_from_lstar(tone);
  const double hue_radians = sanitize_degrees(hue) / 180.0 * kPi;
  const double y = y_from_lstar(tone);
  const Argb exact = find_result_by_j(hue_radians, chroma, y);
  // Outside sRGB the hue and tone are kept and the chroma is reduced to the edge of the cube.
  if (exact != 0) return exact;
  return argb_from_linrgb(bisect_to_limit(y, hue_radians));
}

ColorScheme tonal_spot_scheme(Argb seed, bool dark) {
  const Hct source = Hct::from_argb(seed);
  // The seed's own chroma and tone don't enter, so a pale and a vivid seed of equal hue give the
  // same scheme. Tertiary is turned by 60 degrees, 320 to 20; error is the same for any seed.
  const Scheme s{dark,
                 {source.hue, 36.0},
                 {source.hue, 16.0},
                 {sanitize_degrees(source.hue + 60.0), 24.0},
                 {source.hue, 6.0},
                 {source.hue, 8.0},
                 {25.0, 84.0}};
  ColorScheme c{};
  c.primary = role_argb(kPrimary, s);
  c.on_primary = role_argb(kOnPrimary, s);
  c.primary_container = role_argb(kPrimaryContainer, s);
  c.on_primary_container = role_argb(kOnPrimaryContainer, s);
  c.secondary = role_argb(kSecondary, s);
  c.on_secondary = role_argb(kOnSecondary, s);
  c.secondary_container = role_argb(kSecondaryContainer, s);
  c.on_secondary_container = role_argb(kOnSecondaryContainer, s);
  c.tertiary = role_argb(kTertiary, s);
  c.on_tertiary = role_argb(kOnTertiary, s);
  c.tertiary_container = role_argb(kTertiaryContainer, s);
  c.on_tertiary_container = role_argb(kOnTertiaryContainer, s);
  c.error = role_argb(kError, s);
  c.on_error = role_argb(kOnError, s);
  c.error_container = role_argb(kErrorContainer, s);
  c.on_error_container = role_argb(kOnErrorContainer, s);
  c.surface = role_argb(kSurface, s);
  c.on_surface = role_argb(kOnSurface, s);
  c.on_surface_variant = role_argb(kOnSurfaceVariant, s);
  c.surface_container_lowest = role_argb(kSurfaceContainerLowest, s);
  c.surface_container_low = role_argb(kSurfaceContainerLow, s);
  c.surface_container = role_argb(kSurfaceContainer, s);
  c.surface_container_high = role_argb(kSurfaceContainerHigh, s);
  c.surface_container_highest = role_argb(kSurfaceContainerHighest, s);
  c.outline = role_argb(kOutline, s);
  c.outline_variant = role_argb(kOutlineVariant, s);
  c.inverse_surface = role_argb(kInverseSurface, s);
  c.on_inverse_surface = role_argb(kInverseOnSurface, s);
  c.inverse_primary = role_argb(kInversePrimary, s);
  c.shadow = role_argb(kShadow, s);
  c.scrim = c.shadow;
  c.surface_tint = role_argb(kSurfaceTint, s);
  return c;
}

Argb vibrant_dark_primary(Argb seed) {
  const Hct source = Hct::from_argb(seed);
  static const double kHues[] = {0, 41, 61, 101, 131, 181, 251, 298, 360};
  // Inside this function these tables hide the roles of the same names; kPrimary in the return is
  // still the role.
  static const double kSecondary[] = {18, 15, 10, 12, 15, 18, 15, 12, 12};
  static const double kTertiary[] = {35, 30, 20, 25, 30, 35, 30, 25, 25};
  // Chroma 200 is more than sRGB holds at any hue, so it asks for the most vivid primary its hue
  // and tone allow. That tone is 80, since 80 on surface_bright at 24 already exceeds 4.5.
  const Scheme s{true,
                 {source.hue, 200.0},
                 {rotated_hue(source.hue, kHues, kSecondary, 9), 24.0},
                 {rotated_hue(source.hue, kHues, kTertiary, 9), 32.0},
                 {source.hue, 10.0},
                 {source.hue, 12.0},
                 {25.0, 84.0}};
  return role_argb(kPrimary, s);
}

}  // namespace quillon::ui
