#pragma once

// The small vector value types of the math library and their free helpers.
// vec3, dvec3 and ivec3 carry a fourth lane that is no part of the value: it is 0 after
// construction, lerp and the component-wise operators; comparisons, lengths and dot products
// never read it. vec3, vec4 and every double vector are 16-byte aligned, so a vec3 array has a
// 16-byte stride. Default construction gives zero for every type.

#include "math/MathConstants.h"

#include <cmath>
#include <cstdint>

struct vec3;
struct vec4;
struct dvec2;
struct dvec3;
struct dvec4;

// -- Float vectors

struct vec2 {
	constexpr vec2() : x(0.0f), y(0.0f) {}
	constexpr vec2(float x, float y) : x(x), y(y) {}
	explicit vec2(const dvec2 &v);

	float x, y;
};

struct alignas(16) vec3 {
	constexpr vec3() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
	constexpr vec3(float x, float y, float z) : x(x), y(y), z(z), w(0.0f) {}
	// x, y and z of v; the fourth lane is 0.
	explicit constexpr vec3(const vec4 &v);
	explicit vec3(const dvec3 &v);

	float x, y, z;
	float w; // fourth lane, no part of the value
};

struct alignas(16) vec4 {
	constexpr vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
	constexpr vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
	constexpr vec4(const vec3 &v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}
	explicit vec4(const dvec4 &v);

	float x, y, z, w;
};

constexpr vec3::vec3(const vec4 &v) : x(v.x), y(v.y), z(v.z), w(0.0f) {}

// -- Double vectors

struct alignas(16) dvec2 {
	constexpr dvec2() : x(0.0), y(0.0) {}
	constexpr dvec2(double x, double y) : x(x), y(y) {}
	explicit constexpr dvec2(const vec2 &v) : x(v.x), y(v.y) {}

	double x, y;
};

struct alignas(16) dvec3 {
	constexpr dvec3() : x(0.0), y(0.0), z(0.0), w(0.0) {}
	constexpr dvec3(double x, double y, double z) : x(x), y(y), z(z), w(0.0) {}
	explicit constexpr dvec3(const vec3 &v) : x(v.x), y(v.y), z(v.z), w(0.0) {}

	double x, y, z;
	double w; // fourth lane, no part of the value
};

struct alignas(16) dvec4 {
	constexpr dvec4() : x(0.0), y(0.0), z(0.0), w(0.0) {}
	constexpr dvec4(double x, double y, double z, double w) : x(x), y(y), z(z), w(w) {}
	constexpr dvec4(const dvec3 &v, double w) : x(v.x), y(v.y), z(v.z), w(w) {}
	explicit constexpr dvec4(const vec4 &v) : x(v.x), y(v.y), z(v.z), w(v.w) {}

	double x, y, z, w;
};

inline vec2::vec2(const dvec2 &v) : x(float(v.x)), y(float(v.y)) {}
inline vec3::vec3(const dvec3 &v) : x(float(v.x)), y(float(v.y)), z(float(v.z)), w(0.0f) {}
inline vec4::vec4(const dvec4 &v) : x(float(v.x)), y(float(v.y)), z(float(v.z)), w(float(v.w)) {}

// The SIMD kernels load whole slots and arrays of these types step 16 or 32 bytes at a time.
static_assert(sizeof(vec3) == 16 && alignof(vec3) == 16, "vec3 is one 16-byte slot");
static_assert(sizeof(vec4) == 16 && alignof(vec4) == 16, "vec4 is one 16-byte slot");
static_assert(sizeof(dvec2) == 16 && alignof(dvec2) == 16, "dvec2 is one 16-byte slot");
static_assert(sizeof(dvec3) == 32 && alignof(dvec3) == 16, "dvec3 is a 32-byte slot");
static_assert(sizeof(dvec4) == 32 && alignof(dvec4) == 16, "dvec4 is a 32-byte slot");

// -- Integer and byte vectors

struct ivec2 {
	constexpr ivec2() : x(0), y(0) {}
	constexpr ivec2(int32_t x, int32_t y) : x(x), y(y) {}

	int32_t x, y;
};

