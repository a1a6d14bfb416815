/*
 * Checks that the generic, SSE and SSE2 kernel objects give the scalar math library's results for
 * slot transforms, normalisation, dot products, bounds, packed float arithmetic and bone rows, and
 * that the global kernel front and selection functions behave as expected. Slots builds a buffer
 * where every scalar outside the strided slots holds kGuard, so a kernel writing a stray lane
 * shows up as a changed guard. Each SlotCase pairs a kernel call with a scalar expectation for one
 * slot, and checkSlotCase runs it over every layout, count, kernel and in-place choice. The
 * selection test changes the global current kernel and ends on the default, which is the generic
 * one.
 */
#include "MathTestUtil.h"

#include "math/Simd.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Every kernel runs on its own copy of the same strided data. Results must match the scalar
// products of the math library (and so each other) up to rounding, and no scalar outside the
// lanes a kernel writes may change.

namespace {

// The three kernels under test; kKernels holds them through SimdGeneric pointers so each loop
// below makes the same call on all three.
const SimdGeneric kGeneric;
const SimdSSE kSSE;
const SimdSSE2 kSSE2;
const SimdGeneric *const kKernels[] = {&kGeneric, &kSSE, &kSSE2};

// Slot layouts in scalars: the first slot's offset and the stride (a slot is four scalars).
struct Layout {
	const char *name;
	// Both offset and stride are in scalars, not bytes, so a double slot of the same layout spans
	// twice the bytes of a float one (see bytes()).
	int offset;
	int stride;
};
// Offsets 1 to 3 shift the first slot off the start of the buffer, and strides 5, 8 and 13 leave
// guard scalars between slots; checkSlotCase pairs each layout with the next one in this list for
// its output.
const Layout kLayouts[] = {
	{"packed, aligned", 0, 4},
	{"packed, unaligned", 1, 4},
	{"stride 8, aligned", 4, 8},
	{"stride 5, unaligned", 2, 5},
	{"stride 13, unaligned", 3, 13},
};
// Counts around multiples of four: none, one, a partial group, an exact group, one past it, and 67
// = 16 * 4 + 3, which runs many full groups and then a tail.
const int kCounts[] = {0, 1, 3, 4, 5, 67};

// Fill value for every scalar a kernel must not touch; results are compared exactly against it.
const float kGuard = -7.25f;

// num slots of four scalars laid out as `layout`; every other scalar of the buffer holds a guard.
template <class S> struct Slots {
	// The buffer holds the offset, num + 1 strides and four more scalars, all kGuard at first; for
	// stride 13, offset 3 and num 1 that is 3 + 26 + 4 = 33 scalars, and with num 0 at(0) still
	// points into the buffer.
	Slots(const Layout &layout, int num)
		: offset(layout.offset), stride(layout.stride), data(size_t(layout.offset + layout.stride * (num + 1) + 4), S(kGuard)) {}

	S *at(int i) { return data.data() + offset + ptrdiff_t(i) * stride; }
	const S *at(int i) const { return data.data() + offset + ptrdiff_t(i) * stride; }
	// Reinterprets the first slot as V so it can be passed as a kernel's base pointer, with
	// bytes() as the stride.
	template <class V> V *as() { return reinterpret_cast<V *>(at(0)); }
	// The stride in bytes: stride 5 is 20 bytes for float slots and 40 for double slots.
	int bytes() const { return stride * int(sizeof(S)); }
	// True only when both the first slot's address and the byte stride are multiples of 16; a
	// float stride of 5 (20 bytes) never qualifies whatever the address.
	bool aligned() const { return reinterpret_cast<uintptr_t>(at(0)) % 16 == 0 && bytes() % 16 == 0; }

	int offset, stride;
	std::vector<S> data;
};

// Writes only the four scalars of each of the first num slots; the guards between and after them
// stay.
template <class S> void fillRandom(Slots<S> &s, int num, MathRandom &rnd, float range) {
	for (int i = 0; i < num; i++) {
		for (int l = 0; l < 4; l++) s.at(i)[l] = S(rnd.uniform(-range, range));
	}
}

inline bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// A general matrix whose row 3 keeps w of points and vectors in [-1, 1] well away from 0.
mat4 generalMatrix(MathRandom &rnd) {
	// Random entries, then a fixed row 3, so the w that mulVector and project produce does not
	// depend on the draw.
	mat4 m = rnd.matrix(2.0f);
	m.setRow(3, vec4(0.1f, -0.2f, 0.05f, 3.0f));
	return m;
}

dmat4x3 doubleMatrix(MathRandom &rnd) {
	dmat4x3 m;
	// Every entry of the 4x3 double matrix is drawn from [-2, 2]; it has no fourth row to fix.
	for (double &e : m.m) e = rnd.uniform(-2.0f, 2.0f);
	return m;
}

// -- Slot transforms against the scalar products

template <class S> struct SlotCase {
	const char *name;
	int lanes; // lanes the kernel writes; the others must keep their value
	// Runs the kernel from src into ret; in-place runs pass the same Slots for both.
	void (*run)(const SimdGeneric &k, Slots<S> &ret, Slots<S> &src, int num, const void *matrix);
	// Writes the scalar library's result for one slot into out; only the first lanes entries are
	// compared.
	void (*expect)(const S *in, S *out, const void *matrix);
};

// Keeps the slot's fourth scalar as w, so the float vec3 cases also compare what the scalar
// product leaves in w, which is why they have four lanes.
vec3 v3(const float *s) {
	vec3 v(s[0], s[1], s[2]);
	v.w = s[3];
	return v;
}
vec4 v4(const float *s) { return vec4(s[0], s[1], s[2], s[3]); }
void put(float *d, const vec3 &v) { d[0] = v.x, d[1] = v.y, d[2] = v.z, d[3] = v.w; }
void put(float *d, const vec4 &v) { d[0] = v.x, d[1] = v.y, d[2] = v.z, d[3] = v.w; }
// Recover the matrix passed as const void *; the float cases must be given a mat4 and the double
// cases a dmat4x3, as the test below does.
const mat4 &M(const void *m) { return *static_cast<const mat4 *>(m); }
const dmat4x3 &D(const void *m) { return *static_cast<const dmat4x3 *>(m); }

const SlotCase<float> kFloatCases[] = {
	{"mulDirection vec3", 4,
		[](const SimdGeneric &k, Slots<float> &r, Slots<float> &s, int n, const void *m) {
			k.mulDirection(r.as<vec3>(), r.bytes(), M(m), s.as<vec3>(), s.bytes(), n);
		},
		[](const float *in, float *out, const void *m) { put(out, mul3(M(m), v3(in))); }},
	{"mulPoint vec3", 4,
		[](const SimdGeneric &k, Slots<float> &r, Slots<float> &s, int n, const void *m) {
			k.mulPoint(r.as<vec3>(), r.bytes(), M(m), s.as<vec3>(), s.bytes(), n);
		},
		[](const float *in, float *out, const void *m) { put(out, M(m) * v3(in)); }},
	{"mulVector vec4", 4,
		[](const SimdGeneric &k, Slots<float> &r, Slots<float> &s, int n, const void *m) {
			k.mulVector(r.as<vec4>(), r.bytes(), M(m), s.as<vec4>(), s.bytes(), n);
		},
		[](const float *in, float *out, const void *m) { put(out, M(m) * v4(in)); }},
	{"project vec3", 4,
		[](const SimdGeneric &k, Slots<float> &r, Slots<float> &s, int n, const void *m) {
			k.project(r.as<vec3>(), r.bytes(), M(m), s.as<vec3>(), s.bytes(), n);
		},
		[](const float *in, float *out, const void *m) { put(out, proj(M(m), v3(in))); }},
	{"project vec4", 4,
		[](const SimdGeneric &k, Slots<float> &r, Slots<float> &s, int n, const void *m) {
			k.project(r.as<vec4>(), r.bytes(), M(m), s.as<vec4>(), s.bytes(), n);
		},
		[](const float *in, float *out, const void *m) { put(out, proj(M(m), v4(in))); }},
};

// The dvec3 cases compare three lanes: their expectations fill only x, y and z, and the fourth
// double of each slot must keep its value.
const SlotCase<double> kDoubleCases[] = {
	{"mulDirection dvec3", 3,
		[](const SimdGeneric &k, Slots<double> &r, Slots<double> &s, int n, const void *m) {
			k.mulDirection(r.as<dvec3>(), r.bytes(), D(m), s.as<dvec3>(), s.bytes(), n);
		},
		[](const double *in, double *out, const void *m) {
			dvec3 r;
			mul3(r, D(m), dvec3(in[0], in[1], in[2]));
			out[0] = r.x, out[1] = r.y, out[2] = r.z;
		}},
	{"mulPoint dvec3", 3,
		[](const SimdGeneric &k, Slots<double> &r, Slots<double> &s, int n, const void *m) {
			k.mulPoint(r.as<dvec3>(), r.bytes(), D(m), s.as<dvec3>(), s.bytes(), n);
		},
		[](const double *in, double *out, const void *m) {
			dvec3 r = D(m) * dvec3(in[0], in[1], in[2]);
			out[0] = r.x, out[1] = r.y, out[2] = r.z;
		}},
	{"mulVector dvec4", 4,
		[](const SimdGeneric &k, Slots<double> &r, Slots<double> &s, int n, const void *m) {
			k.mulVector(r.as<dvec4>(), r.bytes(), D(m), s.as<dvec4>(), s.bytes(), n);
		},
		[](const double *in, double *out, const void *m) {
			dvec4 r = D(m) * dvec4(in[0], in[1], in[2], in[3]);
			out[0] = r.x, out[1] = r.y, out[2] = r.z, out[3] = r.w;
		}},
};

// Runs the case with every kernel, in place and into a second layout, for every layout and count.
template <class S> void checkSlotCase(const SlotCase<S> &c, const void *matrix, MathRandom &rnd) {
	SCOPED_TRACE(c.name);
	const int numLayouts = int(sizeof(kLayouts) / sizeof(kLayouts[0]));
	for (int li = 0; li < numLayouts; li++) {
		const Layout &layout = kLayouts[li];
		// Output goes to the next layout in the list, wrapping, so out-of-place runs change offset
		// and stride, for example from stride 13 to packed and aligned.
		const Layout &outLayout = kLayouts[(li + 1) % numLayouts];
		for (int num : kCounts) {
			// One random input per layout and count, shared by every kernel and both modes; each
			// run works on copies, so all kernels see the same numbers.
			Slots<S> src(layout, num);
			fillRandom(src, num, rnd, 10.0f);
			for (const SimdGeneric *k : kKernels) {
				for (bool inPlace : {false, true}) {
					SCOPED_TRACE(std::string(layout.name) + (inPlace ? ", in place" : ", into " + std::string(outLayout.name)) +
						", kernel " + k->getName() + ", count " + std::to_string(num));
					Slots<S> in = src;
					// In place, out starts as a copy of src and is passed as both ret and src in
					// the run below.
					Slots<S> out = inPlace ? src : Slots<S>(outLayout, num);
					// Snapshot taken before the run: expected starts from it, so guards, and in
					// place the lanes a case does not write, must come back unchanged.
					const Slots<S> before = out;
					c.run(*k, out, inPlace ? out : in, num, matrix);
					if (!inPlace) {
						// Out of place, the kernel must not have written its source.
						EXPECT_EQ(in.data, src.data) << "input changed";
					}
					std::vector<S> expected = before.data;
					for (int i = 0; i < num; i++) {
						S e[4];
						// Computed from src, not from out, since an in-place run has overwritten
						// out.
						c.expect(src.at(i), e, matrix);
						// Index of lane l of slot i within out's buffer, which differs from src's
						// when the layouts differ.
						for (int l = 0; l < c.lanes; l++) expected[size_t(out.at(i) - out.data.data()) + l] = e[l];
					}
					for (size_t j = 0; j < expected.size(); j++) {
						// ASSERT returns from checkSlotCase at the first mismatch, so after a
						// failure the remaining layouts and kernels of this case are not run.
						ASSERT_TRUE(closeTo(out.data[j], expected[j], 1e-6)) << "scalar " << j;
					}
				}
			}
		}
	}
}

} // namespace

