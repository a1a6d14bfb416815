// weldCorners must make exactly what createIndices makes of the same corners laid out one by one:
// the OBJ reader relies on it to keep its output unchanged.
#include "MeshTestUtil.h"
#include "ReferenceWeld.h"
#include "support/ThreadCount.h"

#include "math/MathLib.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

struct Lists {
	std::vector<vec3> positions, normals;
	std::vector<vec2> texcoords;
	std::vector<Mesh::ListCorner> corners;
};

// A deterministic mix that stresses the weld: repeated list entries, distinct entries with the
// same bits, values within and just past EPSILON of each other, -0 and 0, NaN, degenerate and
// mirrored triangles, and more corners than the parallel sort takes on one thread. spread > 0
// gives positions that many more heights, for many unique corners instead of a few.
Lists makeLists(int triangles, bool with_texcoords, int spread = 0) {
	Lists l;
	uint32_t state = 12345;
	auto next = [&state]() {
		state = state * 1664525u + 1013904223u;
		return state >> 8;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float steps[] = {0.0f, -0.0f, 1.0f, 1.0f + EPSILON * 0.5f, 1.0f + EPSILON * 2.0f, 0.25f, nan};
	auto value = [&]() { return steps[next() % 7] + (float)(next() % 3); };
	const int positions = spread > 0 ? 4 * spread : 40;
	for (int i = 0; i < positions; i++) {
		l.positions.push_back(vec3(value(), value(), (float)(next() % (spread > 0 ? spread : 4))));
	}
	l.positions.push_back(l.positions[3]); // same bits, another index
	for (int i = 0; i < 12; i++) l.normals.push_back(normalize(vec3(value() + 0.1f, (float)(next() % 2), 1.0f)));
	l.normals.push_back(vec3(nan, 0.0f, 1.0f));
	if (with_texcoords) {
		for (int i = 0; i < 10; i++) l.texcoords.push_back(vec2(value(), value()));
		l.texcoords.push_back(l.texcoords[0]);
	}
	for (int k = 0; k < triangles; k++) {
		for (int j = 0; j < 3; j++) {
			Mesh::ListCorner c;
			c.position = (int32_t)(next() % l.positions.size());
			c.normal = (int32_t)(next() % l.normals.size());
			c.texcoord = with_texcoords ? (int32_t)(next() % l.texcoords.size()) : 0;
			c.corner = -1;
			l.corners.push_back(c);
		}
		if (k % 17 == 0) l.corners[3 * k + 1].position = l.corners[3 * k].position; // degenerate
	}
	return l;
}

// The merge after each sort runs in pieces on several threads, each from a guess of the state it
// starts in: few unique corners make the guesses fail (the pieces are merged again), many make
// them hold.
TEST(MeshWeldCorners, MatchesCreateIndicesOnTheSameCorners) {
	struct Case {
		int triangles;
		bool texcoords;
		int spread;
	};
	const Case cases[] = {{1, false, 0}, {1, true, 0}, {300, false, 0}, {300, true, 0}, {40000, true, 0},
		{60000, true, 20000}, {60000, false, 20000}};
	ThreadCount threads(4);
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.triangles << " triangles, texcoords " << c.texcoords << ", spread "
										<< c.spread);
		Lists l = makeLists(c.triangles, c.texcoords, c.spread);

		Mesh expected = oneSurfaceMesh();
		Mesh::Surface &e = expected.surfaces[0];
		for (const Mesh::ListCorner &corner : l.corners) {
			e.targets[0].vertices.append(l.positions[corner.position]);
			e.targets[0].normals.append(l.normals[corner.normal]);
			if (c.texcoords) e.texcoords_0.append(l.texcoords[corner.texcoord]);
		}
		ASSERT_TRUE(expected.createIndices(0));

		Mesh actual = oneSurfaceMesh();
		actual.weldCorners(0, l.positions.data(), l.normals.data(), c.texcoords ? l.texcoords.data() : nullptr,
			l.corners.data(), (int)l.corners.size());
		EXPECT_TRUE(sameSurface(e, actual.surfaces[0]));
		EXPECT_LT(actual.surfaces[0].targets[0].vertices.size(), (int)l.corners.size());
	}
}

