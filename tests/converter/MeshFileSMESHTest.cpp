/*
 * Tests the MeshFileSMESH importer by writing bytes built with the skinned fixtures into a
 * temporary directory and loading them into a Mesh through loadWith. Sound files of all six magics
 * must load with their bones, one animation when there are two or more frames, and welded surfaces
 * whose corners read back the fixture's vertex values. Further tests cover how world values become
 * parent-relative, how partial frame flags work, weight normalisation, index width, and the
 * dropping of surfaces without triangles. For failures, every truncation and each case in a table
 * of corrupted files must return 0, leave exactly one error line, and leave the mesh empty. With
 * Q_CONVERTER defined, a last test runs the converter program for in-place upgrades.
 */
#include "converter/importers/MeshFileSMESH.h"

#include "ImporterTestUtil.h"
#include "RunConverter.h"
#include "SkinnedFixtures.h"
#include "mesh/MeshTestUtil.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Six magics in two groups: a leading 'a' marks an animation file, which extensionOf and the anim
// checks test for. Any other first letter marks a mesh file.
const char *const kMagics[] = {"ms02", "ms04", "ms08", "as02", "as04", "as08"};

// Loads bytes saved as dir/name.
Loaded loadBytes(const TempDir &dir, const std::string &name, const std::string &bytes, Mesh &mesh) {
	// The bytes go to a real file, so the importer is exercised through the same open-and-read
	// path it uses on disk.
	writeBytes(dir / name, bytes);
	return loadWith<MeshFileSMESH>(mesh, dir / name);
}

std::string extensionOf(const char *magic) {
	// For example "as04" gives "sanim" and "ms08" gives "smesh". The extension matters because the
	// animation name is taken from the file name.
	return magic[0] == 'a' ? "sanim" : "smesh";
}

bool isEmpty(const Mesh &mesh) {
	// A failed load must leave all three arrays empty. The failure tests use this to check that no
	// partial result stays behind.
	return mesh.bones.size() == 0 && mesh.animations.size() == 0 && mesh.surfaces.size() == 0;
}

::testing::AssertionResult isSound(const Mesh &mesh) {
	InlineString reason;
	// Mesh::check fills reason on failure, so the assertion message names the broken rule rather
	// than just reporting false.
	if (mesh.check(reason)) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << reason.get();
}

::testing::AssertionResult near(const vec3 &a, const vec3 &b, float tolerance = 1e-4f) {
	// Each component is compared on its own against the tolerance, not as a distance. For example,
	// an error of 1e-4 on all three axes still passes.
	if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
										 << b.y << ", " << b.z << ")";
}

