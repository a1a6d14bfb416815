#pragma once

// Tolerance checks for the math tests: floats are compared with a tolerance that grows with their
// magnitude, never with the library's own fixed 1e-6 equality.

#include "math/MathLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// |a - b| <= tolerance * max(1, |a|, |b|).
inline ::testing::AssertionResult closeTo(double a, double b, double tolerance) {
	double scale = std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
	if (std::fabs(a - b) <= tolerance * scale) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << a << " vs " << b << " (tolerance " << tolerance << " x " << scale << ")";
}

// |a - b| <= bound for every element: for results that add up terms of a known magnitude, where a
// small element may come out of large terms that cancel.
inline ::testing::AssertionResult within(const float *a, const float *b, int count, double bound) {
	for (int i = 0; i < count; i++) {
		if (!(std::fabs(double(a[i]) - double(b[i])) <= bound)) {
			return ::testing::AssertionFailure() << a[i] << " vs " << b[i] << " (bound " << bound << ") at element " << i;
		}
	}
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult within(const vec3 &a, const vec3 &b, double bound) {
	const float va[3] = {a.x, a.y, a.z};
	const float vb[3] = {b.x, b.y, b.z};
	return within(va, vb, 3, bound);
}

inline ::testing::AssertionResult within(const mat4 &a, const mat4 &b, double bound) { return within(a.m, b.m, 16, bound); }

inline ::testing::AssertionResult closeTo(const float *a, const float *b, int count, double tolerance) {
	for (int i = 0; i < count; i++) {
		::testing::AssertionResult r = closeTo(a[i], b[i], tolerance);
		if (!r) return r << " at element " << i;
	}
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult closeTo(const vec3 &a, const vec3 &b, double tolerance) {
	const float va[3] = {a.x, a.y, a.z};
	const float vb[3] = {b.x, b.y, b.z};
	return closeTo(va, vb, 3, tolerance);
}

inline ::testing::AssertionResult closeTo(const vec4 &a, const vec4 &b, double tolerance) {
	const float va[4] = {a.x, a.y, a.z, a.w};
	const float vb[4] = {b.x, b.y, b.z, b.w};
	return closeTo(va, vb, 4, tolerance);
}

inline ::testing::AssertionResult closeTo(const mat4 &a, const mat4 &b, double tolerance) {
	return closeTo(a.m, b.m, 16, tolerance);
}

// The nine elements of two mat3.
inline ::testing::AssertionResult closeTo(const mat3 &a, const mat3 &b, double tolerance) {
	float va[9], vb[9];
	a.get(va);
	b.get(vb);
	return closeTo(va, vb, 9, tolerance);
}

// Two quaternions of the same rotation: q or -q.
inline ::testing::AssertionResult sameRotation(const quat &a, const quat &b, double tolerance) {
	const float va[4] = {a.x, a.y, a.z, a.w};
	const float vb[4] = {b.x, b.y, b.z, b.w};
	const float vn[4] = {-b.x, -b.y, -b.z, -b.w};
	if (closeTo(va, vb, 4, tolerance)) return ::testing::AssertionSuccess();
	return closeTo(va, vn, 4, tolerance);
}

inline bool allFinite(const float *v, int count) {
	for (int i = 0; i < count; i++) {
		if (!std::isfinite(v[i])) return false;
	}
	return true;
}

// Seeded random values, so every run checks the same cases.
struct MathRandom {
	std::mt19937 engine{12345};

	float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
	vec3 vector(float range) { return vec3(uniform(-range, range), uniform(-range, range), uniform(-range, range)); }
	// A unit axis, away from zero length.
	vec3 axis() {
		for (;;) {
			vec3 v = vector(1.0f);
			if (length2(v) > 0.01f) return normalize(v);
		}
	}
	quat rotation() { return quat(axis(), uniform(-180.0f, 180.0f)); }
	mat4 matrix(float range) {
		mat4 m;
		for (float &e : m.m) e = uniform(-range, range);
		return m;
	}
};
