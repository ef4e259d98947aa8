// The vector kernels of internal/lanes/lane_math.h: their error in ulp against
// long double references (64-bit significands: about 2^-11 ulp of a double)
// on dense samples of each domain, held to the bounds the header states;
// the special cases of atan2; and the same bits at every vector width.
#include "internal/lanes/lane_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using torvelin::internal::atan2_upper_half;
using torvelin::internal::Lanes;
using torvelin::internal::sincos_first_sextant;

// The bounds stated in the header's Accuracy paragraphs (atan2's regions
// hold tighter ones of their own as well).
constexpr double atan2_bound_ulp = 1.7;
constexpr double sine_bound_ulp = 1.2;
constexpr double cosine_bound_ulp = 1.3;

// Each function on a whole array, W lanes at a time (the tail padded with
// the last argument).
template <int W>
std::vector<double> atan2_lanes(const std::vector<double>& y,
                                const std::vector<double>& x)
{
  std::vector<double> angle(y.size());
  for (std::size_t start = 0; start < y.size(); start += W) {
    typename Lanes<W>::Value y_lanes;
    typename Lanes<W>::Value x_lanes;
    for (int lane = 0; lane < W; lane++) {
      const std::size_t i = std::min(start + lane, y.size() - 1);
      y_lanes[lane] = y[i];
      x_lanes[lane] = x[i];
    }
    const typename Lanes<W>::Value result =
        atan2_upper_half<W>(y_lanes, x_lanes);
    for (int lane = 0; lane < W && start + lane < y.size(); lane++) {
      angle[start + lane] = result[lane];
    }
  }
  return angle;
}

template <int W>
void sincos_lanes(const std::vector<double>& x, std::vector<double>& sine,
                  std::vector<double>& cosine)
{
  sine.resize(x.size());
  cosine.resize(x.size());
  for (std::size_t start = 0; start < x.size(); start += W) {
    typename Lanes<W>::Value x_lanes;
    for (int lane = 0; lane < W; lane++) {
      x_lanes[lane] = x[std::min(start + lane, x.size() - 1)];
    }
    typename Lanes<W>::Value sine_lanes;
    typename Lanes<W>::Value cosine_lanes;
    sincos_first_sextant<W>(x_lanes, sine_lanes, cosine_lanes);
    for (int lane = 0; lane < W && start + lane < x.size(); lane++) {
      sine[start + lane] = sine_lanes[lane];
      cosine[start + lane] = cosine_lanes[lane];
    }
  }
}

// |computed - exact| in units of the last place of the double nearest to
// exact (2^-1074 below the normal range).
double ulp_error(double computed, long double exact)
{
  const long double magnitude = std::fabs(exact);
  const int exponent = magnitude < 0x1p-1022L ? -1022 : std::ilogb(magnitude);
  return static_cast<double>(std::fabs(computed - exact)
                             / std::ldexp(1.0L, exponent - 52));
}

// Random doubles: uniform in [low, high), or 2^e times a uniform
// significand with e uniform in [low_exponent, high_exponent] (down to the
// subnormals).
struct Random {
  std::mt19937_64 engine{20261221};
  double uniform(double low, double high)
  {
    return std::uniform_real_distribution<double>(low, high)(engine);
  }
  double log_uniform(int low_exponent, int high_exponent)
  {
    const int e =
        std::uniform_int_distribution<int>(low_exponent, high_exponent)(engine);
    return std::ldexp(uniform(1.0, 2.0), e);
  }
};

struct Points {
  std::vector<double> y;
  std::vector<double> x;
  void add(double y_value, double x_value)
  {
    y.push_back(y_value);
    x.push_back(x_value);
  }
};

// Regions of the plane, each sampled densely, every point also with x
// negated (the other quarter) and with x and y exchanged (the steep side),
// with the bound that holds there: the header's, or less where the error
// analysis gives less (near the diagonals the angle is k*pi/4 plus a
// small term, so all of it is the final rounding; on the axes, that of
// 0, pi/2 or pi).
struct Atan2Region {
  const char* name;
  int count;
  double bound_ulp;
  std::function<void(Random&, Points&)> draw;  // adds one point (y, x >= 0)
};

