#include "math/Simd.h"

#include "math/DMat4x3.h"
#include "math/Mat4.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// SSE and SSE2 kernels. Each lane repeats the operations of the generic kernel in the same order
// (no fused multiply-add), so results agree with it; inputs are loaded unaligned, outputs are
// streamed only when 16-byte aligned.

namespace {

inline const char *slot(const void *base, int stride, int i) {
	return static_cast<const char *>(base) + ptrdiff_t(i) * stride;
}
inline char *slot(void *base, int stride, int i) { return static_cast<char *>(base) + ptrdiff_t(i) * stride; }

inline bool aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Non-temporal prefetch 1024 bytes ahead. The address is formed as an integer: it may lie past
// the array, and a prefetch never faults.
inline void prefetch(const void *p) {
	_mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(p) + 1024), _MM_HINT_NTA);
}

inline __m128 load(const void *p) { return _mm_loadu_ps(static_cast<const float *>(p)); }

// Streaming stores need 16-byte aligned addresses; Stream says every store of the loop has one.
template <bool Stream> inline void store(void *p, __m128 v) {
	if (Stream) _mm_stream_ps(static_cast<float *>(p), v);
	else _mm_storeu_ps(static_cast<float *>(p), v);
}

inline bool streamable(const void *ret, int stride) { return aligned16(ret) && (stride & 15) == 0; }

template <int L> inline __m128 splat(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(L, L, L, L)); }
// Lanes (v[L], v[L], v[L], v[3]).
template <int L> inline __m128 splat3(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, L, L, L)); }

struct Columns {
	__m128 c0, c1, c2, c3;
	explicit Columns(const mat4 &m)
		: c0(_mm_load_ps(m.m)), c1(_mm_load_ps(m.m + 4)), c2(_mm_load_ps(m.m + 8)), c3(_mm_load_ps(m.m + 12)) {}

	// The point of a vec3 slot, as the generic kernel: (col1 y + col0 x) + (col2 z + col3), the
	// slot's fourth lane standing in for x, y and z in row 3.
	__m128 point(__m128 v) const {
		return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c1, splat3<1>(v)), _mm_mul_ps(c0, splat3<0>(v))),
			_mm_add_ps(_mm_mul_ps(c2, splat3<2>(v)), c3));
	}
	// col0 x + col1 y + col2 z, the fourth lane again taken from the slot.
	__m128 direction(__m128 v) const {
		return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, splat3<0>(v)), _mm_mul_ps(c1, splat3<1>(v))), _mm_mul_ps(c2, splat3<2>(v)));
	}
	// col0 x + col1 y + col2 z + col3 w.
	__m128 vector(__m128 v) const {
		__m128 r = _mm_add_ps(_mm_mul_ps(c0, splat<0>(v)), _mm_mul_ps(c1, splat<1>(v)));
		r = _mm_add_ps(r, _mm_mul_ps(c2, splat<2>(v)));
		return _mm_add_ps(r, _mm_mul_ps(c3, splat<3>(v)));
	}
	// proj of a vec3: the point divided by the w of (x, y, z, 1), whose own lane becomes w / w.
	__m128 project3(__m128 v) const {
		__m128 p = point(v);
		__m128 q = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, splat<0>(v)), _mm_mul_ps(c1, splat<1>(v))),
								  _mm_mul_ps(c2, splat<2>(v))),
			c3);
		__m128 w = splat<3>(q);
		// (p.x, p.y, p.z, q.w)
		__m128 t = _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 3, 2, 2));
		p = _mm_shuffle_ps(p, t, _MM_SHUFFLE(2, 0, 1, 0));
		return _mm_div_ps(p, w);
	}
	__m128 project4(__m128 v) const {
		__m128 r = vector(v);
		return _mm_div_ps(r, splat<3>(r));
	}
};

