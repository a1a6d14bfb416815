/*
 * Tests the .mesh format of Mesh. smallMeshBytes() lays out smallMesh() field by field and records
 * patch offsets in MeshOffsets. The tests cover golden bytes, read-back within quantisation steps,
 * load-then-save identity, the index width chosen from vertex and stored-attribute counts, frame
 * quantisation across threads, damaged and truncated files, the header-only reader, and writes
 * that are refused or fail. Table-driven suites supply the width, stored-width and damage cases.
 * Every failing load or save is expected to print one stderr line and leave no mesh data or
 * partial file behind.
 */
#include "mesh/Mesh.h"

#include "core/File.h"
#include "mesh/MeshFormat.h"

#include "MeshFormatTestUtil.h"
#include "support/TempDir.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Where the fields that the damage cases change lie in smallMeshBytes().
struct MeshOffsets {
	size_t bone_count, bone0_name, parent0, parent1, animation_count, surface_count, target_count, second_magic;
	size_t animated_bones, animated_bone1, animation_flags, frame_count;
	// Surface fields: the count of each attribute list, the slot count and first bone of weight 0,
	// and the first entry of each index list.
	size_t vertex_count, tangent_count, weight_count, weight0_slots, weight0_bone0, texcoord_count, color_count;
	size_t cindex_count, cindex0, tindex_count, tindex0, third_magic;
};

// smallMesh() as a .mesh file, laid out field by field.
std::string smallMeshBytes(MeshOffsets *o = nullptr) {
	// As in the .anim builder, a null offsets pointer is swapped for a local that is thrown away.
	MeshOffsets unused;
	if (!o) o = &unused;
	Bytes b;
	b.magic("ms11");
	// The mesh bounds come first; the surface repeats its own bounds after its name.
	b.vec(0, 0, 0).vec(1, 1, 1).vec(0.5f, 0.5f, 0.5f).f32(0.875f);
	o->bone_count = b.size();
	b.cint(2);
	o->bone0_name = b.size();
	b.str("root");
	o->parent0 = b.size();
	b.i16(-1).str("arm");
	o->parent1 = b.size();
	b.i16(0);
	o->animation_count = b.size();
	b.cint(1).str("wave");
	o->surface_count = b.size();
	// One surface, body, with its box, sphere centre and radius.
	b.cint(1).str("body").vec(0, 0, 0).vec(1, 1, 1).vec(0.5f, 0.5f, 0.5f).f32(0.875f);
	o->target_count = b.size();
	// Two targets, base and smile. Their vertex data comes after the bind pose and the animations.
	b.cint(2).str("base").str("smile");
	o->second_magic = b.size();
	b.magic("ms11");
	smallBindPose(b);

	o->animated_bones = b.size();
	b.cint(2).i16(0);
	o->animated_bone1 = b.size();
	b.i16(1);
	o->animation_flags = b.size();
	// Animation flags 0x7f cover every channel the records use. Unlike .anim, positions and scales
	// here are plain floats, with no spans.
	b.u8(0x7f);
	o->frame_count = b.size();
	b.cint(3);
	// frame 0 holds every component; rotations are trunc(c * 32767): 0.6 -> 19660, 0.8 -> 26213
	b.u8(0x7f).vec(2, 0, 2).quat4s(0, 0, 0, 32767).vec(1, 1, 1);
	// Bone 1 at the origin, rotated by the quantised z and w pair.
	b.u8(0x7f).vec(0, 0, 0).quat4s(0, 0, 19660, 26213).vec(1, 1, 1);
	// frame 1: bone 0 moves in y, bone 1 scales in x
	b.u8(0x02).f32(4);
	// Flag 0x10 carries one float, the scale's x = 3.
	b.u8(0x10).f32(3);
	// frame 2: bone 0 rests, bone 1 turns back to the identity
	b.u8(0x00);
	// Flag 0x08 carries a whole quantised rotation.
	b.u8(0x08).quat4s(0, 0, 0, 32767);

	o->vertex_count = b.size();
	// Target 0 holds three vertices; a bad float at vertex 1 is reported as target 0 vertex 1.
	b.cint(3).vec(0, 0, 0).vec(1, 0, 0).vec(0, 1, 0);
	o->tangent_count = b.size();
	// Three tangents as quantised quaternions; the second has w at -32767, and the third is the
	// 0.6, 0.8 pair on x and w.
	b.cint(3).quat4s(0, 0, 0, 32767).quat4s(0, 0, 0, -32767).quat4s(19660, 0, 0, 26213);
	// Target 1 holds three vertices and a tangent count of 0, so it reads back with no tangents.
	b.cint(3).vec(0, 0, 1).vec(1, 0, 1).vec(0, 1, 1).cint(0);
	// factors are trunc(w * 65535): 0.25 -> 16383, 0.75 -> 49151, 0.5 -> 32767
	o->weight_count = b.size();
	// Each weight is a slot count, then a bone and a factor per slot. Vertex 0 splits 0.25/0.75
	// over bones 0 and 1, vertex 1 gives everything to bone 1, and vertex 2 halves between bones 1
	// and 0.
	b.cint(3);
	o->weight0_slots = b.size();
	b.u8(2);
	o->weight0_bone0 = b.size();
	b.i16(0).u16(16383).i16(1).u16(49151);
	b.u8(1).i16(1).u16(65535);
	b.u8(2).i16(1).u16(32767).i16(0).u16(32767);
	o->texcoord_count = b.size();
	// One texcoord pair per vertex: (0, 0), (1, 0), (0, 1).
	b.cint(3).f32(0).f32(0).f32(1).f32(0).f32(0).f32(1);
	b.cint(0); // the second set is all (0, 0)
	o->color_count = b.size();
	// Four color bytes per vertex, three vertices.
	b.cint(3).u8(255).u8(0).u8(0).u8(255).u8(0).u8(255).u8(0).u8(255).u8(0).u8(0).u8(255).u8(128);
	o->cindex_count = b.size();
	b.cint(3);
	o->cindex0 = b.size();
	// One byte per index, since three vertices fit the 1-byte width that the width suite ties to
	// the vertex count.
	b.u8(0).u8(1).u8(2);
	o->tindex_count = b.size();
	b.cint(3);
	o->tindex0 = b.size();
	// tindices also take one byte, because the stored attribute vertices number three.
	b.u8(0).u8(1).u8(2);
	o->third_magic = b.size();
	b.magic("ms11");
	return b.s;
}

