/*
 * Scalar versions of the vector-math kernels: packed float arithmetic, bounding boxes, per-element
 * dot products and normalisation, matrix transforms of strided vec3, vec4, dvec3 and dvec4 arrays,
 * and batched matrix products. Each strided routine reaches element i through slot, at base plus i
 * times a byte stride, so the elements may be fields inside larger records. Transforms and
 * transformed bounds share pointTerms and vectorTerms. Because of that, a box from the matrix
 * forms of minMax encloses exactly what mulPoint or mulVector would write for the same input.
 */
#include "math/Simd.h"

#include "math/DMat4x3.h"
#include "math/Mat4.h"

#include <cstddef>

// The per-element arithmetic repeats that of mul, mul3 and proj of mat4 and dmat4x3 term for
// term, so a kernel and the scalar product round alike; the loops are plain so the compiler can
// vectorise them without reordering any sum.

namespace {

// Element i of a strided array, seen as its scalars.
template <class S> inline const S *slot(const void *base, int stride, int i) {
	// The stride is in bytes. i is widened to ptrdiff_t before the multiply so that large offsets
	// do not overflow int; for example, i = 50,000,000 with stride 48 gives 2.4e9, which is past
	// INT_MAX.
	return reinterpret_cast<const S *>(static_cast<const char *>(base) + ptrdiff_t(i) * stride);
}
template <class S> inline S *slot(void *base, int stride, int i) {
	// Writable form of the const slot above, with the same byte-stride addressing.
	return reinterpret_cast<S *>(static_cast<char *>(base) + ptrdiff_t(i) * stride);
}

// The bound rules: a NaN value replaces the minimum and never the maximum.
template <class S> inline S lower(S current, S v) { return current < v ? current : v; }
// Trace of lower: lower(1, NaN) gives NaN because 1 < NaN is false, and lower(NaN, 2) then gives
// 2. Trace of upper: upper(1, NaN) keeps 1, so NaN never reaches the maximum.
template <class S> inline S upper(S current, S v) { return v > current ? v : current; }

// m * (x, y, z, 1) for a vec3 in a four-lane slot: lanes are (col1 y + col0 x) + (col2 z + col3),
// the slot's fourth lane w standing in for x, y and z in row 3.
inline void pointTerms(const float *a, const float *v, float *r) {
	const float x = v[0], y = v[1], z = v[2], w = v[3];
	// Lanes 0 to 2 group the terms as (y + x) + (z + translation). mulPoint, project and the
	// transformed bounds all use this grouping, so their rounding matches.
	r[0] = (a[4] * y + a[0] * x) + (a[8] * z + a[12]);
	r[1] = (a[5] * y + a[1] * x) + (a[9] * z + a[13]);
	r[2] = (a[6] * y + a[2] * x) + (a[10] * z + a[14]);
	r[3] = (a[7] * w + a[3] * w) + (a[11] * w + a[15]);
}

// m * (x, y, z, w) on four components.
inline void vectorTerms(const float *a, const float *v, float *r) {
	const float x = v[0], y = v[1], z = v[2], w = v[3];
	// Unlike pointTerms, these terms are summed strictly left to right.
	for (int l = 0; l < 4; l++) r[l] = a[l] * x + a[4 + l] * y + a[8 + l] * z + a[12 + l] * w;
}

} // namespace

SimdGeneric::~SimdGeneric() {}

const char *SimdGeneric::getName() const { return "Generic"; }

// -- Packed float arrays

void SimdGeneric::dot(float &ret, const float *a, const float *b, int num) const {
	float sum = 0.0f;
	int i = 0;
	// Four interleaved partial sums cover the largest multiple of four elements. For num = 6, s0
	// to s3 take elements 0 to 3, and the tail loop adds elements 4 and 5.
	if (num >= 4) {
		float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
		for (const int end = num & ~3; i < end; i += 4) {
			s0 = s0 + a[i] * b[i];
			s1 = s1 + a[i + 1] * b[i + 1];
			s2 = s2 + a[i + 2] * b[i + 2];
			s3 = s3 + a[i + 3] * b[i + 3];
		}
		// The partial sums are combined in a fixed order, because any other grouping changes the
		// rounding of the result.
		sum = ((s1 + s0) + s2) + s3;
	}
	// This loop handles the tail, and all of num when num is below 4. If num is 0 or negative, ret
	// is 0.
	for (; i < num; i++) sum = a[i] * b[i] + sum;
	ret = sum;
}

