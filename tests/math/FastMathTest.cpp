#include "MathTestUtil.h"

#include "math/FastMath.h"

#include <climits>
#include <functional>

// The approximations against the standard library over their stated ranges, with the error
// bounds their header states; the integer functions exactly.

namespace {

struct Sweep {
	const char *name;
	std::function<double(float)> fast;
	std::function<double(double)> exact;
	double lo, hi;
	double bound;
	bool relative;
};

// The largest error over n evenly spaced floats of [lo, hi], both ends included.
double largestError(const Sweep &s, int n) {
	double worst = 0;
	for (int i = 0; i <= n; i++) {
		const float x = float(s.lo + (s.hi - s.lo) * i / n);
		const double want = s.exact(x);
		double e = std::fabs(s.fast(x) - want);
		if (s.relative) e /= std::fabs(want);
		if (!(e <= worst)) worst = e;
	}
	return worst;
}

double fastSine(float x) {
	float s, c;
	fastSinCos(x, s, c);
	return s;
}

double fastCosine(float x) {
	float s, c;
	return fastSinCos(x, s, c);
}

} // namespace

TEST(FastMath, ApproximationsWithinTheirBounds) {
	const double half_pi = 1.5707963267948966;
	const Sweep sweeps[] = {
		{"fastLog2 near 1", fastLog2, [](double x) { return std::log2(x); }, 0.5, 4, 2e-5, false},
		{"fastLog2 of large and small", fastLog2, [](double x) { return std::log2(x); }, 1e-30, 1e30, 2e-5, false},
		{"fastExp2", fastExp2, [](double x) { return std::exp2(x); }, -126, 127.5, 2e-4, true},
		{"fastSin", fastSin, [](double x) { return std::sin(x); }, -half_pi, half_pi, 3e-7, false},
		{"fastCos", fastCos, [](double x) { return std::cos(x); }, -half_pi, half_pi, 3e-7, false},
		{"fastAcos", fastAcos, [](double x) { return std::acos(x); }, 0, 1, 5e-7, false},
		{"fastAsin", fastAsin, [](double x) { return std::asin(x); }, 0, 1, 5e-7, false},
		{"fastSinCos sine", fastSine, [](double x) { return std::sin(x); }, -1000, 1000, 1.5e-3, false},
		{"fastSinCos cosine", fastCosine, [](double x) { return std::cos(x); }, -1000, 1000, 1.5e-3, false},
	};
	for (const Sweep &s : sweeps) {
		EXPECT_LE(largestError(s, 200000), s.bound) << s.name;
	}
	// the large-and-small sweep above steps linearly: cover the exponents too
	for (int e = -125; e <= 126; e++) {
		const float x = std::ldexp(1.37f, e);
		EXPECT_NEAR(fastLog2(x), std::log2(double(x)), 2e-5) << x;
		EXPECT_NEAR(fastExp2(e + 0.3f) / std::exp2(e + 0.3), 1.0, 2e-4) << e;
	}
}

TEST(FastMath, ExactValues) {
	EXPECT_EQ(fastLog2(1.0f), 0.0f);
	EXPECT_EQ(fastLog2(8.0f), 3.0f);
	EXPECT_EQ(fastLog2(-8.0f), 3.0f); // the sign is ignored
	EXPECT_EQ(fastLog2(0.25f), -2.0f);
	EXPECT_EQ(fastExp2(0.0f), 0.99999994f);
	EXPECT_NEAR(fastExp2(3.0f), 8.0f, 8 * 2e-4);
	EXPECT_EQ(fastExp2(-126.0f), 0.99999994f * std::ldexp(1.0f, -126));

	float s = -1, c = -1;
	EXPECT_EQ(fastSinCos(0.0f, s, c), 1.0f);
	EXPECT_EQ(s, 0.0f);
	EXPECT_EQ(c, 1.0f);
	// reduced to 3 pi / 2
	fastSinCos(-1.5707964f, s, c);
	EXPECT_NEAR(s, -1.0f, 1e-3);
	EXPECT_NEAR(c, 0.0f, 1e-3);
	EXPECT_EQ(fastSin(0.0f), 0.0f);
	EXPECT_EQ(fastCos(0.0f), 1.0f);
	EXPECT_EQ(fastAcos(1.0f), 0.0f);
	EXPECT_EQ(fastAsin(1.0f), 1.5707964f);

	const vec4 p(0, 1, 2, 3);
	EXPECT_EQ(cubicBezier(p, 0.5f), 1.5f);
	EXPECT_EQ(cubicBezier(p, 0.0f), 0.0f);
	EXPECT_EQ(cubicBezier(p, 1.0f), 3.0f);
	const dvec4 d(4, -1, 7, 2);
	EXPECT_EQ(cubicBezier(d, 0.0), 4.0);
	EXPECT_EQ(cubicBezier(d, 1.0), 2.0);
	// the Bernstein form at an inner point
	const double t = 0.3, a = 0.7;
	EXPECT_NEAR(cubicBezier(d, t), 4 * a * a * a - 3 * a * a * t + 21 * a * t * t + 2 * t * t * t, 1e-15);
}