// q and -q are one rotation.
::testing::AssertionResult near(const quat &a, const quat &b, float tolerance = 1e-4f) {
	// For unit quaternions |dot| is 1 exactly when they match up to sign. So (0, 0, h, h) and (0,
	// 0, -h, -h) both pass against each other.
	float d = std::fabs(dot(a, b));
	if (std::fabs(d - 1.0f) <= tolerance) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") is not ("
										 << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

void patchInt(std::string &bytes, size_t offset, int32_t value) {
	uint32_t u = (uint32_t)value;
	// Writes the value little-endian, low byte first. For example -1 writes four 0xff bytes, and
	// 0x7fffffff writes ff ff ff 7f.
	for (int i = 0; i < 4; i++) bytes[offset + i] = (char)((u >> (8 * i)) & 0xff);
}

// -- Sound files

TEST(MeshFileSMESH, LoadsTheStandardFileOfEveryMagic) {
	TempDir dir;
	for (const char *magic : kMagics) {
		// The trace puts the magic in every failure message, since a single test walks through all
		// six formats.
		SCOPED_TRACE(magic);
		const bool anim = magic[0] == 'a';
		const std::string name = "walk." + extensionOf(magic);
		Mesh mesh;
		// The standard fixture is the same for every magic apart from format-specific detail, so
		// one set of expectations covers them all.
		Loaded r = loadBytes(dir, name, skinned::standardFile(magic), mesh);
		ASSERT_EQ(r.ret, 1);
		EXPECT_EQ(r.errors, "");
		EXPECT_TRUE(isSound(mesh));

		// A bone's position and scale here are parent-relative. Only the root's values are pinned
		// down, because it has no parent.
		ASSERT_EQ(mesh.bones.size(), 2);
		EXPECT_STREQ(mesh.bones[0].name.get(), "root");
		EXPECT_STREQ(mesh.bones[1].name.get(), "child");
		EXPECT_EQ(mesh.bones[0].parent, -1);
		EXPECT_EQ(mesh.bones[1].parent, 0);
		EXPECT_TRUE(near(mesh.bones[0].position, vec3(0, 1, 0)));
		EXPECT_TRUE(near(mesh.bones[0].scale, vec3(1, 1, 1)));

		// Two or more frames: one animation of every bone, named after the file.
		ASSERT_EQ(mesh.animations.size(), 1);
		const Mesh::Animation &animation = mesh.animations[0];
		EXPECT_STREQ(animation.name.get(), name.c_str());
		ASSERT_EQ(animation.bones.size(), 2);
		EXPECT_EQ(animation.bones[0], 0);
		EXPECT_EQ(animation.bones[1], 1);
		// The animation fixtures carry three frames and the mesh fixtures two. Each frame holds
		// one entry per bone in each of the three channels.
		ASSERT_EQ(animation.frames.size(), anim ? 3 : 2);
		for (const Mesh::Frame &frame : animation.frames) {
			EXPECT_EQ(frame.xyz.size(), 2);
			EXPECT_EQ(frame.rot.size(), 2);
			EXPECT_EQ(frame.scale.size(), 2);
		}
		// no heap block per frame and channel
		EXPECT_TRUE(oneBlockPerChannel(animation));

		// Animation files carry no surfaces. The surface checks below apply only to mesh files.
		if (anim) {
			EXPECT_EQ(mesh.surfaces.size(), 0);
			continue;
		}
		ASSERT_EQ(mesh.surfaces.size(), 1);
		const Mesh::Surface &s = mesh.surfaces[0];
		EXPECT_STREQ(s.name.get(), "body");
		ASSERT_EQ(s.targets.size(), 1);
		// The single morph target has an empty name.
		EXPECT_STREQ(s.targets[0].name.get(), "");
		EXPECT_EQ(s.targets[0].vertices.size(), 4);
		// Two triangles of the quad give six corner indices, whatever vertex count the weld
		// leaves.
		ASSERT_EQ(s.cindices.size(), 6);
		EXPECT_TRUE(near(mesh.bound_box.getMin(), vec3(0, 0, 0)));
		EXPECT_TRUE(near(mesh.bound_box.getMax(), vec3(1, 1, 0)));
		EXPECT_TRUE(near(s.bound_box.getMax(), vec3(1, 1, 0)));

		// Every corner reads the quad's vertex, whatever order the weld left.
		const skinned::Surface quad = skinned::standardMesh(magic).surfaces[0];
		for (int k = 0; k < 6; k++) {
			SCOPED_TRACE(k);
			const skinned::Vertex &v = quad.vertices[quad.indices[k]];
			CornerValues c = cornerValues(s, k);
			// Positions and texcoords must survive bit for bit. Only the normal is compared within
			// tolerance.
			EXPECT_TRUE(sameBits(c.vertices[0], vec3(v.position[0], v.position[1], v.position[2])));
			EXPECT_TRUE(near(c.normals[0], vec3(0, 0, 1)));
			EXPECT_TRUE(sameBits(c.texcoord_0, vec2(v.texcoord_0[0], v.texcoord_0[1])));
			EXPECT_TRUE(sameBits(c.texcoord_1, vec2(v.texcoord_1[0], v.texcoord_1[1])));
			// Weights have four slots. The used ones follow the fixture's order; unused ones must
			// be bone -1 with weight 0.
			ASSERT_EQ(c.weight.count, (int)v.weights.size());
			for (int i = 0; i < 4; i++) {
				if (i < c.weight.count) {
					EXPECT_EQ(c.weight.bones[i], v.weights[i].bone);
					EXPECT_FLOAT_EQ(c.weight.weights[i], v.weights[i].factor);
				} else {
					EXPECT_EQ(c.weight.bones[i], -1);
					EXPECT_EQ(c.weight.weights[i], 0.0f);
				}
			}
		}
	}
}

// World values of a root and a child turned parent-relative, worked out by hand: the root turns
// 90 degrees about z and scales by 2, so the child's world offset (-4, 0, 0) is (0, 2, 0) in the
// root's frame, and its world rotation and scale equal the root's.
TEST(MeshFileSMESH, Mesh2ComposesTheHierarchy) {
	// h is sqrt(0.5), so (0, 0, h, h) is a unit quaternion with w = h.
	const float h = std::sqrt(0.5f);
	skinned::MeshData data;
	data.bones = {{"root", -1}, {"child", 0}};
	// A single frame with an entry for root and child: position, rotation, scale. One frame poses
	// the bones and makes no animation.
	data.frames = {{{{0, 1, 0}, {0, 0, h, h}, {2, 2, 2}}, {{-4, 1, 0}, {0, 0, h, h}, {2, 2, 2}}}};
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(dir, "a.smesh", skinned::meshFile("ms02", data), mesh);
	ASSERT_EQ(r.ret, 1) << r.errors;
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_TRUE(near(mesh.bones[0].position, vec3(0, 1, 0)));
	EXPECT_TRUE(near(mesh.bones[0].rotation, quat(vec4(0, 0, h, h))));
	EXPECT_TRUE(near(mesh.bones[0].scale, vec3(2, 2, 2)));
	// Trace: world offset (-4, 1, 0) - (0, 1, 0) = (-4, 0, 0). Turned back by -90 degrees about z
	// this is (0, 4, 0), and halved by the root's scale 2 it becomes (0, 2, 0).
	EXPECT_TRUE(near(mesh.bones[1].position, vec3(0, 2, 0)));
	EXPECT_TRUE(near(mesh.bones[1].rotation, quat_identity));
	EXPECT_TRUE(near(mesh.bones[1].scale, vec3(1, 1, 1)));
	EXPECT_EQ(mesh.animations.size(), 0);
}

TEST(MeshFileSMESH, FrameCountDecidesPoseAndAnimation) {
	TempDir dir;
	// Zero, one and two frames. Only two or more make an animation, while one or more give the
	// bones a pose.
	for (int frames = 0; frames <= 2; frames++) {
		SCOPED_TRACE(frames);
		skinned::MeshData data = skinned::standardMesh("ms04");
		data.frames.resize(frames);
		Mesh mesh;
		Loaded r = loadBytes(dir, "a.smesh", skinned::meshFile("ms04", data), mesh);
		ASSERT_EQ(r.ret, 1) << r.errors;
		ASSERT_EQ(mesh.bones.size(), 2);
		EXPECT_EQ(mesh.animations.size(), frames > 1 ? 1 : 0);
		// A stored (1, 2, 3) with uniform scale 2; no frame leaves a zero scale.
		EXPECT_TRUE(near(mesh.bones[1].position, frames ? vec3(1, 2, 3) : vec3(0, 0, 0)));
		// With no frames the child is left with zero position and zero scale, because no pose was
		// read.
		EXPECT_TRUE(near(mesh.bones[1].scale, frames ? vec3(2, 2, 2) : vec3(0, 0, 0)));
	}
}

// Frames of an empty skeleton take no bytes; they still make an animation.
TEST(MeshFileSMESH, FramesWithoutBonesMakeAnEmptyAnimation) {
	skinned::AnimData data = skinned::standardAnim("as04");
	data.bones.clear();
	// Three default frames with no bones: there is nothing to read per frame, yet the frame count
	// still stands.
	data.frames.assign(3, {});
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(dir, "idle.sanim", skinned::animFile("as04", data), mesh);
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(mesh.bones.size(), 0);
	ASSERT_EQ(mesh.animations.size(), 1);
	EXPECT_EQ(mesh.animations[0].bones.size(), 0);
	EXPECT_EQ(mesh.animations[0].frames.size(), 3);
}

TEST(MeshFileSMESH, OnlyMesh8NormalisesWeights) {
	TempDir dir;
	for (const char *magic : {"ms02", "ms08"}) {
		SCOPED_TRACE(magic);
		skinned::MeshData data = skinned::standardMesh(magic);
		// Every vertex weighs both bones at 1.0, so the weights sum to 2. That lets the test see
		// whether a format normalises.
		for (skinned::Vertex &v : data.surfaces[0].vertices) v.weights = {{0, 1.0f}, {1, 1.0f}};
		Mesh mesh;
		Loaded r = loadBytes(dir, "a.smesh", skinned::meshFile(magic, data), mesh);
		ASSERT_EQ(r.ret, 1) << r.errors;
		ASSERT_GT(mesh.surfaces.size(), 0);
		// ms08 must scale each weight to 0.5 so the two sum to 1, while ms02 keeps the stored 1.0.
		const float expected = magic[3] == '8' ? 0.5f : 1.0f; // bytes 255 and 255 in "ms08"
		for (const Mesh::Weight &w : mesh.surfaces[0].weights) {
			ASSERT_EQ(w.count, 2);
			EXPECT_EQ(w.weights[0], expected);
			EXPECT_EQ(w.weights[1], expected);
		}
	}
}

// Up to 65535 vertices the indices are uint16, from 65536 on int32.
TEST(MeshFileSMESH, Mesh8IndexWidthFollowsTheVertexCount) {
	TempDir dir;
	// 65535 is the last count with uint16 indices and 65536 the first with int32. The top index
	// count - 1 probes the edge in both widths.
	for (int count : {65535, 65536}) {
		SCOPED_TRACE(count);
		skinned::MeshData data;
		skinned::Surface s;
		s.name = "strip";
		s.vertices.resize(count);
		// Each vertex has its own x, so the weld keeps them all apart and x identifies the vertex
		// read back. The weights are empty.
		for (int i = 0; i < count; i++) s.vertices[i] = {{(float)i, (float)(i % 2), 0}, {0, 0, 1}, {0, 0}, {0, 0}, {}};
		// A count of zero stores no texcoords of either set for this surface.
		s.texcoords_0 = 0;
		s.texcoords_1 = 0;
		s.indices = {0, 1, count - 1};
		data.surfaces = {s};
		Mesh mesh;
		Loaded r = loadBytes(dir, "a.smesh", skinned::meshFile("ms08", data), mesh);
		ASSERT_EQ(r.ret, 1) << r.errors;
		ASSERT_EQ(mesh.surfaces.size(), 1);
		const Mesh::Surface &m = mesh.surfaces[0];
		ASSERT_EQ(m.cindices.size(), 3);
		// Looking up positions through cindices checks that each index was read at the right width
		// and points at the intended vertex.
		EXPECT_EQ(m.targets[0].vertices[m.cindices[0]].x, 0.0f);
		EXPECT_EQ(m.targets[0].vertices[m.cindices[1]].x, 1.0f);
		EXPECT_EQ(m.targets[0].vertices[m.cindices[2]].x, (float)(count - 1));
	}
}

TEST(MeshFileSMESH, SurfacesWithoutTrianglesAreLeftOut) {
	TempDir dir;
	for (const char *magic : {"ms02", "ms08"}) {
		SCOPED_TRACE(magic);
		skinned::MeshData data = skinned::standardMesh(magic);
		// points keeps the quad's vertices but has no indices, and nothing has neither. Only the
		// middle surface, body, has triangles.
		skinned::Surface points = data.surfaces[0];
		points.name = "points";
		points.indices.clear();
		skinned::Surface nothing;
		nothing.name = "nothing";
		data.surfaces = {points, data.surfaces[0], nothing};
		Mesh mesh;
		Loaded r = loadBytes(dir, "a.smesh", skinned::meshFile(magic, data), mesh);
		ASSERT_EQ(r.ret, 1) << r.errors;
		// Both triangle-less surfaces are dropped and body survives at index 0, so the order of
		// the kept surfaces is not disturbed.
		ASSERT_EQ(mesh.surfaces.size(), 1);
		EXPECT_STREQ(mesh.surfaces[0].name.get(), "body");
	}
}

// A clear flag keeps the bone's previous world value. The child (world (0, 3, 0)) keeps its place
// while frame 1 moves the root to (1, 1, 0) and sets only the child's rotation, and frame 2
// doubles the root's scale and leaves the child alone.
TEST(MeshFileSMESH, Anim2PartialFlagsKeepTheChildsWorldPlace) {
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(dir, "walk.sanim", skinned::standardFile("as02"), mesh);
	ASSERT_EQ(r.ret, 1) << r.errors;
	ASSERT_EQ(mesh.animations.size(), 1);
	const Vector<Mesh::Frame> &frames = mesh.animations[0].frames;
	ASSERT_EQ(frames.size(), 3);
	// Frame 0 has the root at (0, 1, 0), so the child's world (0, 3, 0) is (0, 2, 0) relative to
	// it.
	EXPECT_TRUE(near(frames[0].xyz[1], vec3(0, 2, 0)));
	EXPECT_TRUE(near(frames[1].xyz[0], vec3(1, 1, 0)));
	// Trace for frame 1: the child's world (0, 3, 0) minus the root's new (1, 1, 0) gives (-1, 2,
	// 0).
	EXPECT_TRUE(near(frames[1].xyz[1], vec3(-1, 2, 0)));
	EXPECT_TRUE(near(frames[1].scale[1], vec3(1, 1, 1)));
	EXPECT_TRUE(near(frames[2].scale[0], vec3(2, 2, 2)));
	// Trace for frame 2: the root's scale 2 halves the relative offset, (-1, 2, 0) becomes (-0.5,
	// 1, 0), and the child's relative scale becomes 0.5.
	EXPECT_TRUE(near(frames[2].xyz[1], vec3(-0.5f, 1, 0)));
	EXPECT_TRUE(near(frames[2].scale[1], vec3(0.5f, 0.5f, 0.5f)));
	// Setting only the child's rotation in frame 1 must not turn it, so the child stays at
	// identity in every frame.
	for (const Mesh::Frame &frame : frames) EXPECT_TRUE(near(frame.rot[1], quat_identity));
}

// Flags 0x10 set only the rotation's x; it is normalised with the previous y, z and w.
TEST(MeshFileSMESH, Anim4FlagsReplaceSingleComponents) {
	TempDir dir;
	for (const char *magic : {"as04", "as08"}) {
		SCOPED_TRACE(magic);
		Mesh mesh;
		Loaded r = loadBytes(dir, "walk.sanim", skinned::standardFile(magic), mesh);
		ASSERT_EQ(r.ret, 1) << r.errors;
		ASSERT_EQ(mesh.animations.size(), 1);
		const Vector<Mesh::Frame> &frames = mesh.animations[0].frames;
		ASSERT_EQ(frames.size(), 3);
		const float h = std::sqrt(0.5f);
		// The expected value is the unit quaternion (h, 0, 0, h). Frame 2 expects the same
		// rotation.
		EXPECT_TRUE(near(frames[1].rot[0], quat(vec4(h, 0, 0, h))));
		EXPECT_TRUE(near(frames[1].xyz[0], vec3(0, 1, 0)));
		// The child's relative position and scale in frames 1 and 2 are checked as well, to show
		// that changes to single components do not spread into other values.
		EXPECT_TRUE(near(frames[1].xyz[1], vec3(5, 2, 3)));
		EXPECT_TRUE(near(frames[1].scale[1], vec3(2, 2, 2)));
		EXPECT_TRUE(near(frames[2].rot[0], quat(vec4(h, 0, 0, h))));
		EXPECT_TRUE(near(frames[2].xyz[1], vec3(5, 2, 3)));
		EXPECT_TRUE(near(frames[2].scale[1], vec3(3, 3, 3)));
	}
}

TEST(MeshFileSMESH, OneFramePosesTheBonesWithoutAnimation) {
	skinned::AnimData data = skinned::standardAnim("as04");
	// Cutting to one frame leaves a pose and no animation. The child takes frame 0's (1, 2, 3) and
	// scale 2.
	data.frames.resize(1);
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(dir, "walk.sanim", skinned::animFile("as04", data), mesh);
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(mesh.animations.size(), 0);
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_TRUE(near(mesh.bones[1].position, vec3(1, 2, 3)));
	EXPECT_TRUE(near(mesh.bones[1].scale, vec3(2, 2, 2)));
}

// A cleared mesh keeps its old records in storage; none of their arrays may show through.
TEST(MeshFileSMESH, LoadsIntoAClearedMeshWithoutOldArrays) {
	Mesh mesh = oneSurfaceMesh();
	makeCornerCube(mesh.surfaces[0]);
	// Tangents and colours are not part of what the importer writes, so old ones would survive
	// unless the load clears them.
	mesh.surfaces[0].targets[0].tangents.resize(36);
	mesh.surfaces[0].colors.resize(36);
	// After clear the sizes are zero but the storage remains. The load must not bring back the
	// 36-entry arrays.
	mesh.clear();
	TempDir dir;
	Loaded r = loadBytes(dir, "a.smesh", skinned::standardFile("ms04"), mesh);
	ASSERT_EQ(r.ret, 1) << r.errors;
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_EQ(mesh.surfaces[0].targets[0].tangents.size(), 0);
	EXPECT_EQ(mesh.surfaces[0].colors.size(), 0);
	EXPECT_EQ(mesh.surfaces[0].targets[0].vertices.size(), 4);
}

// Its own magics, the other importers' and the current format's alike: a magic it cannot read
// is reported by the load, not turned away beforehand.
TEST(MeshFileSMESH, EveryMagicMayBelongToAnImporter) {
	// The list includes 0 and -1. isKnownMagic must accept every value and leave rejection to
	// load.
	for (int32_t magic : {0x3830736D, 0x38307361, 0x3330736D, 0x3131736D, 0x3830696D, 0, -1}) {
		EXPECT_EQ(MeshFileSMESH::isKnownMagic(magic), 1) << std::hex << magic;
	}
}

// -- Failures

TEST(MeshFileSMESH, ReportsAnUnknownMagic) {
	TempDir dir;
	Mesh mesh;
	std::string bytes = skinned::standardFile("ms04");
	// Changing the fourth byte of the magic makes it one that no reader handles. The message shows
	// the patched value in hex.
	bytes[3] = '3';
	Loaded r = loadBytes(dir, "a.smesh", bytes, mesh);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors, "MeshFileMESH::load(): unknown magic 0x3330736d in \"" + (dir / "a.smesh") + "\" file\n");
	// An unknown magic must leave nothing behind, just like any other failure.
	EXPECT_TRUE(isEmpty(mesh));
}