void SimdGeneric::mul(float *ret, const float *a, const float *b, int num) const {
	// Each element is read before it is written, so ret may be the same array as a or b.
	for (int i = 0; i < num; i++) ret[i] = a[i] * b[i];
}

void SimdGeneric::mul(float *ret, const float *a, float k, int num) const {
	for (int i = 0; i < num; i++) ret[i] = a[i] * k;
}

void SimdGeneric::mad(float *ret, const float *a, float k, const float *b, int num) const {
	for (int i = 0; i < num; i++) ret[i] = a[i] * k + b[i];
}

void SimdGeneric::add(float *ret, const float *a, const float *b, int num) const {
	for (int i = 0; i < num; i++) ret[i] = a[i] + b[i];
}

void SimdGeneric::sub(float *ret, const float *a, const float *b, int num) const {
	for (int i = 0; i < num; i++) ret[i] = a[i] - b[i];
}

// -- Bounds

void SimdGeneric::minMax(dvec3 &lo, dvec3 &hi, const dvec3 *src, int stride, int num) const {
	// The box starts empty. With num = 0, lo stays at INF and hi at -INF, an inverted box.
	double l[3] = {INF, INF, INF}, h[3] = {-INF, -INF, -INF};
	for (int i = 0; i < num; i++) {
		const double *v = slot<double>(src, stride, i);
		for (int c = 0; c < 3; c++) {
			l[c] = lower(l[c], v[c]);
			h[c] = upper(h[c], v[c]);
		}
	}
	lo.x = l[0], lo.y = l[1], lo.z = l[2];
	hi.x = h[0], hi.y = h[1], hi.z = h[2];
}

void SimdGeneric::minMax(vec3 &lo, vec3 &hi, const vec3 *src, int stride, int num) const {
	float l[3] = {INF, INF, INF}, h[3] = {-INF, -INF, -INF};
	for (int i = 0; i < num; i++) {
		const float *v = slot<float>(src, stride, i);
		for (int c = 0; c < 3; c++) {
			l[c] = lower(l[c], v[c]);
			h[c] = upper(h[c], v[c]);
		}
	}
	lo.x = l[0], lo.y = l[1], lo.z = l[2];
	hi.x = h[0], hi.y = h[1], hi.z = h[2];
}

void SimdGeneric::minMax(dvec4 &lo, dvec4 &hi, const dvec4 *src, int stride, int num) const {
	double l[4] = {INF, INF, INF, INF}, h[4] = {-INF, -INF, -INF, -INF};
	for (int i = 0; i < num; i++) {
		const double *v = slot<double>(src, stride, i);
		for (int c = 0; c < 4; c++) {
			l[c] = lower(l[c], v[c]);
			h[c] = upper(h[c], v[c]);
		}
	}
	lo = dvec4(l[0], l[1], l[2], l[3]);
	hi = dvec4(h[0], h[1], h[2], h[3]);
}

void SimdGeneric::minMax(vec4 &lo, vec4 &hi, const vec4 *src, int stride, int num) const {
	float l[4] = {INF, INF, INF, INF}, h[4] = {-INF, -INF, -INF, -INF};
	for (int i = 0; i < num; i++) {
		const float *v = slot<float>(src, stride, i);
		for (int c = 0; c < 4; c++) {
			l[c] = lower(l[c], v[c]);
			h[c] = upper(h[c], v[c]);
		}
	}
	lo = vec4(l[0], l[1], l[2], l[3]);
	hi = vec4(h[0], h[1], h[2], h[3]);
}

void SimdGeneric::minMax(vec3 &lo, vec3 &hi, const mat4 &m, const vec3 *src, int stride, int num) const {
	float l[3] = {INF, INF, INF}, h[3] = {-INF, -INF, -INF};
	for (int i = 0; i < num; i++) {
		float p[4];
		// Each source point is transformed by m with the arithmetic of mulPoint before it is
		// folded into the box. Only lanes 0 to 2 are kept.
		pointTerms(m.m, slot<float>(src, stride, i), p);
		for (int c = 0; c < 3; c++) {
			l[c] = lower(l[c], p[c]);
			h[c] = upper(h[c], p[c]);
		}
	}
	lo.x = l[0], lo.y = l[1], lo.z = l[2];
	hi.x = h[0], hi.y = h[1], hi.z = h[2];
}