struct ivec3 {
	constexpr ivec3() : x(0), y(0), z(0), w(0) {}
	constexpr ivec3(int32_t x, int32_t y, int32_t z) : x(x), y(y), z(z), w(0) {}

	int32_t x, y, z;
	int32_t w; // fourth lane, no part of the value
};

struct ivec4 {
	constexpr ivec4() : x(0), y(0), z(0), w(0) {}
	constexpr ivec4(int32_t x, int32_t y, int32_t z, int32_t w) : x(x), y(y), z(z), w(w) {}

	int32_t x, y, z, w;
};

// An RGBA8 colour: red, green, blue and alpha in 0 to 255.
struct bvec4 {
	constexpr bvec4() : x(0), y(0), z(0), w(0) {}
	constexpr bvec4(uint8_t x, uint8_t y, uint8_t z, uint8_t w) : x(x), y(y), z(z), w(w) {}

	uint8_t x, y, z, w;
};

// -- Half floats

// An IEEE 754 binary16 value. The conversion from float truncates the dropped mantissa bits and
// is meant for values within the binary16 range (1.0 gives 0x3C00, 0.0 gives 0).
struct half {
	constexpr half() : bits(0) {}
	explicit half(float f);
	static constexpr half fromBits(uint16_t b) {
		half h;
		h.bits = b;
		return h;
	}

	uint16_t bits;
};

struct hvec2 {
	constexpr hvec2() {}
	constexpr hvec2(half x, half y) : x(x), y(y) {}

	half x, y;
};

struct hvec3 {
	constexpr hvec3() {}
	constexpr hvec3(half x, half y, half z) : x(x), y(y), z(z) {}

	half x, y, z;
};

struct hvec4 {
	constexpr hvec4() {}
	constexpr hvec4(half x, half y, half z, half w) : x(x), y(y), z(z), w(w) {}

	half x, y, z, w;
};

// -- Constants (the fourth lane of every vec3, dvec3 and ivec3 constant is 0)

inline constexpr vec2 vec2_zero(0.0f, 0.0f);
inline constexpr vec2 vec2_one(1.0f, 1.0f);
inline constexpr vec2 vec2_eps(EPSILON, EPSILON);
inline constexpr vec2 vec2_inf(INF, INF);

inline constexpr vec3 vec3_zero(0.0f, 0.0f, 0.0f);
inline constexpr vec3 vec3_one(1.0f, 1.0f, 1.0f);
inline constexpr vec3 vec3_eps(EPSILON, EPSILON, EPSILON);
inline constexpr vec3 vec3_inf(INF, INF, INF);
inline constexpr vec3 vec3_pos_z(0.0f, 0.0f, 1.0f);
inline constexpr vec3 vec3_neg_z(0.0f, 0.0f, -1.0f);
inline constexpr vec3 vec3_neg_y(0.0f, -1.0f, 0.0f);
inline constexpr vec3 vec3_pos_y(0.0f, 1.0f, 0.0f);
inline constexpr vec3 vec3_neg_x(-1.0f, 0.0f, 0.0f);
inline constexpr vec3 vec3_pos_x(1.0f, 0.0f, 0.0f);