// One transformed slot per source slot, streamed when the output allows it.
template <bool Stream, class Op> void transformSlots(void *ret, int ret_stride, const void *src, int src_stride, int num, Op op) {
	for (int i = 0; i < num; i++) {
		const char *s = slot(src, src_stride, i);
		prefetch(s);
		store<Stream>(slot(ret, ret_stride, i), op(load(s)));
	}
}

template <class Op> void transformSlots(void *ret, int ret_stride, const void *src, int src_stride, int num, Op op) {
	if (streamable(ret, ret_stride)) {
		transformSlots<true>(ret, ret_stride, src, src_stride, num, op);
		_mm_sfence();
	} else {
		transformSlots<false>(ret, ret_stride, src, src_stride, num, op);
	}
}

// An element-wise packed kernel: scalar until ret is 16-byte aligned, streamed blocks of four,
// then the scalar remainder. Vector and scalar forms compute the same per element.
template <class Vector, class Scalar> void packed(float *ret, int num, Vector vop, Scalar sop) {
	int i = 0;
	for (; i < num && !aligned16(ret + i); i++) ret[i] = sop(i);
	for (; num - i >= 4; i += 4) _mm_stream_ps(ret + i, vop(i));
	_mm_sfence();
	for (; i < num; i++) ret[i] = sop(i);
}

// Grows lo and hi by the transformed slots, four at a time. Each slot is folded in turn, so the
// NaN rule of the generic kernel holds lane by lane (minps returns its second operand when either
// is NaN: a NaN replaces the minimum, and the next number replaces the NaN).
template <class Op> void grow(__m128 &lo, __m128 &hi, const void *src, int stride, int num, Op op) {
	int i = 0;
	for (; num - i >= 4; i += 4) {
		prefetch(slot(src, stride, i));
		const __m128 v0 = op(load(slot(src, stride, i))), v1 = op(load(slot(src, stride, i + 1)));
		const __m128 v2 = op(load(slot(src, stride, i + 2))), v3 = op(load(slot(src, stride, i + 3)));
		lo = _mm_min_ps(_mm_min_ps(_mm_min_ps(_mm_min_ps(lo, v0), v1), v2), v3);
		hi = _mm_max_ps(v3, _mm_max_ps(v2, _mm_max_ps(v1, _mm_max_ps(v0, hi))));
	}
	for (; i < num; i++) {
		__m128 v = op(load(slot(src, stride, i)));
		lo = _mm_min_ps(lo, v);
		hi = _mm_max_ps(v, hi);
	}
}

// Bounds over the transformed slots, from the empty bounds.
template <class Op> void bounds(__m128 &lo, __m128 &hi, const void *src, int stride, int num, Op op) {
	lo = _mm_set1_ps(INF);
	hi = _mm_set1_ps(-INF);
	grow(lo, hi, src, stride, num, op);
}

inline void setXYZ(vec3 &r, __m128 v) {
	alignas(16) float f[4];
	_mm_store_ps(f, v);
	r.x = f[0];
	r.y = f[1];
	r.z = f[2];
}

inline void setXYZW(vec4 &r, __m128 v) { _mm_store_ps(&r.x, v); }

inline __m128 identity(__m128 v) { return v; }

// The normalisation factor of four squared lengths: 1 / sqrt(len2), or INF below the threshold.
inline __m128 normalizeFactors(__m128 len2) {
	__m128 k = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(len2));
	__m128 keep = _mm_cmpge_ps(len2, _mm_set1_ps(NORMALIZE_THRESHOLD));
	return _mm_or_ps(_mm_and_ps(keep, k), _mm_andnot_ps(keep, _mm_set1_ps(INF)));
}

} // namespace

const char *SimdSSE::getName() const { return "SSE"; }

// -- Packed float arrays

