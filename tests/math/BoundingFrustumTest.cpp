#include "MathTestUtil.h"

#include "math/BoundingFrustum.h"
#include "math/Projection.h"

#include <vector>

// The frustum's tests against a brute-force plane test in double on random points, spheres,
// boxes and frusta, with and without portals whose planes the test builds on its own; then the
// sign rules, the portal record and the side-plane sweeps.

namespace {

dvec3 wide(const vec3 &v) { return dvec3(v); }

double planeDistance(const dvec4 &plane, const dvec3 &p) { return dot(dvec3(plane.x, plane.y, plane.z), p) + plane.w; }

// Planes in double, the way a reader of the definitions builds them.
struct Reference {
	std::vector<dvec4> planes; // the frustum's six
	struct Opening {
		dvec4 plane;              // the camera on its negative side
		std::vector<dvec4> sides; // through the camera and each edge, the opening positive
	};
	std::vector<Opening> portals;

	explicit Reference(const BoundingFrustum &f) {
		for (int i = 0; i < 6; i++) planes.push_back(dvec4(f.getPlanes()[i]));
	}

	void addPortal(const std::vector<vec3> &corners, const vec3 &camera) {
		std::vector<dvec3> p;
		for (const vec3 &c : corners) p.push_back(wide(c));
		const dvec3 eye = wide(camera);
		dvec3 centre;
		for (const dvec3 &c : p) centre += c * (1.0 / double(p.size()));
		Opening o;
		dvec3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
		if (dot(n, eye - p[0]) > 0) n = -n;
		o.plane = dvec4(n, -dot(n, p[0]));
		for (size_t k = 0; k < p.size(); k++) {
			dvec3 s = normalize(cross(p[k] - eye, p[(k + 1) % p.size()] - eye));
			if (dot(s, centre - eye) < 0) s = -s;
			o.sides.push_back(dvec4(s, -dot(s, eye)));
		}
		portals.push_back(o);
	}

	// Every plane concerned with its slack: a point, sphere or box passes a plane when its value
	// there is >= 0. Values within `margin` of 0 make the case ambiguous.
	struct Verdict {
		bool pass = true;
		bool ambiguous = false;
		void need(double value, double margin = 1e-3) {
			if (std::fabs(value) < margin) ambiguous = true;
			if (value < 0) pass = false;
		}
	};

	Verdict sphere(const dvec3 &c, double r, bool portals_only = false, bool planes_only = false) const {
		Verdict v;
		if (!portals_only) {
			for (const dvec4 &p : planes) v.need(planeDistance(p, c) + r);
		}
		if (!planes_only) {
			for (const Opening &o : portals) {
				v.need(planeDistance(o.plane, c) + r);
				for (const dvec4 &s : o.sides) v.need(planeDistance(s, c) + r);
			}
		}
		return v;
	}

	// Each plane keeps some corner on its inner side.
	Verdict corners(const std::vector<dvec3> &points) const {
		Verdict v;
		auto plane = [&](const dvec4 &p) {
			double best = -1e30;
			for (const dvec3 &q : points) best = std::max(best, planeDistance(p, q));
			v.need(best);
		};
		for (const dvec4 &p : planes) plane(p);
		for (const Opening &o : portals) {
			plane(o.plane);
			for (const dvec4 &s : o.sides) plane(s);
		}
		return v;
	}

