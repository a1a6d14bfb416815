/*
 * Tests the .anim format of Mesh. smallAnimBytes() builds the expected file of smallMesh() field
 * by field and records in AnimOffsets where the patchable fields lie, so the golden, read-back,
 * round-trip and damage tests all share one layout. save_anim must produce those bytes exactly,
 * load_anim must give back the bones and the quantised frames, and a load followed by a save must
 * reproduce the input. Damage cases overwrite one field at its recorded offset and expect the load
 * to fail with one stderr line, and the truncation test cuts the file at each length.
 */
#include "mesh/Mesh.h"

#include "mesh/MeshFormat.h"

#include "MeshFormatTestUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Byte offsets into the output of smallAnimBytes(). Each one is taken just before its field is
// appended, so it points at that field's first byte and a damage case can overwrite exactly that
// field.
struct AnimOffsets {
	size_t bone_count, bone0_name, parent1, animation_count, second_magic;
	size_t animated_bones, animated_bone1, animation_flags, frame_count, third_magic;
	std::vector<size_t> frame_flags; // of every bone record, in file order
};

// The bones and animation of smallMesh() as a .anim file, laid out field by field.
std::string smallAnimBytes(AnimOffsets *o = nullptr) {
	// When the caller passes no offsets, they go into a local that is thrown away, so the builder
	// can write through o without checking it each time.
	AnimOffsets unused;
	if (!o) o = &unused;
	Bytes b;
	b.magic("an10");
	// The header after the magic holds the bounding box min and max, the sphere centre and the
	// radius, in the same order as the empty-file golden bytes below.
	b.vec(0, 0, 0).vec(1, 1, 1).vec(0.5f, 0.5f, 0.5f).f32(0.875f);
	o->bone_count = b.size();
	b.cint(2);
	o->bone0_name = b.size();
	// Bone 0 is root with parent -1; bone 1 is arm, and its parent index starts at parent1.
	b.str("root").i16(-1).str("arm");
	o->parent1 = b.size();
	b.i16(0);
	o->animation_count = b.size();
	// The header has one animation, named wave. The second magic follows, then the bind pose that
	// smallBindPose writes.
	b.cint(1).str("wave");
	o->second_magic = b.size();
	b.magic("an10");
	smallBindPose(b);

	o->animated_bones = b.size();
	// Two animated bones, indices 0 then 1; animated_bone1 marks the second so a damage case can
	// move it out of the two bones.
	b.cint(2).i16(0);
	o->animated_bone1 = b.size();
	b.i16(1);
	// position min and range (max - min + 1), scale min and range
	b.vec(0, 0, 0).vec(3, 5, 3).vec(1, 1, 1).vec(3, 1, 1);
	// Animation flags 0x7f cover every channel the records below use. The damage case that sets
	// them to 0x08 is refused because the first record's 0x7f falls outside them.
	o->animation_flags = b.size();
	b.u8(0x7f);
	o->frame_count = b.size();
	// Three frames, each with one record per animated bone in bone order: six records in all,
	// which the flag-bit test checks.
	b.cint(3);
	// steps are trunc((c - min) / range * 65535): 2/3 -> 43690, 4/5 -> 52428
	auto record = [&](unsigned char flags) -> Bytes & {
		o->frame_flags.push_back(b.size());
		return b.u8(flags);
	};
	// Frame 0, bone 0: x and z at step 43690, which is 2 in a range of 3, so the position is (2,
	// 0, 2). It has the identity rotation, and its scale sits at the minimum of 1.
	record(0x7f).u16(43690).u16(0).u16(43690).quat4s(0, 0, 0, 32767).u16(0).u16(0).u16(0);
	// Frame 0, bone 1: position and scale at their minimums, rotation set by its quantised z and
	// w.
	record(0x7f).u16(0).u16(0).u16(0).quat4s(0, 0, 19660, 26213).u16(0).u16(0).u16(0);
	// Frame 1, bone 0: flag 0x02 writes y alone, 52428, which is 4 in a range of 5.
	record(0x02).u16(52428);
	// Frame 1, bone 1: flag 0x10 writes the scale's x alone; 43690 over a range of 3 from a
	// minimum of 1 gives 3.
	record(0x10).u16(43690);
	// Frame 2, bone 0: flags 0 write nothing, and the reader repeats the bone's previous values.
	record(0x00);
	// Frame 2, bone 1: flag 0x08 writes a whole rotation, the identity.
	record(0x08).quat4s(0, 0, 0, 32767);
	// The third magic closes the file; the third_magic damage case overwrites it here.
	o->third_magic = b.size();
	b.magic("an10");
	return b.s;
}