void SimdSSE::dot(float &ret, const float *a, const float *b, int num) const {
	float sum = 0.0f;
	int i = 0;
	if (num >= 4) {
		// lane j accumulates the products j, j + 4, ... as the generic partial sum s_j
		__m128 acc = _mm_setzero_ps();
		for (; num - i >= 4; i += 4) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
		alignas(16) float s[4];
		_mm_store_ps(s, acc);
		sum = ((s[1] + s[0]) + s[2]) + s[3];
	}
	for (; i < num; i++) sum = a[i] * b[i] + sum;
	ret = sum;
}

void SimdSSE::mul(float *ret, const float *a, const float *b, int num) const {
	packed(
		ret, num, [&](int i) { return _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)); },
		[&](int i) { return a[i] * b[i]; });
}

void SimdSSE::mul(float *ret, const float *a, float k, int num) const {
	const __m128 kk = _mm_set1_ps(k);
	packed(
		ret, num, [&](int i) { return _mm_mul_ps(_mm_loadu_ps(a + i), kk); }, [&](int i) { return a[i] * k; });
}

void SimdSSE::mad(float *ret, const float *a, float k, const float *b, int num) const {
	const __m128 kk = _mm_set1_ps(k);
	packed(
		ret, num, [&](int i) { return _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(a + i), kk), _mm_loadu_ps(b + i)); },
		[&](int i) { return a[i] * k + b[i]; });
}

void SimdSSE::add(float *ret, const float *a, const float *b, int num) const {
	packed(
		ret, num, [&](int i) { return _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)); },
		[&](int i) { return a[i] + b[i]; });
}

void SimdSSE::sub(float *ret, const float *a, const float *b, int num) const {
	packed(
		ret, num, [&](int i) { return _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)); },
		[&](int i) { return a[i] - b[i]; });
}

// -- Bounds

void SimdSSE::minMax(vec3 &lo, vec3 &hi, const vec3 *src, int stride, int num) const {
	__m128 l, h;
	bounds(l, h, src, stride, num, identity);
	setXYZ(lo, l);
	setXYZ(hi, h);
}

void SimdSSE::expandMinMax(vec3 &lo, vec3 &hi, const vec3 *src, int stride, int num) const {
	__m128 l = load(&lo), h = load(&hi);
	grow(l, h, src, stride, num, identity);
	setXYZ(lo, l);
	setXYZ(hi, h);
}

void SimdSSE::minMax(vec4 &lo, vec4 &hi, const vec4 *src, int stride, int num) const {
	__m128 l, h;
	bounds(l, h, src, stride, num, identity);
	setXYZW(lo, l);
	setXYZW(hi, h);
}

void SimdSSE::minMax(vec3 &lo, vec3 &hi, const mat4 &m, const vec3 *src, int stride, int num) const {
	const Columns c(m);
	__m128 l, h;
	bounds(l, h, src, stride, num, [&](__m128 v) { return c.point(v); });
	setXYZ(lo, l);
	setXYZ(hi, h);
}

void SimdSSE::minMax(vec4 &lo, vec4 &hi, const mat4 &m, const vec4 *src, int stride, int num) const {
	const Columns c(m);
	__m128 l, h;
	bounds(l, h, src, stride, num, [&](__m128 v) { return c.vector(v); });
	setXYZW(lo, l);
	setXYZW(hi, h);
}

// -- Per-element operations
// dot and normalize take four slots at a time and transpose them, so each lane holds one element
// and the sums run in the generic order.

void SimdSSE::dot(float *ret, int ret_stride, const vec3 &v, const vec3 *src, int src_stride, int num) const {
	const __m128 vx = _mm_set1_ps(v.x), vy = _mm_set1_ps(v.y), vz = _mm_set1_ps(v.z);
	int i = 0;
	for (; num - i >= 4; i += 4) {
		prefetch(slot(src, src_stride, i));
		__m128 x = load(slot(src, src_stride, i)), y = load(slot(src, src_stride, i + 1));
		__m128 z = load(slot(src, src_stride, i + 2)), w = load(slot(src, src_stride, i + 3));
		_MM_TRANSPOSE4_PS(x, y, z, w);
		alignas(16) float r[4];
		_mm_store_ps(r, _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, x), _mm_mul_ps(vy, y)), _mm_mul_ps(vz, z)));
		for (int j = 0; j < 4; j++) *reinterpret_cast<float *>(slot(ret, ret_stride, i + j)) = r[j];
	}
	if (i < num) {
		SimdGeneric::dot(reinterpret_cast<float *>(slot(ret, ret_stride, i)), ret_stride, v,
			reinterpret_cast<const vec3 *>(slot(src, src_stride, i)), src_stride, num - i);
	}
}