TEST(Simd, KernelNames) {
	// These names are also the ones the selection test expects after each setter.
	EXPECT_STREQ(kGeneric.getName(), "Generic");
	EXPECT_STREQ(kSSE.getName(), "SSE");
	EXPECT_STREQ(kSSE2.getName(), "SSE2");
}

TEST(Simd, TransformsMatchTheScalarProducts) {
	MathRandom rnd;
	const mat4 m = generalMatrix(rnd);
	// The matrix goes through const void *, so each case list must get the matrix type its M or D
	// helper casts back to.
	for (const auto &c : kFloatCases) checkSlotCase(c, &m, rnd);
	const dmat4x3 d = doubleMatrix(rnd);
	for (const auto &c : kDoubleCases) checkSlotCase(c, &d, rnd);
}

TEST(Simd, NormalizeKeepsZeroVectorsAndTheFourthLane) {
	// zero and tiny vectors mixed with ordinary ones, so the four-wide paths meet them too
	const SlotCase<float> cases[] = {
		{"normalize vec3", 3,
			[](const SimdGeneric &k, Slots<float> &r, Slots<float> &, int n, const void *) { k.normalize(r.as<vec3>(), r.bytes(), n); },
			[](const float *in, float *out, const void *) { put(out, normalize(v3(in))); }},
		{"normalize vec4", 4,
			[](const SimdGeneric &k, Slots<float> &r, Slots<float> &, int n, const void *) { k.normalize(r.as<vec4>(), r.bytes(), n); },
			[](const float *in, float *out, const void *) { put(out, normalize(v4(in))); }},
	};
	// Placed in slots 0, 2, 4, 6 and 8 among random ones: a zero vector, one with only w, a tiny
	// one, {3, 4, 0, 7} and a negative zero.
	const float specials[][4] = {{0, 0, 0, 0}, {0, 0, 0, 5}, {1e-10f, 0, 0, 0}, {3, 4, 0, 7}, {-0.0f, 0, 0, 0}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		for (const Layout &layout : kLayouts) {
			Slots<float> data(layout, 11);
			MathRandom rnd;
			fillRandom(data, 11, rnd, 10.0f);
			for (int i = 0; i < 5; i++) std::memcpy(data.at(2 * i), specials[i], sizeof(specials[i]));
			for (const SimdGeneric *k : kKernels) {
				SCOPED_TRACE(std::string(layout.name) + ", kernel " + k->getName());
				Slots<float> out = data;
				// Normalisation runs in place; the source argument is ignored.
				c.run(*k, out, out, 11, nullptr);
				std::vector<float> expected = data.data;
				for (int i = 0; i < 11; i++) {
					float e[4];
					c.expect(data.at(i), e, nullptr);
					// For vec3 lanes is 3, so the fourth scalar of each slot must keep its input
					// value; vec4 normalises all four.
					for (int l = 0; l < c.lanes; l++) expected[size_t(out.at(i) - out.data.data()) + l] = e[l];
				}
				for (size_t j = 0; j < expected.size(); j++) ASSERT_TRUE(closeTo(out.data[j], expected[j], 1e-6)) << "scalar " << j;
				// The zero vector in slot 0 must come out with x exactly 0; a NaN would fail this
				// exact comparison.
				EXPECT_EQ(out.at(0)[0], 0.0f);
				// Slot 6 holds {3, 4, 0, 7}: as a vec3 its length is 5, so x becomes 3 / 5 = 0.6;
				// as a vec4 the length is sqrt(9 + 16 + 0 + 49) = sqrt(74), so x becomes 3 /
				// sqrt(74).
				EXPECT_TRUE(closeTo(out.at(6)[0], c.lanes == 3 ? 0.6 : 3.0 / std::sqrt(74.0), 1e-6));
			}
		}
	}
}

