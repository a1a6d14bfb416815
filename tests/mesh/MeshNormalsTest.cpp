#include "mesh/Mesh.h"

#include "math/Triangle.h"

#include "MeshGeometryTestUtil.h"
#include "MeshTestUtil.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// -- The direct computation

std::vector<vec3> faceNormals(const Mesh::Surface &s, int target) {
	const Vector<vec3> &p = s.targets[target].vertices;
	std::vector<vec3> faces(s.cindices.size() / 3);
	for (int k = 0; k < s.cindices.size(); k += 3) {
		faces[k / 3] = triangleNormal(p[s.cindices[k]], p[s.cindices[k + 1]], p[s.cindices[k + 2]]);
	}
	return faces;
}

// The faces around each coordinate vertex, in face order, each once.
std::vector<std::vector<int>> facesAround(const Mesh::Surface &s, int target) {
	std::vector<std::vector<int>> around(s.targets[target].vertices.size());
	for (int k = 0; k < s.cindices.size(); k++) {
		std::vector<int> &a = around[s.cindices[k]];
		if (a.empty() || a.back() != k / 3) a.push_back(k / 3);
	}
	return around;
}

// Corner normals computed as plainly as possible: each corner visits every face around its
// vertex, and each list is searched entry by entry and summed in order.
std::vector<vec3> directCornerNormals(const Mesh::Surface &s, int target, bool with_angle, float angle) {
	const Vector<vec3> &p = s.targets[target].vertices;
	const int corners = s.cindices.size();
	const std::vector<vec3> faces = faceNormals(s, target);
	auto add = [](std::vector<vec3> &list, const vec3 &n) {
		for (const vec3 &e : list) {
			if (e == n) return;
		}
		list.push_back(n);
	};
	auto sum = [](const std::vector<vec3> &list) {
		vec3 total;
		for (const vec3 &e : list) total += e;
		return normalize(total);
	};
	std::vector<vec3> out(corners);
	if (!with_angle) {
		std::vector<std::vector<vec3>> lists(p.size());
		for (int k = 0; k < corners; k++) add(lists[s.cindices[k]], faces[k / 3]);
		for (int k = 0; k < corners; k++) out[k] = sum(lists[s.cindices[k]]);
		return out;
	}
	const std::vector<std::vector<int>> around = facesAround(s, target);
	const float c = std::cos(angle * DEG2RAD) - EPSILON;
	for (int k = 0; k < corners; k++) {
		const int f = k / 3;
		std::vector<vec3> list;
		for (int g : around[s.cindices[k]]) {
			if (g == f || dot(faces[g], faces[f]) > c) add(list, faces[g]);
		}
		out[k] = sum(list);
	}
	return out;
}