void SimdSSE::dot(float *ret, int ret_stride, const vec4 &v, const vec4 *src, int src_stride, int num) const {
	const __m128 vx = _mm_set1_ps(v.x), vy = _mm_set1_ps(v.y), vz = _mm_set1_ps(v.z), vw = _mm_set1_ps(v.w);
	int i = 0;
	for (; num - i >= 4; i += 4) {
		prefetch(slot(src, src_stride, i));
		__m128 x = load(slot(src, src_stride, i)), y = load(slot(src, src_stride, i + 1));
		__m128 z = load(slot(src, src_stride, i + 2)), w = load(slot(src, src_stride, i + 3));
		_MM_TRANSPOSE4_PS(x, y, z, w);
		__m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, x), _mm_mul_ps(vy, y)), _mm_mul_ps(vz, z));
		alignas(16) float r[4];
		_mm_store_ps(r, _mm_add_ps(d, _mm_mul_ps(vw, w)));
		for (int j = 0; j < 4; j++) *reinterpret_cast<float *>(slot(ret, ret_stride, i + j)) = r[j];
	}
	if (i < num) {
		SimdGeneric::dot(reinterpret_cast<float *>(slot(ret, ret_stride, i)), ret_stride, v,
			reinterpret_cast<const vec4 *>(slot(src, src_stride, i)), src_stride, num - i);
	}
}

