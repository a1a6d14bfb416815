// weldCorners must make exactly what createIndices makes of the same corners laid out one by one:
// the OBJ reader relies on it to keep its output unchanged.
#include "MeshTestUtil.h"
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
