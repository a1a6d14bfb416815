#include "converter/importers/MeshFileOBJ.h"

#include "ObjTestUtil.h"
#include "mesh/MeshTestUtil.h"
#include "mesh/SkeletonTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

class ObjWriteTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
	TempDir dir;
};

int save(const Mesh &mesh, const std::string &path, std::string *errors = nullptr) {
	testing::internal::CaptureStderr();
	int result = MeshFileOBJ().save(mesh, path.c_str());
	std::string captured = testing::internal::GetCapturedStderr();
	if (errors) *errors = captured;
	return result;
}

// Two written surfaces around one without vertices: the first with normals and texture
// coordinates on 8 positions, the second with tangent frames (whose normal axes are written in
// place of its normals) and neither texture coordinates nor a first-surface numbering.
Mesh twoSurfaceMesh() {
	Mesh mesh;
	mesh.surfaces.resize(3);
	Mesh::Surface &box = mesh.surfaces[0];
	box.name = "box";
	box.targets.resize(1);
	for (int i = 0; i < 8; i++) box.targets[0].vertices.append(vec3((float)(i & 1), (float)(i >> 1 & 1), (float)(i >> 2)));
	box.targets[0].normals = makeVector<vec3>({vec3(0, 0, -1), vec3(0, -1, 0)});
	box.texcoords_0 = makeVector<vec2>({vec2(0.25f, 0.25f), vec2(1.0f, 0.0f)});
	box.cindices = makeVector<int>({0, 2, 1, 0, 1, 5});
	box.tindices = makeVector<int>({0, 0, 0, 1, 1, 1});

	mesh.surfaces[1].name = "no vertices";
	mesh.surfaces[1].targets.resize(1);

	Mesh::Surface &framed = mesh.surfaces[2];
	framed.name = "framed";
	framed.targets.resize(1);
	framed.targets[0].vertices = makeVector<vec3>({vec3(0, 0, 2), vec3(1, 0, 2), vec3(0, 1, 2)});
	framed.targets[0].normals = makeVector<vec3>({vec3(9, 9, 9), vec3(9, 9, 9)}); // not written
	const float h = std::sqrt(0.5f);
	framed.targets[0].tangents = makeVector<quat>({quat(), quat(vec4(h, 0, 0, -h))});
	framed.cindices = makeVector<int>({0, 1, 2});
	framed.tindices = makeVector<int>({0, 1, 1});
	return mesh;
}

TEST_F(ObjWriteTest, TwoSurfacesMatchTheGoldenFile) {
	std::string errors;
	ASSERT_EQ(save(twoSurfaceMesh(), dir / "out.obj", &errors), 1);
	EXPECT_EQ(errors, "");
	EXPECT_EQ(readBytes(dir / "out.obj"), readBytes(std::string(Q_TEST_DATA) + "/obj/synthetic_two_surfaces.obj"));
}

TEST_F(ObjWriteTest, FaceFormFollowsTheAttributesThatAllCornersHave) {
	const struct {
		const char *name;
		int normals, texcoords, tindices;
		const char *face;
	} cases[] = {
		{"all", 1, 1, 1, "f 1/1/1 2/2/2 3/1/1\n"},
		{"normals", 1, 0, 1, "f 1//1 2//2 3//1\n"},
		{"texcoords", 0, 1, 1, "f 1/1 2/2 3/1\n"},
		{"positions", 0, 0, 1, "f 1 2 3\n"},
		{"no_attribute_indices", 1, 1, 0, "f 1 2 3\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = oneSurfaceMesh();
		Mesh::Surface &s = mesh.surfaces[0];
		s.targets[0].vertices = makeVector<vec3>({vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)});
		if (c.normals) s.targets[0].normals = makeVector<vec3>({vec3(0, 0, 1), vec3(0, 0, 1)});
		if (c.texcoords) s.texcoords_0 = makeVector<vec2>({vec2(0, 0), vec2(1, 0)});
		s.cindices = makeVector<int>({0, 1, 2});
		if (c.tindices) s.tindices = makeVector<int>({0, 1, 0});
		ASSERT_EQ(save(mesh, dir / "out.obj"), 1);
		std::string text = readBytes(dir / "out.obj");
		EXPECT_EQ(text.substr(text.rfind("\nf ") + 1), c.face);
	}
}