void SimdSSE::normalize(vec3 *data, int stride, int num) const {
	int i = 0;
	for (; num - i >= 4; i += 4) {
		char *p[4] = {slot(data, stride, i), slot(data, stride, i + 1), slot(data, stride, i + 2), slot(data, stride, i + 3)};
		prefetch(p[0]);
		__m128 x = load(p[0]), y = load(p[1]), z = load(p[2]), w = load(p[3]);
		_MM_TRANSPOSE4_PS(x, y, z, w);
		__m128 k = normalizeFactors(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
		x = _mm_mul_ps(x, k);
		y = _mm_mul_ps(y, k);
		z = _mm_mul_ps(z, k);
		// the fourth lanes go back as they were
		_MM_TRANSPOSE4_PS(x, y, z, w);
		store<false>(p[0], x);
		store<false>(p[1], y);
		store<false>(p[2], z);
		store<false>(p[3], w);
	}
	if (i < num) SimdGeneric::normalize(reinterpret_cast<vec3 *>(slot(data, stride, i)), stride, num - i);
}

void SimdSSE::normalize(vec4 *data, int stride, int num) const {
	for (int i = 0; i < num; i++) {
		char *p = slot(data, stride, i);
		prefetch(p);
		__m128 v = load(p);
		__m128 s = _mm_mul_ps(v, v);
		// ((x x + y y) + z z) + w w, as the scalar sum
		__m128 len2 = _mm_add_ss(_mm_add_ss(_mm_add_ss(s, splat<1>(s)), splat<2>(s)), splat<3>(s));
		store<false>(p, _mm_mul_ps(v, splat<0>(normalizeFactors(len2))));
	}
}

void SimdSSE::mulDirection(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const {
	const Columns c(m);
	transformSlots(ret, ret_stride, src, src_stride, num, [&](__m128 v) { return c.direction(v); });
}

void SimdSSE::mulPoint(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const {
	const Columns c(m);
	transformSlots(ret, ret_stride, src, src_stride, num, [&](__m128 v) { return c.point(v); });
}

void SimdSSE::mulVector(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) const {
	const Columns c(m);
	transformSlots(ret, ret_stride, src, src_stride, num, [&](__m128 v) { return c.vector(v); });
}

void SimdSSE::project(vec3 *ret, int ret_stride, const mat4 &m, const vec3 *src, int src_stride, int num) const {
	const Columns c(m);
	transformSlots(ret, ret_stride, src, src_stride, num, [&](__m128 v) { return c.project3(v); });
}

void SimdSSE::project(vec4 *ret, int ret_stride, const mat4 &m, const vec4 *src, int src_stride, int num) const {
	const Columns c(m);
	transformSlots(ret, ret_stride, src, src_stride, num, [&](__m128 v) { return c.project4(v); });
}

namespace {

template <bool Stream> void mulRowsSSE(float *ret, const mat4 &m, const mat4 *const *items, int num) {
	const Columns c(m);
	for (int i = 0; i < num; i++, ret += 12) {
		if (i + 4 < num) _mm_prefetch(reinterpret_cast<const char *>(items[i + 4]->m), _MM_HINT_NTA);
		const float *b = items[i]->m;
		// column j of the product holds r_k . (column j of n) in lane k
		__m128 p[4];
		for (int j = 0; j < 4; j++) {
			__m128 n = _mm_loadu_ps(b + 4 * j);
			p[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c.c0, splat<0>(n)), _mm_mul_ps(c.c1, splat<1>(n))), _mm_mul_ps(c.c2, splat<2>(n)));
		}
		p[3] = _mm_add_ps(p[3], c.c3);
		_MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
		store<Stream>(ret, p[0]);
		store<Stream>(ret + 4, p[1]);
		store<Stream>(ret + 8, p[2]);
	}
}

} // namespace

void SimdSSE::mulRows(float *ret, const mat4 &m, const mat4 *const *items, int num) const {
	if (aligned16(ret)) {
		mulRowsSSE<true>(ret, m, items, num);
		_mm_sfence();
	} else {
		mulRowsSSE<false>(ret, m, items, num);
	}
}

// -- SSE2: doubles two at a time, a slot as the pairs (x, y) and (z, w)

namespace {

inline __m128d loadPair(const char *p) { return _mm_loadu_pd(reinterpret_cast<const double *>(p)); }
inline __m128d loadOne(const char *p) { return _mm_load_sd(reinterpret_cast<const double *>(p)); }

// m * (x, y, z, t) of a dmat4x3 for t = 1 (point) or 0 (direction): a[l] x + a[3 + l] y + a[6 + l] z
// (+ a[9 + l]), with (x, y) in xy and z in the low lane of zz.
template <bool Point> inline void transformDouble(const double *a, const char *s, char *r) {
	const __m128d x = _mm_set1_pd(*reinterpret_cast<const double *>(s));
	const __m128d y = _mm_set1_pd(*reinterpret_cast<const double *>(s + 8));
	const __m128d z = _mm_set1_pd(*reinterpret_cast<const double *>(s + 16));
	__m128d xy = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(a), x), _mm_mul_pd(_mm_loadu_pd(a + 3), y)), _mm_mul_pd(_mm_loadu_pd(a + 6), z));
	__m128d zz = _mm_add_sd(_mm_add_sd(_mm_mul_sd(_mm_load_sd(a + 2), x), _mm_mul_sd(_mm_load_sd(a + 5), y)), _mm_mul_sd(_mm_load_sd(a + 8), z));
	if (Point) {
		xy = _mm_add_pd(xy, _mm_loadu_pd(a + 9));
		zz = _mm_add_sd(zz, _mm_load_sd(a + 11));
	}
	_mm_storeu_pd(reinterpret_cast<double *>(r), xy);
	_mm_store_sd(reinterpret_cast<double *>(r + 16), zz);
}