TEST(MeshFileSMESH, ReportsAMissingFile) {
	TempDir dir;
	Mesh mesh;
	Loaded r = loadWith<MeshFileSMESH>(mesh, dir / "missing.smesh");
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors, "MeshFileSMESH::load(): can't open \"" + (dir / "missing.smesh") + "\" file\n");
}

TEST(MeshFileSMESH, EveryTruncationFailsCleanly) {
	TempDir dir;
	for (const char *magic : kMagics) {
		const std::string bytes = skinned::standardFile(magic);
		// Every prefix shorter than the whole file is tried, from zero bytes up to one byte short.
		// Each must fail with one line and an empty mesh.
		for (size_t size = 0; size < bytes.size(); size++) {
			SCOPED_TRACE(std::string(magic) + " cut at " + std::to_string(size));
			Mesh mesh;
			Loaded r = loadBytes(dir, "cut." + extensionOf(magic), bytes.substr(0, size), mesh);
			ASSERT_EQ(r.ret, 0);
			ASSERT_EQ(lines(r.errors), 1) << r.errors;
			ASSERT_TRUE(isEmpty(mesh));
		}
	}
}

// One corrupted-file case: name becomes the test name, make builds the bytes from the magic, and
// message must appear in the single error line.
struct BadCase {
	const char *name;
	const char *magic;
	std::string (*make)(const char *magic);
	const char *message; // a part of the one message
};

