// PLY and older engine files through the converter program: PLY files written to a .mesh file with
// -o, older files upgraded in place, a damaged older file left as it was, and every older magic
// upgraded and compared field by field with the fixture it was written from.
#ifdef Q_CONVERTER

#include "mesh/Mesh.h"

#include "OldMeshFixtures.h"
#include "RunConverter.h"
#include "SkinnedFixtures.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct PlyFile {
	const char *file;
	int triangles;
	const char *unread; // the properties that the one warning names, if any
};

class PlyToMesh : public testing::TestWithParam<PlyFile> {};

TEST_P(PlyToMesh, CorpusFileConvertsWithEveryTriangle) {
	const PlyFile &c = GetParam();
	TempDir dir;
	const std::string input = std::string(Q_TEST_DATA) + "/corpus/ply/" + c.file;
	const std::string output = dir / "out.mesh";
	ProgramRun run = runConverter(dir.path(), {input, "-o", output});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err,
		c.unread ? "MeshFilePLY::load(): properties not read in \"" + input + "\" file: " + c.unread + "\n" : "");
	ASSERT_EQ(run.out, input + " -> " + output + "\n");
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh(output.c_str()), 1);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_STREQ(mesh.surfaces[0].name.get(), c.file);
	EXPECT_EQ(mesh.surfaces[0].cindices.size(), 3 * c.triangles);
	EXPECT_FALSE(readBytes(input).empty());
}

INSTANTIATE_TEST_SUITE_P(MeshFilePLY, PlyToMesh,
	testing::Values(PlyFile{"cube.ply", 12, nullptr}, PlyFile{"cube_uv.ply", 12, "vertex nx ny nz s t"},
		PlyFile{"Wuson.ply", 3732, "vertex nx ny nz s t"}, PlyFile{"float-color.ply", 1, "vertex red green blue alpha"}),
	[](const testing::TestParamInfo<PlyFile> &i) {
		std::string name = i.param.file;
		std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }, '_');
		return name;
	});

TEST(MeshFileMESH, OlderFileIsUpgradedInPlace) {
	TempDir dir;
	writeBytes(dir / "old.mesh", buildOldMesh(8, oldMeshFixture(8)));
	ProgramRun run = runConverter(dir.path(), {"old.mesh"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "");
	EXPECT_EQ(run.out, "old.mesh -> old.mesh\n");
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh((dir / "old.mesh").c_str()), 1);
	ASSERT_EQ(mesh.surfaces.size(), 2);
	EXPECT_STREQ(mesh.surfaces[0].name.get(), "body");
	EXPECT_STREQ(mesh.surfaces[1].name.get(), "lid");
}