	Verdict all(const std::vector<dvec3> &points) const {
		Verdict v;
		for (const dvec3 &q : points) {
			const Verdict one = sphere(q, 0);
			v.pass = v.pass && one.pass;
			v.ambiguous = v.ambiguous || one.ambiguous;
		}
		return v;
	}
};

// inside and insideAll of a volume against the reference verdicts on its corners; the
// unambiguous inside verdicts are counted by outcome in seen.
void expectCorners(const Reference &ref, const std::vector<dvec3> &corners, int inside, int inside_all, int seen[2]) {
	const Reference::Verdict any = ref.corners(corners);
	const Reference::Verdict all = ref.all(corners);
	if (!any.ambiguous) {
		EXPECT_EQ(inside, any.pass);
		seen[any.pass]++;
	}
	if (!all.ambiguous) {
		EXPECT_EQ(inside_all, all.pass);
	}
}

std::vector<dvec3> boxCorners(const vec3 &lo, const vec3 &hi) {
	std::vector<dvec3> c;
	for (int i = 0; i < 8; i++) c.push_back(dvec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
	return c;
}

const mat4 kProjection = perspective(70, 1.3f, 0.5f, 40);
const vec3 kEye(1, -2, 3), kTarget(4, 10, 2);

// A rectangle or triangle across the view at depth z in camera space, given in camera space.
std::vector<vec3> opening(int corners, float z, float half) {
	if (corners == 3) return {vec3(-half, -half, z), vec3(half, -half, z), vec3(0, half, z)};
	return {vec3(-half, -half, z), vec3(half, -half, z), vec3(half, half, z), vec3(-half, half, z)};
}

} // namespace

TEST(BoundingFrustum, FromIdentityMatrices) {
	const BoundingFrustum f(mat4_identity, mat4_identity);
	EXPECT_TRUE(f.isValid());
	const vec4 planes[6] = {vec4(1, 0, 0, 1), vec4(-1, 0, 0, 1), vec4(0, 1, 0, 1), vec4(0, -1, 0, 1), vec4(0, 0, 1, 1), vec4(0, 0, -1, 1)};
	for (int i = 0; i < 6; i++) EXPECT_TRUE(closeTo(f.getPlanes()[i], planes[i], 0.0)) << i;
	for (int i = 0; i < 8; i++) {
		EXPECT_TRUE(closeTo(f.getPoints()[i], vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1), 0.0)) << i;
	}
	EXPECT_EQ(f.getCamera(), vec3_zero);
}

TEST(BoundingFrustum, FromACamera) {
	const mat4 view = lookAt(kEye, kTarget, vec3_pos_z);
	const BoundingFrustum f(kProjection, view);
	EXPECT_TRUE(within(f.getCamera(), kEye, 1e-5));
	// each corner lies on three planes and inside the other three
	for (int i = 0; i < 8; i++) {
		SCOPED_TRACE(i);
		const vec3 &p = f.getPoints()[i];
		int on = 0;
		for (int k = 0; k < 6; k++) {
			const vec4 &plane = f.getPlanes()[k];
			EXPECT_NEAR(length(vec3(plane)), 1.0f, 1e-6f);
			const float d = dot(vec3(plane), p) + plane.w;
			EXPECT_GT(d, -1e-3f);
			on += std::fabs(d) < 1e-3f;
		}
		EXPECT_EQ(on, 3);
		// and maps back onto the clip cube
		EXPECT_TRUE(within(proj(kProjection * view, p), vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1), 1e-4));
	}
	// the planes face inwards: the target is inside, the eye outside the near plane
	EXPECT_TRUE(f.insidePlanes(kTarget));
	EXPECT_FALSE(f.insidePlanes(kEye));
	EXPECT_TRUE(f.insideSides(kEye + (kTarget - kEye) * 0.001f));
}