// Builds a standard mesh, applies one change, and serialises it. This keeps each case down to the
// single field it corrupts.
std::string withMeshData(const char *magic, void (*change)(skinned::MeshData &)) {
	skinned::MeshData data = skinned::standardMesh(magic);
	change(data);
	return skinned::meshFile(magic, data);
}

std::string withAnimData(const char *magic, void (*change)(skinned::AnimData &)) {
	skinned::AnimData data = skinned::standardAnim(magic);
	change(data);
	return skinned::animFile(magic, data);
}

// Vertex 0 of the standard quad, after a copy of it (every value the same) that a third triangle
// uses: the weld would take a NaN in one of the two for equal to the other's value.
skinned::Vertex &twinned(skinned::MeshData &d) {
	// The copy becomes vertex 4 and the new triangle 4, 1, 2 uses it. The reference is taken after
	// push_back, so the vector's growth cannot invalidate it.
	skinned::Surface &s = d.surfaces[0];
	s.vertices.push_back(s.vertices[0]);
	s.indices.insert(s.indices.end(), {4, 1, 2});
	return s.vertices[0];
}

// Offsets into the standard mesh: the surface count follows the frames.
size_t surfaceCountOffset(const char *magic) {
	// The standard mesh has no trailing data besides surfaces. With them removed the file ends
	// with the 4-byte surface count, and the count sits at that offset in the full file too.
	skinned::MeshData data = skinned::standardMesh(magic);
	data.surfaces.clear();
	return skinned::meshFile(magic, data).size() - 4;
}