// Adapter that lets load_mesh be passed to expectLoadFails.
int loadMesh(Mesh &mesh, const char *name) {
	return mesh.load_mesh(name);
}

class MeshFormatMesh : public testing::Test {
protected:
	void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
	TempDir dir;
};

// -- Golden files

TEST_F(MeshFormatMesh, EmptyMeshIsFiftyFiveBytes) {
	const unsigned char expected[55] = {
		'm', 's', '1', '1',                                                    // magic
		0x28, 0x6b, 0x6e, 0x4e, 0x28, 0x6b, 0x6e, 0x4e, 0x28, 0x6b, 0x6e, 0x4e, // box min 1e9
		0x28, 0x6b, 0x6e, 0xce, 0x28, 0x6b, 0x6e, 0xce, 0x28, 0x6b, 0x6e, 0xce, // box max -1e9
		0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                     // sphere centre
		0x00, 0x00, 0x80, 0xbf,                                                 // radius -1
		0, 0, 0,                                                                // bones, animations, surfaces
		'm', 's', '1', '1', 'm', 's', '1', '1',
	};
	const std::string path = dir / "empty.mesh";
	ASSERT_EQ(Mesh().save_mesh(path.c_str()), 1);
	EXPECT_EQ(readBytes(path), std::string((const char *)expected, sizeof(expected)));

	// Loading the empty file into a full mesh must clear it, so load_mesh replaces the mesh's
	// contents rather than adding to them.
	Mesh mesh = smallMesh();
	ASSERT_EQ(mesh.load_mesh(path.c_str()), 1);
	EXPECT_TRUE(isCleared(mesh));
}

TEST_F(MeshFormatMesh, SmallMeshIsWrittenByteForByte) {
	const std::string path = dir / "small.mesh";
	ASSERT_EQ(smallMesh().save_mesh(path.c_str()), 1);
	EXPECT_EQ(readBytes(path), smallMeshBytes());
}

TEST_F(MeshFormatMesh, SmallMeshReadsBackWithinTheQuantisationSteps) {
	const std::string path = dir / "small.mesh";
	writeBytes(path, smallMeshBytes());
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh(path.c_str()), 1);
	const Mesh original = smallMesh();
	// Tolerances of two quantisation steps: unit components use 32767 levels, and weight factors
	// use 65535.
	const float rotation_step = 1.0f / 32767 * 2, factor_step = 1.0f / 65535 * 2;

	EXPECT_TRUE(mesh.bound_box.compare(original.bound_box));
	EXPECT_TRUE(mesh.bound_sphere.compare(original.bound_sphere));
	ASSERT_EQ(mesh.bones.size(), 2);
	for (int i = 0; i < 2; i++) {
		const Mesh::Bone &bone = mesh.bones[i], &expected = original.bones[i];
		EXPECT_STREQ(bone.name.get(), expected.name.get());
		EXPECT_EQ(bone.parent, expected.parent);
		EXPECT_TRUE(sameBits(bone.position, expected.position));
		EXPECT_TRUE(sameBits(bone.rotation, expected.rotation)); // stored as floats
		EXPECT_TRUE(sameBits(bone.scale, expected.scale));
	}

	ASSERT_EQ(mesh.animations.size(), 1);
	const Mesh::Animation &a = mesh.animations[0], &ea = original.animations[0];
	EXPECT_STREQ(a.name.get(), "wave");
	ASSERT_EQ(a.bones.size(), 2);
	EXPECT_EQ(a.bones[1], 1);
	ASSERT_EQ(a.frames.size(), 3);
	for (int f = 0; f < 3; f++) {
		for (int k = 0; k < 2; k++) {
			SCOPED_TRACE(testing::Message() << "frame " << f << " bone " << k);
			EXPECT_TRUE(sameBits(a.frames[f].xyz[k], ea.frames[f].xyz[k]));
			EXPECT_TRUE(sameBits(a.frames[f].scale[k], ea.frames[f].scale[k]));
			const quat &q = a.frames[f].rot[k], &eq = ea.frames[f].rot[k];
			EXPECT_NEAR(q.x, eq.x, rotation_step);
			EXPECT_NEAR(q.y, eq.y, rotation_step);
			EXPECT_NEAR(q.z, eq.z, rotation_step);
			EXPECT_NEAR(q.w, eq.w, rotation_step);
		}
	}
	// no heap block per frame and channel
	EXPECT_TRUE(oneBlockPerChannel(a));

	ASSERT_EQ(mesh.surfaces.size(), 1);
	const Mesh::Surface &s = mesh.surfaces[0], &es = original.surfaces[0];
	EXPECT_STREQ(s.name.get(), "body");
	ASSERT_EQ(s.targets.size(), 2);
	EXPECT_STREQ(s.targets[1].name.get(), "smile");
	EXPECT_TRUE(sameArray("vertices 0", s.targets[0].vertices, es.targets[0].vertices));
	EXPECT_TRUE(sameArray("vertices 1", s.targets[1].vertices, es.targets[1].vertices));
	// Normals are not stored in the file, so none come back.
	EXPECT_EQ(s.targets[0].normals.size(), 0);
	ASSERT_EQ(s.targets[0].tangents.size(), 3);
	EXPECT_EQ(s.targets[1].tangents.size(), 0);
	for (int i = 0; i < 3; i++) {
		const quat &q = s.targets[0].tangents[i], &eq = es.targets[0].tangents[i];
		EXPECT_NEAR(q.x, eq.x, rotation_step);
		EXPECT_NEAR(q.w, eq.w, rotation_step);
		// Tangents come back with unit length to within 1e-6, even though their components are
		// quantised.
		EXPECT_NEAR(dot(q, q), 1.0f, 1e-6f) << "tangent " << i << " is normalised";
	}
	ASSERT_EQ(s.weights.size(), 3);
	for (int i = 0; i < 3; i++) {
		const Mesh::Weight &w = s.weights[i], &ew = es.weights[i];
		EXPECT_EQ(w.count, ew.count);
		for (int k = 0; k < 4; k++) {
			SCOPED_TRACE(testing::Message() << "weight " << i << " slot " << k);
			// Slots past a weight's count read back as bone -1 with factor 0.
			EXPECT_EQ(w.bones[k], k < ew.count ? ew.bones[k] : -1);
			EXPECT_NEAR(w.weights[k], k < ew.count ? ew.weights[k] : 0.0f, factor_step);
		}
	}
	EXPECT_TRUE(sameArray("texcoords_0", s.texcoords_0, es.texcoords_0));
	// The second texture set was written with count 0 and reads back empty.
	EXPECT_EQ(s.texcoords_1.size(), 0);
	EXPECT_TRUE(sameArray("colors", s.colors, es.colors));
	EXPECT_TRUE(sameArray("cindices", s.cindices, es.cindices));
	EXPECT_TRUE(sameArray("tindices", s.tindices, es.tindices));
}