void SimdGeneric::minMax(vec4 &lo, vec4 &hi, const mat4 &m, const vec4 *src, int stride, int num) const {
	float l[4] = {INF, INF, INF, INF}, h[4] = {-INF, -INF, -INF, -INF};
	for (int i = 0; i < num; i++) {
		float p[4];
		// The bounds are taken over m times the whole four-component slot, as mulVector computes
		// it.
		vectorTerms(m.m, slot<float>(src, stride, i), p);
		for (int c = 0; c < 4; c++) {
			l[c] = lower(l[c], p[c]);
			h[c] = upper(h[c], p[c]);
		}
	}
	lo = vec4(l[0], l[1], l[2], l[3]);
	hi = vec4(h[0], h[1], h[2], h[3]);
}

// -- Per-element operations

void SimdGeneric::dot(float *ret, int ret_stride, const vec3 &v, const vec3 *src, int src_stride, int num) const {
	for (int i = 0; i < num; i++) {
		const float *s = slot<float>(src, src_stride, i);
		*slot<float>(ret, ret_stride, i) = v.x * s[0] + v.y * s[1] + v.z * s[2];
	}
}

void SimdGeneric::dot(float *ret, int ret_stride, const vec4 &v, const vec4 *src, int src_stride, int num) const {
	for (int i = 0; i < num; i++) {
		const float *s = slot<float>(src, src_stride, i);
		*slot<float>(ret, ret_stride, i) = v.x * s[0] + v.y * s[1] + v.z * s[2] + v.w * s[3];
	}
}