TEST(FastMath, IntegerSquareRootAndLogarithm) {
	const struct {
		int x, root, log;
	} cases[] = {
		{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 1, 1}, {4, 2, 2}, {15, 3, 3}, {16, 4, 4}, {1023, 31, 9}, {1024, 32, 10},
		{0x10000, 256, 16}, {46340 * 46340, 46340, 30}, {46340 * 46340 - 1, 46339, 30}, {INT_MAX, 46340, 30},
		// below 1: no root and no logarithm (the digit loop never ended on a negative number)
		{-1, 0, 0}, {-16, 0, 0}, {INT_MIN, 0, 0},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(isqrt(c.x), c.root) << c.x;
		EXPECT_EQ(ilog2(c.x), c.log) << c.x;
	}
	// every square and its neighbours, and every small number
	for (int r = 1; r <= 46340; r++) {
		ASSERT_EQ(isqrt(r * r), r);
		ASSERT_EQ(isqrt(r * r - 1), r - 1);
	}
	for (int x = 0; x < (1 << 20); x++) ASSERT_EQ(isqrt(x), int(std::sqrt(double(x)))) << x;
	for (int e = 0; e < 31; e++) {
		ASSERT_EQ(ilog2(1 << e), e);
		ASSERT_EQ(ilog2(int((1u << e) * 2 - 1)), e);
	}
}

// Outside their ranges the functions give defined values, the same on every machine: the float
// to int steps give INT32_MIN where the number does not fit, and the exponent field wraps.
TEST(FastMath, OutOfRangeInputsAreDefined) {
	const float nan = std::nanf("");
	const float inf = std::numeric_limits<float>::infinity();
	EXPECT_EQ(math_detail::truncToInt(-2.5f), -2);
	EXPECT_EQ(math_detail::truncToInt(2147483520.0f), 2147483520);
	EXPECT_EQ(math_detail::truncToInt(-2147483648.0f), INT32_MIN);
	EXPECT_EQ(math_detail::truncToInt(2147483648.0f), INT32_MIN);
	EXPECT_EQ(math_detail::truncToInt(-1e20f), INT32_MIN);
	EXPECT_EQ(math_detail::truncToInt(nan), INT32_MIN);
	EXPECT_EQ(math_detail::truncToInt(inf), INT32_MIN);

	EXPECT_TRUE(std::isnan(fastExp2(nan)));
	EXPECT_EQ(fastExp2(1e10f), inf);
	EXPECT_EQ(fastExp2(inf), inf);
	// 2^129.6: i = 129 sets the sign bit and clears the exponent
	EXPECT_EQ(std::signbit(fastExp2(129.6f)), true);
	EXPECT_EQ(fastExp2(129.6f), 0.0f);

	float s, c;
	fastSinCos(nan, s, c);
	EXPECT_TRUE(std::isnan(s) && std::isnan(c));
	// far beyond the float reduction: meaningless, but the conversion is defined
	fastSinCos(-1e20f, s, c);
	EXPECT_EQ(s, fastSine(-1e20f));
}