TEST_F(MeshFormatMesh, LoadAndSaveAgainGivesTheSameBytes) {
	const std::string first = dir / "first.mesh", second = dir / "second.mesh";
	const std::string bytes = smallMeshBytes();
	writeBytes(first, bytes);
	Mesh mesh;
	ASSERT_EQ(mesh.load_mesh(first.c_str()), 1);
	ASSERT_EQ(mesh.save_mesh(second.c_str()), 1);
	// A load then a save must reproduce the bytes, so decoded floats must requantise to the same
	// steps.
	EXPECT_EQ(readBytes(second), bytes);
}

// An animation that never leaves the rest pose stores no channel: one zero byte per record.
TEST_F(MeshFormatMesh, RestAnimationHasFlagsZeroAndReadsBackWithoutChannels) {
	Mesh mesh;
	mesh.bones.resize(1);
	mesh.bones[0].name = "b";
	mesh.bones[0].parent = -1;
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.name = "idle";
	a.bones.append(0);
	a.frames.resize(2);
	for (Mesh::Frame &frame : a.frames) {
		frame.xyz.resize(1);
		// Rotation entries are present here, at their defaults; with all three channels at rest,
		// no channel is written.
		frame.rot.resize(1);
		frame.scale.append(vec3(1, 1, 1));
	}
	const std::string path = dir / "rest.mesh";
	ASSERT_EQ(mesh.save_mesh(path.c_str()), 1);

	Bytes b;
	// The header has count 0 surfaces, then the second magic and the bind pose of a default bone.
	b.magic("ms11").emptyBounds().cint(1).str("b").i16(-1).cint(1).str("idle").cint(0).magic("ms11");
	b.vec(0, 0, 0).quat4f(0, 0, 0, 1).vec(0, 0, 0);
	// Animated bone 0, animation flags 0, and two frames, each a single zero flag byte.
	b.cint(1).i16(0).u8(0).cint(2).u8(0).u8(0);
	b.magic("ms11");
	EXPECT_EQ(readBytes(path), b.s);

	Mesh back;
	ASSERT_EQ(back.load_mesh(path.c_str()), 1);
	ASSERT_EQ(back.animations[0].frames.size(), 2);
	for (const Mesh::Frame &frame : back.animations[0].frames) {
		// Both rest frames read back with no entries in any channel.
		EXPECT_EQ(frame.xyz.size() + frame.rot.size() + frame.scale.size(), 0);
	}
}

// A frame that lacks a channel the animation has elsewhere stands for the rest value in both
// formats.
TEST_F(MeshFormatMesh, FrameWithoutAChannelWritesTheRestValue) {
	Mesh mesh;
	mesh.bones.resize(1);
	mesh.bones[0].parent = -1;
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.bones.append(0);
	// Frame 0 sets position and scale; frame 1 leaves both arrays empty.
	a.frames.resize(2);
	a.frames[0].xyz.append(vec3(1, 2, 3));
	a.frames[0].scale.append(vec3(2, 2, 2));
	const std::string mesh_path = dir / "gap.mesh", anim_path = dir / "gap.anim";
	ASSERT_EQ(mesh.save_mesh(mesh_path.c_str()), 1);
	ASSERT_EQ(mesh.save_anim(anim_path.c_str()), 1);

	Mesh back;
	ASSERT_EQ(back.load_mesh(mesh_path.c_str()), 1);
	// The empty frame reads back as position 0 and scale 1 from both the .mesh and the .anim file.
	EXPECT_TRUE(sameBits(back.animations[0].frames[1].xyz[0], vec3(0, 0, 0)));
	EXPECT_TRUE(sameBits(back.animations[0].frames[1].scale[0], vec3(1, 1, 1)));
	ASSERT_EQ(back.load_anim(anim_path.c_str()), 1);
	EXPECT_TRUE(sameBits(back.animations[0].frames[1].xyz[0], vec3(0, 0, 0)));
	EXPECT_TRUE(sameBits(back.animations[0].frames[1].scale[0], vec3(1, 1, 1)));
}