TEST(MeshFileMESH, CutOlderFileIsLeftAsItWas) {
	TempDir dir;
	std::vector<unsigned char> bytes = buildOldMesh(8, oldMeshFixture(8));
	bytes.resize(bytes.size() - 1);
	writeBytes(dir / "old.mesh", bytes);
	ProgramRun run = runConverter(dir.path(), {"old.mesh"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "");
	// the last triangle's indices are cut short
	EXPECT_EQ(run.err.find("MeshFileMESH::load(): wrong number of triangles 1 in \"old.mesh\" file\n"), 0u) << run.err;
	EXPECT_EQ(readBytes(dir / "old.mesh"), std::string(bytes.begin(), bytes.end()));
}

// -- Every older magic upgraded by the program, compared field by field with its fixture

// A bone's transform relative to its parent.
struct Pose {
	vec3 position;
	quat rotation;
	vec3 scale;
};

// One corner of a triangle, as the fixture gives it.
struct Corner {
	vec3 position;
	vec3 normal;
	vec2 texcoord_0;
	vec2 texcoord_1;
	std::vector<std::pair<int, float>> weights; // bone and factor of every used slot
};

struct UpgradedSurface {
	std::string name;
	bool texcoords_1;
	std::vector<Corner> corners; // three per triangle, in the file's order
};

// What the written file must hold.
struct Upgraded {
	std::vector<std::pair<std::string, int>> bones; // name and parent
	std::vector<std::vector<Pose>> frames;          // one pose per bone; frame 0 is the bind pose
	std::string animation;                          // named after the input when there are two frames or more
	std::vector<UpgradedSurface> surfaces;
};

vec3 vec(const float *v) {
	return vec3(v[0], v[1], v[2]);
}

// The older static meshes: the surfaces with vertices and triangles, in file order.
Upgraded upgradedOldMesh(int version) {
	Upgraded u;
	for (const OldMeshSurface &s : oldMeshFixture(version)) {
		if (s.positions.empty() || s.indices.empty()) continue;
		UpgradedSurface surface = {s.name, !s.texcoords_1.empty(), {}};
		for (int32_t i : s.indices) {
			Corner c;
			c.position = vec(s.positions[i].data());
			c.normal = vec(s.normals[i].data());
			c.texcoord_0 = vec2(s.texcoords_0[i][0], s.texcoords_0[i][1]);
			if (surface.texcoords_1) c.texcoord_1 = vec2(s.texcoords_1[i][0], s.texcoords_1[i][1]);
			surface.corners.push_back(c);
		}
		u.surfaces.push_back(surface);
	}
	return u;
}

// The skinned meshes: "ms04" and "ms08" store parent-relative poses with a uniform scale; "ms02"
// stores the same poses in world space, so it reads back as "ms04" does.
Upgraded upgradedSkinnedMesh(const char *magic) {
	const skinned::MeshData data = skinned::standardMesh(magic);
	const skinned::MeshData relative = skinned::standardMesh("ms04");
	Upgraded u;
	for (const skinned::Bone &b : data.bones) u.bones.push_back({b.name, b.parent});
	for (const std::vector<skinned::Pose> &frame : relative.frames) {
		std::vector<Pose> poses;
		for (const skinned::Pose &p : frame) {
			poses.push_back({vec(p.position), quat(vec4(p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3])),
				vec3(p.scale[0], p.scale[0], p.scale[0])});
		}
		u.frames.push_back(poses);
	}
	u.animation = "a.smesh";
	for (const skinned::Surface &s : data.surfaces) {
		UpgradedSurface surface = {s.name, true, {}};
		for (int32_t i : s.indices) {
			const skinned::Vertex &v = s.vertices[i];
			Corner c = {vec(v.position), vec(v.normal), vec2(v.texcoord_0[0], v.texcoord_0[1]),
				vec2(v.texcoord_1[0], v.texcoord_1[1]), {}};
			// the factors are multiples of 1/255 that sum to 1: "ms08" bytes give them back
			for (const skinned::Slot &w : v.weights) c.weights.push_back({w.bone, w.factor});
			surface.corners.push_back(c);
		}
		u.surfaces.push_back(surface);
	}
	return u;
}

// The skinned animations, frame by frame as the fixture's records describe them; "as02" stores
// world values, made parent-relative here (the root has no rotation where the child moves).
Upgraded upgradedSkinnedAnim(const char *magic) {
	const float h = std::sqrt(0.5f);
	const quat identity(vec4(0, 0, 0, 1));
	Upgraded u;
	u.bones = {{"root", -1}, {"child", 0}};
	u.animation = "a.sanim";
	auto pose = [](vec3 p, quat r, float s) { return Pose{p, r, vec3(s, s, s)}; };
	if (magic[3] == '2') {
		u.frames = {
			{pose(vec3(0, 1, 0), identity, 1), pose(vec3(0, 2, 0), identity, 1)},
			// the root moves along x; the child keeps its world place (0, 3, 0)
			{pose(vec3(1, 1, 0), identity, 1), pose(vec3(-1, 2, 0), identity, 1)},
			// the root scales by 2; the child keeps its world place and scale
			{pose(vec3(1, 1, 0), identity, 2), pose(vec3(-0.5f, 1, 0), identity, 0.5f)},
		};
	} else {
		u.frames = {
			{pose(vec3(0, 1, 0), identity, 1), pose(vec3(1, 2, 3), identity, 2)},
			{pose(vec3(0, 1, 0), quat(vec4(h, 0, 0, h)), 1), pose(vec3(5, 2, 3), identity, 2)},
			{pose(vec3(0, 1, 0), quat(vec4(h, 0, 0, h)), 1), pose(vec3(5, 2, 3), quat(vec4(0, 0, h, h)), 3)},
		};
	}
	return u;
}

::testing::AssertionResult near(const float *a, const float *b, int n, float epsilon) {
	for (int i = 0; i < n; i++) {
		if (!(std::fabs(a[i] - b[i]) <= epsilon)) {
			::testing::AssertionResult r = ::testing::AssertionFailure();
			for (int k = 0; k < n; k++) r << (k ? ", " : "(") << a[k];
			r << ") is not";
			for (int k = 0; k < n; k++) r << (k ? ", " : " (") << b[k];
			return r << ")";
		}
	}
	return ::testing::AssertionSuccess();
}