const Atan2Region atan2_regions[] = {
    {"unit square", 60000, atan2_bound_ulp,
     [](Random& r, Points& p) { p.add(r.uniform(0, 1), r.uniform(0, 1)); }},
    {"ratio near 1/2, the reduction threshold", 40000, atan2_bound_ulp,
     [](Random& r, Points& p) {
       const double x = r.uniform(0.5, 2);
       p.add(std::nextafter(x * 0.5, r.uniform(0, 1) < 0.5 ? 0.0 : 1.0)
                 * (1 + r.uniform(-0x1p-30, 0x1p-30)),
             x);
     }},
    {"ratio from 0.4 to 0.6", 40000, atan2_bound_ulp,
     [](Random& r, Points& p) {
       const double x = r.uniform(0.5, 2);
       p.add(x * r.uniform(0.4, 0.6), x);
     }},
    {"ratio near 1 (the diagonals)", 20000, 0.55,
     [](Random& r, Points& p) {
       const double x = r.uniform(1, 2);
       p.add(x * (1 + r.uniform(-0x1p-30, 0x1p-30)), x);
     }},
    {"ratios from 2^-80 to 1, log-uniform", 20000, 1.5,
     [](Random& r, Points& p) {
       p.add(r.log_uniform(-80, -1), r.uniform(1, 2));
     }},
    {"independent magnitudes from subnormal to huge", 60000, 1.3,
     [](Random& r, Points& p) {
       p.add(r.log_uniform(-1074, 1023), r.log_uniform(-1074, 1023));
     }},
    {"close magnitudes near the overflow threshold", 20000, atan2_bound_ulp,
     [](Random& r, Points& p) {
       p.add(r.log_uniform(1018, 1023), r.log_uniform(1018, 1023));
     }},
    {"close magnitudes near the underflow threshold and below", 20000,
     atan2_bound_ulp,
     [](Random& r, Points& p) {
       p.add(r.log_uniform(-1074, -990), r.log_uniform(-1074, -990));
     }},
    {"y = +0", 1000, 0.5,
     [](Random& r, Points& p) { p.add(0.0, r.log_uniform(-1074, 1023)); }},
    {"x = +0", 1000, 0.5,
     [](Random& r, Points& p) { p.add(r.log_uniform(-1074, 1023), 0.0); }},
};

Points atan2_sample(const Atan2Region& region)
{
  Random random;
  Points quarter;
  for (int i = 0; i < region.count; i++) {
    region.draw(random, quarter);
  }
  Points all;
  for (std::size_t i = 0; i < quarter.y.size(); i++) {
    const double y = quarter.y[i];
    const double x = quarter.x[i];
    all.add(y, x);
    all.add(y, -x);
    all.add(x, y);
    all.add(x, -y);
  }
  return all;
}

TEST(LaneMath, Atan2IsWithinItsBoundOnEveryRegion)
{
  for (const Atan2Region& region : atan2_regions) {
    const Points points = atan2_sample(region);
    const std::vector<double> angle = atan2_lanes<4>(points.y, points.x);
    double worst = 0;
    std::size_t worst_index = 0;
    for (std::size_t i = 0; i < angle.size(); i++) {
      const double error = ulp_error(
          angle[i],
          std::atan2(static_cast<long double>(points.y[i]), points.x[i]));
      if (!(error <= worst)) {  // NaN counts as worst
        worst = error;
        worst_index = i;
      }
    }
    std::printf("atan2, %s: worst %.3f ulp\n", region.name, worst);
    EXPECT_LE(worst, region.bound_ulp)
        << region.name << ": atan2(" << points.y[worst_index] << ", "
        << points.x[worst_index] << ") = " << angle[worst_index];
  }
}

TEST(LaneMath, SincosIsWithinItsBoundOnTheSextant)
{
  const double third_pi = M_PI / 3;  // rounded below pi/3
  const struct {
    const char* name;
    std::function<double(Random&)> draw;
  } regions[] = {
      {"uniform on [0, pi/3]",
       [=](Random& r) { return r.uniform(0, third_pi); }},
      {"near pi/3",
       [=](Random& r) { return third_pi * (1 - r.uniform(0, 0x1p-20)); }},
      {"near 1 (z = 1: the binade of z changes)",
       [](Random& r) { return r.uniform(0.99, 1.01); }},
      {"near pi/6", [](Random& r) { return r.uniform(0.52, 0.53); }},
      {"tiny, down to subnormal",
       [](Random& r) { return r.log_uniform(-1074, -1); }},
  };
  for (const auto& region : regions) {
    Random random;
    std::vector<double> x(200000);
    for (double& value : x) {
      value = region.draw(random);
    }
    x.insert(x.end(), {0.0, 0x1p-1074, 0x1p-1022, 0x1p-27, third_pi,
                       std::nextafter(third_pi, 0.0)});
    std::vector<double> sine;
    std::vector<double> cosine;
    sincos_lanes<4>(x, sine, cosine);
    double worst_sine = 0;
    double worst_cosine = 0;
    for (std::size_t i = 0; i < x.size(); i++) {
      const long double exact_x = x[i];
      const double sine_error = ulp_error(sine[i], std::sin(exact_x));
      const double cosine_error = ulp_error(cosine[i], std::cos(exact_x));
      worst_sine = sine_error > worst_sine || std::isnan(sine_error)
                       ? sine_error
                       : worst_sine;
      worst_cosine = cosine_error > worst_cosine || std::isnan(cosine_error)
                         ? cosine_error
                         : worst_cosine;
    }
    std::printf("sincos, %s: worst %.3f ulp (sine), %.3f ulp (cosine)\n",
                region.name, worst_sine, worst_cosine);
    EXPECT_LE(worst_sine, sine_bound_ulp) << region.name;
    EXPECT_LE(worst_cosine, cosine_bound_ulp) << region.name;
  }
}