// -- Index widths

struct WidthCase {
	// vertices is the number appended to the one-surface mesh; width is the index byte size the
	// file must use.
	int vertices;
	int width;
};

void PrintTo(const WidthCase &c, std::ostream *os) {
	*os << c.vertices;
}

class MeshFormatIndexWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(MeshFormatIndexWidth, FollowsTheVertexCount) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	const WidthCase c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	for (int i = 0; i < c.vertices; i++) s.targets[0].vertices.append(vec3((float)i, 0, 0));
	// Corners at the first, middle and last vertex, so the largest index is vertices - 1 and
	// decides the width.
	const int corners[3] = {0, c.vertices / 2, c.vertices - 1};
	for (int k : corners) {
		s.cindices.append(k);
		s.tindices.append(k);
	}
	const std::string path = dir / "wide.mesh";
	ASSERT_EQ(mesh.save_mesh(path.c_str()), 1);

	// the file ends in both index lists and the magic
	Bytes tail;
	// cindices then tindices, each written as a count followed by three indices at the expected
	// width.
	for (int list = 0; list < 2; list++) {
		tail.cint(3);
		for (int k : corners) {
			if (c.width == 1) tail.u8(k);
			if (c.width == 2) tail.u16(k);
			// A 4-byte index is written through i32 with its unsigned value.
			if (c.width == 4) tail.i32((uint32_t)k);
		}
	}
	tail.magic("ms11");
	const std::string bytes = readBytes(path);
	ASSERT_GT(bytes.size(), tail.size());
	EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail.s);

	Mesh back;
	ASSERT_EQ(back.load_mesh(path.c_str()), 1);
	EXPECT_TRUE(sameSurface(back.surfaces[0], s));
}

// Counts on either side of each limit: 255 and 256 vertices for 1 and 2 bytes, 65535 and 65536 for
// 2 and 4.
INSTANTIATE_TEST_SUITE_P(Widths, MeshFormatIndexWidth,
	testing::Values(WidthCase{255, 1}, WidthCase{256, 2}, WidthCase{65535, 2}, WidthCase{65536, 4}),
	[](const testing::TestParamInfo<WidthCase> &info) { return "v" + std::to_string(info.param.vertices); });

// The tindex width comes from what reaches the file: normals are never stored, and texture sets
// of (0, 0) only go out with count 0, so the reader counts fewer attribute vertices than the
// surface has in memory. Indices that do not fit that width are refused.
struct StoredWidthCase {
	const char *name;
	// normals, tangents and zero_texcoords are the sizes given to target 0 and texcoords_0;
	// last_tindex is the tindex of the third corner.
	int normals, tangents, zero_texcoords;
	int last_tindex;
	int width; // 0: the save is refused
};

void PrintTo(const StoredWidthCase &c, std::ostream *os) {
	*os << c.name;
}

// With 200 vertices, the stored attributes decide the width. Normals and zero texcoords are not
// counted, so the width stays at 1 byte even with 300 of them, while 300 tangents give 2 bytes.
// Tindices 299 and 256 do not fit 1 byte, so those saves are refused.
const StoredWidthCase kStoredWidthCases[] = {
	{"normals_not_counted", 300, 0, 0, 255, 1},
	{"zero_texcoords_not_counted", 0, 0, 300, 255, 1},
	{"tangents_counted", 0, 300, 0, 299, 2},
	{"normals_index_past_width", 300, 0, 0, 299, 0},
	{"weld_split_past_width", 0, 0, 0, 256, 0},
};

class MeshFormatStoredWidth : public testing::TestWithParam<StoredWidthCase> {};

TEST_P(MeshFormatStoredWidth, EveryWrittenFileReadsBack) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	const StoredWidthCase &c = GetParam();
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	for (int i = 0; i < 200; i++) s.targets[0].vertices.append(vec3((float)i, 1, 0));
	s.targets[0].normals.resize(c.normals);
	s.targets[0].tangents.resize(c.tangents);
	s.texcoords_0.resize(c.zero_texcoords);
	// Pairs of cindex and tindex; only the third tindex varies from case to case.
	const int corners[3][2] = {{0, 0}, {1, 1}, {199, c.last_tindex}};
	for (const auto &corner : corners) {
		s.cindices.append(corner[0]);
		s.tindices.append(corner[1]);
	}
	InlineString reason;
	// check must accept the mesh, so any refusal comes from the writer's width rule alone.
	ASSERT_EQ(mesh.check(reason), 1) << reason.get();

	const std::string path = dir / "stored.mesh";
	testing::internal::CaptureStderr();
	int ret = mesh.save_mesh(path.c_str());
	std::string err = testing::internal::GetCapturedStderr();
	if (c.width == 0) {
		EXPECT_EQ(ret, 0);
		EXPECT_EQ(err, "Mesh::save_mesh(): surface 0: tindex " + std::to_string(c.last_tindex) +
			" does not fit the 1-byte width of the stored attributes, can't write \"" + path + "\" file\n");
		struct stat st;
		// A refused save leaves no file at the path.
		EXPECT_NE(stat(path.c_str(), &st), 0) << "nothing is written";
		return;
	}
	ASSERT_EQ(ret, 1) << err;
	const std::string bytes = readBytes(path);
	Bytes tail;
	tail.cint(3);
	// The expected tail is the tindex list and the magic, at the width the case names.
	for (const auto &corner : corners) c.width == 1 ? tail.u8(corner[1]) : tail.u16(corner[1]);
	tail.magic("ms11");
	EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail.s);

	Mesh back;
	ASSERT_EQ(back.load_mesh(path.c_str()), 1);
	EXPECT_TRUE(sameArray("tindices", back.surfaces[0].tindices, s.tindices));
}