TEST(BoundingFrustum, RandomVolumesAgainstABruteForcePlaneTest) {
	const mat4 view = lookAt(kEye, kTarget, vec3_pos_z);
	const mat4 camera_to_world = lookAtTransform(kEye, kTarget, vec3_pos_z);
	const struct {
		const char *name;
		std::vector<std::vector<vec3>> openings;
	} setups[] = {
		{"no portals", {}},
		{"a rectangle", {opening(4, -6, 1.5f)}},
		{"a rectangle and a triangle behind it", {opening(4, -6, 1.5f), opening(3, -9, 2)}},
	};
	MathRandom random;
	for (const auto &setup : setups) {
		SCOPED_TRACE(setup.name);
		BoundingFrustum f(kProjection, view);
		Reference ref(f);
		for (const auto &o : setup.openings) {
			ASSERT_EQ(f.addPortal(o.data(), int(o.size()), camera_to_world), 1);
			std::vector<vec3> world;
			for (const vec3 &p : o) world.push_back(camera_to_world * p);
			ref.addPortal(world, kEye);
		}
		ASSERT_EQ(f.getNumPortals(), int(setup.openings.size()));

		// points and spheres about the view axis, some in view and some not
		int seen[4] = {0, 0, 0, 0};
		for (int i = 0; i < 3000; i++) {
			const vec3 p = camera_to_world * vec3(random.uniform(-8, 8), random.uniform(-8, 8), random.uniform(-30, 2));
			const float r = random.uniform(0.05f, 2);
			const Reference::Verdict point = ref.sphere(wide(p), 0);
			const Reference::Verdict planes = ref.sphere(wide(p), 0, false, true);
			const Reference::Verdict portals = ref.sphere(wide(p), 0, true, false);
			const Reference::Verdict sphere = ref.sphere(wide(p), r);
			const Reference::Verdict whole = ref.sphere(wide(p), -r);
			if (!point.ambiguous) {
				EXPECT_EQ(f.insidePlanes(p) && f.insidePortals(p), point.pass) << i;
				EXPECT_EQ(f.insidePlanes(p), planes.pass) << i;
				EXPECT_EQ(f.insidePortals(p), portals.pass) << i;
				seen[point.pass]++;
			}
			const BoundingSphere bs(p, r);
			if (!sphere.ambiguous) {
				EXPECT_EQ(f.inside(bs), sphere.pass) << i;
				EXPECT_EQ(f.insidePlanes(bs), ref.sphere(wide(p), r, false, true).pass) << i;
				EXPECT_EQ(f.insidePortals(bs), ref.sphere(wide(p), r, true, false).pass) << i;
				seen[2 + sphere.pass]++;
			}
			if (!whole.ambiguous) {
				EXPECT_EQ(f.insideAll(bs), whole.pass) << i;
			}
		}
		for (int n : seen) EXPECT_GT(n, 200);

		// boxes
		int boxes_seen[2] = {0, 0};
		for (int i = 0; i < 2000; i++) {
			const vec3 c = camera_to_world * vec3(random.uniform(-8, 8), random.uniform(-8, 8), random.uniform(-30, 2));
			const vec3 half(random.uniform(0.05f, 2), random.uniform(0.05f, 2), random.uniform(0.05f, 2));
			const BoundingBox bb(c - half, c + half);
			SCOPED_TRACE(i);
			expectCorners(ref, boxCorners(c - half, c + half), f.inside(bb), f.insideAll(bb), boxes_seen);
		}
		EXPECT_GT(boxes_seen[0], 200);
		EXPECT_GT(boxes_seen[1], 200);

		// small frusta of other cameras
		int frusta_seen[2] = {0, 0};
		for (int i = 0; i < 500; i++) {
			const vec3 eye = camera_to_world * vec3(random.uniform(-6, 6), random.uniform(-6, 6), random.uniform(-25, 0));
			const BoundingFrustum other(perspective(30, 1, 0.2f, random.uniform(0.5f, 4)), lookAt(eye, eye + random.axis(), random.axis()));
			std::vector<dvec3> corners;
			for (int k = 0; k < 8; k++) corners.push_back(wide(other.getPoints()[k]));
			SCOPED_TRACE(i);
			expectCorners(ref, corners, f.inside(other), f.insideAll(other), frusta_seen);
		}
		EXPECT_GT(frusta_seen[0], 50);
		EXPECT_GT(frusta_seen[1], 50);
	}
}