// Adapter with the signature expectLoadFails takes, so the damage and missing-file tests can pass
// load_anim as a plain function.
int loadAnim(Mesh &mesh, const char *name) {
	return mesh.load_anim(name);
}

class MeshFormatAnim : public testing::Test {
protected:
	// Stops the test early if the temporary directory could not be made, since every path in these
	// tests is built inside it.
	void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
	TempDir dir;
};

TEST_F(MeshFormatAnim, EmptyMeshIsFiftyFourBytes) {
	const unsigned char expected[54] = {
		'a', 'n', '1', '0',                                                     // magic
		0x28, 0x6b, 0x6e, 0x4e, 0x28, 0x6b, 0x6e, 0x4e, 0x28, 0x6b, 0x6e, 0x4e, // box min 1e9
		0x28, 0x6b, 0x6e, 0xce, 0x28, 0x6b, 0x6e, 0xce, 0x28, 0x6b, 0x6e, 0xce, // box max -1e9
		0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                     // sphere centre
		0x00, 0x00, 0x80, 0xbf,                                                 // radius -1
		0, 0,                                                                   // bones, animations
		'a', 'n', '1', '0', 'a', 'n', '1', '0',
	};
	const std::string path = dir / "empty.anim";
	// save_anim returns 1 on success; the byte comparison then checks the whole file, not just its
	// length.
	ASSERT_EQ(Mesh().save_anim(path.c_str()), 1);
	EXPECT_EQ(readBytes(path), std::string((const char *)expected, sizeof(expected)));
}

TEST_F(MeshFormatAnim, SmallAnimationIsWrittenByteForByte) {
	const std::string path = dir / "small.anim";
	// Comparing with the hand-built bytes pins the writer's field order, spans, quantised steps
	// and record flags all at once.
	ASSERT_EQ(smallMesh().save_anim(path.c_str()), 1);
	EXPECT_EQ(readBytes(path), smallAnimBytes());
}

// The moving components span 2 and 4, whose steps decode exactly; constant ones decode to their
// min. Surfaces are not part of the file.
TEST_F(MeshFormatAnim, SmallAnimationReadsBack) {
	const std::string path = dir / "small.anim";
	// The bytes are written directly rather than saved, so the reader is checked against the
	// hand-built layout without relying on the writer.
	writeBytes(path, smallAnimBytes());
	Mesh mesh;
	ASSERT_EQ(mesh.load_anim(path.c_str()), 1);
	const Mesh original = smallMesh();
	// load_anim leaves the surfaces empty even though smallMesh() has one.
	EXPECT_EQ(mesh.surfaces.size(), 0);
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_STREQ(mesh.bones[0].name.get(), "root");
	EXPECT_EQ(mesh.bones[1].parent, 0);
	// The bind-pose rotation is compared bit for bit, since the file stores it as floats.
	EXPECT_TRUE(sameBits(mesh.bones[1].rotation, original.bones[1].rotation));
	ASSERT_EQ(mesh.animations.size(), 1);
	const Mesh::Animation &a = mesh.animations[0], &ea = original.animations[0];
	EXPECT_STREQ(a.name.get(), "wave");
	ASSERT_EQ(a.frames.size(), 3);
	for (int f = 0; f < 3; f++) {
		for (int k = 0; k < 2; k++) {
			SCOPED_TRACE(testing::Message() << "frame " << f << " bone " << k);
			EXPECT_TRUE(sameBits(a.frames[f].xyz[k], ea.frames[f].xyz[k]));
			EXPECT_TRUE(sameBits(a.frames[f].scale[k], ea.frames[f].scale[k]));
			// Rotation components are quantised to 32767 levels, so they are compared to within
			// two of those steps.
			EXPECT_NEAR(a.frames[f].rot[k].z, ea.frames[f].rot[k].z, 2.0f / 32767);
			EXPECT_NEAR(a.frames[f].rot[k].w, ea.frames[f].rot[k].w, 2.0f / 32767);
		}
	}
	// no heap block per frame and channel
	EXPECT_TRUE(oneBlockPerChannel(a));
}