INSTANTIATE_TEST_SUITE_P(Cases, MeshFormatStoredWidth, testing::ValuesIn(kStoredWidthCases),
	[](const testing::TestParamInfo<StoredWidthCase> &info) { return std::string(info.param.name); });

// -- Frames and quantisation

// Steps below the tolerance are written once they add up: the reader never drifts from the
// animation by the tolerance or more.
TEST_F(MeshFormatMesh, SmallStepsDoNotDrift) {
	Mesh mesh;
	mesh.bones.resize(1);
	mesh.bones[0].parent = -1;
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.bones.append(0);
	a.frames.resize(20);
	for (int f = 0; f < 20; f++) {
		// x rises and the scale's y falls by 4e-7 per frame. Each step is below the 1e-6
		// tolerance, but over 19 steps they add up to 7.6e-6.
		a.frames[f].xyz.append(vec3(1.0f + f * 4e-7f, 0, 0));
		a.frames[f].scale.append(vec3(1, 1.0f - f * 4e-7f, 1));
	}
	const std::string path = dir / "drift.mesh";
	ASSERT_EQ(mesh.save_mesh(path.c_str()), 1);
	Mesh back;
	ASSERT_EQ(back.load_mesh(path.c_str()), 1);
	for (int f = 0; f < 20; f++) {
		SCOPED_TRACE(f);
		// Every frame must read back within 1e-6 of the source, which cannot hold if the small
		// steps are dropped for good.
		EXPECT_LT(std::fabs(back.animations[0].frames[f].xyz[0].x - a.frames[f].xyz[0].x), 1e-6f);
		EXPECT_LT(std::fabs(back.animations[0].frames[f].scale[0].y - a.frames[f].scale[0].y), 1e-6f);
	}
}

// Frames are quantised in batches on several threads: every one lands in its own place.
TEST_F(MeshFormatMesh, ManyTangentFramesReadBackInOrderOnAnyThreadCount) {
	// n is 2 * 65536 + 5 tangents, and the tindices reach the last three, so every tangent is
	// stored and read.
	const int n = 2 * 65536 + 5;
	Mesh mesh;
	mesh.surfaces.resize(1);
	Mesh::Surface &s = mesh.surfaces[0];
	s.targets.resize(1);
	for (int i = 0; i < 3; i++) s.targets[0].vertices.append(vec3((float)i, 0.0f, 0.0f));
	s.targets[0].tangents.resize(n);
	for (int i = 0; i < n; i++) {
		const float a = (float)i * 0.001f;
		s.targets[0].tangents[i] = quat(normalize(vec4(std::sin(a), std::cos(a), 0.25f, 0.5f)));
	}
	for (int i = 0; i < 3; i++) {
		s.cindices.append(i);
		s.tindices.append(n - 1 - i);
	}
	std::string bytes[2];
	for (int t = 0; t < 2; t++) {
		// The save runs under ThreadCount(1) and then ThreadCount(8); the two files must match
		// byte for byte.
		ThreadCount threads(t == 0 ? 1 : 8);
		const std::string path = dir / ("frames" + std::to_string(t) + ".mesh");
		ASSERT_EQ(mesh.save_mesh(path.c_str()), 1);
		bytes[t] = readBytes(path);
	}
	EXPECT_EQ(bytes[0], bytes[1]);
	Mesh back;
	ASSERT_EQ(back.load_mesh((dir / "frames1.mesh").c_str()), 1);
	ASSERT_EQ(back.surfaces[0].targets[0].tangents.size(), n);
	for (int i = 0; i < n; i++) {
		const quat &q = back.surfaces[0].targets[0].tangents[i], &e = s.targets[0].tangents[i];
		// The summed component error must stay under 1e-3 for each tangent. ASSERT stops at the
		// first misplaced one instead of reporting thousands.
		ASSERT_LT(std::fabs(q.x - e.x) + std::fabs(q.y - e.y) + std::fabs(q.z - e.z) + std::fabs(q.w - e.w), 1e-3f) << i;
	}
}

TEST(MeshFormatQuantisation, NaNGivesZeroAndInfinitiesClamp) {
	const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	// Expected output of quantizeUnit (signed, scaled by 32767) and quantizeFactor (unsigned,
	// scaled by 65535) for each input. NaN gives 0, inputs beyond ±1 clamp, negatives give factor
	// 0, and results truncate: 0.5 gives 16383, and -0.99999 gives -32766.
	const struct {
		float c;
		int unit, factor;
	} cases[] = {
		{nan, 0, 0},
		{inf, 32767, 65535},
		{-inf, -32767, 0},
		{1.0f, 32767, 65535},
		{-1.0f, -32767, 0},
		{-2.0f, -32767, 0},
		{0.5f, 16383, 32767},
		{-0.99999f, -32766, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.c);
		EXPECT_EQ(MeshFormatWriter::quantizeUnit(c.c), c.unit);
		EXPECT_EQ(MeshFormatWriter::quantizeFactor(c.c), c.factor);
	}
}

// -- Damaged files