TEST(Simd, DotArraysMatchTheScalarDot) {
	MathRandom rnd;
	const vec3 v3(0.5f, -2.0f, 3.0f);
	const vec4 v4(0.5f, -2.0f, 3.0f, -1.5f);
	for (const Layout &layout : kLayouts) {
		for (int num : kCounts) {
			Slots<float> src(layout, num);
			fillRandom(src, num, rnd, 10.0f);
			// Result strides of one and three floats: with stride 3 and count 4 the buffer has 13
			// floats, results land at 0, 3, 6 and 9, and every other float, including the last,
			// must keep the guard.
			for (int retStride : {1, 3}) {
				for (const SimdGeneric *k : kKernels) {
					SCOPED_TRACE(std::string(layout.name) + ", kernel " + k->getName() + ", count " + std::to_string(num) +
						", ret stride " + std::to_string(retStride));
					for (bool four : {false, true}) {
						std::vector<float> ret(size_t(retStride * num + 1), kGuard);
						// The result stride is passed in bytes, four per float.
						if (four) k->dot(ret.data(), retStride * 4, v4, src.as<vec4>(), src.bytes(), num);
						else k->dot(ret.data(), retStride * 4, v3, src.as<vec3>(), src.bytes(), num);
						for (size_t j = 0; j < ret.size(); j++) {
							// Indices that are not multiples of the stride lie between results,
							// and index retStride * num is the extra float past the last result.
							if (j % size_t(retStride) != 0 || j == size_t(retStride * num)) {
								EXPECT_EQ(ret[j], kGuard) << "scalar " << j;
								continue;
							}
							const float *s = src.at(int(j) / retStride);
							// The vec3 dot ignores the slot's fourth scalar.
							float e = four ? dot(v4, vec4(s[0], s[1], s[2], s[3])) : dot(v3, vec3(s[0], s[1], s[2]));
							EXPECT_TRUE(closeTo(ret[j], e, 1e-6)) << "element " << j / size_t(retStride);
						}
					}
				}
			}
		}
	}
}