const BadCase kBadCases[] = {
	{"weight_slots_ms02", "ms02",
		[](const char *m) {
			// Five weights exceed the four slots a vertex holds.
			return withMeshData(m, [](skinned::MeshData &d) { d.surfaces[0].vertices[1].weights.resize(5, {0, 0.2f}); });
		},
		"surface 0 vertex 1: 5 weight slots"},
	{"weight_slots_ms08", "ms08",
		[](const char *m) {
			return withMeshData(m, [](skinned::MeshData &d) { d.surfaces[0].vertices[2].weights.resize(5, {0, 0.2f}); });
		},
		"surface 0 vertex 2: 5 weight slots"},
	{"weight_bone_beyond_int16_ms02", "ms02",
		[](const char *m) {
			// 65536 does not fit 16 bits, so this checks that a wide bone index is reported as
			// read and not cut down to a valid one.
			return withMeshData(m, [](skinned::MeshData &d) { d.surfaces[0].vertices[1].weights[1].bone = 65536; });
		},
		"surface 0 vertex 1: weight bone 65536 is out of 2 bones"},
	{"weight_bone_ms08", "ms08",
		[](const char *m) {
			return withMeshData(m, [](skinned::MeshData &d) { d.surfaces[0].vertices[0].weights[0].bone = 2; });
		},
		"surface 0 vertex 0: weight bone 2 is out of 2 bones"},
	{"parent_out_ms02", "ms02",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.bones[1].parent = 2; }); },
		"bone 1: parent 2 is out of 2 bones"},
	{"parent_out_ms08", "ms08",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.bones[1].parent = -2; }); },
		"bone 1: parent -2 is out of 2 bones"},
	{"parent_beyond_int16_as04", "as04",
		[](const char *m) { return withAnimData(m, [](skinned::AnimData &d) { d.bones[1].parent = 65535; }); },
		"bone 1: parent 65535 is out of 2 bones"},
	{"parent_cycle_ms02", "ms02",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.bones[0].parent = 1; }); },
		"parent cycle"},
	{"parent_cycle_as02", "as02",
		[](const char *m) { return withAnimData(m, [](skinned::AnimData &d) { d.bones[0].parent = 1; }); },
		"parent cycle"},
	{"parent_cycle_ms04", "ms04",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.bones[0].parent = 1; }); },
		"parent cycle"},
	{"own_parent_as08", "as08",
		[](const char *m) { return withAnimData(m, [](skinned::AnimData &d) { d.bones[0].parent = 0; }); },
		"parent cycle"},
	{"index_out_ms02", "ms02",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.surfaces[0].indices[4] = 4; }); },
		"surface 0: index 4 is out of 4 vertices"},
	{"index_negative_ms04", "ms04",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.surfaces[0].indices[0] = -1; }); },
		"surface 0: index -1 is out of 4 vertices"},
	{"index_out_ms08", "ms08",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.surfaces[0].indices[5] = 7; }); },
		"surface 0: index 7 is out of 4 vertices"},
	{"texcoords_count_ms08", "ms08",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.surfaces[0].texcoords_1 = 2; }); },
		"surface 0: 2 texcoords_1 for 4 vertices"},
	{"too_many_bones_ms08", "ms08",
		[](const char *m) {
			skinned::MeshData data;
			// 32768 root bones, one more than the 32767 limit named in the message.
			data.bones.assign(32768, {"b", -1});
			return skinned::meshFile(m, data);
		},
		"32768 bones, more than 32767"},
	{"bone_count_beyond_data_ms02", "ms02",
		[](const char *m) {
			std::string bytes = skinned::standardFile(m);
			// Offset 4 follows the 4-byte magic and holds the bone count. A huge count must be
			// refused before anything is allocated for it.
			patchInt(bytes, 4, 0x7fffffff);
			return bytes;
		},
		"bad bone count 2147483647"},
	{"bone_count_negative_as04", "as04",
		[](const char *m) {
			std::string bytes = skinned::standardFile(m);
			patchInt(bytes, 4, -1);
			return bytes;
		},
		"bad bone count -1"},
	{"frame_count_beyond_data_ms04", "ms04",
		[](const char *m) {
			std::string bytes = skinned::standardFile(m);
			// Past the magic, the bone count and two 132-byte bone records lies the frame count,
			// per the expected message.
			patchInt(bytes, 4 + 4 + 2 * 132, 0x10000000);
			return bytes;
		},
		"bad frame count 268435456"},
	{"empty_frames_beyond_cap_as04", "as04",
		[](const char *m) {
			return withAnimData(m, [](skinned::AnimData &d) {
				d.bones.clear();
				// Frames without bones take no bytes, so their count cannot be checked against the
				// data left. 65537 must be turned away by a cap instead.
				d.frames.assign(65537, {});
			});
		},
		"bad frame count 65537"},
	{"surface_count_beyond_data_ms08", "ms08",
		[](const char *m) {
			std::string bytes = skinned::standardFile(m);
			patchInt(bytes, surfaceCountOffset(m), 0x7fffffff);
			return bytes;
		},
		"bad surface count 2147483647"},
	{"vertex_count_beyond_data_ms02", "ms02",
		[](const char *m) {
			std::string bytes = skinned::standardFile(m);
			// The vertex count lies 4 bytes past the surface count plus 128 further bytes, per the
			// expected message.
			patchInt(bytes, surfaceCountOffset(m) + 4 + 128, 0x7fffffff);
			return bytes;
		},
		"surface 0: bad vertex count 2147483647"},
	{"triangle_count_beyond_data_ms08", "ms08",
		[](const char *m) {
			std::string bytes = skinned::standardFile(m);
			// The quad's six indices are uint16, 2 bytes each, and the triangle count is the 4
			// bytes just before them.
			patchInt(bytes, bytes.size() - 6 * 2 - 4, 0x7fffffff);
			return bytes;
		},
		"surface 0: bad triangle count 2147483647"},
	// Values as read: before the weld merged a NaN away, and before a world pose taken apart
	// passed a rotation's NaN on to the scale or to a child's position.
	{"nan_position_ms04", "ms04",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { twinned(d).position[0] = NAN; }); },
		"surface 0: target 0 vertex 0 is not finite"},
	{"nan_normal_ms02", "ms02",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { twinned(d).normal[1] = NAN; }); },
		"surface 0: target 0 normal 0 is not finite"},
	{"nan_texcoord_ms08", "ms08",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { twinned(d).texcoord_1[0] = NAN; }); },
		"surface 0: texcoords_1 0 is not finite"},
	{"nan_weight_ms02", "ms02",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { twinned(d).weights[0].factor = NAN; }); },
		"surface 0: weight 0 slot 0 is not finite"},
	{"nan_bind_rotation_ms02", "ms02",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.frames[0][1].rotation[1] = NAN; }); },
		"bone 1: rotation is not finite"},
	{"nan_root_rotation_ms02", "ms02",
		[](const char *m) { return withMeshData(m, [](skinned::MeshData &d) { d.frames[1][0].rotation[3] = NAN; }); },
		"animation 0 frame 1: rotation 0 is not finite"},
};