struct DamageCase {
	const char *name;
	// The edit applied to the sound bytes, using the offsets recorded when they were built.
	std::function<void(std::string &, const MeshOffsets &)> damage;
	const char *message; // "{}" is the file's name
};

void PrintTo(const DamageCase &c, std::ostream *os) {
	*os << c.name;
}

// Replaces `replaced` bytes at `at`; a longer replacement shifts every later field.
void patch(std::string &s, size_t at, const std::string &bytes, size_t replaced = 1) {
	s.replace(at, replaced, bytes);
}

// Builds a one-character string from a byte. A string literal holding only a zero byte would build
// an empty std::string.
std::string byte(int b) {
	return std::string(1, (char)b);
}

// Header fields are rejected by info_mesh and body fields by load_mesh. The older_format case
// expects no message, since a first magic that is not ms11 fails silently.
const DamageCase kDamageCases[] = {
	{"bones_negative", [](std::string &s, const MeshOffsets &o) { patch(s, o.bone_count, byte(0x41)); },
		"Mesh::info_mesh(): wrong number of bones -1 in \"{}\" file\n"},
	{"bones_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.bone_count, HugeCount); },
		"Mesh::info_mesh(): wrong number of bones 2147483647 in \"{}\" file\n"},
	{"bone_name_past_end", [](std::string &s, const MeshOffsets &o) { patch(s, o.bone0_name, HugeCount); },
		"Stream::readString2(): can't read string\n"},
	{"animations_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.animation_count, HugeCount); },
		"Mesh::info_mesh(): wrong number of animations 2147483647 in \"{}\" file\n"},
	{"surfaces_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.surface_count, HugeCount); },
		"Mesh::info_mesh(): wrong number of surfaces 2147483647 in \"{}\" file\n"},
	{"targets_zero", [](std::string &s, const MeshOffsets &o) { patch(s, o.target_count, byte(0)); },
		"Mesh::info_mesh(): wrong number of surface targets in \"{}\" file\n"},
	{"targets_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.target_count, HugeCount); },
		"Mesh::info_mesh(): wrong number of surface targets 2147483647 in \"{}\" file\n"},
	{"second_magic", [](std::string &s, const MeshOffsets &o) { patch(s, o.second_magic, "mi08", 4); },
		"Mesh::info_mesh(): wrong second magic in \"{}\" file\n"},
	{"animated_bones_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.animated_bones, HugeCount); },
		"Mesh::load_mesh(): wrong number of animated bones 2147483647 in \"{}\" file\n"},
	{"frames_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.frame_count, HugeCount); },
		"Mesh::load_mesh(): wrong number of frames 2147483647 in \"{}\" file\n"},
	{"frame_flags_outside_animation_flags",
		[](std::string &s, const MeshOffsets &o) { patch(s, o.animation_flags, byte(0x0f)); },
		"Mesh::load_mesh(): frame flags 0x7f outside animation flags 0xf in \"{}\" file\n"},
	{"vertices_negative", [](std::string &s, const MeshOffsets &o) { patch(s, o.vertex_count, byte(0x41)); },
		"Mesh::load_mesh(): wrong number of vertices -1 in \"{}\" file\n"},
	{"vertices_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.vertex_count, HugeCount); },
		"Mesh::load_mesh(): wrong number of vertices 2147483647 in \"{}\" file\n"},
	{"tangents_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.tangent_count, HugeCount); },
		"Mesh::load_mesh(): wrong number of tangents 2147483647 in \"{}\" file\n"},
	{"weights_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.weight_count, HugeCount); },
		"Mesh::load_mesh(): wrong number of weights 2147483647 in \"{}\" file\n"},
	{"five_weight_slots", [](std::string &s, const MeshOffsets &o) { patch(s, o.weight0_slots, byte(5)); },
		"Mesh::load_mesh(): wrong number of weight slots 5 in \"{}\" file\n"},
	{"texcoords_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.texcoord_count, HugeCount); },
		"Mesh::load_mesh(): wrong number of texture coordinates 2147483647 in \"{}\" file\n"},
	{"colors_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.color_count, HugeCount); },
		"Mesh::load_mesh(): wrong number of colors 2147483647 in \"{}\" file\n"},
	{"cindices_huge", [](std::string &s, const MeshOffsets &o) { patch(s, o.cindex_count, HugeCount); },
		"Mesh::load_mesh(): wrong number of cindices 2147483647 in \"{}\" file\n"},
	{"tindices_negative", [](std::string &s, const MeshOffsets &o) { patch(s, o.tindex_count, byte(0x7f)); },
		"Mesh::load_mesh(): wrong number of tindices -63 in \"{}\" file\n"},
	{"cindex_equal_to_count", [](std::string &s, const MeshOffsets &o) { patch(s, o.cindex0, byte(3)); },
		"Mesh::load_mesh(): surface 0: cindex 3 is out of 3 vertices in \"{}\" file\n"},
	{"tindex_equal_to_count", [](std::string &s, const MeshOffsets &o) { patch(s, o.tindex0, byte(3)); },
		"Mesh::load_mesh(): surface 0: tindex 3 is out of 3 attribute vertices in \"{}\" file\n"},
	{"parent_out_of_bones", [](std::string &s, const MeshOffsets &o) { patch(s, o.parent1, std::string("\x02\x00", 2), 2); },
		"Mesh::load_mesh(): bone 1: parent 2 is out of 2 bones in \"{}\" file\n"},
	{"parent_cycle", [](std::string &s, const MeshOffsets &o) { patch(s, o.parent0, std::string("\x01\x00", 2), 2); },
		"Mesh::load_mesh(): bone 0: parent cycle in \"{}\" file\n"},
	{"animated_bone_out_of_bones",
		[](std::string &s, const MeshOffsets &o) { patch(s, o.animated_bone1, std::string("\x07\x00", 2), 2); },
		"Mesh::load_mesh(): animation 0: bone 7 is out of 2 bones in \"{}\" file\n"},
	{"weight_bone_out_of_bones",
		[](std::string &s, const MeshOffsets &o) { patch(s, o.weight0_bone0, std::string("\x09\x00", 2), 2); },
		"Mesh::load_mesh(): surface 0: weight 0 bone 9 is out of 2 bones in \"{}\" file\n"},
	{"third_magic", [](std::string &s, const MeshOffsets &o) { patch(s, o.third_magic, "mi08", 4); },
		"Mesh::load_mesh(): wrong third magic in \"{}\" file\n"},
	{"cut_in_third_magic", [](std::string &s, const MeshOffsets &o) { s.resize(o.third_magic + 2); },
		"Mesh::load_mesh(): unexpected end of data in \"{}\" file\n"},
	{"older_format", [](std::string &s, const MeshOffsets &) { patch(s, 0, "mi08", 4); }, ""},
	// vertex 1's y (after the count's byte and vertex 0) as a NaN
	{"vertex_not_finite", [](std::string &s, const MeshOffsets &o) { patch(s, o.vertex_count + 1 + 12 + 4, Bytes().f32(NAN).s, 4); },
		"Mesh::load_mesh(): surface 0: target 0 vertex 1 is not finite in \"{}\" file\n"},
};