TEST(BoundingFrustum, SignRulesAndTouching) {
	// four-wide tests look at the sign bit: a distance of -0.0 is outside, +0.0 inside
	const vec4 plane(0, 0, 1, -0.0f);
	EXPECT_EQ(BoundingFrustum::insidePlane(plane, vec3(-1, -1, -0.0f), vec3(-1, -1, -0.0f)), 0);
	EXPECT_EQ(BoundingFrustum::insidePlane(plane, vec3(1, 1, 0), vec3(1, 1, 0)), 1);
	// one corner on the inner side is enough
	EXPECT_EQ(BoundingFrustum::insidePlane(plane, vec3(-1, -1, -5), vec3(1, 1, 0.5f)), 1);
	EXPECT_EQ(BoundingFrustum::insidePlane(plane, vec3(-1, -1, -5), vec3(1, 1, -0.5f)), 0);
	// point arrays need a point strictly inside: on the plane is not enough
	const vec3 on[2] = {vec3(1, 1, 0), vec3(-1, -1, -0.0f)};
	EXPECT_EQ(BoundingFrustum::insidePlane(plane, on, 2), 0);
	EXPECT_EQ(BoundingFrustum::insidePlane(plane, on, 0), 0);
	const vec3 above(0, 0, 1e-6f);
	EXPECT_EQ(BoundingFrustum::insidePlane(plane, &above, 1), 1);

	const BoundingFrustum f(mat4_identity, mat4_identity);
	// a sphere touching a plane from outside passes it (distance -0.5, plus 0.5, is +0)
	EXPECT_TRUE(f.inside(BoundingSphere(vec3(-1.5f, 0, 0), 0.5f)));
	EXPECT_FALSE(f.inside(BoundingSphere(vec3(-1.5f, 0, 0), 0.4999f)));
	EXPECT_FALSE(f.insideAll(BoundingSphere(vec3(-0.5f, 0, 0), 0.5001f)));
	EXPECT_TRUE(f.insideAll(BoundingSphere(vec3(-0.5f, 0, 0), 0.5f)));
	// a point on a face is inside; a point array lying on it is not
	EXPECT_TRUE(f.insidePlanes(vec3(-1, 0.5f, 0.5f)));
	const vec3 face[3] = {vec3(-1, 0, 0), vec3(-1, 0.5f, 0), vec3(-1, 0, 0.5f)};
	EXPECT_FALSE(f.insidePlanes(face, 3));
	// a box wholly outside one plane fails; one reaching out past the corner region passes
	EXPECT_FALSE(f.inside(BoundingBox(vec3(-3, -0.5f, -0.5f), vec3(-1.01f, 0.5f, 0.5f))));
	EXPECT_TRUE(f.inside(BoundingBox(vec3(-3, -3, -0.5f), vec3(-0.99f, -0.99f, 0.5f))));
	// a box near an edge, outside two planes but not wholly outside either, still passes
	EXPECT_TRUE(f.inside(BoundingBox(vec3(-3, 0.9f, -0.5f), vec3(-0.9f, 3, 0.5f))));
	EXPECT_FALSE(f.insideAll(BoundingBox(vec3(-3, 0.9f, -0.5f), vec3(-0.9f, 3, 0.5f))));

	// a portal's own plane is compared with >= 0 instead: its plane here is (0, 0, 1, -0), and a
	// point on it at (-1, -1, -0) has the distance -0 and passes
	BoundingFrustum through(perspective(90, 1, 1, 100), lookAt(vec3(-1, -1, -5), vec3(-1, -1, 0), vec3_pos_y));
	const vec3 square[4] = {vec3(1, 1, 0), vec3(-3, 1, 0), vec3(-3, -3, 0), vec3(1, -3, 0)};
	ASSERT_EQ(through.addPortal(square, 4, mat4_identity), 1);
	EXPECT_TRUE(through.insidePortals(vec3(-1, -1, -0.0f)));
	EXPECT_TRUE(through.insidePortals(vec3(-1, -1, -0.0f), 0.0f));
	EXPECT_FALSE(through.insidePortals(vec3(-1, -1, -0.001f)));

	// a point is held to the sign of its own distance. The clip rows (1, 0, 0, -0), (0, 1, 0, -0),
	// (0, 0, 0.5, -0), (0, 0, 1, -0) make a pyramid whose apex is the origin, three of its planes
	// with d = -0: the apex (-0, -0, -0) lies at -0 from them, (+0, +0, +0) at +0 from all. A
	// sphere of radius 0 at either touches them (-0 + 0 is +0).
	const float apex_clip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, -0.0f, -0.0f, -0.0f, -0.0f};
	const BoundingFrustum pyramid(mat4_identity, mat4(apex_clip, 0));
	ASSERT_TRUE(std::signbit(pyramid.getPlanes()[0].w));
	const vec3 negative_apex(-0.0f, -0.0f, -0.0f), positive_apex(0, 0, 0);
	EXPECT_FALSE(pyramid.insidePlanes(negative_apex));
	EXPECT_FALSE(pyramid.insideSides(negative_apex));
	EXPECT_FALSE(pyramid.insidePlanes(negative_apex, negative_apex)) << "the box of that one point";
	EXPECT_TRUE(pyramid.insidePlanes(positive_apex));
	EXPECT_TRUE(pyramid.insideSides(positive_apex));
	EXPECT_TRUE(pyramid.insidePlanes(negative_apex, 0.0f));

	// a NaN distance is outside wherever it comes from
	const float nan = std::nanf("");
	EXPECT_FALSE(f.insidePlanes(vec3(nan, 0, 0)));
	EXPECT_FALSE(f.insidePlanes(vec3(0, 0, 0), -nan));
	EXPECT_FALSE(f.insidePlanes(vec3(0, 0, 0), nan));
}