::testing::AssertionResult samePose(const vec3 &position, const quat &rotation, const vec3 &scale, const Pose &p) {
	// the .anim channels keep 16 bits over each animation's span, rotations 16 bits a component
	const float epsilon = 2e-4f;
	// q and -q are one rotation
	quat r = rotation;
	if (r.x * p.rotation.x + r.y * p.rotation.y + r.z * p.rotation.z + r.w * p.rotation.w < 0.0f) {
		r = quat(vec4(-r.x, -r.y, -r.z, -r.w));
	}
	::testing::AssertionResult ok = near(&position.x, &p.position.x, 3, epsilon);
	if (ok) ok = near(&r.x, &p.rotation.x, 4, epsilon);
	if (ok) ok = near(&scale.x, &p.scale.x, 3, epsilon);
	return ok;
}

void expectUpgraded(const Mesh &mesh, const Upgraded &u) {
	ASSERT_EQ(mesh.bones.size(), (int)u.bones.size());
	for (int b = 0; b < mesh.bones.size(); b++) {
		SCOPED_TRACE("bone " + std::to_string(b));
		EXPECT_EQ(mesh.bones[b].name.get(), u.bones[b].first);
		EXPECT_EQ(mesh.bones[b].parent, u.bones[b].second);
		EXPECT_TRUE(samePose(mesh.bones[b].position, mesh.bones[b].rotation, mesh.bones[b].scale, u.frames[0][b]));
	}
	if (u.frames.size() > 1) {
		ASSERT_EQ(mesh.animations.size(), 1);
		const Mesh::Animation &a = mesh.animations[0];
		EXPECT_EQ(a.name.get(), u.animation);
		ASSERT_EQ(a.bones.size(), (int)u.bones.size());
		for (int b = 0; b < a.bones.size(); b++) EXPECT_EQ(a.bones[b], b);
		ASSERT_EQ(mesh.getNumAnimationFrames(0), (int)u.frames.size());
		for (int f = 0; f < (int)u.frames.size(); f++) {
			Vector<vec3> xyz, scale;
			Vector<quat> rot;
			mesh.getAnimationFrame(0, f, xyz, rot, scale);
			for (int b = 0; b < (int)u.bones.size(); b++) {
				SCOPED_TRACE("frame " + std::to_string(f) + " bone " + std::to_string(b));
				// an empty channel holds the rest value in every frame
				EXPECT_TRUE(samePose(xyz.size() ? xyz[b] : vec3(0, 0, 0), rot.size() ? rot[b] : quat(vec4(0, 0, 0, 1)),
					scale.size() ? scale[b] : vec3(1, 1, 1), u.frames[f][b]));
			}
		}
	} else {
		EXPECT_EQ(mesh.animations.size(), 0);
	}

	ASSERT_EQ(mesh.surfaces.size(), (int)u.surfaces.size());
	vec3 min(1e9f, 1e9f, 1e9f), max(-1e9f, -1e9f, -1e9f);
	for (int i = 0; i < mesh.surfaces.size(); i++) {
		const Mesh::Surface &s = mesh.surfaces[i];
		const UpgradedSurface &e = u.surfaces[i];
		SCOPED_TRACE("surface " + e.name);
		EXPECT_EQ(s.name.get(), e.name);
		ASSERT_EQ(s.targets.size(), 1);
		ASSERT_EQ(s.cindices.size(), (int)e.corners.size());
		ASSERT_EQ(s.tindices.size(), (int)e.corners.size());
		EXPECT_EQ(s.texcoords_1.size() > 0, e.texcoords_1);
		EXPECT_EQ(s.weights.size() > 0, !e.corners[0].weights.empty());
		for (int k = 0; k < s.cindices.size(); k++) {
			SCOPED_TRACE("corner " + std::to_string(k));
			const Corner &c = e.corners[k];
			const int v = s.cindices[k], t = s.tindices[k];
			EXPECT_TRUE(near(&s.targets[0].vertices[v].x, &c.position.x, 3, 0.0f));
			// normals are kept only as the axis of the stored tangent frame, 16 bits a component,
			// whose w stays at 0.001 or more: that tilts a normal by up to 0.002
			const vec3 normal = s.targets[0].tangents[t].getNormal();
			EXPECT_TRUE(near(&normal.x, &c.normal.x, 3, 3e-3f));
			EXPECT_TRUE(near(&s.texcoords_0[t].x, &c.texcoord_0.x, 2, 0.0f));
			if (e.texcoords_1) {
				EXPECT_TRUE(near(&s.texcoords_1[t].x, &c.texcoord_1.x, 2, 0.0f));
			}
			if (!c.weights.empty()) {
				const Mesh::Weight &w = s.weights[v];
				ASSERT_EQ(w.count, (int)c.weights.size());
				for (int slot = 0; slot < w.count; slot++) {
					EXPECT_EQ(w.bones[slot], c.weights[slot].first) << "slot " << slot;
					EXPECT_NEAR(w.weights[slot], c.weights[slot].second, 1e-4f) << "slot " << slot;
				}
			}
			min = ::min(min, c.position);
			max = ::max(max, c.position);
		}
	}
	// the stored bounds of the older file are dropped and rebuilt from the vertices
	if (!u.surfaces.empty()) {
		EXPECT_TRUE(near(&mesh.bound_box.getMin().x, &min.x, 3, 0.0f));
		EXPECT_TRUE(near(&mesh.bound_box.getMax().x, &max.x, 3, 0.0f));
	}
}