class MeshFormatMeshDamage : public testing::TestWithParam<DamageCase> {};

// Builds the sound file, applies the case's damage with that build's offsets, and expects the load
// to fail with the case's message.
TEST_P(MeshFormatMeshDamage, FailsWithOneMessage) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	MeshOffsets offsets;
	std::string bytes = smallMeshBytes(&offsets);
	GetParam().damage(bytes, offsets);
	const std::string path = dir / "damaged.mesh";
	writeBytes(path, bytes);
	expectLoadFails(loadMesh, path, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeshFormatMeshDamage, testing::ValuesIn(kDamageCases),
	[](const testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

// Every cut of the file fails with one message; a cut inside the first magic leaves no magic
// to recognise, and stays silent like any other foreign magic.
TEST_F(MeshFormatMesh, EveryTruncationFailsWithOneMessage) {
	const std::string bytes = smallMeshBytes();
	const std::string path = dir / "cut.mesh";
	// Every prefix length is tried; the full file is left out because it loads.
	for (size_t size = 0; size < bytes.size(); size++) {
		SCOPED_TRACE(size);
		writeBytes(path, bytes.substr(0, size));
		Mesh mesh = smallMesh();
		testing::internal::CaptureStderr();
		int ret = mesh.load_mesh(path.c_str());
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(ret, 0);
		// A failed load must leave the mesh cleared, even though it started full.
		EXPECT_TRUE(isCleared(mesh));
		EXPECT_EQ(lineCount(err), size < 4 ? 0 : 1) << err;
	}
}

// An animation without bones takes no bytes per frame, so the frames of all such animations of a
// file share a fixed bound; a bound per animation would let every few bytes of animation records
// add megabytes.
TEST_F(MeshFormatMesh, FramesWithoutBonesAreBoundedInAll) {
	// The bound covers all bone-less animations together. The second case passes it by one, the
	// fourth splits it as 32768 + 32769 = 65537, and the fifth fills it and then adds 1; the
	// message names the count of the animation that goes over.
	const struct {
		std::vector<int> frames; // per animation
		const char *message;     // of the load; empty: it loads
	} cases[] = {
		{{MeshMaxEmptyFrames}, ""},
		{{MeshMaxEmptyFrames + 1}, "wrong number of frames 65537"},
		{{MeshMaxEmptyFrames / 2, MeshMaxEmptyFrames / 2}, ""},
		{{MeshMaxEmptyFrames / 2, MeshMaxEmptyFrames / 2 + 1}, "wrong number of frames 32769"},
		{{MeshMaxEmptyFrames, 1}, "wrong number of frames 1"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		Bytes b;
		// The header has no bones, the animation count with one name per animation, and no
		// surfaces, then the second magic.
		b.magic("ms11").emptyBounds().cint(0).cint((int)c.frames.size());
		for (size_t a = 0; a < c.frames.size(); a++) b.str("a");
		b.cint(0).magic("ms11");
		// Per animation: an animated bone count of 0, flags 0 and the frame count. No frame bytes
		// follow, since there are no bones.
		for (int frames : c.frames) b.cint(0).u8(0).cint(frames);
		b.magic("ms11");
		const std::string path = dir / "frames.mesh";
		writeBytes(path, b.s);
		// An empty message means the file must load and keep each animation's frame count.
		if (c.message[0] == 0) {
			Mesh mesh;
			ASSERT_EQ(mesh.load_mesh(path.c_str()), 1);
			for (size_t a = 0; a < c.frames.size(); a++) EXPECT_EQ(mesh.animations[(int)a].frames.size(), c.frames[a]);
		} else {
			expectLoadFails(loadMesh, path, std::string("Mesh::load_mesh(): ") + c.message + " in \"{}\" file\n");
		}
	}

	// the writer refuses what the reader would
	Mesh mesh;
	// The same split as the fourth case; save_mesh names the animation whose frames take the total
	// past the bound.
	mesh.animations.resize(2);
	mesh.animations[0].frames.resize(MeshMaxEmptyFrames / 2);
	mesh.animations[1].frames.resize(MeshMaxEmptyFrames / 2 + 1);
	const std::string path = dir / "frames.mesh";
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.save_mesh(path.c_str()), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Mesh::save_mesh(): animation 1: 32769 frames without bones, 65537 in all, can't write \"" + path + "\" file\n");
}

// Files that once cost the reader without bound: each now fails quickly with its one message.
TEST_F(MeshFormatMesh, CrashFixturesFailWithOneMessage) {
	const struct {
		const char *file;
		const char *message;
	} cases[] = {
		// 500 animations of 65536 frames without bones in 4 KB: 1.5 GB
		{"empty_frames_of_many_animations.mesh", "Mesh::load_mesh(): wrong number of frames 65536 in \"{}\" file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		// Fixture files come from the crash/mesh folder under Q_TEST_DATA, and each must fail with
		// the message listed for it.
		expectLoadFails(loadMesh, std::string(Q_TEST_DATA) + "/crash/mesh/" + c.file, c.message);
	}
}

// -- Header only

TEST_F(MeshFormatMesh, InfoReadsTheHeaderOnly) {
	const std::string path = dir / "small.mesh";
	writeBytes(path, smallMeshBytes());
	// Starting from a full mesh shows that the header-only read replaces the mesh's data, not just
	// fills an empty one.
	Mesh mesh = smallMesh();
	ASSERT_EQ(mesh.info_mesh(path.c_str()), 1);
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_STREQ(mesh.bones[1].name.get(), "arm");
	EXPECT_EQ(mesh.bones[1].parent, 0);
	ASSERT_EQ(mesh.animations.size(), 1);
	EXPECT_EQ(mesh.animations[0].frames.size(), 0);
	ASSERT_EQ(mesh.surfaces.size(), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	ASSERT_EQ(s.targets.size(), 2);
	EXPECT_STREQ(s.targets[1].name.get(), "smile");
	// No vertex, tangent, weight, texcoord, color or index data is read.
	EXPECT_EQ(s.targets[0].vertices.size() + s.targets[0].tangents.size() + s.weights.size() + s.texcoords_0.size() +
			s.colors.size() + s.cindices.size() + s.tindices.size(),
		0);

	File file;
	ASSERT_EQ(file.open(path.c_str(), "rb"), 1);
	int32_t magic = 0;
	// The overload taking an open File also passes back the first magic it read.
	EXPECT_EQ(mesh.info_mesh(file, magic), 1);
	EXPECT_EQ(magic, 0x3131736D);
	file.close();

	expectLoadFails([](Mesh &m, const char *name) { return m.info_mesh(name); }, dir / "missing.mesh",
		"Mesh::info_mesh(): can't open \"{}\" file\n");
	expectLoadFails(loadMesh, dir / "missing.mesh", "Mesh::load_mesh(): can't open \"{}\" file\n");
}

// -- Failed writes

TEST_F(MeshFormatMesh, FullDeviceFailsWithAMessage) {
	Mesh mesh = smallMesh();
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.save_mesh("/dev/full"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::save_mesh(): can't write \"/dev/full\" file\n");
	struct stat st;
	ASSERT_EQ(stat("/dev/full", &st), 0) << "a device is never removed";
	// The path is still a character device afterwards, so the failed save did not replace it or
	// remove it.
	EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A file that cannot grow (here past a size limit) is a failed write: the partial file goes.
TEST_F(MeshFormatMesh, FailedWriteRemovesThePartialFile) {
	const std::string path = dir / "limited.mesh";
	struct rlimit old;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
	struct rlimit limited = old;
	// Files are limited to 100 bytes, fewer than the small mesh needs. Ignoring SIGXFSZ makes the
	// write past the limit fail instead of ending the process.
	limited.rlim_cur = 100;
	void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
	testing::internal::CaptureStderr();
	int ret = smallMesh().save_mesh(path.c_str());
	std::string err = testing::internal::GetCapturedStderr();
	// The old limit and handler are restored before any check runs, so a failing expectation
	// cannot leave them in place.
	setrlimit(RLIMIT_FSIZE, &old);
	signal(SIGXFSZ, handler);

	EXPECT_EQ(ret, 0);
	EXPECT_EQ(err, "Mesh::save_mesh(): can't write \"" + path + "\" file\n");
	struct stat st;
	// No partial file is left at the path after the failed write.
	EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST_F(MeshFormatMesh, UnsoundMeshIsRefusedBeforeWriting) {
	const struct {
		const char *name;
		std::function<void(Mesh &)> damage;
		const char *reason;
	} cases[] = {
		{"index", [](Mesh &m) { m.surfaces[0].cindices[2] = 3; }, "surface 0: cindex 3 is out of 3 vertices"},
		// finite points near the float range whose sphere is not
		{"bounds_past_the_floats",
			[](Mesh &m) {
				m.surfaces[0].targets[0].vertices[0] = vec3(3e38f, 3e38f, 3e38f);
				m.surfaces[0].targets[0].vertices[1] = vec3(-3e38f, -3e38f, -3e38f);
				// The bounds are rebuilt from the extreme vertices, so the mesh's stored bounds
				// come from points that are finite on their own.
				m.createBounds(-1);
			},
			"surface 0: bounds are not finite"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = smallMesh();
		c.damage(mesh);
		const std::string path = dir / "unsound.mesh";
		testing::internal::CaptureStderr();
		// Both cases must be refused before any file is created, with the reason prefixed by the
		// method's name.
		EXPECT_EQ(mesh.save_mesh(path.c_str()), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(),
			std::string("Mesh::save_mesh(): ") + c.reason + ", can't write \"" + path + "\" file\n");
		struct stat st;
		EXPECT_NE(stat(path.c_str(), &st), 0);
	}
}

} // namespace