// A wavy grid of quads as an OBJ file gives it: one list entry per grid point, shared by the
// corners around it. Its variants reach every way the weld finds its result: classes of copies
// (welded without a sort), classes that are not copies or whose tangent directions disagree (the
// classes sorted in the corners' place), and values that chain within EPSILON (the corners
// sorted themselves).
enum class Grid {
	Smooth,       // a normal and texture coordinates per grid point
	FaceNormals,  // a normal per triangle: a grid point's corners fall into several classes
	Mirrored,     // the right half's texture mapped mirrored: corners on the seam disagree in handedness
	NoTexcoords,  // perpendicular tangents, which turn by 90 degrees where a normal tilts past 45
	SignedZeros,  // some corners name copies of their position, normal or texture coordinates with -0
	NearCopies,   // some corners name copies moved within EPSILON
	Chain,        // face normals, and a few triangles' positions step by 0.6e-6: within EPSILON of
	              // each other in turn
	NormalChain,  // so do the normals of three triangles around one grid point
	LongLists,    // a triangle names the end of lists far longer than the corners, as a surface of
	              // a file whose surfaces share their lists
	Fan,          // 48 triangles around one more point, a normal each, some alike
	TangentSpread, // 11 triangles around one more point, whose corners there are copies but whose
	               // tangent directions spread over 150 degrees
	ManyFans,      // 70 fans of 1,100 triangles, a normal for each two, their triangles taken in
	               // turn: each centre a large group, in every range, more than a range has slots for
	NearFan,       // 40 triangles around one more point, whose normals there differ by less than
	               // EPSILON, with one texture coordinate there: one class found without a sort
	NearFanSpread, // ... with texture coordinates there whose u alone spreads: split by u alone
	// The welds sort the corners themselves where a class of positions chains, whatever its share
	// of the corners (Chain: a few triangles):
	ChainHalf,     // triangles of positions whose x chain (one class) hold half the corners
	ChainMost,     // ... one triangle more: just over half
	AllChained,    // the grid's columns 5e-7 apart: one chain of every corner
	AllChainedBare, // ... without texture coordinates: the corners sort in their own place
	ShortChains,   // every third column's points 6e-7 apart in x by turns: many short chains, a
	               // third of the corners
	// Where the corners sort themselves, the coordinate weld takes the attribute weld's order but
	// where two corners of positions that compare equal sort by their normals:
	AllChainedSeam,     // one chain, and a few corners naming copies of their positions with other
	                    // normals: the orders differ within a few small ranges of the sort
	AllChainedFaces,    // one chain, a normal per triangle: they differ from the first partitions on
	AllChainedSeamBare, // ... AllChainedSeam without texture coordinates
};