// -- Bounds

namespace {

// Bounds of every minMax form, widened to double for comparison.
struct Bounds {
	// Indexed by lane; lanes a form does not compute keep whatever the producer left there.
	double lo[4], hi[4];
};

// min and max of the slots' lanes, or of the transformed slots, by plain comparisons.
Bounds referenceBounds(const Slots<float> &s, int num, int lanes, const mat4 *m) {
	Bounds b;
	// Starting at +INF and -INF means zero points leave exactly these values, which the count-0
	// check also expects from the kernels.
	for (int l = 0; l < 4; l++) b.lo[l] = INF, b.hi[l] = -INF;
	for (int i = 0; i < num; i++) {
		float p[4] = {s.at(i)[0], s.at(i)[1], s.at(i)[2], s.at(i)[3]};
		if (m && lanes == 3) put(p, *m * v3(s.at(i)));
		if (m && lanes == 4) put(p, *m * v4(s.at(i)));
		// fmin and fmax against the running bound always pick one of the values, so for
		// untransformed points the reference is exact; lanes from lanes upward keep INF and -INF
		// and are not compared.
		for (int l = 0; l < lanes; l++) b.lo[l] = std::fmin(b.lo[l], p[l]), b.hi[l] = std::fmax(b.hi[l], p[l]);
	}
	return b;
}

enum BoundsForm { FormVec3, FormVec4, FormDvec3, FormDvec4, FormMatVec3, FormMatVec4 };
const BoundsForm kForms[] = {FormVec3, FormVec4, FormDvec3, FormDvec4, FormMatVec3, FormMatVec4};
const char *const kFormNames[] = {"vec3", "vec4", "dvec3", "dvec4", "mat4 * vec3", "mat4 * vec4"};
int lanesOf(BoundsForm f) { return f == FormVec3 || f == FormDvec3 || f == FormMatVec3 ? 3 : 4; }

// Runs one minMax form on float slots (double forms get the same values widened). Lanes a
// form does not write keep the marker 99.
Bounds runBounds(const SimdGeneric &k, BoundsForm form, const Slots<float> &s, int num, const mat4 &m) {
	Bounds b;
	if (form == FormDvec3 || form == FormDvec4) {
		// Same offset and stride in scalars, so the double copy has the float slots' layout at
		// twice the byte stride.
		Layout wide = {"", s.offset, s.stride};
		Slots<double> d(wide, num);
		for (int i = 0; i < num; i++) {
			for (int l = 0; l < 4; l++) d.at(i)[l] = s.at(i)[l];
		}
		// 99 marks lanes the form must not write; callers check that it is still there in lanes
		// from lanesOf(form) upward.
		dvec4 lo(99, 99, 99, 99), hi(99, 99, 99, 99);
		if (form == FormDvec4) k.minMax(lo, hi, d.as<dvec4>(), d.bytes(), num);
		else {
			dvec3 lo3, hi3;
			// For dvec3 only w needs the marker, since x, y and z are results.
			lo3.w = hi3.w = 99;
			k.minMax(lo3, hi3, d.as<dvec3>(), d.bytes(), num);
			lo = dvec4(lo3.x, lo3.y, lo3.z, lo3.w);
			hi = dvec4(hi3.x, hi3.y, hi3.z, hi3.w);
		}
		const double l[4] = {lo.x, lo.y, lo.z, lo.w}, h[4] = {hi.x, hi.y, hi.z, hi.w};
		for (int i = 0; i < 4; i++) b.lo[i] = l[i], b.hi[i] = h[i];
		return b;
	}
	// as() has no const form; the caller checks afterwards that the source data did not change.
	Slots<float> &f = const_cast<Slots<float> &>(s);
	vec4 lo(99, 99, 99, 99), hi(99, 99, 99, 99);
	if (form == FormVec4) k.minMax(lo, hi, f.as<vec4>(), f.bytes(), num);
	else if (form == FormMatVec4) k.minMax(lo, hi, m, f.as<vec4>(), f.bytes(), num);
	else {
		vec3 lo3, hi3;
		lo3.w = hi3.w = 99;
		if (form == FormVec3) k.minMax(lo3, hi3, f.as<vec3>(), f.bytes(), num);
		else k.minMax(lo3, hi3, m, f.as<vec3>(), f.bytes(), num);
		lo = vec4(lo3.x, lo3.y, lo3.z, lo3.w);
		hi = vec4(hi3.x, hi3.y, hi3.z, hi3.w);
	}
	const float l[4] = {lo.x, lo.y, lo.z, lo.w}, h[4] = {hi.x, hi.y, hi.z, hi.w};
	for (int i = 0; i < 4; i++) b.lo[i] = l[i], b.hi[i] = h[i];
	return b;
}

} // namespace