void SimdGeneric::normalize(vec3 *data, int stride, int num) const {
	for (int i = 0; i < num; i++) {
		float *v = slot<float>(data, stride, i);
		// The squared length goes to normalizeFactor, and every component is scaled by the factor
		// it returns.
		const float k = normalizeFactor(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
		v[0] *= k;
		v[1] *= k;
		v[2] *= k;
	}
}

void SimdGeneric::normalize(vec4 *data, int stride, int num) const {
	for (int i = 0; i < num; i++) {
		float *v = slot<float>(data, stride, i);
		const float k = normalizeFactor(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
		// All four components, w included, are scaled by one factor taken from the four-component
		// length.
		for (int c = 0; c < 4; c++) v[c] *= k;
	}
}

void SimdGeneric::mulDirection(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) const {
	const double *a = m.m;
	for (int i = 0; i < num; i++) {
		const double *s = slot<double>(src, src_stride, i);
		const double x = s[0], y = s[1], z = s[2];
		double *r = slot<double>(ret, ret_stride, i);
		// The columns of the dmat4x3 sit at a[0], a[3] and a[6], with the translation column at
		// a[9]. A direction leaves the translation out.
		for (int l = 0; l < 3; l++) r[l] = a[l] * x + a[3 + l] * y + a[6 + l] * z;
	}
}

void SimdGeneric::mulDirection(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const {
	const float *a = m.m;
	for (int i = 0; i < num; i++) {
		const float *s = slot<float>(src, src_stride, i);
		const float x = s[0], y = s[1], z = s[2], w = s[3];
		float *r = slot<float>(ret, ret_stride, i);
		r[0] = a[0] * x + a[4] * y + a[8] * z;
		r[1] = a[1] * x + a[5] * y + a[9] * z;
		r[2] = a[2] * x + a[6] * y + a[10] * z;
		r[3] = a[3] * w + a[7] * w + a[11] * w;
	}
}

void SimdGeneric::mulPoint(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) const {
	const double *a = m.m;
	for (int i = 0; i < num; i++) {
		const double *s = slot<double>(src, src_stride, i);
		const double x = s[0], y = s[1], z = s[2];
		double *r = slot<double>(ret, ret_stride, i);
		// A point adds the translation column a[9 + l], which is the effect of an implicit fourth
		// coordinate of 1.
		for (int l = 0; l < 3; l++) r[l] = a[l] * x + a[3 + l] * y + a[6 + l] * z + a[9 + l];
	}
}

void SimdGeneric::mulPoint(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const {
	for (int i = 0; i < num; i++) {
		float r[4];
		// The slot is read fully into locals before d is written, so ret may be the same array as
		// src with the same stride.
		pointTerms(m.m, slot<float>(src, src_stride, i), r);
		float *d = slot<float>(ret, ret_stride, i);
		for (int l = 0; l < 4; l++) d[l] = r[l];
	}
}

void SimdGeneric::mulVector(dvec4 *ret, int ret_stride, const dmat4x3 &m, const dvec4 *src, int src_stride, int num) const {
	const double *a = m.m;
	for (int i = 0; i < num; i++) {
		const double *s = slot<double>(src, src_stride, i);
		const double x = s[0], y = s[1], z = s[2], w = s[3];
		double *r = slot<double>(ret, ret_stride, i);
		// The translation column is scaled by w.
		for (int l = 0; l < 3; l++) r[l] = a[l] * x + a[3 + l] * y + a[6 + l] * z + a[9 + l] * w;
		// w is copied unchanged, because the matrix has no fourth row.
		r[3] = w;
	}
}

void SimdGeneric::mulVector(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) const {
	for (int i = 0; i < num; i++) {
		float r[4];
		vectorTerms(m.m, slot<float>(src, src_stride, i), r);
		float *d = slot<float>(ret, ret_stride, i);
		for (int l = 0; l < 4; l++) d[l] = r[l];
	}
}

void SimdGeneric::project(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const {
	const float *a = m.m;
	for (int i = 0; i < num; i++) {
		const float *s = slot<float>(src, src_stride, i);
		float p[4];
		pointTerms(a, s, p);
		// the divisor is the w of the point (x, y, z, 1)
		const float w = a[3] * s[0] + a[7] * s[1] + a[11] * s[2] + a[15];
		float *d = slot<float>(ret, ret_stride, i);
		// When row 3 of m is (0, 0, 0, 1), w is 1 and d equals p. A point that makes w zero
		// divides by zero, which under IEEE gives infinity or NaN.
		d[0] = p[0] / w;
		d[1] = p[1] / w;
		d[2] = p[2] / w;
		d[3] = w / w;
	}
}

void SimdGeneric::project(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) const {
	for (int i = 0; i < num; i++) {
		float r[4];
		vectorTerms(m.m, slot<float>(src, src_stride, i), r);
		float *d = slot<float>(ret, ret_stride, i);
		// r holds the unchanged product, so every lane, the last included, is divided by the same
		// r[3].
		for (int l = 0; l < 4; l++) d[l] = r[l] / r[3];
	}
}

void SimdGeneric::mulRows(float *ret, const dmat4x3 &m, const dmat4x3 *const *items, int num) const {
	const double *a = m.m;
	// Each item fills 12 floats holding the top three rows of m times the item, row-major, with
	// ret[4k + j] at row k, column j. For example, ret[7] is row 1, column 3.
	for (int i = 0; i < num; i++, ret += 12) {
		const double *b = items[i]->m;
		for (int k = 0; k < 3; k++) {
			for (int j = 0; j < 4; j++) {
				// Column j of the item starts at b[3j]. For j = 3 that is its translation, which
				// goes through a's linear part before a's own translation is added.
				double v = a[k] * b[3 * j] + a[3 + k] * b[3 * j + 1] + a[6 + k] * b[3 * j + 2];
				if (j == 3) v += a[9 + k];
				// The sum is kept in double and rounded to float only once.
				ret[4 * k + j] = float(v);
			}
		}
	}
}

void SimdGeneric::mulRows(float *ret, const mat4 &m, const mat4 *const *items, int num) const {
	const float *a = m.m;
	for (int i = 0; i < num; i++, ret += 12) {
		const float *b = items[i]->m;
		for (int k = 0; k < 3; k++) {
			for (int j = 0; j < 4; j++) {
				// The columns of a mat4 start at b[4j]. Only rows 0 to 2 of each column enter the
				// sum, so the item's fourth row is ignored.
				float v = a[k] * b[4 * j] + a[4 + k] * b[4 * j + 1] + a[8 + k] * b[4 * j + 2];
				if (j == 3) v += a[12 + k];
				ret[4 * k + j] = v;
			}
		}
	}
}