// The surfaces of b hold a's triangles corner by corner: names, positions, and with normals set
// also normals and texture coordinates, within the six decimals of the text.
::testing::AssertionResult sameTriangles(const Mesh &a, const Mesh &b, int normals) {
	if (a.surfaces.size() != b.surfaces.size()) return ::testing::AssertionFailure() << "surface counts differ";
	auto near = [](float x, float y) { return std::fabs(x - y) <= 1e-5f * std::max(1.0f, std::fabs(x)); };
	auto near3 = [&](const vec3 &x, const vec3 &y) { return near(x.x, y.x) && near(x.y, y.y) && near(x.z, y.z); };
	for (int i = 0; i < a.surfaces.size(); i++) {
		const Mesh::Surface &sa = a.surfaces[i], &sb = b.surfaces[i];
		if (sa.name != sb.name) return ::testing::AssertionFailure() << "surface " << i << " names differ";
		if (sa.cindices.size() != sb.cindices.size()) return ::testing::AssertionFailure() << "surface " << i << " corner counts differ";
		for (int k = 0; k < sa.cindices.size(); k++) {
			CornerValues va = cornerValues(sa, k), vb = cornerValues(sb, k);
			int same = near3(va.vertices[0], vb.vertices[0]);
			if (normals) {
				same = same && near3(va.normals[0], vb.normals[0]) && near(va.texcoord_0.x, vb.texcoord_0.x) &&
					near(va.texcoord_0.y, vb.texcoord_0.y);
			}
			if (!same) return ::testing::AssertionFailure() << "surface " << i << " corner " << k << " differs";
		}
	}
	return ::testing::AssertionSuccess();
}

TEST_F(ObjWriteTest, ReadWriteReadKeepsSurfacesTrianglesAndAttributes) {
	Loaded first = loadObj(std::string(Q_TEST_DATA) + "/corpus/obj/spider.obj");
	ASSERT_EQ(first.result, 1) << first.errors;
	std::string errors;
	ASSERT_EQ(save(first.mesh, dir / "spider.obj", &errors), 1);
	EXPECT_EQ(errors, "");
	Loaded second = loadObj(dir / "spider.obj");
	ASSERT_EQ(second.result, 1) << second.errors;
	EXPECT_TRUE(validMesh(second.mesh));
	EXPECT_TRUE(sameTriangles(first.mesh, second.mesh, 1));
}

TEST_F(ObjWriteTest, ThroughTheEngineFormatKeepsPositionsAndTriangles) {
	Loaded first = loadObj(std::string(Q_TEST_DATA) + "/corpus/obj/spider.obj");
	ASSERT_EQ(first.result, 1) << first.errors;
	ASSERT_EQ(first.mesh.save_mesh((dir / "spider.mesh").c_str()), 1);
	Mesh engine;
	ASSERT_EQ(engine.load_mesh((dir / "spider.mesh").c_str()), 1);
	std::string errors;
	ASSERT_EQ(save(engine, dir / "spider.obj", &errors), 1);
	EXPECT_EQ(errors, "");
	Loaded second = loadObj(dir / "spider.obj");
	ASSERT_EQ(second.result, 1) << second.errors;
	EXPECT_TRUE(sameTriangles(first.mesh, second.mesh, 0));
}

TEST_F(ObjWriteTest, FileThatCannotBeCreatedIsReported) {
	std::string path = dir / "missing/out.obj", errors;
	EXPECT_EQ(save(twoSurfaceMesh(), path, &errors), 0);
	EXPECT_EQ(errors, "MeshFileOBJ::save(): can't create \"" + path + "\" file\n");
}