inline constexpr vec4 vec4_zero(0.0f, 0.0f, 0.0f, 0.0f);
inline constexpr vec4 vec4_one(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr vec4 vec4_eps(EPSILON, EPSILON, EPSILON, EPSILON);
inline constexpr vec4 vec4_inf(INF, INF, INF, INF);
inline constexpr vec4 vec4_white(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr vec4 vec4_black(0.0f, 0.0f, 0.0f, 1.0f);
inline constexpr vec4 vec4_red(1.0f, 0.0f, 0.0f, 1.0f);
inline constexpr vec4 vec4_green(0.0f, 1.0f, 0.0f, 1.0f);
inline constexpr vec4 vec4_blue(0.0f, 0.0f, 1.0f, 1.0f);

inline constexpr dvec2 dvec2_zero(0.0, 0.0);
inline constexpr dvec2 dvec2_one(1.0, 1.0);
inline constexpr dvec2 dvec2_eps(EPSILON, EPSILON);
inline constexpr dvec2 dvec2_inf(INF, INF);

inline constexpr dvec3 dvec3_zero(0.0, 0.0, 0.0);
inline constexpr dvec3 dvec3_one(1.0, 1.0, 1.0);
inline constexpr dvec3 dvec3_eps(EPSILON, EPSILON, EPSILON);
inline constexpr dvec3 dvec3_inf(INF, INF, INF);
inline constexpr dvec3 dvec3_pos_z(0.0, 0.0, 1.0);
inline constexpr dvec3 dvec3_neg_z(0.0, 0.0, -1.0);
inline constexpr dvec3 dvec3_neg_y(0.0, -1.0, 0.0);
inline constexpr dvec3 dvec3_pos_y(0.0, 1.0, 0.0);
inline constexpr dvec3 dvec3_neg_x(-1.0, 0.0, 0.0);
inline constexpr dvec3 dvec3_pos_x(1.0, 0.0, 0.0);

inline constexpr dvec4 dvec4_zero(0.0, 0.0, 0.0, 0.0);
inline constexpr dvec4 dvec4_one(1.0, 1.0, 1.0, 1.0);
inline constexpr dvec4 dvec4_eps(EPSILON, EPSILON, EPSILON, EPSILON);
inline constexpr dvec4 dvec4_inf(INF, INF, INF, INF);

inline constexpr ivec2 ivec2_one(1, 1);
inline constexpr ivec3 ivec3_one(1, 1, 1);
inline constexpr ivec4 ivec4_one(1, 1, 1, 1);

inline constexpr bvec4 bvec4_one(255, 255, 255, 255);

// note: fixed data rather than built at start-up; half(1.0f) and half(0.0f) give these bits.
inline constexpr half half_one = half::fromBits(0x3C00);
inline constexpr hvec2 hvec2_one(half_one, half_one);
inline constexpr hvec3 hvec3_one(half_one, half_one, half_one);
inline constexpr hvec4 hvec4_one(half_one, half_one, half_one, half_one);
inline constexpr hvec2 hvec2_zero;
inline constexpr hvec3 hvec3_zero;
inline constexpr hvec4 hvec4_zero;

// -- Scalar helpers

// sin and cos of a (radians) in the precision of the arguments.
inline void sincos(float a, float &s, float &c) {
	s = std::sin(a);
	c = std::cos(a);
}
inline void sincos(double a, double &s, double &c) {
	s = std::sin(a);
	c = std::cos(a);
}

// The factor that normalises a vector of squared length len2: 1 / sqrt(len2), or INF below the
// threshold so that a zero vector stays zero.
inline float normalizeFactor(float len2) {
	return len2 >= NORMALIZE_THRESHOLD ? 1.0f / std::sqrt(len2) : INF;
}
inline double normalizeFactor(double len2) {
	return len2 >= 1e-18 ? 1.0 / std::sqrt(len2) : double(INF);
}

// The y of the cubic Bezier curve (x[0..3], y[0..3]) where its x equals v, found by bisection
// on the curve parameter. A v outside the x range gives y[0] (on either side); a v within
// EPSILON of x[3] gives y[3].
float bezier(const float *x, const float *y, float v);
double bezier(const float *x, const double *y, float v);

// -- vec2

inline vec2 operator-(const vec2 &v) { return vec2(-v.x, -v.y); }
inline vec2 operator+(const vec2 &a, const vec2 &b) { return vec2(a.x + b.x, a.y + b.y); }
inline vec2 operator-(const vec2 &a, const vec2 &b) { return vec2(a.x - b.x, a.y - b.y); }
inline vec2 operator*(const vec2 &a, const vec2 &b) { return vec2(a.x * b.x, a.y * b.y); }
inline vec2 operator*(const vec2 &v, float k) { return vec2(v.x * k, v.y * k); }
inline vec2 operator*(float k, const vec2 &v) { return vec2(v.x * k, v.y * k); }
inline vec2 operator/(const vec2 &v, float k) { return vec2(v.x / k, v.y / k); }
inline vec2 &operator+=(vec2 &a, const vec2 &b) { return a = a + b; }
inline vec2 &operator-=(vec2 &a, const vec2 &b) { return a = a - b; }
inline vec2 &operator*=(vec2 &v, float k) { return v = v * k; }
inline int operator==(const vec2 &a, const vec2 &b) {
	return std::fabs(a.x - b.x) < EPSILON && std::fabs(a.y - b.y) < EPSILON;
}
inline int operator!=(const vec2 &a, const vec2 &b) { return !(a == b); }
inline float dot(const vec2 &a, const vec2 &b) { return a.x * b.x + a.y * b.y; }
inline float length2(const vec2 &v) { return dot(v, v); }
inline float length(const vec2 &v) { return std::sqrt(length2(v)); }
inline vec2 normalize(const vec2 &v) { return v * normalizeFactor(length2(v)); }

// -- vec3 (component-wise results have 0 in the fourth lane)

inline vec3 operator-(const vec3 &v) { return vec3(-v.x, -v.y, -v.z); }
inline vec3 operator+(const vec3 &a, const vec3 &b) { return vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline vec3 operator-(const vec3 &a, const vec3 &b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline vec3 operator*(const vec3 &a, const vec3 &b) { return vec3(a.x * b.x, a.y * b.y, a.z * b.z); }
inline vec3 operator*(const vec3 &v, float k) { return vec3(v.x * k, v.y * k, v.z * k); }
inline vec3 operator*(float k, const vec3 &v) { return vec3(v.x * k, v.y * k, v.z * k); }
inline vec3 operator/(const vec3 &v, float k) { return vec3(v.x / k, v.y / k, v.z / k); }
inline vec3 &operator+=(vec3 &a, const vec3 &b) { return a = a + b; }
inline vec3 &operator-=(vec3 &a, const vec3 &b) { return a = a - b; }
inline vec3 &operator*=(vec3 &v, float k) { return v = v * k; }
inline int operator==(const vec3 &a, const vec3 &b) {
	return std::fabs(a.x - b.x) < EPSILON && std::fabs(a.y - b.y) < EPSILON && std::fabs(a.z - b.z) < EPSILON;
}
inline int operator!=(const vec3 &a, const vec3 &b) { return !(a == b); }
inline float dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(const vec3 &a, const vec3 &b) {
	return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float length2(const vec3 &v) { return dot(v, v); }
inline float length(const vec3 &v) { return std::sqrt(length2(v)); }
inline vec3 normalize(const vec3 &v) { return v * normalizeFactor(length2(v)); }
// The exponent e for which the largest magnitude among the count values, times 2^-e, lies in
// [0.5, 1): std::ldexp(x, -e) then scales each value exactly, keeping ratios and directions to
// the bit while no square or product of three of them can overflow or underflow. Returns 0, e
// untouched, when every value is zero or one is not finite.
int unitRangeExponent(const float *values, int count, int &e);
// The unit vector along v, or (0, 0, 0) for a zero or non-finite v. A squared length in
// [NORMALIZE_THRESHOLD, FLT_MAX] normalises as normalize() does, to the bit; a tinier or larger v
// is first scaled by its unitRangeExponent(), so tiny and huge vectors normalise too.
vec3 unitVector(const vec3 &v);

// -- vec4

inline vec4 operator-(const vec4 &v) { return vec4(-v.x, -v.y, -v.z, -v.w); }
inline vec4 operator+(const vec4 &a, const vec4 &b) { return vec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline vec4 operator-(const vec4 &a, const vec4 &b) { return vec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline vec4 operator*(const vec4 &a, const vec4 &b) { return vec4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }
inline vec4 operator*(const vec4 &v, float k) { return vec4(v.x * k, v.y * k, v.z * k, v.w * k); }
inline vec4 operator*(float k, const vec4 &v) { return vec4(v.x * k, v.y * k, v.z * k, v.w * k); }
inline vec4 operator/(const vec4 &v, float k) { return vec4(v.x / k, v.y / k, v.z / k, v.w / k); }
inline vec4 &operator+=(vec4 &a, const vec4 &b) { return a = a + b; }
inline vec4 &operator-=(vec4 &a, const vec4 &b) { return a = a - b; }
inline vec4 &operator*=(vec4 &v, float k) { return v = v * k; }
inline int operator==(const vec4 &a, const vec4 &b) {
	return std::fabs(a.x - b.x) < EPSILON && std::fabs(a.y - b.y) < EPSILON && std::fabs(a.z - b.z) < EPSILON &&
		std::fabs(a.w - b.w) < EPSILON;
}
inline int operator!=(const vec4 &a, const vec4 &b) { return !(a == b); }
inline float dot(const vec4 &a, const vec4 &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length2(const vec4 &v) { return dot(v, v); }
inline float length(const vec4 &v) { return std::sqrt(length2(v)); }
inline vec4 normalize(const vec4 &v) { return v * normalizeFactor(length2(v)); }

// -- dvec2, dvec3, dvec4 (compared with EPSILON widened to double)

inline dvec2 operator-(const dvec2 &v) { return dvec2(-v.x, -v.y); }
inline dvec2 operator+(const dvec2 &a, const dvec2 &b) { return dvec2(a.x + b.x, a.y + b.y); }
inline dvec2 operator-(const dvec2 &a, const dvec2 &b) { return dvec2(a.x - b.x, a.y - b.y); }
inline dvec2 operator*(const dvec2 &a, const dvec2 &b) { return dvec2(a.x * b.x, a.y * b.y); }
inline dvec2 operator*(const dvec2 &v, double k) { return dvec2(v.x * k, v.y * k); }
inline dvec2 operator*(double k, const dvec2 &v) { return dvec2(v.x * k, v.y * k); }
inline dvec2 operator/(const dvec2 &v, double k) { return dvec2(v.x / k, v.y / k); }
inline dvec2 &operator+=(dvec2 &a, const dvec2 &b) { return a = a + b; }
inline dvec2 &operator-=(dvec2 &a, const dvec2 &b) { return a = a - b; }
inline dvec2 &operator*=(dvec2 &v, double k) { return v = v * k; }
inline int operator==(const dvec2 &a, const dvec2 &b) {
	return std::fabs(a.x - b.x) < double(EPSILON) && std::fabs(a.y - b.y) < double(EPSILON);
}
inline int operator!=(const dvec2 &a, const dvec2 &b) { return !(a == b); }
inline double dot(const dvec2 &a, const dvec2 &b) { return a.x * b.x + a.y * b.y; }
inline double length2(const dvec2 &v) { return dot(v, v); }
inline double length(const dvec2 &v) { return std::sqrt(length2(v)); }
inline dvec2 normalize(const dvec2 &v) { return v * normalizeFactor(length2(v)); }

inline dvec3 operator-(const dvec3 &v) { return dvec3(-v.x, -v.y, -v.z); }
inline dvec3 operator+(const dvec3 &a, const dvec3 &b) { return dvec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline dvec3 operator-(const dvec3 &a, const dvec3 &b) { return dvec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline dvec3 operator*(const dvec3 &a, const dvec3 &b) { return dvec3(a.x * b.x, a.y * b.y, a.z * b.z); }
inline dvec3 operator*(const dvec3 &v, double k) { return dvec3(v.x * k, v.y * k, v.z * k); }
inline dvec3 operator*(double k, const dvec3 &v) { return dvec3(v.x * k, v.y * k, v.z * k); }
inline dvec3 operator/(const dvec3 &v, double k) { return dvec3(v.x / k, v.y / k, v.z / k); }
inline dvec3 &operator+=(dvec3 &a, const dvec3 &b) { return a = a + b; }
inline dvec3 &operator-=(dvec3 &a, const dvec3 &b) { return a = a - b; }
inline dvec3 &operator*=(dvec3 &v, double k) { return v = v * k; }
inline int operator==(const dvec3 &a, const dvec3 &b) {
	return std::fabs(a.x - b.x) < double(EPSILON) && std::fabs(a.y - b.y) < double(EPSILON) &&
		std::fabs(a.z - b.z) < double(EPSILON);
}
inline int operator!=(const dvec3 &a, const dvec3 &b) { return !(a == b); }
inline double dot(const dvec3 &a, const dvec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline dvec3 cross(const dvec3 &a, const dvec3 &b) {
	return dvec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline double length2(const dvec3 &v) { return dot(v, v); }
inline double length(const dvec3 &v) { return std::sqrt(length2(v)); }
inline dvec3 normalize(const dvec3 &v) { return v * normalizeFactor(length2(v)); }

inline dvec4 operator-(const dvec4 &v) { return dvec4(-v.x, -v.y, -v.z, -v.w); }
inline dvec4 operator+(const dvec4 &a, const dvec4 &b) { return dvec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline dvec4 operator-(const dvec4 &a, const dvec4 &b) { return dvec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline dvec4 operator*(const dvec4 &a, const dvec4 &b) { return dvec4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }
inline dvec4 operator*(const dvec4 &v, double k) { return dvec4(v.x * k, v.y * k, v.z * k, v.w * k); }
inline dvec4 operator*(double k, const dvec4 &v) { return dvec4(v.x * k, v.y * k, v.z * k, v.w * k); }
inline dvec4 operator/(const dvec4 &v, double k) { return dvec4(v.x / k, v.y / k, v.z / k, v.w / k); }
inline dvec4 &operator+=(dvec4 &a, const dvec4 &b) { return a = a + b; }
inline dvec4 &operator-=(dvec4 &a, const dvec4 &b) { return a = a - b; }
inline dvec4 &operator*=(dvec4 &v, double k) { return v = v * k; }
inline int operator==(const dvec4 &a, const dvec4 &b) {
	return std::fabs(a.x - b.x) < double(EPSILON) && std::fabs(a.y - b.y) < double(EPSILON) &&
		std::fabs(a.z - b.z) < double(EPSILON) && std::fabs(a.w - b.w) < double(EPSILON);
}
inline int operator!=(const dvec4 &a, const dvec4 &b) { return !(a == b); }
inline double dot(const dvec4 &a, const dvec4 &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline double length2(const dvec4 &v) { return dot(v, v); }
inline double length(const dvec4 &v) { return std::sqrt(length2(v)); }
inline dvec4 normalize(const dvec4 &v) { return v * normalizeFactor(length2(v)); }

// -- Integer and byte vectors (exact comparison)

inline int operator==(const ivec2 &a, const ivec2 &b) { return a.x == b.x && a.y == b.y; }
inline int operator!=(const ivec2 &a, const ivec2 &b) { return !(a == b); }
inline int operator==(const ivec3 &a, const ivec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline int operator!=(const ivec3 &a, const ivec3 &b) { return !(a == b); }
inline int operator==(const ivec4 &a, const ivec4 &b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
inline int operator!=(const ivec4 &a, const ivec4 &b) { return !(a == b); }
inline int operator==(const bvec4 &a, const bvec4 &b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
inline int operator!=(const bvec4 &a, const bvec4 &b) { return !(a == b); }

// -- min, max, clamp, saturate, lerp
// min takes a's component when a < b, else b's; max takes a's when a > b, else b's.
// clamp of vec2, ivec* and bvec4 gives lo when v < lo, else hi when v > hi, else v; clamp of the
// other types is min(max(v, lo), hi). The two differ only when lo > hi.
// The vec3 forms of min, max, clamp and saturate work on all four lanes; the dvec3 forms of min
// and max keep a's fourth lane.

namespace math_detail {
template <class T> inline T minOf(T a, T b) { return a < b ? a : b; }
template <class T> inline T maxOf(T a, T b) { return a > b ? a : b; }
template <class T> inline T clampOf(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }
// a + (((b - a) * k) >> 16) with 32-bit wrap-around and an arithmetic shift, free of overflow.
inline int32_t lerpFixed(int32_t a, int32_t b, int32_t k) {
	uint32_t product = (uint32_t(b) - uint32_t(a)) * uint32_t(k);
	int32_t p = int32_t(product >> 16);
	if (product & 0x80000000u) p = int32_t(uint32_t(p) | 0xFFFF0000u);
	return int32_t(uint32_t(a) + uint32_t(p));
}
} // namespace math_detail

inline vec2 min(const vec2 &a, const vec2 &b) { return vec2(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y)); }
inline vec2 max(const vec2 &a, const vec2 &b) { return vec2(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y)); }
inline vec2 clamp(const vec2 &v, const vec2 &lo, const vec2 &hi) {
	return vec2(math_detail::clampOf(v.x, lo.x, hi.x), math_detail::clampOf(v.y, lo.y, hi.y));
}
inline vec2 saturate(const vec2 &v) { return clamp(v, vec2_zero, vec2_one); }
inline vec2 lerp(const vec2 &a, const vec2 &b, float k) { return vec2(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k); }

inline vec3 min(const vec3 &a, const vec3 &b) {
	vec3 ret(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y), math_detail::minOf(a.z, b.z));
	ret.w = math_detail::minOf(a.w, b.w);
	return ret;
}
inline vec3 max(const vec3 &a, const vec3 &b) {
	vec3 ret(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y), math_detail::maxOf(a.z, b.z));
	ret.w = math_detail::maxOf(a.w, b.w);
	return ret;
}
inline vec3 clamp(const vec3 &v, const vec3 &lo, const vec3 &hi) { return min(max(v, lo), hi); }
// note: vec3_one has 0 in its fourth lane, so the result's fourth lane is 0.
inline vec3 saturate(const vec3 &v) { return min(max(v, vec3_zero), vec3_one); }
inline vec3 lerp(const vec3 &a, const vec3 &b, float k) {
	return vec3(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k);
}

inline vec4 min(const vec4 &a, const vec4 &b) {
	return vec4(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y), math_detail::minOf(a.z, b.z),
		math_detail::minOf(a.w, b.w));
}
inline vec4 max(const vec4 &a, const vec4 &b) {
	return vec4(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y), math_detail::maxOf(a.z, b.z),
		math_detail::maxOf(a.w, b.w));
}
inline vec4 clamp(const vec4 &v, const vec4 &lo, const vec4 &hi) { return min(max(v, lo), hi); }
inline vec4 saturate(const vec4 &v) { return min(max(v, vec4_zero), vec4_one); }
inline vec4 lerp(const vec4 &a, const vec4 &b, float k) {
	return vec4(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k, a.w + (b.w - a.w) * k);
}
// Through a, b and c: lerp(a, b, 2k) below k = 0.5, lerp(b, c, 2k - 1) from there on.
inline vec4 lerp(const vec4 &a, const vec4 &b, const vec4 &c, float k) {
	return k < 0.5f ? lerp(a, b, k * 2.0f) : lerp(b, c, k * 2.0f - 1.0f);
}

inline dvec2 min(const dvec2 &a, const dvec2 &b) { return dvec2(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y)); }
inline dvec2 max(const dvec2 &a, const dvec2 &b) { return dvec2(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y)); }
inline dvec2 clamp(const dvec2 &v, const dvec2 &lo, const dvec2 &hi) { return min(max(v, lo), hi); }
inline dvec2 saturate(const dvec2 &v) { return min(max(v, dvec2_zero), dvec2_one); }
inline dvec2 lerp(const dvec2 &a, const dvec2 &b, double k) { return dvec2(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k); }

inline dvec3 min(const dvec3 &a, const dvec3 &b) {
	dvec3 ret(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y), math_detail::minOf(a.z, b.z));
	ret.w = a.w;
	return ret;
}
inline dvec3 max(const dvec3 &a, const dvec3 &b) {
	dvec3 ret(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y), math_detail::maxOf(a.z, b.z));
	ret.w = a.w;
	return ret;
}
inline dvec3 clamp(const dvec3 &v, const dvec3 &lo, const dvec3 &hi) { return min(max(v, lo), hi); }
// Saturates both pairs of doubles, the fourth lane included.
inline dvec3 saturate(const dvec3 &v) {
	dvec3 ret(math_detail::minOf(math_detail::maxOf(v.x, 0.0), 1.0), math_detail::minOf(math_detail::maxOf(v.y, 0.0), 1.0),
		math_detail::minOf(math_detail::maxOf(v.z, 0.0), 1.0));
	ret.w = math_detail::minOf(math_detail::maxOf(v.w, 0.0), 1.0);
	return ret;
}
inline dvec3 lerp(const dvec3 &a, const dvec3 &b, double k) {
	return dvec3(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k);
}

inline dvec4 min(const dvec4 &a, const dvec4 &b) {
	return dvec4(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y), math_detail::minOf(a.z, b.z),
		math_detail::minOf(a.w, b.w));
}
inline dvec4 max(const dvec4 &a, const dvec4 &b) {
	return dvec4(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y), math_detail::maxOf(a.z, b.z),
		math_detail::maxOf(a.w, b.w));
}
inline dvec4 clamp(const dvec4 &v, const dvec4 &lo, const dvec4 &hi) { return min(max(v, lo), hi); }
inline dvec4 saturate(const dvec4 &v) { return min(max(v, dvec4_zero), dvec4_one); }
inline dvec4 lerp(const dvec4 &a, const dvec4 &b, double k) {
	return dvec4(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k, a.w + (b.w - a.w) * k);
}

// Integer lerp: k is a 16.16 fixed-point factor; each component is a + (((b - a) * k) >> 16) with
// a wrapping 32-bit product and an arithmetic shift (k = 65536 gives b, k = 32768 the midpoint
// rounded towards minus infinity).
inline ivec2 min(const ivec2 &a, const ivec2 &b) { return ivec2(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y)); }
inline ivec2 max(const ivec2 &a, const ivec2 &b) { return ivec2(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y)); }
inline ivec2 clamp(const ivec2 &v, const ivec2 &lo, const ivec2 &hi) {
	return ivec2(math_detail::clampOf(v.x, lo.x, hi.x), math_detail::clampOf(v.y, lo.y, hi.y));
}
inline ivec2 lerp(const ivec2 &a, const ivec2 &b, int32_t k) {
	return ivec2(math_detail::lerpFixed(a.x, b.x, k), math_detail::lerpFixed(a.y, b.y, k));
}

inline ivec3 min(const ivec3 &a, const ivec3 &b) {
	return ivec3(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y), math_detail::minOf(a.z, b.z));
}
inline ivec3 max(const ivec3 &a, const ivec3 &b) {
	return ivec3(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y), math_detail::maxOf(a.z, b.z));
}
inline ivec3 clamp(const ivec3 &v, const ivec3 &lo, const ivec3 &hi) {
	return ivec3(math_detail::clampOf(v.x, lo.x, hi.x), math_detail::clampOf(v.y, lo.y, hi.y),
		math_detail::clampOf(v.z, lo.z, hi.z));
}
inline ivec3 lerp(const ivec3 &a, const ivec3 &b, int32_t k) {
	return ivec3(math_detail::lerpFixed(a.x, b.x, k), math_detail::lerpFixed(a.y, b.y, k), math_detail::lerpFixed(a.z, b.z, k));
}

inline ivec4 min(const ivec4 &a, const ivec4 &b) {
	return ivec4(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y), math_detail::minOf(a.z, b.z),
		math_detail::minOf(a.w, b.w));
}
inline ivec4 max(const ivec4 &a, const ivec4 &b) {
	return ivec4(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y), math_detail::maxOf(a.z, b.z),
		math_detail::maxOf(a.w, b.w));
}
inline ivec4 clamp(const ivec4 &v, const ivec4 &lo, const ivec4 &hi) {
	return ivec4(math_detail::clampOf(v.x, lo.x, hi.x), math_detail::clampOf(v.y, lo.y, hi.y),
		math_detail::clampOf(v.z, lo.z, hi.z), math_detail::clampOf(v.w, lo.w, hi.w));
}
inline ivec4 lerp(const ivec4 &a, const ivec4 &b, int32_t k) {
	return ivec4(math_detail::lerpFixed(a.x, b.x, k), math_detail::lerpFixed(a.y, b.y, k), math_detail::lerpFixed(a.z, b.z, k),
		math_detail::lerpFixed(a.w, b.w, k));
}

inline bvec4 min(const bvec4 &a, const bvec4 &b) {
	return bvec4(math_detail::minOf(a.x, b.x), math_detail::minOf(a.y, b.y), math_detail::minOf(a.z, b.z),
		math_detail::minOf(a.w, b.w));
}
inline bvec4 max(const bvec4 &a, const bvec4 &b) {
	return bvec4(math_detail::maxOf(a.x, b.x), math_detail::maxOf(a.y, b.y), math_detail::maxOf(a.z, b.z),
		math_detail::maxOf(a.w, b.w));
}
inline bvec4 clamp(const bvec4 &v, const bvec4 &lo, const bvec4 &hi) {
	return bvec4(math_detail::clampOf(v.x, lo.x, hi.x), math_detail::clampOf(v.y, lo.y, hi.y),
		math_detail::clampOf(v.z, lo.z, hi.z), math_detail::clampOf(v.w, lo.w, hi.w));
}