TEST_F(MeshFormatAnim, LoadAndSaveAgainGivesTheSameBytes) {
	const std::string first = dir / "first.anim", second = dir / "second.anim";
	const std::string bytes = smallAnimBytes();
	writeBytes(first, bytes);
	Mesh mesh;
	// A load then a save must give identical bytes, so decoded values must requantise to the same
	// steps and the same flags must be chosen again.
	ASSERT_EQ(mesh.load_anim(first.c_str()), 1);
	ASSERT_EQ(mesh.save_anim(second.c_str()), 1);
	EXPECT_EQ(readBytes(second), bytes);
}

// Bit 7 of a bone record's frame flags names nothing: a file that sets it reads as one without.
TEST_F(MeshFormatAnim, UnusedFrameFlagBitIsIgnored) {
	AnimOffsets offsets;
	const std::string plain = smallAnimBytes(&offsets);
	std::string marked = plain;
	ASSERT_EQ(offsets.frame_flags.size(), 6u);
	// Bit 7 is set on all six record flag bytes; the animation flags byte is left as it was.
	for (size_t at : offsets.frame_flags) marked[at] = (char)(marked[at] | 0x80);
	const std::string path = dir / "marked.anim", again = dir / "again.anim";
	writeBytes(path, marked);
	Mesh mesh;
	testing::internal::CaptureStderr();
	ASSERT_EQ(mesh.load_anim(path.c_str()), 1);
	// The load must also stay silent: the extra bit gives no warning.
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	ASSERT_EQ(mesh.save_anim(again.c_str()), 1);
	// The resaved file is compared with the unmarked bytes, so the bit is dropped on load rather
	// than carried through.
	EXPECT_EQ(readBytes(again), plain);
}

// A channel that stays at rest is left out, and its range keeps the start values of the search:
// min 1e9 and range -2e9 (the added 1 is lost in float precision).
TEST_F(MeshFormatAnim, RestAnimationKeepsTheStartRange) {
	// One bone and one animation of two frames, each frame with position 0 and scale 1 and no
	// rotation entries.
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
		frame.scale.append(vec3(1, 1, 1));
	}
	const std::string path = dir / "rest.anim";
	ASSERT_EQ(mesh.save_anim(path.c_str()), 1);

	Bytes b;
	// The expected header has one bone, b, and one animation, idle. The second magic follows, then
	// the bind pose of a default bone.
	b.magic("an10").emptyBounds().cint(1).str("b").i16(-1).cint(1).str("idle").magic("an10");
	b.vec(0, 0, 0).quat4f(0, 0, 0, 1).vec(0, 0, 0);
	b.cint(1).i16(0);
	// Two spans, position then scale, each written as its min followed by its range.
	for (int channel = 0; channel < 2; channel++) b.vec(1e9f, 1e9f, 1e9f).vec(-2e9f, -2e9f, -2e9f);
	// Animation flags 0 and a frame count of 2, then one zero flag byte per frame for the single
	// bone.
	b.u8(0).cint(2).u8(0).u8(0);
	b.magic("an10");
	EXPECT_EQ(readBytes(path), b.s);

	Mesh back;
	ASSERT_EQ(back.load_anim(path.c_str()), 1);
	ASSERT_EQ(back.animations[0].frames.size(), 2);
	// Frames read back with flags 0 and no earlier values get no xyz and no scale entries at all.
	EXPECT_EQ(back.animations[0].frames[1].xyz.size() + back.animations[0].frames[1].scale.size(), 0);
}

// A step smaller than one quantisation step is not written; the reader repeats the value.
TEST_F(MeshFormatAnim, StepsBelowOneQuantisationStepRepeat) {
	Mesh mesh;
	mesh.bones.resize(1);
	mesh.bones[0].parent = -1;
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.bones.append(0);
	// x goes 0, then 1e-6, then 4. With a range of 4 - 0 + 1 = 5, one step is about 7.6e-5, so the
	// 1e-6 move in frame 1 is below one step and is not written.
	const float x[3] = {0.0f, 1e-6f, 4.0f};
	for (float v : x) {
		Mesh::Frame frame;
		frame.xyz.append(vec3(v, 0, 0));
		a.frames.append(frame);
	}
	const std::string path = dir / "step.anim";
	ASSERT_EQ(mesh.save_anim(path.c_str()), 1);
	const std::string bytes = readBytes(path);
	// frame 1 is one zero byte, frame 2 writes x alone; then the magic
	Bytes tail;
	tail.u8(0).u8(0x01).u16(52428).magic("an10");
	EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail.s);

	Mesh back;
	ASSERT_EQ(back.load_anim(path.c_str()), 1);
	// The step that was not written reads back as frame 0's value, exactly 0, and frame 2's value
	// reads back exactly.
	EXPECT_EQ(back.animations[0].frames[1].xyz[0].x, 0.0f);
	EXPECT_EQ(back.animations[0].frames[2].xyz[0].x, 4.0f);
}