Lists makeGrid(Grid kind, int size) {
	Lists l;
	auto point = [size](int x, int y) { return y * (size + 1) + x; };
	for (int y = 0; y <= size; y++) {
		for (int x = 0; x <= size; x++) {
			const float h = (kind == Grid::NoTexcoords ? 2.0f : 0.3f) * std::sin(0.7f * x) * std::cos(0.4f * y);
			float px = 0.5f * x;
			if (kind == Grid::AllChained || kind == Grid::AllChainedBare || kind == Grid::AllChainedSeam ||
				kind == Grid::AllChainedFaces || kind == Grid::AllChainedSeamBare) {
				px = 5e-7f * x;
			}
			if (kind == Grid::ShortChains && x % 3 == 0) px += 6e-7f * (y % 3);
			l.positions.push_back(vec3(px, 0.5f * y, h));
			const float tilt = kind == Grid::NoTexcoords ? 1.5f : 0.3f;
			l.normals.push_back(normalize(vec3(tilt * std::cos(0.7f * x), 0.3f * std::sin(0.4f * y), 1.0f)));
			l.texcoords.push_back(vec2((float)x / size, (float)y / size));
		}
	}
	const int points = (int)l.positions.size();
	auto copy_of = [&](int index, float shift) {
		vec3 p = l.positions[index];
		p.x = shift == 0.0f ? -p.x : p.x + shift;
		l.positions.push_back(p);
		vec3 n = l.normals[index];
		n.y = shift == 0.0f ? -n.y : n.y + shift;
		l.normals.push_back(n);
		vec2 t = l.texcoords[index];
		t.x = shift == 0.0f ? -t.x : t.x + shift;
		l.texcoords.push_back(t);
		return (int)l.positions.size() - 1;
	};
	for (int y = 0; y < size; y++) {
		for (int x = 0; x < size; x++) {
			const int quad[2][3] = {{point(x, y), point(x + 1, y), point(x + 1, y + 1)},
				{point(x, y), point(x + 1, y + 1), point(x, y + 1)}};
			for (const auto &triangle : quad) {
				const int face = (int)l.normals.size();
				const int face_normals = kind == Grid::FaceNormals || kind == Grid::Chain || kind == Grid::AllChainedFaces;
				if (face_normals) l.normals.push_back(normalize(vec3(0.1f * (face % 7), 0.2f, 1.0f)));
				for (int p : triangle) {
					Mesh::ListCorner c;
					c.position = c.normal = c.texcoord = p;
					if (face_normals) c.normal = face;
					if (kind == Grid::Mirrored && x >= size / 2) {
						const int px = p % (size + 1), py = p / (size + 1);
						c.texcoord = point(2 * (size / 2) - px, py);
					}
					c.corner = -1;
					l.corners.push_back(c);
				}
			}
		}
	}
	// Copies with -0 for the grid points at x = 0 (y of the normal 0 where sin is) and corners
	// moved within EPSILON, a few triangles apart.
	if (kind == Grid::SignedZeros || kind == Grid::NearCopies) {
		for (size_t j = 0; j < l.corners.size(); j += 7) {
			Mesh::ListCorner &c = l.corners[j];
			if (kind == Grid::SignedZeros && c.position % (size + 1) != 0) continue;
			const int copy = copy_of(c.position, kind == Grid::SignedZeros ? 0.0f : 4e-7f);
			c.position = c.normal = copy;
			if (c.texcoord < points) c.texcoord = copy;
		}
	}
	if (kind == Grid::Chain) {
		// x steps within EPSILON while y falls: the corners' order is not that of x or of y alone
		const int32_t base = (int32_t)l.positions.size();
		for (int i = 0; i < 6; i++) l.positions.push_back(vec3(1e-3f + 6e-7f * i, 1.0f - 0.1f * i, 0.0f));
		const int32_t triangles[4][3] = {{0, 1, 2}, {3, 4, 5}, {1, 3, 5}, {0, 2, 4}};
		for (int t = 0; t < 4; t++) {
			for (int32_t p : triangles[t]) l.corners.push_back(Mesh::ListCorner{base + p, t, p % 2, -1});
		}
	}
	if (kind == Grid::NormalChain) {
		for (int i = 0; i < 3; i++) {
			l.normals.push_back(vec3(6e-7f * i, 0.0f, 1.0f));
			const int32_t normal = (int32_t)l.normals.size() - 1;
			const int32_t triangle[3] = {point(0, 0), point(1, 0), point(1, 1)};
			for (int32_t p : triangle) l.corners.push_back(Mesh::ListCorner{p, p == 0 ? normal : p, p, -1});
		}
	}
	if (kind == Grid::LongLists) {
		l.positions.resize(l.positions.size() + 100000, vec3(7.0f, 0.0f, 0.0f));
		l.positions.back() = vec3(7.0f, 1.0f, 0.0f);
		const int32_t triangle[3] = {points, (int32_t)l.positions.size() - 2, (int32_t)l.positions.size() - 1};
		for (int32_t p : triangle) l.corners.push_back(Mesh::ListCorner{p, 0, 0, -1});
	}
	if (kind == Grid::Fan) {
		const int32_t center = (int32_t)l.positions.size();
		l.positions.push_back(vec3(3.0f, 3.0f, 5.0f));
		for (int i = 0; i < 48; i++) {
			const float a = 6.2831853f * i / 48;
			l.positions.push_back(vec3(3.0f + std::cos(a), 3.0f + std::sin(a), 4.0f));
			l.normals.push_back(normalize(vec3(std::cos(a), std::sin(a), (float)(i % 5))));
		}
		for (int i = 0; i < 48; i++) {
			const int32_t normal = (int32_t)l.normals.size() - 48 + i / 2;
			const int32_t triangle[3] = {center, center + 1 + i, center + 1 + (i + 1) % 48};
			for (int32_t p : triangle) l.corners.push_back(Mesh::ListCorner{p, normal, i % 7, -1});
		}
	}
	if (kind == Grid::ManyFans) {
		const int fans = 70, triangles = 1100;
		const int32_t first = (int32_t)l.positions.size(), normal = (int32_t)l.normals.size();
		for (int f = 0; f < fans; f++) {
			l.positions.push_back(vec3(10.0f + f, 0.0f, 5.0f));
			for (int i = 0; i < triangles; i++) {
				const float a = 6.2831853f * i / triangles;
				l.positions.push_back(vec3(10.0f + f + 0.4f * std::cos(a), 0.4f * std::sin(a), 4.0f));
			}
		}
		for (int i = 0; i < triangles / 2; i++) {
			const float a = 6.2831853f * 2 * i / triangles;
			l.normals.push_back(normalize(vec3(std::cos(a), std::sin(a), (float)(i % 5))));
		}
		for (int i = 0; i < triangles; i++) {
			for (int f = 0; f < fans; f++) {
				const int32_t center = first + f * (triangles + 1);
				const int32_t triangle[3] = {center, center + 1 + i, center + 1 + (i + 1) % triangles};
				for (int32_t p : triangle) l.corners.push_back(Mesh::ListCorner{p, normal + i / 2, i % 7, -1});
			}
		}
	}
	if (kind == Grid::NearFan || kind == Grid::NearFanSpread) {
		const int32_t center = (int32_t)l.positions.size(), normal = (int32_t)l.normals.size();
		const int32_t texcoord = (int32_t)l.texcoords.size();
		l.positions.push_back(vec3(3.0f, 3.0f, 5.0f));
		for (int i = 0; i < 40; i++) {
			const float a = 6.2831853f * i / 40;
			l.positions.push_back(vec3(3.0f + std::cos(a), 3.0f + std::sin(a), 4.0f));
			l.normals.push_back(vec3(1e-7f * (i % 3), 0.5f + 1e-7f * (i % 5), 1.0f - 2e-7f * (i % 4)));
		}
		for (int k = 0; k < 7; k++) l.texcoords.push_back(vec2(0.1f * k, 0.5f));
		for (int i = 0; i < 40; i++) {
			const int32_t at_center = kind == Grid::NearFan ? texcoord : texcoord + i % 7;
			l.corners.push_back(Mesh::ListCorner{center, normal + i, at_center, -1});
			l.corners.push_back(Mesh::ListCorner{center + 1 + i, normal + i, i % 5, -1});
			l.corners.push_back(Mesh::ListCorner{center + 1 + (i + 1) % 40, normal + i, i % 5 + 1, -1});
		}
	}
	if (kind == Grid::TangentSpread) {
		// Triangle i's texture mapping is u = (p - center) . (cos a, sin a) for an angle a of its own:
		// the last one's tangent direction lies within 90 degrees of every other, but those of the
		// first and the tenth are 150 degrees apart.
		const float angles[11] = {-75, -60, -45, -30, -15, 15, 30, 45, 60, 75, 0};
		const int32_t center = (int32_t)l.positions.size(), normal = (int32_t)l.normals.size();
		const int32_t texcoord = (int32_t)l.texcoords.size();
		const vec3 c(3.0f, 3.0f, 5.0f);
		l.positions.push_back(c);
		l.normals.push_back(vec3(0.0f, 0.0f, 1.0f));
		l.texcoords.push_back(vec2(0.0f, 0.0f));
		for (int i = 0; i <= 11; i++) {
			const float a = 0.5235988f * i; // 30 degrees apart
			l.positions.push_back(c + vec3(std::cos(a), std::sin(a), 0.0f));
		}
		for (int i = 0; i < 11; i++) {
			const float a = 0.017453292f * angles[i];
			const vec3 u(std::cos(a), std::sin(a), 0.0f), v(-u.y, u.x, 0.0f);
			l.corners.push_back(Mesh::ListCorner{center, normal, texcoord, -1});
			for (int32_t r = center + 1 + i; r <= center + 2 + i; r++) {
				const vec3 d = l.positions[r] - c;
				l.texcoords.push_back(vec2(dot(d, u), dot(d, v)));
				l.corners.push_back(Mesh::ListCorner{r, normal, (int32_t)l.texcoords.size() - 1, -1});
			}
		}
	}
	if (kind == Grid::ChainHalf || kind == Grid::ChainMost) {
		// x steps by 6e-7 from one corner to the next, y by 0.01
		const int triangles = (int)l.corners.size() / 3 + (kind == Grid::ChainMost);
		for (int k = 0; k < 3 * triangles; k++) {
			l.positions.push_back(vec3(1e-3f + 6e-7f * k, 0.01f * k, 1.0f));
			l.corners.push_back(Mesh::ListCorner{(int32_t)l.positions.size() - 1, k % 5, k % 7, -1});
		}
	}
	if (kind == Grid::AllChainedSeam || kind == Grid::AllChainedSeamBare) {
		// every 301st corner from the middle one: its position's bits at another index, its normal
		// turned by turns up, down or not at all
		for (size_t j = l.corners.size() / 2; j < l.corners.size(); j += 301) {
			Mesh::ListCorner &c = l.corners[j];
			l.positions.push_back(l.positions[c.position]);
			l.normals.push_back(normalize(l.normals[c.normal] + vec3(0.0f, (j % 3) * 0.2f - 0.2f, 0.0f)));
			c.position = (int32_t)l.positions.size() - 1;
			c.normal = (int32_t)l.normals.size() - 1;
		}
	}
	if (kind == Grid::NoTexcoords || kind == Grid::AllChainedBare || kind == Grid::AllChainedSeamBare) {
		l.texcoords.clear();
	}
	return l;
}