TEST(Simd, MinMaxOfZeroOneAndManyPoints) {
	MathRandom rnd;
	const mat4 m = generalMatrix(rnd);
	for (const Layout &layout : kLayouts) {
		for (int num : kCounts) {
			Slots<float> src(layout, num);
			fillRandom(src, num, rnd, 100.0f);
			const Slots<float> before = src;
			for (BoundsForm form : kForms) {
				const int lanes = lanesOf(form);
				const bool transformed = form == FormMatVec3 || form == FormMatVec4;
				// The reference is computed once per form and shared by all three kernels.
				const Bounds e = referenceBounds(src, num, lanes, transformed ? &m : nullptr);
				for (const SimdGeneric *k : kKernels) {
					SCOPED_TRACE(std::string(layout.name) + ", " + kFormNames[form] + ", kernel " + k->getName() + ", count " +
						std::to_string(num));
					const Bounds b = runBounds(*k, form, src, num, m);
					for (int l = 0; l < 4; l++) {
						if (l >= lanes) {
							EXPECT_EQ(b.lo[l], 99.0) << "lane " << l;
							EXPECT_EQ(b.hi[l], 99.0) << "lane " << l;
						} else if (transformed) {
							EXPECT_TRUE(closeTo(b.lo[l], e.lo[l], 1e-6)) << "lane " << l;
							EXPECT_TRUE(closeTo(b.hi[l], e.hi[l], 1e-6)) << "lane " << l;
						} else {
							// no rounding in plain bounds: one point gives min = max = that point
							EXPECT_EQ(b.lo[l], e.lo[l]) << "lane " << l;
							EXPECT_EQ(b.hi[l], e.hi[l]) << "lane " << l;
						}
					}
					// With no points each computed lane must be +INF for lo and -INF for hi, the
					// start values of referenceBounds.
					if (num == 0) {
						for (int l = 0; l < lanes; l++) {
							EXPECT_EQ(b.lo[l], double(INF));
							EXPECT_EQ(b.hi[l], -double(INF));
						}
					}
					// Bounds only read their source.
					EXPECT_EQ(src.data, before.data);
				}
			}
		}
	}
}