namespace {

// Every volume test of f, the portal test included although f has no portals, gives 0.
template <class V> void expectNoneInside(const BoundingFrustum &f, const V &volume) {
	EXPECT_FALSE(f.inside(volume));
	EXPECT_FALSE(f.insideAll(volume));
	EXPECT_FALSE(f.insidePlanes(volume));
	EXPECT_FALSE(f.insidePortals(volume));
}

} // namespace

TEST(BoundingFrustum, EmptyVolumesAndFrusta) {
	const BoundingFrustum f(mat4_identity, mat4_identity);
	BoundingFrustum empty;
	EXPECT_FALSE(empty.isValid());
	EXPECT_EQ(empty.getNumPortals(), 0);
	expectNoneInside(f, empty);
	EXPECT_TRUE(f.inside(f));
	EXPECT_TRUE(f.insideAll(f));

	BoundingFrustum cleared = f;
	cleared.clear();
	expectNoneInside(f, cleared);
	EXPECT_TRUE(cleared.compare(empty));
	expectNoneInside(f, BoundingSphere());
	expectNoneInside(f, BoundingBox());
	// with no portals the portal tests pass, so inside is the plane test
	EXPECT_TRUE(f.insidePortals(BoundingBox(vec3(5, 5, 5), vec3(6, 6, 6))));
	EXPECT_FALSE(f.inside(BoundingBox(vec3(5, 5, 5), vec3(6, 6, 6))));
}