class MeshFileSMESHBad : public testing::TestWithParam<BadCase> {};

// Every case must fail, write exactly one line carrying the case's text after the importer prefix,
// and leave the mesh empty.
TEST_P(MeshFileSMESHBad, FailsWithOneMessage) {
	const BadCase &c = GetParam();
	TempDir dir;
	Mesh mesh;
	Loaded r = loadBytes(dir, "bad." + extensionOf(c.magic), c.make(c.magic), mesh);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(lines(r.errors), 1) << r.errors;
	EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
	EXPECT_EQ(r.errors.find("MeshFileSMESH::load(): "), 0u) << r.errors;
	EXPECT_TRUE(isEmpty(mesh));
}

INSTANTIATE_TEST_SUITE_P(MeshFileSMESH, MeshFileSMESHBad, testing::ValuesIn(kBadCases),
	[](const testing::TestParamInfo<BadCase> &info) { return std::string(info.param.name); });

#ifdef Q_CONVERTER
// In-place upgrade through the program: a.smesh becomes a.mesh and a.sanim a.anim, while a cut
// file fails and stays where it was.
TEST(MeshFileSMESH, ConverterUpgradesInPlace) {
	TempDir dir;
	// Two sound files and one file cut by its last byte go through a single run of the program.
	writeBytes(dir / "a.smesh", skinned::standardFile("ms08"));
	writeBytes(dir / "a.sanim", skinned::standardFile("as02"));
	const std::string whole = skinned::standardFile("ms02");
	const std::string cut = whole.substr(0, whole.size() - 1);
	writeBytes(dir / "cut.smesh", cut);
	ProgramRun run = runConverter(dir.path(), {"a.smesh", "a.sanim", "cut.smesh"});
	// The run still exits with status 0 while cut.smesh fails. Only the two successes appear on
	// stdout, and the failure goes to stderr.
	ASSERT_EQ(run.status, 0);
	EXPECT_EQ(run.out, "a.smesh -> a.mesh\na.sanim -> a.anim\n");
	EXPECT_EQ(run.err.find("MeshFileSMESH::load(): "), 0u) << run.err;

	EXPECT_FALSE(std::filesystem::exists(dir / "a.smesh"));
	EXPECT_FALSE(std::filesystem::exists(dir / "a.sanim"));
	// The cut file must stay byte for byte as written, and no cut.mesh may appear.
	EXPECT_EQ(readBytes(dir / "cut.smesh"), cut);
	EXPECT_FALSE(std::filesystem::exists(dir / "cut.mesh"));

	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh((dir / "a.mesh").c_str()), 1);
	EXPECT_EQ(mesh.bones.size(), 2);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	EXPECT_STREQ(mesh.surfaces[0].name.get(), "body");
	Mesh anim;
	ASSERT_EQ(anim.load_anim((dir / "a.anim").c_str()), 1);
	EXPECT_EQ(anim.bones.size(), 2);
	ASSERT_EQ(anim.animations.size(), 1);
	// The upgraded animation keeps the source file name, a.sanim, as its name.
	EXPECT_STREQ(anim.animations[0].name.get(), "a.sanim");
	EXPECT_EQ(anim.animations[0].frames.size(), 3);
}
#endif

} // namespace