bool sameOrBothNan(float a, float b) {
	return sameBits(a, b) || (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult sameNormals(const std::vector<vec3> &expected, const Vector<vec3> &actual) {
	if ((int)expected.size() != actual.size()) {
		return ::testing::AssertionFailure() << expected.size() << " vs " << actual.size() << " normals";
	}
	for (int k = 0; k < actual.size(); k++) {
		const vec3 &e = expected[k], &a = actual[k];
		if (!sameOrBothNan(e.x, a.x) || !sameOrBothNan(e.y, a.y) || !sameOrBothNan(e.z, a.z)) {
			return ::testing::AssertionFailure() << "corner " << k << ": expected (" << e.x << ", " << e.y << ", " << e.z
												 << "), got (" << a.x << ", " << a.y << ", " << a.z << ")";
		}
	}
	return ::testing::AssertionSuccess();
}

// A two-target surface whose target 1 holds `positions`: every corner has its own attribute
// vertex, so createNormals on target 1 leaves exactly one corner normal in each normal.
Mesh perCornerTarget(const std::vector<vec3> &positions, const std::vector<int> &cindices) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets.resize(2);
	s.targets[0].vertices = makeVector(positions);
	s.targets[1].vertices = s.targets[0].vertices;
	s.cindices = makeVector(cindices);
	for (int k = 0; k < s.cindices.size(); k++) s.tindices.append(k);
	s.targets[0].normals.resize(s.cindices.size());
	return mesh;
}

// -- Against the direct computation

// Random meshes that bring the cases together: shared and coplanar faces, normals equal to the
// bit or only within the tolerance, degenerate and repeated-index triangles, vertices of high
// valence, fans narrower and wider than the angle, and a NaN position.
struct SoupCase {
	const char *name;
	std::function<void(std::mt19937 &, std::vector<vec3> &, std::vector<int> &)> make;
};

void latticeSoup(std::mt19937 &rng, std::vector<vec3> &p, std::vector<int> &c, int side, int triangles, float jitter) {
	std::uniform_real_distribution<float> noise(-jitter, jitter);
	for (int i = 0; i < side * side * side; i++) {
		p.push_back(vec3((float)(i % side) + noise(rng), (float)(i / side % side) + noise(rng), (float)(i / side / side)));
	}
	std::uniform_int_distribution<int> pick(0, (int)p.size() - 1);
	for (int k = 0; k < 3 * triangles; k++) c.push_back(pick(rng));
}

void fanSoup(std::mt19937 &rng, std::vector<vec3> &p, std::vector<int> &c, int count, float height, float jitter,
	float zigzag = 0.0f) {
	Mesh::Surface s;
	makeFan(s, count, height, zigzag);
	std::uniform_real_distribution<float> noise(-jitter, jitter);
	for (const vec3 &v : s.targets[0].vertices) p.push_back(vec3(v.x + noise(rng), v.y + noise(rng), v.z));
	for (int i : s.cindices) c.push_back(i);
	// A few degenerate triangles at the centre: a repeated rim vertex, and the centre twice.
	for (int i = 0; i < 5; i++) {
		int r = 1 + (int)(rng() % count);
		const int more[6] = {0, r, r, 0, 0, r};
		c.insert(c.end(), more, more + 6);
	}
}

// A wavy grid of side x side vertices, large enough to be shared out between threads, with two
// hubs among its vertices, of 40 and 1,000 triangles: vertices of low valence and of higher
// valence (which shares its own work out) take different paths. (From 1,024 corners on, a vertex
// sums in double: see MeshNormalsHighValence.)
void hubbedGridSoup(std::mt19937 &rng, std::vector<vec3> &p, std::vector<int> &c, int side) {
	std::uniform_real_distribution<float> wave(-0.3f, 0.3f);
	for (int i = 0; i < side * side; i++) p.push_back(vec3((float)(i % side), (float)(i / side), wave(rng)));
	for (int y = 0; y + 1 < side; y++) {
		for (int x = 0; x + 1 < side; x++) {
			const int a = y * side + x, quad[6] = {a, a + 1, a + side, a + 1, a + side + 1, a + side};
			c.insert(c.end(), quad, quad + 6);
		}
	}
	std::uniform_int_distribution<int> pick(0, side * side - 1);
	const int hubs[2][2] = {{side * side / 3, 40}, {side * side / 2 + 7, 1000}};
	for (const auto &hub : hubs) {
		for (int t = 0; t < hub[1]; t++) {
			const int more[3] = {hub[0], pick(rng), pick(rng)};
			c.insert(c.end(), more, more + 3);
		}
	}
}

const SoupCase kSoupCases[] = {
	{"lattice", [](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { latticeSoup(r, p, c, 3, 400, 0.0f); }},
	{"lattice_within_tolerance",
		[](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { latticeSoup(r, p, c, 3, 400, 2e-7f); }},
	{"sparse_lattice", [](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { latticeSoup(r, p, c, 6, 300, 0.0f); }},
	{"flat_fan", [](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { fanSoup(r, p, c, 300, 0.0f, 0.0f); }},
	{"narrow_fan", [](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { fanSoup(r, p, c, 300, 0.1f, 0.0f); }},
	{"wide_fan", [](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { fanSoup(r, p, c, 300, 1.0f, 0.0f); }},
	// a rim that steps up and down turns the centre's normals all the way round it
	{"zigzag_fan", [](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { fanSoup(r, p, c, 300, 0.0f, 0.0f, 0.3f); }},
	{"jittered_flat_fan",
		[](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { fanSoup(r, p, c, 300, 0.0f, 1e-7f); }},
	{"hubbed_grid", [](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) { hubbedGridSoup(r, p, c, 110); }},
	{"nan_position",
		[](std::mt19937 &r, std::vector<vec3> &p, std::vector<int> &c) {
			fanSoup(r, p, c, 60, 0.5f, 0.0f);
			p[7].x = NAN;
		}},
};

const float kAngles[] = {0.0f, 1.0f, 30.0f, 60.0f, 89.0f, 90.0f, 91.0f, 135.0f, 180.0f, 200.0f, 270.0f, 300.0f, 360.0f};

class MeshNormalsDirect : public testing::TestWithParam<SoupCase> {};

// On one thread and on several, which share the vertices of a large mesh out.
TEST_P(MeshNormalsDirect, EveryCornerGetsTheDirectResultToTheBit) {
	std::mt19937 rng(1234);
	std::vector<vec3> positions;
	std::vector<int> cindices;
	GetParam().make(rng, positions, cindices);
	Mesh mesh = perCornerTarget(positions, cindices);
	const Mesh::Surface &s = mesh.surfaces[0];

	std::vector<std::vector<vec3>> expected;
	expected.push_back(directCornerNormals(s, 1, false, 0.0f));
	for (float angle : kAngles) expected.push_back(directCornerNormals(s, 1, true, angle));
	for (int threads : {1, 4}) {
		SCOPED_TRACE(testing::Message() << threads << " threads");
		ThreadCount count(threads);
		ASSERT_EQ(mesh.createNormals(0, 1), 1);
		EXPECT_TRUE(sameNormals(expected[0], s.targets[1].normals)) << "without an angle";
		for (size_t a = 0; a < std::size(kAngles); a++) {
			ASSERT_EQ(mesh.createNormals(kAngles[a], 0, 1), 1);
			EXPECT_TRUE(sameNormals(expected[a + 1], s.targets[1].normals)) << "angle " << kAngles[a];
		}
	}
}

INSTANTIATE_TEST_SUITE_P(MeshNormals, MeshNormalsDirect, testing::ValuesIn(kSoupCases),
	[](const testing::TestParamInfo<SoupCase> &i) { return std::string(i.param.name); });

// -- The cube

// Without an angle, and with angles that keep the cube's edges hard or smooth them.
struct CubeCase {
	const char *name;
	bool with_angle;
	float angle;
	bool smooth;            // corners get the vertex diagonals, else their face's axis
	// After the weld: a hard cube splits every vertex in three; smoothed, corners of two faces
	// share one where the weld finds their faces' tangent directions less than 90 degrees apart.
	int attribute_vertices;
};

const CubeCase kCubeCases[] = {
	{"no_angle", false, 0.0f, true, 20},
	{"angle_0", true, 0.0f, false, 24},
	{"angle_30", true, 30.0f, false, 24},
	{"angle_89", true, 89.0f, false, 24},
	{"angle_90", true, 90.0f, true, 20},
	{"angle_91", true, 91.0f, true, 20},
	{"angle_180", true, 180.0f, true, 20},
	{"angle_270_like_90", true, 270.0f, true, 20},
	{"angle_300_like_60", true, 300.0f, false, 24},
};

class MeshNormalsCube : public testing::TestWithParam<CubeCase> {};

TEST_P(MeshNormalsCube, HardOrSmoothEdges) {
	const CubeCase &c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	makeIndexedCube(mesh.surfaces[0]);
	ASSERT_EQ(c.with_angle ? mesh.createNormals(c.angle, 0, 0) : mesh.createNormals(0, 0), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_EQ(s.targets[0].vertices.size(), 8);
	EXPECT_EQ(s.targets[0].normals.size(), c.attribute_vertices);
	ASSERT_EQ(s.cindices.size(), 36);
	for (int k = 0; k < 36; k++) {
		SCOPED_TRACE(k);
		const vec3 &p = s.targets[0].vertices[s.cindices[k]];
		const vec3 expected = c.smooth ? normalize(p) : cubeFaceAxis(k / 3);
		const vec3 n = s.targets[0].normals[s.tindices[k]];
		EXPECT_NEAR(n.x, expected.x, 1e-6f);
		EXPECT_NEAR(n.y, expected.y, 1e-6f);
		EXPECT_NEAR(n.z, expected.z, 1e-6f);
	}
}

INSTANTIATE_TEST_SUITE_P(MeshNormals, MeshNormalsCube, testing::ValuesIn(kCubeCases),
	[](const testing::TestParamInfo<CubeCase> &i) { return std::string(i.param.name); });

// A fan of 100,000 triangles around one vertex, its normals spread narrower than the angle or
// all alike: every centre corner admits every face, the direct way 10^10 face visits and list
// searches as long as the fan.
struct FanCase {
	const char *name;
	float height;
	float zigzag; // of the rim
	float angle;
};

const FanCase kFanCases[] = {
	{"flat", 0.0f, 0.0f, 30.0f},
	{"cone_within_the_angle", 0.1f, 0.0f, 30.0f},
	// normals all the way round the centre, every one of them within 180 degrees
	{"zigzag_at_180_degrees", 0.0f, 0.3f, 180.0f},
};

class MeshNormalsFan : public testing::TestWithParam<FanCase> {};

TEST_P(MeshNormalsFan, HundredThousandTrianglesAroundOneVertex) {
	const int count = 100000;
	Mesh mesh = oneSurfaceMesh();
	makeFan(mesh.surfaces[0], count, GetParam().height, GetParam().zigzag);
	ASSERT_EQ(mesh.createNormals(GetParam().angle, 0, 0), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	ASSERT_EQ(s.cindices.size(), 3 * count);
	// Distinct normals sum to zero in x and y around the full circle.
	const vec3 centre = s.targets[0].normals[s.tindices[0]];
	EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
	EXPECT_NEAR(centre.y, 0.0f, 1e-4f);
	EXPECT_NEAR(centre.z, 1.0f, 1e-6f);
	const Vector<vec3> &v = s.targets[0].vertices;
	for (int k = 0; k < 3 * count; k += 3) {
		ASSERT_TRUE(sameBits(v[s.cindices[k]], vec3(0.0f, 0.0f, GetParam().height)));
		ASSERT_TRUE(sameBits(s.targets[0].normals[s.tindices[k]], centre)) << k;
	}
	// A rim vertex sums its two faces.
	const vec3 &rim = v[s.cindices[2]];
	const vec3 expected = normalize(triangleNormal(v[s.cindices[0]], v[s.cindices[1]], v[s.cindices[2]]) +
		triangleNormal(v[s.cindices[3]], v[s.cindices[4]], v[s.cindices[5]]));
	for (int k = 0; k < 3 * count; k++) {
		if (!sameBits(v[s.cindices[k]], rim)) continue;
		const vec3 &n = s.targets[0].normals[s.tindices[k]];
		EXPECT_NEAR(n.x, expected.x, 1e-6f);
		EXPECT_NEAR(n.y, expected.y, 1e-6f);
		EXPECT_NEAR(n.z, expected.z, 1e-6f);
	}
}

INSTANTIATE_TEST_SUITE_P(MeshNormals, MeshNormalsFan, testing::ValuesIn(kFanCases),
	[](const testing::TestParamInfo<FanCase> &i) { return std::string(i.param.name); });

// -- Vertices of high valence

// The corner normals of the direct computation with an angle, each corner's list summed in
// double and normalised in double: what a vertex of high valence is held to. An entry is turned
// away by an earlier one it equals, found through the vertex's table of equal pairs.
std::vector<dvec3> preciseCornerNormals(const Mesh::Surface &s, int target, float angle) {
	const std::vector<vec3> faces = faceNormals(s, target);
	const std::vector<std::vector<int>> around = facesAround(s, target);
	std::vector<std::vector<int>> corners_of(around.size());
	for (int k = 0; k < s.cindices.size(); k++) corners_of[s.cindices[k]].push_back(k);
	const float c = std::cos(angle * DEG2RAD) - EPSILON;
	std::vector<dvec3> out(s.cindices.size());
	for (size_t v = 0; v < around.size(); v++) {
		const std::vector<int> &a = around[v];
		std::vector<std::vector<int>> earlier_equal(a.size());
		for (size_t i = 0; i < a.size(); i++) {
			for (size_t j = 0; j < i; j++) {
				if (faces[a[j]] == faces[a[i]]) earlier_equal[i].push_back((int)j);
			}
		}
		for (int k : corners_of[v]) {
			const int f = k / 3;
			std::vector<char> listed(a.size(), 0);
			dvec3 sum;
			for (size_t i = 0; i < a.size(); i++) {
				if (a[i] != f && !(dot(faces[a[i]], faces[f]) > c)) continue;
				bool turned_away = false;
				for (int j : earlier_equal[i]) turned_away = turned_away || listed[j];
				if (turned_away) continue;
				listed[i] = 1;
				sum += dvec3(faces[a[i]]);
			}
			out[k] = normalize(sum);
		}
	}
	return out;
}

// Triangles (0, a, b) whose normals lie on the edge of the cone of normal n for the test
// `cosine`: their float dot with n is cosine itself (outside), or lies on the other side of
// cosine than the exact dot (the float test admits a normal that exact arithmetic would not, or
// turns one away that it would admit); and two normals that equal each other within EPSILON, the
// first outside and the second inside. Found by turning a normal away from n in steps much
// finer than the float test can tell apart. Counts what it found in `kinds`.
struct EdgeKinds {
	int equal = 0, float_admits = 0, float_refuses = 0, straddling_twins = 0;
};

void addEdgeFaces(const vec3 &n, const dvec3 &towards, float cosine, std::vector<vec3> &positions,
	std::vector<int> &cindices, EdgeKinds &kinds) {
	const dvec3 axis = normalize(dvec3(n));
	const dvec3 away = normalize(cross(axis, towards));
	struct Sample {
		vec3 a, b, normal;
		int in;
	};
	auto sample = [&](double t) {
		const dvec3 m = axis * std::cos(t) + away * std::sin(t);
		const dvec3 a = normalize(cross(m, dvec3(0.6, -0.2, 0.7)));
		Sample s{vec3(a), vec3(cross(m, a)), vec3(), 0};
		s.normal = triangleNormal(vec3(), s.a, s.b);
		s.in = dot(s.normal, n) > cosine;
		return s;
	};
	auto add_face = [&](const Sample &s) {
		cindices.insert(cindices.end(), {0, (int)positions.size(), (int)positions.size() + 1});
		positions.push_back(s.a);
		positions.push_back(s.b);
	};
	const double t0 = std::acos(std::max(-1.0, std::min(1.0, (double)cosine)));
	// near 0 the float dot moves in steps of its products' units, not of the cosine's
	const double unit = std::max((double)(std::nextafter(cosine, 2.0f) - cosine), 3e-8);
	const double step = 0.01 * unit / std::max(std::sin(t0), 1e-3);
	EdgeKinds found;
	Sample previous = sample(t0 + 1000 * step);
	for (int i = 999; i >= -1000; i--) {
		const Sample s = sample(t0 + i * step);
		const float dot_float = dot(s.normal, n);
		const double dot_exact = (double)s.normal.x * n.x + (double)s.normal.y * n.y + (double)s.normal.z * n.z;
		int *kind = nullptr;
		if (s.in && dot_exact <= cosine) kind = &found.float_admits;
		else if (!s.in && dot_exact > cosine) kind = &found.float_refuses;
		else if (dot_float == cosine) kind = &found.equal;
		if (kind && *kind < 2) {
			add_face(s);
			++*kind;
		}
		if (!previous.in && s.in && !found.straddling_twins) {
			// closes in on the step where the test turns, down to normals that equal each other
			double out_t = t0 + (i + 1) * step, in_t = t0 + i * step;
			Sample out = previous, in = s;
			for (int j = 0; j < 60 && !(out.normal == in.normal); j++) {
				const Sample mid = sample(0.5 * (out_t + in_t));
				(mid.in ? in_t : out_t) = 0.5 * (out_t + in_t);
				(mid.in ? in : out) = mid;
			}
			if (out.normal == in.normal) {
				add_face(out);
				add_face(in);
				found.straddling_twins++;
			}
		}
		previous = s;
	}
	kinds.equal += found.equal;
	kinds.float_admits += found.float_admits;
	kinds.float_refuses += found.float_refuses;
	kinds.straddling_twins += found.straddling_twins;
}

// Two faces so small that their cross products fall below the normalisation's threshold, and
// their normals, along n and within 1e-6 of each other, shorter than 1: the first fails its own
// test, which the second passes against it. 0 when none were found.
bool addShortTwins(const vec3 &n, float cosine, std::vector<vec3> &positions, std::vector<int> &cindices) {
	const vec3 e1 = normalize(cross(n, vec3(0, 0, 1))), e2 = cross(n, e1);
	std::vector<float> sides;
	std::vector<vec3> normals;
	float side = std::sqrt(std::sqrt(cosine) * 1e-9f);
	for (int i = 0; i < 200; i++) side = std::nextafter(side, 0.0f);
	for (int i = 0; i < 400; i++, side = std::nextafter(side, 1.0f)) {
		sides.push_back(side);
		normals.push_back(triangleNormal(vec3(), side * e1, side * e2));
	}
	for (size_t i = 0; i < normals.size(); i++) {
		if (dot(normals[i], normals[i]) > cosine) continue;
		for (size_t j = i + 1; j < normals.size() && j < i + 8; j++) {
			if (!(dot(normals[j], normals[i]) > cosine) || !(normals[j] == normals[i])) continue;
			for (size_t k : {i, j}) {
				cindices.insert(cindices.end(), {0, (int)positions.size(), (int)positions.size() + 1});
				positions.push_back(sides[k] * e1);
				positions.push_back(sides[k] * e2);
			}
			return true;
		}
	}
	return false;
}

// A vertex of at least Mesh::ANGLE_INDEX_VALENCE corners sums each corner's cone in double:
// every corner of it gets the double-precision result of the very faces the direct computation
// admits, to the float nearest it or the one beside; every other vertex keeps the direct bits.
// The centre of a fan whose rim steps between z = 0 and 0.3 sees its normals turn all the way
// round, every normal within 1e-6 of the one across the centre, and takes further faces on the
// edges of some corners' cones: at the test's very value, and where the float test and exact
// arithmetic disagree. Degenerate faces at the centre (zero normals), short twins (where the
// cosine is positive) and a face with a NaN position give corners outside their own cones.
class MeshNormalsHighValence : public testing::TestWithParam<float> {};

TEST_P(MeshNormalsHighValence, EveryConeSumsTheDirectFacesInDouble) {
	const float angle = GetParam();
	const float cosine = std::cos(angle * DEG2RAD) - EPSILON;
	Mesh::Surface fan;
	makeFan(fan, Mesh::ANGLE_INDEX_VALENCE + 100, 0.0f, 0.15f);
	std::vector<vec3> positions(1, vec3());
	for (int i = 1; i < fan.targets[0].vertices.size(); i++) {
		const vec3 &v = fan.targets[0].vertices[i];
		positions.push_back(vec3(v.x, v.y, v.z + 0.15f));
	}
	std::vector<int> cindices(fan.cindices.begin(), fan.cindices.end());
	EdgeKinds kinds;
	if (cosine > -1.0f) {
		for (int face : {0, 1, 100, 333, 500, 777}) {
			const vec3 n = triangleNormal(positions[cindices[3 * face]], positions[cindices[3 * face + 1]],
				positions[cindices[3 * face + 2]]);
			for (const dvec3 &towards : {dvec3(0.3, 0.5, 0.8), dvec3(-0.7, 0.1, 0.2), dvec3(0.2, -0.9, -0.4)}) {
				addEdgeFaces(n, towards, cosine, positions, cindices, kinds);
			}
		}
		EXPECT_GT(kinds.float_admits + kinds.float_refuses, 0);
		EXPECT_GT(kinds.straddling_twins, 0);
		if (std::fabs(cosine) > 0.5f) {
			EXPECT_GT(kinds.equal, 0);
		}
	}
	cindices.insert(cindices.end(), {0, 7, 7, 0, 0, 8});
	if (cosine > 0.0f) {
		const vec3 n7 = triangleNormal(positions[0], positions[8], positions[9]);
		EXPECT_TRUE(addShortTwins(n7, cosine, positions, cindices));
	}
	positions.insert(positions.end(), {vec3(NAN, 0.5f, 0.5f), vec3(0.5f, 0.5f, 0.0f)});
	cindices.insert(cindices.end(), {0, (int)positions.size() - 2, (int)positions.size() - 1});

	Mesh mesh = perCornerTarget(positions, cindices);
	const Mesh::Surface &s = mesh.surfaces[0];
	ASSERT_EQ(mesh.createNormals(angle, 0, 1), 1);
	const std::vector<vec3> direct = directCornerNormals(s, 1, true, angle);
	const std::vector<dvec3> precise = preciseCornerNormals(s, 1, angle);
	std::vector<int> valence(positions.size(), 0);
	for (int i : cindices) valence[i]++;
	ASSERT_GE(valence[0], Mesh::ANGLE_INDEX_VALENCE);
	int centre_corners = 0;
	for (int k = 0; k < s.cindices.size(); k++) {
		const vec3 &n = s.targets[1].normals[k];
		if (valence[s.cindices[k]] < Mesh::ANGLE_INDEX_VALENCE) {
			ASSERT_TRUE(sameOrBothNan(n.x, direct[k].x) && sameOrBothNan(n.y, direct[k].y) && sameOrBothNan(n.z, direct[k].z))
				<< "corner " << k;
			continue;
		}
		centre_corners++;
		const double got[3] = {n.x, n.y, n.z}, want[3] = {precise[k].x, precise[k].y, precise[k].z};
		for (int i = 0; i < 3; i++) {
			if (std::isnan(want[i]) && std::isnan(got[i])) continue;
			ASSERT_LE(std::fabs(got[i] - want[i]), std::ldexp(std::max(1.0, std::fabs(want[i])), -24))
				<< "corner " << k << " of face " << k / 3 << ", component " << i << ": " << got[i] << " against " << want[i];
		}
	}
	EXPECT_EQ(centre_corners, valence[0]);
}

INSTANTIATE_TEST_SUITE_P(MeshNormals, MeshNormalsHighValence, testing::Values(0.0f, 30.0f, 60.0f, 90.0f, 135.0f, 180.0f, 270.0f),
	[](const testing::TestParamInfo<float> &i) { return "angle_" + std::to_string((int)i.param); });

// -- Targets

// A cube with a second target turned a quarter about z.
Mesh turnedCube() {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	makeIndexedCube(s);
	s.targets.resize(2);
	for (const vec3 &p : s.targets[0].vertices) s.targets[1].vertices.append(vec3(-p.y, p.x, p.z));
	return mesh;
}

TEST(MeshNormals, AnotherTargetIsWrittenInPlaceThroughTheIndexLists) {
	Mesh mesh = turnedCube();
	ASSERT_EQ(mesh.createNormals(0, 0), 1);
	const Mesh before = mesh;
	ASSERT_EQ(mesh.createNormals(0, 1), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_TRUE(sameArray("cindices", s.cindices, before.surfaces[0].cindices));
	EXPECT_TRUE(sameArray("tindices", s.tindices, before.surfaces[0].tindices));
	EXPECT_TRUE(sameArray("normals", s.targets[0].normals, before.surfaces[0].targets[0].normals));
	ASSERT_EQ(s.targets[1].normals.size(), s.targets[0].normals.size());
	for (int k = 0; k < 36; k++) {
		SCOPED_TRACE(k);
		const vec3 expected = normalize(s.targets[1].vertices[s.cindices[k]]);
		const vec3 &n = s.targets[1].normals[s.tindices[k]];
		EXPECT_NEAR(n.x, expected.x, 1e-6f);
		EXPECT_NEAR(n.y, expected.y, 1e-6f);
		EXPECT_NEAR(n.z, expected.z, 1e-6f);
	}
}

TEST(MeshNormals, TargetZeroGivesEveryTargetItsNormalsAndEveryTargetMayFollow) {
	Mesh mesh = turnedCube();
	ASSERT_EQ(mesh.createNormals(0, 0), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_TRUE(sameArray("normals", s.targets[1].normals, s.targets[0].normals));

	ASSERT_EQ(mesh.createNormals(-1, -1), 1);
	for (int t = 0; t < 2; t++) {
		for (int k = 0; k < 36; k++) {
			SCOPED_TRACE(testing::Message() << "target " << t << " corner " << k);
			const vec3 expected = normalize(s.targets[t].vertices[s.cindices[k]]);
			const vec3 &n = s.targets[t].normals[s.tindices[k]];
			EXPECT_NEAR(n.x, expected.x, 1e-6f);
			EXPECT_NEAR(n.y, expected.y, 1e-6f);
			EXPECT_NEAR(n.z, expected.z, 1e-6f);
		}
	}
}

// An attribute vertex of several corners keeps the last corner's normal; one that no corner
// uses keeps its value.
TEST(MeshNormals, LastCornerOfAnAttributeVertexWinsAndUnusedOnesStay) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets.resize(2);
	s.targets[0].vertices = makeVector<vec3>({vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)});
	s.targets[1].vertices = s.targets[0].vertices;
	// Two faces at right angles, +z then +y, their corners sharing attribute vertices 0 to 2.
	s.cindices = makeVector<int>({0, 1, 2, 0, 3, 1});
	s.tindices = makeVector<int>({0, 1, 2, 0, 1, 2});
	s.texcoords_0.resize(4);
	s.targets[1].normals = makeVector<vec3>({vec3(), vec3(), vec3(), vec3(7, 7, 7)});
	ASSERT_EQ(mesh.createNormals(30.0f, 0, 1), 1);
	const Vector<vec3> &n = s.targets[1].normals;
	ASSERT_EQ(n.size(), 4);
	for (int a = 0; a < 3; a++) EXPECT_TRUE(sameBits(n[a], vec3(0, 1, 0))) << a;
	EXPECT_TRUE(sameBits(n[3], vec3(7, 7, 7)));
}

// -- Degenerate triangles

// A degenerate triangle adds the zero normal, which changes no sum; it gets its vertex's normal
// without an angle, and with one whatever its neighbours at 90 degrees or more admit.
TEST(MeshNormals, DegenerateTrianglesChangeNothing) {
	const std::vector<vec3> positions = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(2, 0, 0)};
	const std::vector<int> sound = {0, 1, 2, 0, 3, 1};
	std::vector<int> with_degenerate = sound;
	const int degenerate[] = {0, 1, 4, 2, 2, 0};
	with_degenerate.insert(with_degenerate.end(), degenerate, degenerate + 6);

	struct {
		bool with_angle;
		float angle;
		vec3 degenerate_corner; // normal of the degenerate triangles' corner at vertex 0
	} const cases[] = {
		{false, 0.0f, normalize(vec3(0, 1, 1))},
		{true, 30.0f, vec3(0, 0, 0)},
		{true, 135.0f, normalize(vec3(0, 1, 1))},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.angle);
		Mesh plain = perCornerTarget(positions, sound);
		Mesh mesh = perCornerTarget(positions, with_degenerate);
		ASSERT_EQ(c.with_angle ? plain.createNormals(c.angle, 0, 1) : plain.createNormals(0, 1), 1);
		ASSERT_EQ(c.with_angle ? mesh.createNormals(c.angle, 0, 1) : mesh.createNormals(0, 1), 1);
		const Vector<vec3> &n = mesh.surfaces[0].targets[1].normals;
		for (int k = 0; k < 6; k++) EXPECT_TRUE(sameBits(n[k], plain.surfaces[0].targets[1].normals[k])) << k;
		const vec3 &d = n[6];
		EXPECT_NEAR(d.x, c.degenerate_corner.x, 1e-6f);
		EXPECT_NEAR(d.y, c.degenerate_corner.y, 1e-6f);
		EXPECT_NEAR(d.z, c.degenerate_corner.z, 1e-6f);
	}
}

// -- Refusals

struct RefusalCase {
	const char *name;
	std::function<void(Mesh &)> damage;
	int target;
	const char *message; // after "Mesh::createNormals(): "
};

const RefusalCase kRefusalCases[] = {
	{"no_targets", [](Mesh &m) { m.surfaces[0].targets.clear(); }, 0, "surface is empty\n"},
	{"no_vertices_in_target", [](Mesh &m) { m.surfaces[0].targets[1].vertices.clear(); }, 1, "surface is empty\n"},
	{"no_such_target", [](Mesh &) {}, 2, "bad target 2\n"},
	{"unindexed", [](Mesh &m) { m.surfaces[0].cindices.clear(), m.surfaces[0].tindices.clear(); }, 0,
		"surface indices are empty\n"},
	{"no_tindices", [](Mesh &m) { m.surfaces[0].tindices.clear(); }, 0, "surface indices are empty\n"},
	{"index_counts_differ", [](Mesh &m) { m.surfaces[0].tindices.resize(33); }, 0, "surface indices are empty\n"},
	{"cindex_out_of_range", [](Mesh &m) { m.surfaces[0].cindices[5] = 8; }, 0,
		"damaged surface \"surface 0: cindex 8 is out of 8 vertices\"\n"},
	{"negative_cindex", [](Mesh &m) { m.surfaces[0].cindices[5] = -1; }, -1,
		"damaged surface \"surface 0: cindex -1 is out of 8 vertices\"\n"},
	{"partial_triangle",
		[](Mesh &m) {
			m.surfaces[0].cindices.resize(35);
			m.surfaces[0].tindices.resize(35);
		},
		0, "damaged surface \"surface 0: 35 indices are not whole triangles\"\n"},
	{"target_vertex_count", [](Mesh &m) { m.surfaces[0].targets[1].vertices.resize(5); }, 0,
		"damaged surface \"surface 0: target 1 has 5 vertices, target 0 has 8\"\n"},
};

class MeshNormalsRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(MeshNormalsRefusal, LogsOneMessageAndChangesNothing) {
	const RefusalCase &c = GetParam();
	for (bool with_angle : {false, true}) {
		SCOPED_TRACE(with_angle ? "with an angle" : "without an angle");
		Mesh mesh = turnedCube();
		c.damage(mesh);
		const Mesh before = mesh;
		testing::internal::CaptureStderr();
		EXPECT_EQ(with_angle ? mesh.createNormals(45.0f, 0, c.target) : mesh.createNormals(0, c.target), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Mesh::createNormals(): ") + c.message);
		EXPECT_TRUE(sameSurface(mesh.surfaces[0], before.surfaces[0]));
	}
}

INSTANTIATE_TEST_SUITE_P(MeshNormals, MeshNormalsRefusal, testing::ValuesIn(kRefusalCases),
	[](const testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });

// A further target without the tangents of target 0 is sound, and so is it for the weld after new
// normals: the surface ends indexed and sound, with the new normals, the further target still
// without tangents.
TEST(MeshNormals, AFurtherTargetWithoutTangentsIsWeldedAgain) {
	for (bool with_angle : {false, true}) {
		SCOPED_TRACE(with_angle ? "with an angle" : "without an angle");
		Mesh mesh = turnedCube();
		mesh.surfaces[0].targets[0].tangents.resize(8);
		InlineString reason;
		ASSERT_EQ(mesh.check(reason), 1) << reason.get();
		testing::internal::CaptureStderr();
		EXPECT_EQ(with_angle ? mesh.createNormals(30.0f, 0, -1) : mesh.createNormals(0, -1), 1);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
		const Mesh::Surface &s = mesh.surfaces[0];
		EXPECT_EQ(mesh.check(reason), 1) << reason.get();
		ASSERT_EQ(s.cindices.size(), 36);
		ASSERT_EQ(s.tindices.size(), 36);
		EXPECT_EQ(s.targets[0].vertices.size(), 8);
		EXPECT_EQ(s.targets[0].tangents.size(), s.targets[0].normals.size());
		EXPECT_EQ(s.targets[1].normals.size(), s.targets[0].normals.size());
		EXPECT_EQ(s.targets[1].tangents.size(), 0);
		for (int k = 0; k < 36; k++) {
			SCOPED_TRACE(k);
			const vec3 &n = s.targets[0].normals[s.tindices[k]];
			const vec3 face = cubeFaceAxis(k / 3);
			if (with_angle) {
				EXPECT_TRUE(sameBits(n, face));
			} else {
				EXPECT_GT(dot(n, face), 0.5f);
			}
		}
	}
}

TEST(MeshNormals, EverySurfaceInOrderStoppingAtTheFirstFailure) {
	Mesh mesh;
	mesh.surfaces.resize(3);
	makeIndexedCube(mesh.surfaces[0]);
	makeIndexedCube(mesh.surfaces[1]);
	mesh.surfaces[1].cindices[0] = 99;
	makeIndexedCube(mesh.surfaces[2]);
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.createNormals(30.0f, -1, -1), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Mesh::createNormals(): damaged surface \"surface 1: cindex 99 is out of 8 vertices\"\n");
	EXPECT_EQ(mesh.surfaces[0].targets[0].normals.size(), 24);
	EXPECT_EQ(mesh.surfaces[2].targets[0].normals.size(), 0);

	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.createNormals(7, 0), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::createNormals(): bad surface 7\n");
}

// An empty surface (legal in .mesh files) has nothing to shade: the walks over every surface,
// tangents too, pass over it.
TEST(MeshNormals, EverySurfaceWalkPassesOverEmptyOnes) {
	Mesh mesh;
	mesh.surfaces.resize(4);
	makeIndexedCube(mesh.surfaces[0]);
	mesh.surfaces[1].targets.resize(1);
	makeIndexedCube(mesh.surfaces[3]);
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.createNormals(30.0f, -1, -1), 1);
	EXPECT_EQ(mesh.createNormals(-1, -1), 1);
	EXPECT_EQ(mesh.createTangents(-1, -1), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_EQ(mesh.surfaces[3].targets[0].tangents.size(), mesh.surfaces[3].targets[0].normals.size());
	EXPECT_GT(mesh.surfaces[3].targets[0].normals.size(), 0);
	EXPECT_TRUE(sameSurface(mesh.surfaces[3], mesh.surfaces[0]));
}

} // namespace