// -- Damaged files

struct DamageCase {
	// One row of the damage suite: a test name, an edit applied to the sound bytes using their
	// offsets, and the one stderr line load_anim must print.
	const char *name;
	std::function<void(std::string &, const AnimOffsets &)> damage;
	const char *message; // "{}" is the file's name
};

// Lets gtest print a failing parameter by its name instead of dumping the raw struct.
void PrintTo(const DamageCase &c, std::ostream *os) {
	*os << c.name;
}

// Replaces `replaced` bytes at `at` with `bytes`; a longer replacement, such as HugeCount over a
// one-byte count, shifts every later field.
void patch(std::string &s, size_t at, const std::string &bytes, size_t replaced = 1) {
	s.replace(at, replaced, bytes);
}

// Each case breaks one field. The function named in the message shows which stage rejects it:
// info_anim for the header, load_anim for the body. The bad value appears in the message as it was
// read.
const DamageCase kDamageCases[] = {
	{"first_magic", [](std::string &s, const AnimOffsets &) { patch(s, 0, "ms11", 4); },
		"Mesh::info_anim(): wrong first magic 0x3131736d in \"{}\" file\n"},
	// too short for a magic: reported as the magic 0
	{"cut_in_first_magic", [](std::string &s, const AnimOffsets &) { s.resize(2); },
		"Mesh::info_anim(): wrong first magic 0x0 in \"{}\" file\n"},
	{"empty_file", [](std::string &s, const AnimOffsets &) { s.clear(); },
		"Mesh::info_anim(): wrong first magic 0x0 in \"{}\" file\n"},
	{"bones_negative", [](std::string &s, const AnimOffsets &o) { patch(s, o.bone_count, "\x41"); },
		"Mesh::info_anim(): wrong number of bones -1 in \"{}\" file\n"},
	{"bones_huge", [](std::string &s, const AnimOffsets &o) { patch(s, o.bone_count, HugeCount); },
		"Mesh::info_anim(): wrong number of bones 2147483647 in \"{}\" file\n"},
	{"bone_name_past_end", [](std::string &s, const AnimOffsets &o) { patch(s, o.bone0_name, HugeCount); },
		"Stream::readString2(): can't read string\n"},
	{"animations_huge", [](std::string &s, const AnimOffsets &o) { patch(s, o.animation_count, HugeCount); },
		"Mesh::info_anim(): wrong number of animations 2147483647 in \"{}\" file\n"},
	{"second_magic", [](std::string &s, const AnimOffsets &o) { patch(s, o.second_magic, "an11", 4); },
		"Mesh::info_anim(): wrong second magic in \"{}\" file\n"},
	{"animated_bones_huge", [](std::string &s, const AnimOffsets &o) { patch(s, o.animated_bones, HugeCount); },
		"Mesh::load_anim(): wrong number of animated bones 2147483647 in \"{}\" file\n"},
	{"frames_huge", [](std::string &s, const AnimOffsets &o) { patch(s, o.frame_count, HugeCount); },
		"Mesh::load_anim(): wrong number of frames 2147483647 in \"{}\" file\n"},
	{"frame_flags_outside_animation_flags",
		[](std::string &s, const AnimOffsets &o) { patch(s, o.animation_flags, "\x08"); },
		"Mesh::load_anim(): frame flags 0x7f outside animation flags 0x8 in \"{}\" file\n"},
	{"parent_out_of_bones", [](std::string &s, const AnimOffsets &o) { patch(s, o.parent1, std::string("\x05\x00", 2), 2); },
		"Mesh::load_anim(): bone 1: parent 5 is out of 2 bones in \"{}\" file\n"},
	{"animated_bone_negative",
		[](std::string &s, const AnimOffsets &o) { patch(s, o.animated_bone1, std::string("\xfe\xff", 2), 2); },
		"Mesh::load_anim(): animation 0: bone -2 is out of 2 bones in \"{}\" file\n"},
	{"third_magic", [](std::string &s, const AnimOffsets &o) { patch(s, o.third_magic, "ms11", 4); },
		"Mesh::load_anim(): wrong third magic in \"{}\" file\n"},
	// the position span's minimum x (after the animated bones) as an infinity
	{"position_span_not_finite",
		[](std::string &s, const AnimOffsets &o) { patch(s, o.animated_bone1 + 2, Bytes().f32(INFINITY).s, 4); },
		"Mesh::load_anim(): animation 0 frame 0: position 0 is not finite in \"{}\" file\n"},
};

