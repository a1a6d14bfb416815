#pragma once

// Array kernels over strided vectors, reached through one process-wide kernel object: bounds,
// transforms, normalisation, dot products, element-wise float arithmetic and bone-matrix packing.
// SimdGeneric (plain loops, the default from before any initialiser runs), SimdSSE (four-lane
// float code) and SimdSSE2 (also two-lane double code) give the same results up to rounding.
//
// Arrays: `stride` is the signed distance in bytes between consecutive elements and `num` the
// element count (>= 0). Every element is a whole slot (16 bytes for vec3 and vec4, 32 for dvec3
// and dvec4) that needs only the alignment of its scalars; slots may sit at any stride.
//   written per element         | vec3 results     | vec4 results | dvec3 results | dvec4
//   mulDirection/mulPoint/project| four lanes       | -            | x, y, z       | -
//   mulVector                    | -                | four lanes   | -             | four lanes
//   normalize                    | x, y, z          | four lanes   | -             | -
// Bytes between slots are never touched. A transform may run in place (ret = src, same stride):
// each element is read completely before its result is written.

#include "math/Vec.h"

struct mat4;
struct dmat4x3;

class SimdGeneric {
public:
	constexpr SimdGeneric() {}
	virtual ~SimdGeneric();

	// "Generic", "SSE" or "SSE2".
	virtual const char *getName() const;

	// -- Packed float arrays; ret may be a or b.

	// Sum of a[i] * b[i]: four partial sums over blocks of four, added as ((s1 + s0) + s2) + s3,
	// then the remaining products one by one. num = 0 gives 0.
	virtual void dot(float &ret, const float *a, const float *b, int num) const;
	virtual void mul(float *ret, const float *a, const float *b, int num) const;
	virtual void mul(float *ret, const float *a, float k, int num) const;
	// ret[i] = a[i] * k + b[i] (two roundings).
	virtual void mad(float *ret, const float *a, float k, const float *b, int num) const;
	virtual void add(float *ret, const float *a, const float *b, int num) const;
	virtual void sub(float *ret, const float *a, const float *b, int num) const;

	// -- Bounds
	// Start from (1e9, ...) and (-1e9, ...), so num = 0 gives those empty bounds. A NaN
	// component replaces the minimum (a later number replaces it again) and never the maximum.
	// The vec3 and dvec3 forms write x, y and z of min and max only.

	virtual void minMax(dvec3 &min, dvec3 &max, const dvec3 *src, int stride, int num) const;
	virtual void minMax(vec3 &min, vec3 &max, const vec3 *src, int stride, int num) const;
	virtual void minMax(dvec4 &min, dvec4 &max, const dvec4 *src, int stride, int num) const;
	virtual void minMax(vec4 &min, vec4 &max, const vec4 *src, int stride, int num) const;
	// Bounds of the points m * src[i] (vec3) or of the vectors m * src[i] (vec4).
	virtual void minMax(vec3 &min, vec3 &max, const mat4 &m, const vec3 *src, int stride, int num) const;
	virtual void minMax(vec4 &min, vec4 &max, const mat4 &m, const vec4 *src, int stride, int num) const;

	// -- Per-element operations

