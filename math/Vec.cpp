#include "math/Vec.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// -- half

half::half(float f) {
	uint32_t b;
	std::memcpy(&b, &f, sizeof(b));
	uint32_t e = (b >> 23) & 255;
	uint32_t sign = (b >> 16) & 0xC000;
	if (e > 112) {
		// the sign and the top exponent bit land on bits 15 and 14; the low four exponent bits and
		// the ten high mantissa bits follow; the rest of the mantissa is dropped
		bits = uint16_t(sign | ((b >> 13) & 0x3FFF));
	} else {
		// a denormal or zero; a shift by 32 or more leaves nothing
		uint32_t shift = 113 - e;
		uint32_t mantissa = (b & 0x7FFFFF) | 0x800000;
		bits = uint16_t(sign | (shift < 32 ? (mantissa >> shift) >> 13 : 0));
	}
}

// -- Unit vectors at any scale

int unitRangeExponent(const float *values, int count, int &e) {
	float m = 0.0f;
	for (int i = 0; i < count; i++) {
		if (!std::isfinite(values[i])) return 0;
		m = std::fmax(m, std::fabs(values[i]));
	}
	if (m == 0.0f) return 0;
	std::frexp(m, &e);
	return 1;
}

vec3 unitVector(const vec3 &v) {
	const float len2 = length2(v);
	if (len2 >= NORMALIZE_THRESHOLD && len2 <= FLT_MAX) return v * (1.0f / std::sqrt(len2));
	const float c[3] = {v.x, v.y, v.z};
	int e;
	if (!unitRangeExponent(c, 3, e)) return vec3(0.0f, 0.0f, 0.0f);
	const vec3 s(std::ldexp(v.x, -e), std::ldexp(v.y, -e), std::ldexp(v.z, -e));
	return s * (1.0f / std::sqrt(length2(s)));
}

// -- bezier

namespace {

// The cubic Bezier polynomial of the four control values c at parameter t.
template <class T> T bezierValue(const T *c, float t) {
	T s = T(t);
	T r = T(1) - s;
	return T(3) * (c[1] * r * r * s + c[2] * s * s * r) + c[0] * r * r * r + c[3] * s * s * s;
}

// Finds the parameter at which the x curve passes v, or returns 0 with the parameter in `t`
// when the answer is an end point (end 0 or 3 in `end`).
int bezierSearch(const float *x, float v, float &t, int &end) {
	float e1 = bezierValue(x, 1.0f) - v;
	if (std::fabs(e1) < EPSILON) {
		end = 3;
		return 0;
	}
	float e0 = bezierValue(x, 0.0f) - v;
	// note: a v outside [x0, x3] on either side, v beyond x3 included, gives the first point
	if (std::fabs(e0) < EPSILON || e0 * e1 > 0.0f) {
		end = 0;
		return 0;
	}
	float lo = 0.0f;
	float hi = 1.0f;
	float f = e0;
	for (int i = 0; i < 20; i++) {
		t = (lo + hi) * 0.5f;
		float e = bezierValue(x, t) - v;
		float d = e * f;
		if (d < 0.0f) {
			hi = t;
		} else if (d > 0.0f) {
			lo = t;
			f = e;
		} else if (d == 0.0f) {
			return 1;
		}
	}
	t = (lo + hi) * 0.5f;
	return 1;
}

} // namespace

float bezier(const float *x, const float *y, float v) {
	float t = 0.0f;
	int end = 0;
	if (!bezierSearch(x, v, t, end)) return y[end];
	return bezierValue(y, t);
}

double bezier(const float *x, const double *y, float v) {
	float t = 0.0f;
	int end = 0;
	if (!bezierSearch(x, v, t, end)) return y[end];
	return bezierValue(y, t);
}