// The same corners laid out one by one.
Mesh::Surface perCorner(const Lists &l) {
	Mesh::Surface s;
	s.targets.resize(1);
	for (const Mesh::ListCorner &corner : l.corners) {
		s.targets[0].vertices.append(l.positions[corner.position]);
		s.targets[0].normals.append(l.normals[corner.normal]);
		if (!l.texcoords.empty()) s.texcoords_0.append(l.texcoords[corner.texcoord]);
	}
	return s;
}

// ... and welded by the reference weld.
Mesh::Surface referenceWeld(const Lists &l) {
	Mesh::Surface s = perCorner(l);
	reference::createIndices(s);
	return s;
}

TEST(MeshWeldCorners, MatchesTheReferenceWeldOnEveryPathAndThreadCount) {
	struct Case {
		const char *name;
		Grid kind;
		int size;
	};
	// 160 x 160 quads: more corners than one thread sorts or merges alone.
	const Case cases[] = {{"smooth", Grid::Smooth, 12}, {"smooth_large", Grid::Smooth, 160},
		{"face_normals", Grid::FaceNormals, 12}, {"mirrored", Grid::Mirrored, 12},
		{"mirrored_large", Grid::Mirrored, 160}, {"no_texcoords", Grid::NoTexcoords, 12},
		{"signed_zeros", Grid::SignedZeros, 12}, {"signed_zeros_large", Grid::SignedZeros, 160},
		{"near_copies", Grid::NearCopies, 12}, {"chain", Grid::Chain, 12}, {"normal_chain", Grid::NormalChain, 12},
		{"long_lists", Grid::LongLists, 12}, {"long_lists_large", Grid::LongLists, 160}, {"fan", Grid::Fan, 12},
		{"many_fans", Grid::ManyFans, 12}, {"near_fan", Grid::NearFan, 12}, {"near_fan_spread", Grid::NearFanSpread, 12},
		{"tangent_spread", Grid::TangentSpread, 12}, {"chain_half", Grid::ChainHalf, 12},
		{"chain_most", Grid::ChainMost, 12}, {"all_chained", Grid::AllChained, 12},
		{"all_chained_large", Grid::AllChained, 160}, {"all_chained_bare", Grid::AllChainedBare, 12},
		{"all_chained_bare_large", Grid::AllChainedBare, 160}, {"short_chains", Grid::ShortChains, 12},
		{"short_chains_large", Grid::ShortChains, 160}, {"all_chained_seam", Grid::AllChainedSeam, 12},
		{"all_chained_seam_large", Grid::AllChainedSeam, 160}, {"all_chained_faces", Grid::AllChainedFaces, 12},
		{"all_chained_faces_large", Grid::AllChainedFaces, 160}, {"all_chained_seam_bare", Grid::AllChainedSeamBare, 12},
		{"all_chained_seam_bare_large", Grid::AllChainedSeamBare, 160}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const Lists l = makeGrid(c.kind, c.size);
		const Mesh::Surface expected = referenceWeld(l);
		for (int threads : {1, 4}) {
			SCOPED_TRACE(threads);
			ThreadCount count(threads);
			Lists work = l;
			Mesh actual = oneSurfaceMesh();
			actual.weldCorners(0, work.positions.data(), work.normals.data(),
				work.texcoords.empty() ? nullptr : work.texcoords.data(), work.corners.data(), (int)work.corners.size());
			EXPECT_TRUE(sameSurface(expected, actual.surfaces[0]));
			// createIndices finds its result the same ways on the corners laid out one by one
			Mesh laid_out = oneSurfaceMesh();
			laid_out.surfaces[0] = perCorner(l);
			ASSERT_TRUE(laid_out.createIndices(0));
			EXPECT_TRUE(sameSurface(expected, laid_out.surfaces[0]));
		}
	}
}

TEST(MeshWeldCorners, ReplacesWhatTheSurfaceHeld) {
	Lists l = makeLists(5, true);
	Mesh mesh = oneSurfaceMesh();
	makeCornerCube(mesh.surfaces[0]);
	mesh.surfaces[0].targets.resize(2);
	mesh.surfaces[0].texcoords_1 = mesh.surfaces[0].texcoords_0;
	mesh.weldCorners(0, l.positions.data(), l.normals.data(), l.texcoords.data(), l.corners.data(), (int)l.corners.size());
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_EQ(s.targets.size(), 1);
	EXPECT_EQ(s.texcoords_1.size(), 0);
	EXPECT_EQ(s.targets[0].tangents.size(), 0);
	EXPECT_EQ(s.cindices.size(), 15);
	EXPECT_EQ(s.tindices.size(), 15);
	EXPECT_EQ(s.texcoords_0.size(), s.targets[0].normals.size());

	mesh.weldCorners(0, l.positions.data(), l.normals.data(), nullptr, l.corners.data(), 0);
	EXPECT_EQ(s.targets[0].vertices.size(), 0);
	EXPECT_EQ(s.cindices.size(), 0);
	EXPECT_EQ(s.texcoords_0.size(), 0);
}

} // namespace