template <bool Point> void transformDoubles(void *ret, int ret_stride, const dmat4x3 &m, const void *src, int src_stride, int num) {
	for (int i = 0; i < num; i++) {
		const char *s = slot(src, src_stride, i);
		prefetch(s);
		transformDouble<Point>(m.m, s, slot(ret, ret_stride, i));
	}
}

// Grows the bounds (x, y) in l0, h0 and z in the low lanes of l1, h1 by dvec3 slots, four at a
// time, each slot folded in turn as in grow.
inline void growDouble(__m128d &l0, __m128d &l1, __m128d &h0, __m128d &h1, const char *s) {
	const __m128d xy = loadPair(s), z = loadOne(s + 16);
	l0 = _mm_min_pd(l0, xy);
	h0 = _mm_max_pd(xy, h0);
	l1 = _mm_min_sd(l1, z);
	h1 = _mm_max_sd(z, h1);
}

void growDoubles(__m128d &l0, __m128d &l1, __m128d &h0, __m128d &h1, const void *src, int stride, int num) {
	int i = 0;
	for (; num - i >= 4; i += 4) {
		prefetch(slot(src, stride, i));
		for (int j = 0; j < 4; j++) growDouble(l0, l1, h0, h1, slot(src, stride, i + j));
	}
	for (; i < num; i++) growDouble(l0, l1, h0, h1, slot(src, stride, i));
}

void setXYZ(dvec3 &r, __m128d xy, __m128d z) {
	alignas(16) double v[2];
	_mm_store_pd(v, xy);
	r.x = v[0], r.y = v[1], r.z = _mm_cvtsd_f64(z);
}

} // namespace

const char *SimdSSE2::getName() const { return "SSE2"; }

void SimdSSE2::minMax(dvec3 &lo, dvec3 &hi, const dvec3 *src, int stride, int num) const {
	__m128d l0 = _mm_set1_pd(INF), l1 = l0, h0 = _mm_set1_pd(-INF), h1 = h0;
	growDoubles(l0, l1, h0, h1, src, stride, num);
	setXYZ(lo, l0, l1);
	setXYZ(hi, h0, h1);
}

void SimdSSE2::expandMinMax(dvec3 &lo, dvec3 &hi, const dvec3 *src, int stride, int num) const {
	__m128d l0 = _mm_loadu_pd(&lo.x), l1 = _mm_load_sd(&lo.z), h0 = _mm_loadu_pd(&hi.x), h1 = _mm_load_sd(&hi.z);
	growDoubles(l0, l1, h0, h1, src, stride, num);
	setXYZ(lo, l0, l1);
	setXYZ(hi, h0, h1);
}

void SimdSSE2::minMax(dvec4 &lo, dvec4 &hi, const dvec4 *src, int stride, int num) const {
	__m128d l0 = _mm_set1_pd(INF), l1 = l0, h0 = _mm_set1_pd(-INF), h1 = h0;
	for (int i = 0; i < num; i++) {
		const char *s = slot(src, stride, i);
		prefetch(s);
		const __m128d xy = loadPair(s), zw = loadPair(s + 16);
		l0 = _mm_min_pd(l0, xy);
		h0 = _mm_max_pd(xy, h0);
		l1 = _mm_min_pd(l1, zw);
		h1 = _mm_max_pd(zw, h1);
	}
	_mm_storeu_pd(&lo.x, l0);
	_mm_storeu_pd(&lo.z, l1);
	_mm_storeu_pd(&hi.x, h0);
	_mm_storeu_pd(&hi.z, h1);
}

void SimdSSE2::mulDirection(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) const {
	transformDoubles<false>(ret, ret_stride, m, src, src_stride, num);
}

void SimdSSE2::mulPoint(dvec3 *ret, int ret_stride, const dmat4x3 &m, const dvec3 *src, int src_stride, int num) const {
	transformDoubles<true>(ret, ret_stride, m, src, src_stride, num);
}
