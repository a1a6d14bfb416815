#pragma once

// Cheap approximations of elementary functions, exact integer square root and base-2 logarithm,
// and the cubic Bezier polynomial: short fixed sequences of float or integer arithmetic without
// tables or library calls. Each approximation holds only over its stated range; nothing checks
// its argument, but every input, NaN and infinities included, gives a defined result that is the
// same on every machine.

#include "math/Vec.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace math_detail {

// x truncated toward zero, or INT32_MIN for NaN and for x outside the int range (the value the
// processor's own conversion gives), so the conversion is never undefined.
inline int32_t truncToInt(float x) {
	if (x >= -2147483648.0f && x < 2147483648.0f) return int32_t(x);
	return INT32_MIN;
}

inline uint32_t floatBits(float x) {
	uint32_t b;
	std::memcpy(&b, &x, sizeof(b));
	return b;
}

inline float bitsFloat(uint32_t b) {
	float x;
	std::memcpy(&x, &b, sizeof(x));
	return x;
}

} // namespace math_detail

// Base-2 logarithm of a positive normal x, within 2e-5 (exact at powers of two). The sign bit is
// ignored; zero, denormals, infinities and NaN give values derived from their bits.
inline float fastLog2(float x) {
	const uint32_t b = math_detail::floatBits(x);
	const int e = int((b >> 23) & 255) - 127;
	const float m = math_detail::bitsFloat((b & 0x7FFFFF) | 0x3F800000); // 1 <= m < 2
	const float p = ((((0.31821337f - m * 0.034436006f) * m - 1.2315303f) * m + 2.5988452f) * m - 3.324199f) * m + 3.11579f;
	return p * (m - 1.0f) + float(e);
}

// 2^x within a relative 2e-4 for -126 < x < 127.5. Beyond that the exponent field wraps: the
// result is meaningless (a NaN stays NaN).
inline float fastExp2(float x) {
	const int32_t i = math_detail::truncToInt(x - 0.5f);
	const float f = x - float(i);
	const float p = ((((f * 0.0018775767f + 0.00898934f) * f + 0.055826318f) * f + 0.24015361f) * f + 0.6931531f) * f + 0.99999994f;
	return p * math_detail::bitsFloat((uint32_t(i) + 127u) << 23);
}

// Sine and cosine for x in [-pi/2, pi/2], within 3e-7.
inline float fastSin(float x) {
	const float a = x * x;
	return (((((2.7526e-6f - a * 2.39e-8f) * a - 1.98409e-4f) * a + 0.008333332f) * a - 0.16666667f) * a + 1.0f) * x;
}

inline float fastCos(float x) {
	const float a = x * x;
	return ((((2.47609e-5f - a * 2.605e-7f) * a - 0.0013888397f) * a + 0.04166664f) * a - 0.5f) * a + 1.0f;
}

// Arccosine and arcsine in radians for x in [0, 1], within 5e-7. A negative
// x goes through the same formula, which no longer approximates them there.
inline float fastAcos(float x) {
	const float p = ((((((0.00667009f - x * 0.0012624911f) * x - 0.017088126f) * x + 0.03089188f) * x - 0.050174303f) * x + 0.08897899f) * x -
						0.2145988f) *
			x +
		1.5707963f;
	return p * std::sqrt(1.0f - x);
}

inline float fastAsin(float x) { return 1.5707964f - fastAcos(x); }

// Sine into s and cosine into c (also returned) of x after reduction to [0, 2pi), to about three
// decimal digits (within 1.5e-3 up to |x| = 1000). The reduction is in float, so the error grows
// with |x|: 1e-2 at 1e5; beyond about 1e7, where floats lie further apart than pi / 2, the results are
// meaningless.
inline float fastSinCos(float x, float &s, float &c) {
	const float two_pi = 6.2831855f;
	if (!(x >= 0.0f)) x += two_pi - float(math_detail::truncToInt(x * 0.15915494f)) * two_pi;
	else if (x >= two_pi) x += float(math_detail::truncToInt(x * -0.15915494f)) * two_pi;
	const float a = 3.1415927f - x;
	float u;
	float sign = 1.0f;
	if (!(a >= -1.5707964f)) u = -3.1415927f - a;
	else if (a > 1.5707964f) u = 3.1415927f - a;
	else {
		u = a;
		sign = -1.0f;
	}
	const float q = u * u;
	s = ((q * 0.00761f - 0.16605f) * q + 1.0f) * u;
	c = ((q * 0.03705f - 0.4967f) * q + 1.0f) * sign;
	return c;
}

// floor(sqrt(x)) exactly, digit by digit; 0 for x below 1.
inline int isqrt(int x) {
	if (x < 1) return 0;
	uint32_t v = uint32_t(x);
	uint32_t bit = 1u << 30;
	while (bit > v) bit >>= 2;
	uint32_t res = 0;
	while (bit != 0) {
		if (v >= res + bit) {
			v -= res + bit;
			res = (res >> 1) + bit;
		} else {
			res >>= 1;
		}
		bit >>= 2;
	}
	return int(res);
}

// floor(log2(x)) for x >= 1; 0 for x <= 1.
inline int ilog2(int x) {
	int r = 0;
	if (x >= 0x10000) x >>= 16, r |= 16;
	if (x >= 0x100) x >>= 8, r |= 8;
	if (x >= 0x10) x >>= 4, r |= 4;
	if (x >= 4) x >>= 2, r |= 2;
	if (x >= 2) r |= 1;
	return r;
}

// The cubic Bezier polynomial with control values p.x, p.y, p.z, p.w at t: p.x at t = 0, p.w at 1.
inline float cubicBezier(const vec4 &p, float t) {
	const float a = 1.0f - t;
	return (t * t * p.z * a + a * a * p.y * t) * 3.0f + a * a * p.x * a + t * t * p.w * t;
}

inline double cubicBezier(const dvec4 &p, double t) {
	const double a = 1.0 - t;
	return (t * t * p.z * a + a * a * p.y * t) * 3.0 + a * a * p.x * a + t * t * p.w * t;
}