TEST(Simd, MinMaxNaNReplacesTheMinimumButNeverTheMaximum) {
	const float nan = std::nanf("");
	// Each case gives the x values of consecutive slots; the expected bounds follow the rule that
	// a NaN replaces the running minimum, the next number replaces a NaN minimum, and a NaN never
	// enters the maximum. For {0, 3, NaN, 5, 2} the minimum goes 0, NaN, 5, 2 and the maximum 0,
	// 3, 5; with a lone NaN, hi stays at -INF.
	const struct {
		const char *name;
		std::vector<float> x;
		float lo, hi;
	} cases[] = {
		{"NaN first, numbers after", {nan, 3, 1, 5}, 1, 5},
		{"NaN in the middle: the minimum restarts after it", {0, 3, nan, 5, 2}, 2, 5},
		{"NaN last", {3, 1, nan}, nan, 3},
		{"NaN fourth of a group of four", {1, 3, 2, nan, 0}, 0, 3},
		{"NaN alone", {nan}, nan, -INF},
	};
	for (const auto &c : cases) {
		const int num = int(c.x.size());
		// Packed, unaligned layout; all four lanes of a slot get the same value, so every computed
		// lane must give the case's bounds.
		Slots<float> src(kLayouts[1], num);
		for (int i = 0; i < num; i++) {
			for (int l = 0; l < 4; l++) src.at(i)[l] = c.x[size_t(i)];
		}
		for (BoundsForm form : {FormVec3, FormVec4, FormDvec3, FormDvec4}) {
			for (const SimdGeneric *k : kKernels) {
				SCOPED_TRACE(std::string(c.name) + ", " + kFormNames[form] + ", kernel " + k->getName());
				// mat4_identity only fills the matrix parameter; the untransformed forms tested
				// here do not use it.
				const Bounds b = runBounds(*k, form, src, num, mat4_identity);
				for (int l = 0; l < lanesOf(form); l++) {
					// same() lets an expected NaN match any NaN result.
					EXPECT_TRUE(same(b.lo[l], c.lo)) << b.lo[l] << " lane " << l;
					EXPECT_TRUE(same(b.hi[l], c.hi)) << b.hi[l] << " lane " << l;
				}
			}
		}
	}
}

// Bounds grown from the bounds of a first part of the slots, by the rest, are the bounds of all;
// no slots leave them as they were, and the fourth lanes are never written.
TEST(Simd, ExpandMinMaxGrowsExistingBounds) {
	MathRandom rnd;
	const float nan = std::nanf("");
	for (const Layout &layout : kLayouts) {
		for (int num : kCounts) {
			Slots<float> src(layout, num);
			fillRandom(src, num, rnd, 100.0f);
			Slots<double> wide(layout, num);
			for (size_t i = 0; i < src.data.size(); i++) wide.data[i] = src.data[i];
			// For 67 slots, 22 go into the first part and 45 into the rest; for one slot the first
			// part is empty, so it starts from generic minMax of zero points.
			const int first = num / 3;
			const int rest = num - first;
			vec3 all_lo, all_hi;
			dvec3 all_dlo, all_dhi;
			// Reference bounds of all slots from the generic kernel, in float and in double.
			kGeneric.minMax(all_lo, all_hi, src.as<vec3>(), src.bytes(), num);
			kGeneric.minMax(all_dlo, all_dhi, wide.as<dvec3>(), wide.bytes(), num);
			// expandMinMax is called through SimdSSE pointers, on the SSE object and on the SSE2
			// object.
			for (const SimdSSE *k : {static_cast<const SimdSSE *>(&kSSE), static_cast<const SimdSSE *>(&kSSE2)}) {
				SCOPED_TRACE(std::string(layout.name) + ", kernel " + k->getName() + ", count " + std::to_string(num));
				vec3 lo, hi;
				kGeneric.minMax(lo, hi, src.as<vec3>(), src.bytes(), first);
				// After the first part's bounds are taken, w of both is set to 99 so that any
				// write to the fourth lane shows.
				lo.w = hi.w = 99;
				// The rest starts at slot first, with the same byte stride.
				k->expandMinMax(lo, hi, reinterpret_cast<const vec3 *>(src.at(first)), src.bytes(), rest);
				EXPECT_EQ(vec4(lo.x, lo.y, lo.z, lo.w), vec4(all_lo.x, all_lo.y, all_lo.z, 99));
				EXPECT_EQ(vec4(hi.x, hi.y, hi.z, hi.w), vec4(all_hi.x, all_hi.y, all_hi.z, 99));
				// A count of zero must leave lo unchanged.
				k->expandMinMax(lo, hi, src.as<vec3>(), src.bytes(), 0);
				EXPECT_EQ(vec3(lo), all_lo);
			}
			SCOPED_TRACE(std::string(layout.name) + ", SSE2 doubles, count " + std::to_string(num));
			dvec3 lo, hi;
			kGeneric.minMax(lo, hi, wide.as<dvec3>(), wide.bytes(), first);
			lo.w = hi.w = 99;
			// The double form is run on the SSE2 object only.
			kSSE2.expandMinMax(lo, hi, reinterpret_cast<const dvec3 *>(wide.at(first)), wide.bytes(), rest);
			EXPECT_EQ(dvec4(lo, lo.w), dvec4(all_dlo, 99));
			EXPECT_EQ(dvec4(hi, hi.w), dvec4(all_dhi, 99));
		}
	}

	// a NaN minimum is replaced by the next number, a NaN maximum never is
	Slots<float> one(kLayouts[0], 1);
	for (int l = 0; l < 4; l++) one.at(0)[l] = 5;
	// Start from NaN bounds and add one point of 5.
	vec3 lo(nan, nan, nan), hi(nan, nan, nan);
	kSSE.expandMinMax(lo, hi, one.as<vec3>(), one.bytes(), 1);
	EXPECT_EQ(lo.x, 5.0f);
	EXPECT_TRUE(std::isnan(hi.x));
}

// -- Packed float arrays