class MeshFormatAnimDamage : public testing::TestWithParam<DamageCase> {};

// Builds the sound file, applies the case's damage with the offsets recorded during that same
// build, and expects the load to fail with the case's message.
TEST_P(MeshFormatAnimDamage, FailsWithOneMessage) {
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	AnimOffsets offsets;
	std::string bytes = smallAnimBytes(&offsets);
	GetParam().damage(bytes, offsets);
	const std::string path = dir / "damaged.anim";
	writeBytes(path, bytes);
	expectLoadFails(loadAnim, path, GetParam().message);
}

// The name generator returns the case name, so each instance is reported under its case.
INSTANTIATE_TEST_SUITE_P(Cases, MeshFormatAnimDamage, testing::ValuesIn(kDamageCases),
	[](const testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

TEST_F(MeshFormatAnim, EveryTruncationFailsWithOneMessage) {
	const std::string bytes = smallAnimBytes();
	const std::string path = dir / "cut.anim";
	// Cuts at every length from 0 up to one byte short of the full file, so every field boundary
	// and every point inside a field is tried.
	for (size_t size = 0; size < bytes.size(); size++) {
		SCOPED_TRACE(size);
		writeBytes(path, bytes.substr(0, size));
		// Starting from a full mesh checks that a failed load clears it, rather than leaving the
		// old bones or animations in place.
		Mesh mesh = smallMesh();
		testing::internal::CaptureStderr();
		int ret = mesh.load_anim(path.c_str());
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(ret, 0);
		EXPECT_TRUE(isCleared(mesh));
		// Exactly one stderr line per failed load, wherever the cut lands.
		EXPECT_EQ(lineCount(err), 1) << err;
	}
}

TEST_F(MeshFormatAnim, InfoReadsTheHeaderOnly) {
	const std::string path = dir / "small.anim";
	writeBytes(path, smallAnimBytes());
	Mesh mesh;
	// info_anim reads the names and counts of the header but no frame data, so the animation comes
	// back with no frames.
	ASSERT_EQ(mesh.info_anim(path.c_str()), 1);
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_STREQ(mesh.bones[1].name.get(), "arm");
	ASSERT_EQ(mesh.animations.size(), 1);
	EXPECT_STREQ(mesh.animations[0].name.get(), "wave");
	EXPECT_EQ(mesh.animations[0].frames.size(), 0);

	// A missing file makes each reader fail with its own can't-open message.
	expectLoadFails([](Mesh &m, const char *name) { return m.info_anim(name); }, dir / "missing.anim",
		"Mesh::info_anim(): can't open \"{}\" file\n");
	expectLoadFails(loadAnim, dir / "missing.anim", "Mesh::load_anim(): can't open \"{}\" file\n");
}

// Files that once cost the reader without bound: each now fails quickly with its one message.
TEST_F(MeshFormatAnim, CrashFixturesFailWithOneMessage) {
	const struct {
		const char *file;
		const char *message;
	} cases[] = {
		// 70 animations of 65536 frames without bones in 4 KB: 200 MB
		{"empty_frames_of_many_animations.anim", "Mesh::load_anim(): wrong number of frames 65536 in \"{}\" file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		// Fixture files come from the crash/anim folder under Q_TEST_DATA, and each must fail with
		// the message listed for it.
		expectLoadFails(loadAnim, std::string(Q_TEST_DATA) + "/crash/anim/" + c.file, c.message);
	}
}

TEST_F(MeshFormatAnim, FullDeviceFailsWithAMessage) {
	testing::internal::CaptureStderr();
	// Every write to /dev/full fails, so save_anim returns 0 and reports the file.
	EXPECT_EQ(smallMesh().save_anim("/dev/full"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::save_anim(): can't write \"/dev/full\" file\n");
	struct stat st;
	// The device must still exist after the failed save, so removing a partial file does not reach
	// it.
	ASSERT_EQ(stat("/dev/full", &st), 0) << "a device is never removed";
}

} // namespace