// OBJ holds surfaces: a mesh without one whose base shape has vertices (an .anim's bones and
// animations) would leave a file of only the header, taken for a conversion.
TEST_F(ObjWriteTest, MeshWithoutSurfacesIsRefusedBeforeWriting) {
	const struct {
		const char *name;
		void (*make)(Mesh &);
	} cases[] = {
		{"skeleton_and_animations", [](Mesh &m) { setTestSkeleton(m); }},
		{"nothing", [](Mesh &) {}},
		{"surface_without_targets", [](Mesh &m) { m.surfaces.resize(1); }},
		{"targets_without_vertices", [](Mesh &m) { m = oneSurfaceMesh(); }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh;
		c.make(mesh);
		std::string path = dir / "out.obj", errors;
		EXPECT_EQ(save(mesh, path, &errors), 0);
		EXPECT_EQ(errors, "MeshFileOBJ::save(): no surface with vertices, can't write \"" + path + "\" file\n");
		EXPECT_FALSE(std::filesystem::exists(path));
	}
}

// A surface name is one "g" line: a line break in it would start a record of its own, and a last
// backslash would take the next line (the first position) into the name.
TEST_F(ObjWriteTest, SurfaceNamesAreWrittenOnOneLine) {
	const struct {
		const char *name, *read;
	} names[] = {{"two\nlines", "two lines"}, {"v 1\r2", "v 1 2"}, {"back\\", "back\\ "}, {"in\\side", "in\\side"}};
	Mesh mesh = twoSurfaceMesh();
	mesh.surfaces.resize(1);
	for (const auto &n : names) {
		SCOPED_TRACE(n.read);
		mesh.surfaces[0].name = n.name;
		std::string errors;
		ASSERT_EQ(save(mesh, dir / "out.obj", &errors), 1);
		Loaded back = loadObj(dir / "out.obj");
		ASSERT_EQ(back.result, 1) << back.errors;
		Mesh expected = mesh;
		expected.surfaces[0].name = n.read;
		EXPECT_TRUE(sameTriangles(expected, back.mesh, 1));
	}
}

// What no reader would take is not written: a value that is not finite in any surface.
TEST_F(ObjWriteTest, ValueThatIsNotFiniteIsRefusedBeforeWriting) {
	const struct {
		const char *name;
		void (*damage)(Mesh &);
		const char *reason;
	} cases[] = {
		{"vertex", [](Mesh &m) { m.surfaces[2].targets[0].vertices[1].y = INFINITY; }, "surface 2: target 0 vertex 1"},
		{"texcoord", [](Mesh &m) { m.surfaces[0].texcoords_0[1].x = NAN; }, "surface 0: texcoords_0 1"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = twoSurfaceMesh();
		c.damage(mesh);
		std::string path = dir / "out.obj", errors;
		EXPECT_EQ(save(mesh, path, &errors), 0);
		EXPECT_EQ(errors, "MeshFileOBJ::save(): " + std::string(c.reason) + " is not finite, can't write \"" + path + "\" file\n");
		EXPECT_FALSE(std::filesystem::exists(path));
	}
}

// Saves with files limited to limit bytes and exits with 0 when the save failed and left no file.
void saveWithinFileSizeLimit(const Mesh &mesh, const std::string &path, rlim_t limit) {
	std::signal(SIGXFSZ, SIG_IGN);
	struct rlimit size = {limit, limit};
	setrlimit(RLIMIT_FSIZE, &size);
	int result = MeshFileOBJ().save(mesh, path.c_str());
	std::_Exit(result == 0 && !std::filesystem::exists(path) ? 0 : 1);
}

// A file size limit makes the writes fail part way, as a full disk would.
TEST_F(ObjWriteTest, FailedWriteIsReportedAndRemovesThePartialFile) {
	Mesh mesh = oneSurfaceMesh();
	for (int i = 0; i < 3000; i++) {
		mesh.surfaces[0].targets[0].vertices.append(vec3((float)i, 0, 0));
		mesh.surfaces[0].cindices.append(i);
	}
	std::string path = dir / "out.obj";
	EXPECT_EXIT(saveWithinFileSizeLimit(mesh, path, 4096), testing::ExitedWithCode(0),
		"MeshFileOBJ::save\\(\\): can't write \".*/out.obj\" file");

	std::string errors;
	EXPECT_EQ(save(mesh, "/dev/full", &errors), 0);
	EXPECT_EQ(errors, "MeshFileOBJ::save(): can't write \"/dev/full\" file\n");
	EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

} // namespace