TEST(Simd, PackedFloatKernelsWithAnyAlignmentAndInPlace) {
	MathRandom rnd;
	// 1030 floats plus 8 spare, enough for the largest offset (3) plus n.
	const int n = 1030;
	std::vector<float> a(n + 8), b(n + 8);
	for (float &v : a) v = rnd.uniform(-10.0f, 10.0f);
	for (float &v : b) v = rnd.uniform(-10.0f, 10.0f);
	const float k = 1.75f;
	const struct {
		const char *name;
		void (*run)(const SimdGeneric &s, float *ret, const float *a, const float *b, float k, int num);
		float (*expect)(float a, float b, float k);
	} cases[] = {
		{"mul", [](const SimdGeneric &s, float *r, const float *x, const float *y, float, int num) { s.mul(r, x, y, num); },
			[](float x, float y, float) { return x * y; }},
		{"mul by k", [](const SimdGeneric &s, float *r, const float *x, const float *, float c, int num) { s.mul(r, x, c, num); },
			[](float x, float, float c) { return x * c; }},
		{"mad", [](const SimdGeneric &s, float *r, const float *x, const float *y, float c, int num) { s.mad(r, x, c, y, num); },
			[](float x, float y, float c) { return x * c + y; }},
		{"add", [](const SimdGeneric &s, float *r, const float *x, const float *y, float, int num) { s.add(r, x, y, num); },
			[](float x, float y, float) { return x + y; }},
		{"sub", [](const SimdGeneric &s, float *r, const float *x, const float *y, float, int num) { s.sub(r, x, y, num); },
			[](float x, float y, float) { return x - y; }},
	};
	for (const auto &c : cases) {
		for (const SimdGeneric *kernel : kKernels) {
			for (int num : {0, 1, 3, 4, 7, 8, 13, n}) {
				for (int retOffset : {0, 1, 2, 3}) {
					for (bool inPlace : {false, true}) {
						SCOPED_TRACE(std::string(c.name) + ", kernel " + kernel->getName() + ", count " + std::to_string(num) +
							", ret offset " + std::to_string(retOffset) + (inPlace ? ", in place" : ""));
						// a and b start one and three floats in: never aligned with each other
						std::vector<float> out(n + 8, kGuard);
						if (inPlace) out = a;
						float *ret = out.data() + retOffset;
						// In place, x is the output itself, which out = a filled beforehand.
						const float *x = inPlace ? ret : a.data() + 1;
						const float *y = b.data() + 3;
						std::vector<float> expected = out;
						// Expected is computed before the run, because in place the run overwrites
						// x.
						for (int i = 0; i < num; i++) expected[size_t(retOffset + i)] = c.expect(x[i], y[i], k);
						c.run(*kernel, ret, x, y, k, num);
						// Exact comparison of the whole buffer: results must equal the scalar
						// expressions bit for bit, and floats outside [retOffset, retOffset + num)
						// must keep their values.
						ASSERT_EQ(out, expected);
					}
				}
			}
		}
	}
}

TEST(Simd, FloatDotAgreesWithADoubleSum) {
	MathRandom rnd;
	std::vector<float> a(1030), b(1030);
	for (float &v : a) v = rnd.uniform(-10.0f, 10.0f);
	for (float &v : b) v = rnd.uniform(-10.0f, 10.0f);
	for (int num : {0, 1, 3, 4, 6, 9, 1027}) {
		for (int offset : {0, 1, 2}) {
			// exact is the double sum; magnitude, the sum of absolute products, scales the allowed
			// error so that sums with heavy cancellation are not held to an unreachable bound.
			double exact = 0.0, magnitude = 0.0;
			for (int i = 0; i < num; i++) {
				exact += double(a[size_t(offset + i)]) * b[size_t(offset + i)];
				magnitude += std::fabs(double(a[size_t(offset + i)]) * b[size_t(offset + i)]);
			}
			float reference = 0.0f;
			// The generic kernel's result is the reference the others must agree with.
			kGeneric.dot(reference, a.data() + offset, b.data() + offset, num);
			for (const SimdGeneric *k : kKernels) {
				SCOPED_TRACE(std::string(k->getName()) + ", count " + std::to_string(num) + ", offset " + std::to_string(offset));
				// Starting at -1 means a count of 0 must write 0 rather than leave r alone.
				float r = -1.0f;
				k->dot(r, a.data() + offset, b.data() + offset, num);
				// The 1e-30 term keeps the bound positive when num is 0 and magnitude is 0.
				EXPECT_LE(std::fabs(r - exact), magnitude * 1e-6 + 1e-30);
				EXPECT_TRUE(closeTo(r, reference, 1e-6));
				if (num == 0) {
					EXPECT_EQ(r, 0.0f);
				}
			}
		}
	}
}

// -- Bone rows