TEST(BoundingFrustum, TransformExpandCompareAndCopy) {
	const mat4 view = lookAt(kEye, kTarget, vec3_pos_z);
	const mat4 camera_to_world = lookAtTransform(kEye, kTarget, vec3_pos_z);
	BoundingFrustum f(kProjection, view);
	const std::vector<vec3> square = opening(4, -6, 1.5f), triangle = opening(3, -9, 2);
	ASSERT_TRUE(f.addPortal(square.data(), 4, camera_to_world));
	ASSERT_TRUE(f.addPortal(triangle.data(), 3, camera_to_world));

	// m maps a space into the world: the transformed frustum sees m^-1 q where this one sees q
	const mat4 m = translate(3, -1, 2) * rotate(vec3(1, 2, 3), 40) * scale(2, 2, 2);
	const BoundingFrustum moved(f, m);
	EXPECT_TRUE(within(moved.getCamera(), inverse(m) * f.getCamera(), 1e-5));
	const dmat4x3 dm(m);
	BoundingFrustum moved_by_double = f;
	moved_by_double.transform(dm);
	EXPECT_TRUE(moved_by_double.compare(moved));

	MathRandom random;
	int agree = 0;
	for (int i = 0; i < 2000; i++) {
		const vec3 q = camera_to_world * vec3(random.uniform(-6, 6), random.uniform(-6, 6), random.uniform(-30, 2));
		const vec3 local = inverse(m) * q;
		// points within 1e-3 of a plane may fall either way after rounding
		const BoundingSphere probe(q, 1e-3f);
		if (f.inside(probe) != f.insideAll(probe)) continue;
		EXPECT_EQ(moved.insidePlanes(local) && moved.insidePortals(local), f.insidePlanes(q) && f.insidePortals(q)) << i;
		agree++;
		const float r = random.uniform(0.05f, 1);
		if (f.inside(BoundingSphere(q, r + 1e-3f)) == f.inside(BoundingSphere(q, r - 1e-3f))) {
			EXPECT_EQ(moved.inside(BoundingSphere(local, r / 2)), f.inside(BoundingSphere(q, r))) << i;
		}
	}
	EXPECT_GT(agree, 1500);
	// the triangle's fourth side survives the transform: the view through it stays open
	EXPECT_EQ(moved.getNumPortals(), 2);
	const vec3 through = camera_to_world * vec3(0, 0, -20);
	ASSERT_TRUE(f.insidePortals(through));
	EXPECT_TRUE(moved.insidePortals(inverse(m) * through));
	EXPECT_TRUE(within(moved.getPortalPoints(1)[2], inverse(m) * (camera_to_world * triangle[2]), 1e-4));

	// copies carry the portals; compare looks at planes and portals
	BoundingFrustum copy;
	copy.set(f);
	EXPECT_TRUE(copy.compare(f));
	EXPECT_EQ(copy.getNumPortals(), 2);
	copy.removePortal();
	EXPECT_FALSE(copy.compare(f));
	EXPECT_FALSE(moved.compare(f));
	// the same clip volume from another camera, and the same opening from the camera at another
	// depth (its sides alike, its own plane not)
	EXPECT_FALSE(BoundingFrustum(translate(0, 0, 1), translate(0, 0, -1)).compare(BoundingFrustum(mat4_identity, mat4_identity)));
	BoundingFrustum near_window(kProjection, view), far_window(kProjection, view);
	ASSERT_TRUE(near_window.addPortal(square.data(), 4, camera_to_world));
	ASSERT_TRUE(far_window.addPortal(square.data(), 4, camera_to_world * scale(2, 2, 2)));
	EXPECT_FALSE(near_window.compare(far_window));
	// setting from matrices drops the portals
	copy.set(kProjection, view);
	EXPECT_EQ(copy.getNumPortals(), 0);
	EXPECT_TRUE(copy.compare(BoundingFrustum(kProjection, view)));

	// expand moves every plane out by the distance
	BoundingFrustum box(mat4_identity, mat4_identity);
	EXPECT_FALSE(box.insidePlanes(vec3(-1.5f, 0, 0)));
	box.expand(1);
	EXPECT_TRUE(box.insidePlanes(vec3(-1.5f, 0, 0)));
	EXPECT_TRUE(box.insidePlanes(vec3(0, 0, 1.9f)));
	EXPECT_FALSE(box.insidePlanes(vec3(0, 0, 2.1f)));
	EXPECT_TRUE(closeTo(box.getPoints()[7], vec3(1, 1, 1), 0.0));
}