	// ret[i] = dot(v, src[i]) over x, y, z (vec3) or all four components (vec4).
	virtual void dot(float *ret, int ret_stride, const vec3 &v, const vec3 *src, int src_stride, int num) const;
	virtual void dot(float *ret, int ret_stride, const vec4 &v, const vec4 *src, int src_stride, int num) const;
	// In place, by the library's rule: zero vectors stay zero.
	virtual void normalize(vec3 *data, int stride, int num) const;
	virtual void normalize(vec4 *data, int stride, int num) const;
	// The results of mul3, mul (as a point) and mul (as a vector) of mat4 and dmat4x3, and of
	// proj of mat4, element by element.
	virtual void mulDirection(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) const;
	virtual void mulDirection(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const;
	virtual void mulPoint(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) const;
	virtual void mulPoint(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const;
	virtual void mulVector(dvec4 *ret, int ret_stride, const dmat4x3 &m, const dvec4 *src, int src_stride, int num) const;
	virtual void mulVector(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) const;
	virtual void project(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const;
	virtual void project(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) const;

	// For each item n = *items[i], rows 0-2 of the affine product m * n (row 3 of both taken as
	// (0, 0, 0, 1)) as 12 consecutive floats, row after row. ret holds 12 * num floats.
	virtual void mulRows(float *ret, const dmat4x3 &m, const dmat4x3 *const *items, int num) const;
	virtual void mulRows(float *ret, const mat4 &m, const mat4 *const *items, int num) const;
};

// Four floats per instruction. The element-wise float kernels, the transforms and mulRows write
// with streaming stores where the output is 16-byte aligned (a fence follows), so large outputs
// bypass the caches; inputs are prefetched ahead without polluting them.
class SimdSSE : public SimdGeneric {
public:
	constexpr SimdSSE() {}

	const char *getName() const override;

	using SimdGeneric::dot;
	using SimdGeneric::minMax;
	using SimdGeneric::mul;
	using SimdGeneric::mulDirection;
	using SimdGeneric::mulPoint;
	using SimdGeneric::mulRows;
	using SimdGeneric::mulVector;
	using SimdGeneric::normalize;
	using SimdGeneric::project;

	void dot(float &ret, const float *a, const float *b, int num) const override;
	void mul(float *ret, const float *a, const float *b, int num) const override;
	void mul(float *ret, const float *a, float k, int num) const override;
	void mad(float *ret, const float *a, float k, const float *b, int num) const override;
	void add(float *ret, const float *a, const float *b, int num) const override;
	void sub(float *ret, const float *a, const float *b, int num) const override;
	void minMax(vec3 &min, vec3 &max, const vec3 *src, int stride, int num) const override;
	void minMax(vec4 &min, vec4 &max, const vec4 *src, int stride, int num) const override;
	void minMax(vec3 &min, vec3 &max, const mat4 &m, const vec3 *src, int stride, int num) const override;
	void minMax(vec4 &min, vec4 &max, const mat4 &m, const vec4 *src, int stride, int num) const override;
	void dot(float *ret, int ret_stride, const vec3 &v, const vec3 *src, int src_stride, int num) const override;
	void dot(float *ret, int ret_stride, const vec4 &v, const vec4 *src, int src_stride, int num) const override;
	void normalize(vec3 *data, int stride, int num) const override;
	void normalize(vec4 *data, int stride, int num) const override;
	void mulDirection(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const override;
	void mulPoint(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const override;
	void mulVector(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) const override;
	void project(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const override;
	void project(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) const override;
	void mulRows(float *ret, const mat4 &m, const mat4 *const *items, int num) const override;

	// Grows min and max (x, y and z) by the slots without start values, so num = 0 leaves them
	// as they are; the NaN rule is minMax's. Not a kernel slot: the caller holds this kernel.
	void expandMinMax(vec3 &min, vec3 &max, const vec3 *src, int stride, int num) const;
};

// SimdSSE plus two doubles per instruction for the double bounds and transforms.
// note: a dvec3 result is 24 bytes inside a 32-byte slot, so it is stored plainly, not streamed.
class SimdSSE2 : public SimdSSE {
public:
	constexpr SimdSSE2() {}

	const char *getName() const override;

	using SimdSSE::minMax;
	using SimdSSE::mulDirection;
	using SimdSSE::mulPoint;

	void minMax(dvec3 &min, dvec3 &max, const dvec3 *src, int stride, int num) const override;
	void minMax(dvec4 &min, dvec4 &max, const dvec4 *src, int stride, int num) const override;
	void mulDirection(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) const override;
	void mulPoint(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) const override;

	using SimdSSE::expandMinMax;
	// The same in double.
	void expandMinMax(dvec3 &min, dvec3 &max, const dvec3 *src, int stride, int num) const;
};

// The current kernel object. Constant-initialised to a static SimdGeneric, so it is valid in
// every static initialiser; not guarded by any lock.
extern SimdGeneric *currentSimd;

// Back to the static SimdGeneric, freeing an object a selection allocated; no message.
void setSimdDefault();
// The same, then "Set Generic simd processor\n" through Log::message.
void setSimdGeneric();
// Install a new SimdSSE or SimdSSE2 (freeing an allocated current one) and log its name. The
// processor is not queried: SSE2 is part of every x86-64 processor.
void setSimdSSE();
void setSimdSSE2();

// The front every caller uses: each function forwards to the current kernel object.
class Simd {
public:
	static void dot(float &ret, const float *a, const float *b, int num) { currentSimd->dot(ret, a, b, num); }
	static void mul(float *ret, const float *a, const float *b, int num) { currentSimd->mul(ret, a, b, num); }
	static void mul(float *ret, const float *a, float k, int num) { currentSimd->mul(ret, a, k, num); }
	static void mad(float *ret, const float *a, float k, const float *b, int num) { currentSimd->mad(ret, a, k, b, num); }
	static void add(float *ret, const float *a, const float *b, int num) { currentSimd->add(ret, a, b, num); }
	static void sub(float *ret, const float *a, const float *b, int num) { currentSimd->sub(ret, a, b, num); }

	static void minMax(dvec3 &min, dvec3 &max, const dvec3 *src, int stride, int num) {
		currentSimd->minMax(min, max, src, stride, num);
	}
	static void minMax(vec3 &min, vec3 &max, const vec3 *src, int stride, int num) {
		currentSimd->minMax(min, max, src, stride, num);
	}
	static void minMax(dvec4 &min, dvec4 &max, const dvec4 *src, int stride, int num) {
		currentSimd->minMax(min, max, src, stride, num);
	}
	static void minMax(vec4 &min, vec4 &max, const vec4 *src, int stride, int num) {
		currentSimd->minMax(min, max, src, stride, num);
	}
	static void minMax(vec3 &min, vec3 &max, const mat4 &m, const vec3 *src, int stride, int num) {
		currentSimd->minMax(min, max, m, src, stride, num);
	}
	static void minMax(vec4 &min, vec4 &max, const mat4 &m, const vec4 *src, int stride, int num) {
		currentSimd->minMax(min, max, m, src, stride, num);
	}

	static void dot(float *ret, int ret_stride, const vec3 &v, const vec3 *src, int src_stride, int num) {
		currentSimd->dot(ret, ret_stride, v, src, src_stride, num);
	}
	static void dot(float *ret, int ret_stride, const vec4 &v, const vec4 *src, int src_stride, int num) {
		currentSimd->dot(ret, ret_stride, v, src, src_stride, num);
	}
	static void normalize(vec3 *data, int stride, int num) { currentSimd->normalize(data, stride, num); }
	static void normalize(vec4 *data, int stride, int num) { currentSimd->normalize(data, stride, num); }

	static void mulDirection(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) {
		currentSimd->mulDirection(ret, ret_stride, m, src, src_stride, num);
	}
	static void mulDirection(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) {
		currentSimd->mulDirection(ret, ret_stride, m, src, src_stride, num);
	}
	static void mulPoint(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) {
		currentSimd->mulPoint(ret, ret_stride, m, src, src_stride, num);
	}
	static void mulPoint(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) {
		currentSimd->mulPoint(ret, ret_stride, m, src, src_stride, num);
	}
	static void mulVector(dvec4 *ret, int ret_stride, const dmat4x3 &m, const dvec4 *src, int src_stride, int num) {
		currentSimd->mulVector(ret, ret_stride, m, src, src_stride, num);
	}
	static void mulVector(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) {
		currentSimd->mulVector(ret, ret_stride, m, src, src_stride, num);
	}
	static void project(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) {
		currentSimd->project(ret, ret_stride, m, src, src_stride, num);
	}
	static void project(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) {
		currentSimd->project(ret, ret_stride, m, src, src_stride, num);
	}

	static void mulRows(float *ret, const dmat4x3 &m, const dmat4x3 *const *items, int num) {
		currentSimd->mulRows(ret, m, items, num);
	}
	static void mulRows(float *ret, const mat4 &m, const mat4 *const *items, int num) {
		currentSimd->mulRows(ret, m, items, num);
	}
};