TEST(Simd, MulRowsWritesRowsOfTheAffineProducts) {
	MathRandom rnd;
	const mat4 m = rnd.matrix(2.0f);
	dmat4x3 d;
	// d holds the same affine matrix as m with its columns widened to doubles; ditems mirror items
	// the same way.
	for (int c = 0; c < 4; c++) d.setColumn3(c, dvec3(m.getColumn3(c)));
	std::vector<mat4> items(9);
	std::vector<dmat4x3> ditems(9);
	std::vector<const mat4 *> pointers;
	std::vector<const dmat4x3 *> dpointers;
	for (size_t i = 0; i < items.size(); i++) {
		items[i] = rnd.matrix(2.0f);
		for (int c = 0; c < 4; c++) ditems[i].setColumn3(c, dvec3(items[i].getColumn3(c)));
		pointers.push_back(&items[i]);
		dpointers.push_back(&ditems[i]);
	}
	const int num = int(items.size());
	for (const SimdGeneric *k : kKernels) {
		for (int offset : {0, 1}) {
			SCOPED_TRACE(std::string(k->getName()) + ", ret offset " + std::to_string(offset));
			for (bool useDouble : {false, true}) {
				// Twelve floats per item, three rows of four, with four guard floats before the
				// results when offset is 1 and the rest after.
				std::vector<float> out(size_t(12 * num + 8), kGuard);
				float *ret = out.data() + 4 * offset;
				if (useDouble) k->mulRows(ret, d, dpointers.data(), num);
				else k->mulRows(ret, m, pointers.data(), num);
				for (int i = 0; i < num; i++) {
					const mat4 e = mul4x3(m, items[size_t(i)]);
					for (int r = 0; r < 3; r++) {
						for (int c = 0; c < 4; c++) {
							// e.m is stored by column, so e.m[4 * c + r] is row r, column c,
							// matching the row-major twelve floats written per item.
							EXPECT_TRUE(closeTo(ret[12 * i + 4 * r + c], e.m[4 * c + r], 1e-6)) << "item " << i << " row " << r;
						}
					}
				}
				for (int j = 0; j < 4 * offset; j++) EXPECT_EQ(out[size_t(j)], kGuard);
				for (size_t j = size_t(4 * offset + 12 * num); j < out.size(); j++) EXPECT_EQ(out[j], kGuard);
			}
		}
	}
	// one identity item under a translation: the translation lands in the fourth float of each row
	const mat4 *identity[] = {&mat4_identity};
	const dmat4x3 *didentity[] = {&dmat4x3_identity};
	// Rows of translate(1, 2, 3) times the identity: each row is a unit row with the translation
	// in its last float.
	const float expected[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
	for (const SimdGeneric *k : kKernels) {
		float r[12], rd[12];
		k->mulRows(r, translate(1, 2, 3), identity, 1);
		k->mulRows(rd, translate(1.0, 2.0, 3.0), didentity, 1);
		for (int i = 0; i < 12; i++) {
			EXPECT_EQ(r[i], expected[i]) << k->getName() << " " << i;
			EXPECT_EQ(rd[i], expected[i]) << k->getName() << " " << i;
		}
	}
}

// -- The front and kernel selection

namespace {

// Taken while the test program's own static objects are initialised: the current kernel is
// usable before main.
const vec3 kStaticPoints[2] = {vec3(1, -2, 3), vec3(-4, 5, 0)};
// The lambda runs during static initialisation, before main and before any setter; the stride 16
// steps from one vec3 of the array to the next, and the minimum x of 1 and -4 is -4.
const float kStaticMinX = [] {
	vec3 lo, hi;
	Simd::minMax(lo, hi, kStaticPoints, 16, 2);
	return lo.x;
}();

} // namespace

TEST(Simd, CurrentKernelIsTheGenericOneBeforeMain) {
	EXPECT_EQ(kStaticMinX, -4.0f);
	// Holds as long as the kernel in force is the default; the selection test ends by setting the
	// default.
	EXPECT_STREQ(currentSimd->getName(), "Generic");
}

TEST(Simd, SelectionReplacesAndFreesTheCurrentKernel) {
	// Each step calls a setter and checks what it printed, the current kernel's name, and that
	// Simd::minMax through the front gives the exact bounds of these three points, lo (-1, -2, 0)
	// and hi (2, 5, 3).
	const vec3 points[3] = {vec3(1, 2, 3), vec3(-1, 5, 0), vec3(2, -2, 1)};
	const struct {
		const char *name;
		void (*select)();
		const char *kernel;
		const char *message;
	} steps[] = {
		{"SSE", setSimdSSE, "SSE", "Set SSE simd processor\n"},
		{"SSE2 replaces SSE", setSimdSSE2, "SSE2", "Set SSE2 simd processor\n"},
		{"generic frees SSE2", setSimdGeneric, "Generic", "Set Generic simd processor\n"},
		{"SSE again", setSimdSSE, "SSE", "Set SSE simd processor\n"},
		{"default frees SSE silently", setSimdDefault, "Generic", ""},
		{"default on the default", setSimdDefault, "Generic", ""},
	};
	for (const auto &s : steps) {
		SCOPED_TRACE(s.name);
		// Only the setter's output is captured; setSimdDefault prints nothing, even when the
		// default is already in force.
		testing::internal::CaptureStdout();
		s.select();
		EXPECT_EQ(testing::internal::GetCapturedStdout(), s.message);
		EXPECT_STREQ(currentSimd->getName(), s.kernel);
		vec3 lo, hi;
		Simd::minMax(lo, hi, points, 16, 3);
		EXPECT_TRUE(closeTo(lo, vec3(-1, -2, 0), 0.0));
		EXPECT_TRUE(closeTo(hi, vec3(2, 5, 3), 0.0));
	}
}