TEST(BoundingFrustum, Portals) {
	const BoundingFrustum view(perspective(90, 1, 1, 100), lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3_pos_y));
	const vec3 square[5] = {vec3(-1, -1, -5), vec3(1, -1, -5), vec3(1, 1, -5), vec3(-1, 1, -5), vec3(0, 2, -5)};
	const vec3 reversed[4] = {square[3], square[2], square[1], square[0]};

	// either winding gives the same opening, the camera on the plane's negative side
	for (const vec3 *corners : {square, reversed}) {
		BoundingFrustum f = view;
		ASSERT_EQ(f.addPortal(corners, 4, mat4_identity), 1);
		EXPECT_TRUE(f.insidePortals(vec3(0, 0, -50)));
		EXPECT_TRUE(f.insidePortals(vec3(0.9f, -0.9f, -5.5f)));
		EXPECT_FALSE(f.insidePortals(vec3(0, 0, -4))); // in front of the opening
		EXPECT_FALSE(f.insidePortals(vec3(11, 0, -50)));
		EXPECT_TRUE(within(f.getPortalPoints(0)[0], corners[0], 0.0));
	}

	BoundingFrustum f = view;
	// not a portal: too few or too many corners (the record holds four), collinear corners, or
	// an opening out of view; nothing is added
	const vec3 line[3] = {vec3(0, 0, -5), vec3(1, 0, -5), vec3(2, 0, -5)};
	const vec3 aside[4] = {vec3(200, -1, -5), vec3(201, -1, -5), vec3(201, 1, -5), vec3(200, 1, -5)};
	const struct {
		const char *name;
		const vec3 *points;
		int num;
	} refused[] = {
		{"no corners", square, 0}, {"two corners", square, 2}, {"five corners", square, 5}, {"a negative count", square, -1},
		{"collinear", line, 3}, {"out of view", aside, 4},
	};
	for (const auto &r : refused) {
		EXPECT_EQ(f.addPortal(r.points, r.num, mat4_identity), 0) << r.name;
		EXPECT_EQ(f.getNumPortals(), 0) << r.name;
	}

	// the portal list: out-of-range indices give null, removing from an empty list does nothing
	EXPECT_EQ(f.getPortalPoints(0), nullptr);
	f.removePortal();
	EXPECT_EQ(f.getNumPortals(), 0);
	ASSERT_EQ(f.addPortal(square, 4, mat4_identity), 1);
	EXPECT_NE(f.getPortalPoints(0), nullptr);
	EXPECT_EQ(f.getPortalPoints(1), nullptr);
	EXPECT_EQ(f.getPortalPoints(-1), nullptr);

	// a portal behind the first must be seen through it; a smaller one is
	const vec3 behind[4] = {vec3(-0.5f, -0.5f, -8), vec3(0.5f, -0.5f, -8), vec3(0.5f, 0.5f, -8), vec3(-0.5f, 0.5f, -8)};
	const vec3 hidden[4] = {vec3(5, -0.5f, -8), vec3(6, -0.5f, -8), vec3(6, 0.5f, -8), vec3(5, 0.5f, -8)};
	EXPECT_EQ(f.addPortal(hidden, 4, mat4_identity), 0);
	EXPECT_EQ(f.addPortal(behind, 4, mat4_identity), 1);
	EXPECT_FALSE(f.insidePortals(vec3(4, 0, -50)));
	EXPECT_TRUE(f.insidePortals(vec3(3, 0, -50)));

	// more than the 16 inline portals move to the heap and stay
	BoundingFrustum many = view;
	for (int i = 0; i < 40; i++) ASSERT_EQ(many.addPortal(square, 4, translate(0, 0, -0.1f * float(i))), 1) << i;
	const BoundingFrustum copy = many;
	EXPECT_EQ(copy.getNumPortals(), 40);
	EXPECT_TRUE(within(copy.getPortalPoints(39)[0], vec3(-1, -1, -8.9f), 1e-5));
	for (int i = 0; i < 40; i++) many.removePortal();
	EXPECT_EQ(many.getNumPortals(), 0);
}

// A triangle portal repeats a side in its unused slot: a zero plane there would fail every point
// array and every whole sphere, closing the view through any triangle.
TEST(BoundingFrustum, TrianglePortalsStayOpen) {
	BoundingFrustum f(perspective(90, 1, 1, 100), lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3_pos_y));
	const vec3 triangle[3] = {vec3(-2, -2, -5), vec3(2, -2, -5), vec3(0, 2, -5)};
	ASSERT_EQ(f.addPortal(triangle, 3, mat4_identity), 1);
	const vec3 *p = f.getPortalPoints(0);
	EXPECT_TRUE(within(p[3], vec3_zero, 0.0));

	// a sphere wholly inside the view through the triangle
	EXPECT_TRUE(f.insideAll(BoundingSphere(vec3(0, -0.5f, -20), 1)));
	EXPECT_TRUE(f.inside(BoundingSphere(vec3(0, 7.5f, -20), 1)));
	EXPECT_FALSE(f.insideAll(BoundingSphere(vec3(0, 7.5f, -20), 1)));
	// a small frustum seen through it, and a portal behind it
	const BoundingFrustum small(perspective(20, 1, 0.5f, 1), lookAt(vec3(0, -0.5f, -20), vec3(0, -0.5f, -21), vec3_pos_y));
	EXPECT_TRUE(f.inside(small));
	EXPECT_TRUE(f.insideAll(small));
	const vec3 behind[4] = {vec3(-0.5f, -0.5f, -8), vec3(0.5f, -0.5f, -8), vec3(0.5f, 0.5f, -8), vec3(-0.5f, 0.5f, -8)};
	EXPECT_TRUE(f.insidePortals(behind, 4));
	EXPECT_EQ(f.addPortal(behind, 4, mat4_identity), 1);
	EXPECT_TRUE(f.insidePortals(vec3(0, 0, -50)));
}