bool same_bits(double a, double b)
{
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Exact results where atan2 has them, and the non-finite arguments (which
// need only give no trap: NaN where the angle is undefined).
TEST(LaneMath, Atan2SpecialCases)
{
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double pi = M_PI;
  const struct {
    const char* name;
    double y, x, angle;  // angle NaN: expect NaN
  } cases[] = {
      {"(+0, +0)", 0.0, 0.0, 0.0},
      {"(+0, -0)", 0.0, -0.0, pi},
      {"(+0, x > 0)", 0.0, 3.0, 0.0},
      {"(+0, x < 0)", 0.0, -0x1p-1074, pi},
      {"(y > 0, +0)", 0x1p-1074, 0.0, pi / 2},
      {"(y > 0, -0)", DBL_MAX, -0.0, pi / 2},
      {"(1, 1)", 1.0, 1.0, pi / 4},
      {"(1, -1)", 1.0, -1.0, 3 * pi / 4},
      {"(max, max)", DBL_MAX, DBL_MAX, pi / 4},
      {"(max, -max)", DBL_MAX, -DBL_MAX, 3 * pi / 4},
      {"(subnormal, -subnormal)", 0x1p-1074, -0x1p-1074, 3 * pi / 4},
      {"(subnormal, max)", 0x1p-1074, DBL_MAX, 0.0},
      {"(subnormal, -max)", 0x1p-1074, -DBL_MAX, pi},
      {"(max, subnormal)", DBL_MAX, 0x1p-1074, pi / 2},
      {"(1, +inf)", 1.0, inf, 0.0},
      {"(1, -inf)", 1.0, -inf, pi},
      {"(+inf, 1)", inf, 1.0, pi / 2},
      {"(+inf, -1)", inf, -1.0, pi / 2},
      {"(+inf, +inf)", inf, inf, nan},
      {"(NaN, 1)", nan, 1.0, nan},
      {"(1, NaN)", 1.0, nan, nan},
      {"(0, NaN)", 0.0, nan, nan},
      {"(NaN, 0)", nan, 0.0, nan},
      {"(0, -NaN)", 0.0, -nan, nan},
      {"(NaN, NaN)", nan, nan, nan},
  };
  std::vector<double> y;
  std::vector<double> x;
  for (const auto& c : cases) {
    y.push_back(c.y);
    x.push_back(c.x);
  }
  const std::vector<double> angle = atan2_lanes<4>(y, x);
  for (std::size_t i = 0; i < std::size(cases); i++) {
    if (std::isnan(cases[i].angle)) {
      EXPECT_TRUE(std::isnan(angle[i])) << cases[i].name << ": " << angle[i];
    } else {
      EXPECT_TRUE(same_bits(angle[i], cases[i].angle))
          << cases[i].name << ": " << angle[i] << " instead of "
          << cases[i].angle;
    }
  }
}

TEST(LaneMath, SincosOfZeroAndNaN)
{
  const std::vector<double> x = {0.0, std::numeric_limits<double>::quiet_NaN()};
  std::vector<double> sine;
  std::vector<double> cosine;
  sincos_lanes<2>(x, sine, cosine);
  EXPECT_TRUE(same_bits(sine[0], 0.0));
  EXPECT_TRUE(same_bits(cosine[0], 1.0));
  EXPECT_TRUE(std::isnan(sine[1]));
  EXPECT_TRUE(std::isnan(cosine[1]));
}

// W = 1, 2, 4 and 8 lane for lane, on every atan2 region (both reductions,
// all four quarters, the prescaling) and the sextant.
TEST(LaneMath, EveryWidthGivesTheSameBits)
{
  auto mismatches = [](const std::vector<double>& a,
                       const std::vector<double>& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.size(); i++) {
      count += same_bits(a[i], b[i]) ? 0 : 1;
    }
    return count;
  };
  Points points;
  for (const Atan2Region& region : atan2_regions) {
    const Points sample = atan2_sample(region);
    for (std::size_t i = 0; i < sample.y.size(); i += 8) {  // every 8th point
      points.add(sample.y[i], sample.x[i]);
    }
  }
  const std::vector<double> one = atan2_lanes<1>(points.y, points.x);
  EXPECT_EQ(mismatches(one, atan2_lanes<2>(points.y, points.x)), 0);
  EXPECT_EQ(mismatches(one, atan2_lanes<4>(points.y, points.x)), 0);
  EXPECT_EQ(mismatches(one, atan2_lanes<8>(points.y, points.x)), 0);

  Random random;
  std::vector<double> x(20000);
  for (double& value : x) {
    value = random.uniform(0, M_PI / 3);
  }
  std::vector<double> sine_one, cosine_one;
  sincos_lanes<1>(x, sine_one, cosine_one);
  std::vector<double> sine, cosine;
  sincos_lanes<2>(x, sine, cosine);
  EXPECT_EQ(mismatches(sine_one, sine) + mismatches(cosine_one, cosine), 0);
  sincos_lanes<4>(x, sine, cosine);
  EXPECT_EQ(mismatches(sine_one, sine) + mismatches(cosine_one, cosine), 0);
  sincos_lanes<8>(x, sine, cosine);
  EXPECT_EQ(mismatches(sine_one, sine) + mismatches(cosine_one, cosine), 0);
}

}  // namespace