struct UpgradeCase {
	const char *magic;
	const char *input, *output;
	std::function<std::vector<unsigned char>()> file;
	std::function<Upgraded()> expected;
};

std::vector<unsigned char> bytesOf(const std::string &s) {
	return std::vector<unsigned char>(s.begin(), s.end());
}

const UpgradeCase kUpgradeCases[] = {
	{"mi01", "old.mesh", "old.mesh", [] { return buildOldMesh(1, oldMeshFixture(1)); }, [] { return upgradedOldMesh(1); }},
	{"mi04", "old.mesh", "old.mesh", [] { return buildOldMesh(4, oldMeshFixture(4)); }, [] { return upgradedOldMesh(4); }},
	{"mi08", "old.mesh", "old.mesh", [] { return buildOldMesh(8, oldMeshFixture(8)); }, [] { return upgradedOldMesh(8); }},
	{"ms02", "a.smesh", "a.mesh", [] { return bytesOf(skinned::standardFile("ms02")); }, [] { return upgradedSkinnedMesh("ms02"); }},
	{"ms04", "a.smesh", "a.mesh", [] { return bytesOf(skinned::standardFile("ms04")); }, [] { return upgradedSkinnedMesh("ms04"); }},
	{"ms08", "a.smesh", "a.mesh", [] { return bytesOf(skinned::standardFile("ms08")); }, [] { return upgradedSkinnedMesh("ms08"); }},
	{"as02", "a.sanim", "a.anim", [] { return bytesOf(skinned::standardFile("as02")); }, [] { return upgradedSkinnedAnim("as02"); }},
	{"as04", "a.sanim", "a.anim", [] { return bytesOf(skinned::standardFile("as04")); }, [] { return upgradedSkinnedAnim("as04"); }},
	{"as08", "a.sanim", "a.anim", [] { return bytesOf(skinned::standardFile("as08")); }, [] { return upgradedSkinnedAnim("as08"); }},
};

void PrintTo(const UpgradeCase &c, std::ostream *os) {
	*os << c.magic;
}

class OlderMagicUpgrade : public testing::TestWithParam<UpgradeCase> {};

TEST_P(OlderMagicUpgrade, WritesWhatTheFixtureHolds) {
	const UpgradeCase &c = GetParam();
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	writeBytes(dir / c.input, c.file());
	ProgramRun run = runConverter(dir.path(), {c.input});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "");
	EXPECT_EQ(run.out, std::string(c.input) + " -> " + c.output + "\n");
	const std::string output = dir / c.output;
	EXPECT_EQ(readBytes(output).substr(0, 4), std::string(c.output).find(".anim") != std::string::npos ? "an10" : "ms11");
	Mesh mesh;
	ASSERT_EQ(mesh.load(output.c_str()), 1);
	expectUpgraded(mesh, c.expected());
}

INSTANTIATE_TEST_SUITE_P(MeshFile, OlderMagicUpgrade, testing::ValuesIn(kUpgradeCases),
	[](const testing::TestParamInfo<UpgradeCase> &i) { return std::string(i.param.magic); });

} // namespace

#endif