TEST(BoundingFrustum, SidePlaneSweeps) {
	// sides: |x| <= 1 and |y| <= 1
	const BoundingFrustum f(mat4_identity, mat4_identity);
	const BoundingSphere s(vec3(-3, 0, 0), 1.5f);
	EXPECT_FALSE(f.insideSides(vec3(-3, 0, 0), 1.5f));
	const struct {
		const char *name;
		vec3 direction;
		int result;
	} sweeps[] = {
		{"reaches the side within the radius as parameter", vec3(2, 0, 0), 1},
		{"too slow: the crossing lies at t = 2", vec3(1, 0, 0), 0},
		{"backwards: a negative parameter counts", vec3(-2, 0, 0), 1},
		{"along the side planes it never crosses", vec3(0, 1, 0), 0},
		{"no motion", vec3(0, 0, 0), 0},
		// |n . direction| below 1e-6 for every side: followed back millions of units, it would
		// reach the view
		{"nearly along the side planes: not followed", vec3(-4e-7f, 0, 0), 0},
	};
	for (const auto &c : sweeps) EXPECT_EQ(f.insideSides(s, c.direction), c.result) << c.name;
	EXPECT_EQ(f.insideSides(BoundingSphere(vec3(0, 0, 50), 0.1f), vec3_zero), 1) << "the sides ignore near and far";

	// the cone cast from a light over sphere 0, cut off beyond sphere 1
	const vec3 light(-10, 0, 0);
	const struct {
		const char *name;
		BoundingSphere s0, s1;
		vec3 light;
		int result;
	} cones[] = {
		{"spheres apart", BoundingSphere(vec3(-5, 0, 0), 1), BoundingSphere(vec3(5, 0, 0), 1), light, 0},
		{"sphere 0 already inside", BoundingSphere(vec3(0, 0, 0), 1), BoundingSphere(vec3(1, 0, 0), 1), light, 1},
		{"the light inside sphere 0", BoundingSphere(vec3(-5, 0, 0), 1), BoundingSphere(vec3(-4, 0, 0), 2), vec3(-5, 0.5f, 0), 1},
		{"the cone reaches across the view", BoundingSphere(vec3(-5, 0, 0), 1), BoundingSphere(vec3(-2, 0, 0), 3.5f), light, 1},
		{"the cone stops short", BoundingSphere(vec3(-5, 0, 0), 1), BoundingSphere(vec3(-4, 0, 0), 2), light, 0},
		{"the cone points away", BoundingSphere(vec3(-10, 5, 0), 1), BoundingSphere(vec3(-10, 8, 0), 3), vec3(-10, 0, 0), 0},
		{"the light at the centre of sphere 0", BoundingSphere(vec3(-5, 0, 0), 1), BoundingSphere(vec3(-4, 0, 0), 2), vec3(-5, 0, 0), 1},
		// down -z its axis stays outside x <= 1 and y <= 1: only the square's corners reach in
		{"a cone down -z, widening into the view", BoundingSphere(vec3(1.8f, 1.8f, 5), 0.75f), BoundingSphere(vec3(1.8f, 1.8f, -5), 10),
			vec3(1.8f, 1.8f, 10), 1},
		{"a cone down -z, stopping short", BoundingSphere(vec3(2, 2, 5), 0.75f), BoundingSphere(vec3(2, 2, 5), 0.5f), vec3(2, 2, 10), 0},
	};
	for (const auto &c : cones) EXPECT_EQ(f.insideSides(c.s0, c.s1, c.light), c.result) << c.name;
}
