/*
 * Tests Mesh's skeleton code. getBoneTransforms builds world matrices from bind values or from an
 * animation frame. setBoneTransforms takes world matrices apart again into bind values or frame
 * channels. The frame and bone accessors store and return local values. Each test starts from the
 * shared test skeleton, where a bone's world matrix is its parent's world matrix times its own
 * local one, and most tests compare an edited copy against the untouched original. Animation -1
 * selects the bind pose, and failing calls are expected to return 0, print the method and a reason
 * to stderr, and leave the mesh as it was.
 */
#include "mesh/Mesh.h"

#include "MeshTestUtil.h"
#include "SkeletonTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each call builds a fresh mesh, so a test can change its copy without affecting another test.
Mesh skeletonMesh() {
	Mesh mesh;
	setTestSkeleton(mesh);
	return mesh;
}

// Local bind matrix of one bone, composed from its stored position, rotation and scale; tests
// rebuild the expected world matrices from it.
mat4 bindLocal(const Mesh &mesh, int bone) {
	const Mesh::Bone &b = mesh.bones[bone];
	return composeTransform(b.position, b.rotation, b.scale);
}

::testing::AssertionResult sameChannelCounts(const Mesh &a, const Mesh &b) {
	// Walks a's animations and frames and indexes b the same way, so b needs at least as many of
	// each. Only the lengths of the three channels are compared, not their values, which shows
	// whether a set call added or dropped a channel.
	for (int i = 0; i < a.animations.size(); i++) {
		for (int f = 0; f < a.animations[i].frames.size(); f++) {
			const Mesh::Frame &x = a.animations[i].frames[f];
			const Mesh::Frame &y = b.animations[i].frames[f];
			if (x.xyz.size() != y.xyz.size() || x.rot.size() != y.rot.size() || x.scale.size() != y.scale.size()) {
				return ::testing::AssertionFailure() << "animation " << i << " frame " << f << " channels differ";
			}
		}
	}
	return ::testing::AssertionSuccess();
}

// In the bind pose Child's world matrix is Root's times its own local, Grandchild adds one more
// factor, and SecondRoot, which has no parent, is its local alone; deeper bones get a looser
// tolerance because each product adds float error.
TEST(MeshBones, BindWorldMatricesComposeParentsFirst) {
	const Mesh mesh = skeletonMesh();
	Vector<mat4> world;
	ASSERT_EQ(mesh.getBoneTransforms(world, -1, 0), 1);
	ASSERT_EQ(world.size(), NumTestBones);
	const mat4 root = bindLocal(mesh, Root);
	const mat4 child = root * bindLocal(mesh, Child);
	EXPECT_TRUE(nearMat(world[Root], root, 1e-6f));
	EXPECT_TRUE(nearMat(world[Child], child, 1e-5f));
	EXPECT_TRUE(nearMat(world[Grandchild], child * bindLocal(mesh, Grandchild), 1e-5f));
	EXPECT_TRUE(nearMat(world[SecondRoot], bindLocal(mesh, SecondRoot), 1e-6f));
}

TEST(MeshBones, FrameUsesChannelDefaultsForListedBonesAndBindForOthers) {
	const Mesh mesh = skeletonMesh();
	Vector<mat4> world;
	ASSERT_EQ(mesh.getBoneTransforms(world, Turn, 1), 1);
	// The root has a rotation only: no bind translation, unit scale.
	const quat &rot = mesh.animations[Turn].frames[1].rot[0];
	EXPECT_TRUE(nearMat(world[Root], mat4(rot), 1e-6f));
	// The child is not listed: its bind pose under the animated root.
	EXPECT_TRUE(nearMat(world[Child], mat4(rot) * bindLocal(mesh, Child), 1e-5f));
}

// For every pose, handing the world matrices straight back must change nothing beyond 1e-5: bind
// values, frame locals and the world matrices read afterwards all match, and the channel counts
// stay as they were.
TEST(MeshBones, WorldAndLocalMatricesRoundTrip) {
	const Mesh original = skeletonMesh();
	for (const auto &pose : allPoses(original)) {
		SCOPED_TRACE("animation " + std::to_string(pose.first) + " frame " + std::to_string(pose.second));
		// A fresh copy for each pose, so whatever one pose's set call writes cannot leak into the
		// next pose.
		Mesh mesh = original;
		Vector<mat4> world, again;
		ASSERT_EQ(mesh.getBoneTransforms(world, pose.first, pose.second), 1);
		ASSERT_EQ(mesh.setBoneTransforms(world, pose.first, pose.second), 1);
		EXPECT_TRUE(sameChannelCounts(mesh, original));
		for (int b = 0; b < NumTestBones; b++) {
			EXPECT_TRUE(nearVec(mesh.bones[b].position, original.bones[b].position, 1e-5f));
			EXPECT_TRUE(nearMat(bindLocal(mesh, b), bindLocal(original, b), 1e-5f));
		}
		// The bind pose has no frame whose locals could be compared.
		if (pose.first != -1) {
			Vector<mat4> locals, original_locals;
			mesh.getAnimationFrame(pose.first, pose.second, locals);
			original.getAnimationFrame(pose.first, pose.second, original_locals);
			ASSERT_EQ(locals.size(), original_locals.size());
			for (int k = 0; k < locals.size(); k++) EXPECT_TRUE(nearMat(locals[k], original_locals[k], 1e-5f));
		}
		ASSERT_EQ(mesh.getBoneTransforms(again, pose.first, pose.second), 1);
		for (int b = 0; b < NumTestBones; b++) EXPECT_TRUE(nearMat(again[b], world[b], 1e-5f));
	}
}

// A parent's world matrix that can't be inverted places none of its children: taken apart, they
// keep their local values and stay finite, in the bind pose and in every frame.
TEST(MeshBones, ChildrenOfAParentOfZeroScaleKeepTheirLocals) {
	Mesh original = skeletonMesh();
	zeroRootScale(original);
	for (const auto &pose : allPoses(original)) {
		SCOPED_TRACE("animation " + std::to_string(pose.first) + " frame " + std::to_string(pose.second));
		Mesh mesh = original;
		Vector<mat4> world, again;
		ASSERT_EQ(mesh.getBoneTransforms(world, pose.first, pose.second), 1);
		ASSERT_EQ(mesh.setBoneTransforms(world, pose.first, pose.second), 1);
		InlineString reason;
		// Taking apart a world matrix under a parent that can't be inverted must still leave every
		// bone value finite, which checkBoneValues reports on.
		EXPECT_EQ(mesh.checkBoneValues(reason), 1) << reason.get();
		EXPECT_TRUE(keptBelowZeroRoot(mesh, original));
		EXPECT_TRUE(sameChannelCounts(mesh, original));
		ASSERT_EQ(mesh.getBoneTransforms(again, pose.first, pose.second), 1);
		for (int b = 0; b < NumTestBones; b++) EXPECT_TRUE(nearMat(again[b], world[b], 1e-5f)) << b;
	}
}

// A world matrix that one frame's channels cannot hold: the animation gains the channel in every
// frame, holding the default except where the new value goes.
struct ChannelCase {
	const char *name;
	int animation;
	int frame;
	int bone;
	mat4 change; // applied in the bone's local space
	Vector<vec3> Mesh::Frame::*vectors; // the channel that must appear, when a vector one
};

// Each case needs a channel its animation lacks: a non-uniform scale on Grandchild in Walk, a
// translation on the Turn root (which carries only a rotation), and a rotation on SecondRoot in
// Slide. A null vectors member selects the rotation channel, which is not a vec3 array.
const ChannelCase kChannelCases[] = {
	{"scale_of_a_leaf", Walk, 1, Grandchild, scale(1, 2, 1), &Mesh::Frame::scale},
	{"position_of_a_turned_root", Turn, 1, Root, translate(4, 0, -1), &Mesh::Frame::xyz},
	{"rotation_of_a_slid_root", Slide, 0, SecondRoot, rotate(vec3(0, 0, 1), 30), nullptr},
};

class MeshBonesChannel : public testing::TestWithParam<ChannelCase> {};

TEST_P(MeshBonesChannel, SetCreatesTheChannelTheValueNeeds) {
	const ChannelCase &c = GetParam();
	const Mesh original = skeletonMesh();
	Mesh mesh = original;
	Vector<mat4> world, again;
	ASSERT_EQ(mesh.getBoneTransforms(world, c.animation, c.frame), 1);
	// The bone's subtree moves along, so its children keep their locals.
	const mat4 move = world[c.bone] * c.change * affineInverse(world[c.bone]);
	for (int b = 0; b < NumTestBones; b++) {
		// Climbs the parents from b until it reaches the changed bone or passes a root; ending on
		// the bone means b is that bone or lies below it, so b gets the same move.
		int up = b;
		while (up != -1 && up != c.bone) up = mesh.bones[up].parent;
		if (up == c.bone) world[b] = move * world[b];
	}
	ASSERT_EQ(mesh.setBoneTransforms(world, c.animation, c.frame), 1);

	ASSERT_EQ(mesh.getBoneTransforms(again, c.animation, c.frame), 1);
	for (int b = 0; b < NumTestBones; b++) EXPECT_TRUE(nearMat(again[b], world[b], 1e-5f)) << "bone " << b;
	const Mesh::Animation &animation = mesh.animations[c.animation];
	for (int f = 0; f < animation.frames.size(); f++) {
		SCOPED_TRACE("frame " + std::to_string(f));
		const Mesh::Frame &frame = animation.frames[f];
		// The new channel must span every bone the animation lists, and it must do so in every
		// frame, not only the edited one.
		if (c.vectors) {
			EXPECT_EQ((frame.*c.vectors).size(), animation.bones.size());
		} else {
			EXPECT_EQ(frame.rot.size(), animation.bones.size());
		}
		if (f == c.frame) continue;
		// Other frames pose as before.
		Vector<mat4> before, after;
		ASSERT_EQ(original.getBoneTransforms(before, c.animation, f), 1);
		ASSERT_EQ(mesh.getBoneTransforms(after, c.animation, f), 1);
		// Zero tolerance: frames that gained the channel hold the default value, which must pose
		// exactly as the missing channel did.
		for (int b = 0; b < NumTestBones; b++) EXPECT_TRUE(nearMat(after[b], before[b], 0.0f)) << "bone " << b;
	}
}

INSTANTIATE_TEST_SUITE_P(MeshBones, MeshBonesChannel, testing::ValuesIn(kChannelCases),
	[](const testing::TestParamInfo<ChannelCase> &i) { return std::string(i.param.name); });

TEST(MeshBones, SetRejectsAWrongCountAndChangesNothing) {
	const Mesh original = skeletonMesh();
	Mesh mesh = original;
	Vector<mat4> world;
	ASSERT_EQ(mesh.getBoneTransforms(world, -1, 0), 1);
	// Four bones but three matrices, which the message reports as "4 3". The translations would
	// move every bone if the call went ahead, so unchanged bits show nothing was written.
	world.resize(NumTestBones - 1);
	for (int i = 0; i < world.size(); i++) world[i] = translate(1, 1, 1);
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.setBoneTransforms(world, -1, 0), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::setBoneTransforms(): bad number of bone transforms 4 3\n");
	for (int b = 0; b < NumTestBones; b++) {
		EXPECT_TRUE(sameBits(mesh.bones[b].position, original.bones[b].position));
		EXPECT_TRUE(sameBits(mesh.bones[b].rotation, original.bones[b].rotation));
	}
}

struct UnsoundCase {
	const char *name;
	std::function<void(Mesh &)> damage;
	int animation;
	int frame;
	const char *reason; // null: the skeleton check's own reason
};

// The first four cases break the skeleton itself, so the expected reason is whatever checkBones
// reports. The last two keep the mesh sound and pass an animation index one past the end, or frame
// 2 of Turn, which has no such frame.
const UnsoundCase kUnsoundCases[] = {
	{"parent_out_of_range", [](Mesh &m) { m.bones[Child].parent = 9; }, -1, 0, nullptr},
	{"parent_cycle", [](Mesh &m) { m.bones[Root].parent = Grandchild; }, -1, 0, nullptr},
	{"animation_bone_out_of_range", [](Mesh &m) { m.animations[Slide].bones[0] = -2; }, Slide, 0, nullptr},
	{"short_channel", [](Mesh &m) { m.animations[Walk].frames[2].rot.resize(2); }, Walk, 0, nullptr},
	{"bad_animation", [](Mesh &) {}, NumTestAnimations, 0, "bad index"},
	{"bad_frame", [](Mesh &) {}, Turn, 2, "bad index"},
};

class MeshBonesUnsound : public testing::TestWithParam<UnsoundCase> {};

TEST_P(MeshBonesUnsound, GetAndSetRefuseAndChangeNothing) {
	const UnsoundCase &c = GetParam();
	Mesh mesh = skeletonMesh();
	Vector<mat4> world;
	// World matrices are read before the damage, so setBoneTransforms later gets a list of the
	// right length and can only fail because of the damage.
	ASSERT_EQ(mesh.getBoneTransforms(world, -1, 0), 1);
	c.damage(mesh);
	std::string reason = c.reason ? c.reason : "";
	if (!c.reason) {
		InlineString check;
		ASSERT_EQ(mesh.checkBones(check), 0);
		reason = check.get();
	}
	// Snapshot taken after the damage: the refused calls must leave the damaged mesh exactly as it
	// is, not repair it.
	const Mesh damaged = mesh;

	Vector<mat4> out;
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.getBoneTransforms(out, c.animation, c.frame), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::getBoneTransforms(): " + reason + "\n");
	// A failed get leaves the output list empty.
	EXPECT_EQ(out.size(), 0);

	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.setBoneTransforms(world, c.animation, c.frame), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::setBoneTransforms(): " + reason + "\n");
	for (int b = 0; b < NumTestBones; b++) EXPECT_TRUE(sameBits(mesh.bones[b].position, damaged.bones[b].position));
	EXPECT_TRUE(sameChannelCounts(mesh, damaged));
}

INSTANTIATE_TEST_SUITE_P(MeshBones, MeshBonesUnsound, testing::ValuesIn(kUnsoundCases),
	[](const testing::TestParamInfo<UnsoundCase> &i) { return std::string(i.param.name); });

// A long chain listed leaf first: one pass in parent order, no recursion over the depth.
TEST(MeshBones, DeepChainStoredLeafFirst) {
	// Bone i's parent is bone i + 1 and the last bone is the root, so every parent comes after its
	// children. Each local is a unit step in x, so bone i sits num - i from the origin: bone 0 at
	// 5000 and bone 4990 at 10. Stepping by 499 samples eleven bones, and the integer results are
	// exact in float, so the tolerance is 0.
	const int num = 5000;
	Mesh mesh;
	for (int i = 0; i < num; i++) {
		mesh.bones.append(makeBone("", i + 1 < num ? i + 1 : -1, vec3(1, 0, 0), quat(), vec3(1, 1, 1)));
	}
	Vector<mat4> world;
	ASSERT_EQ(mesh.getBoneTransforms(world, -1, 0), 1);
	for (int i = 0; i < num; i += 499) EXPECT_TRUE(nearMat(world[i], translate((float)(num - i), 0, 0), 0.0f)) << i;
	ASSERT_EQ(mesh.setBoneTransforms(world, -1, 0), 1);
	for (int i = 0; i < num; i += 499) EXPECT_TRUE(nearVec(mesh.bones[i].position, vec3(1, 0, 0), 0.0f)) << i;
}

// -- Accessors

TEST(MeshBones, FrameMatricesTakeDefaultsForEmptyChannels) {
	// No bones are needed because the frame is set directly. The empty rotation list means
	// identity rotations, so each matrix is its translation times its scale.
	Mesh mesh;
	mesh.animations.resize(1);
	mesh.setNumAnimationFrames(0, 1);
	const Vector<vec3> xyz = makeVector<vec3>({vec3(1, 2, 3), vec3(4, 5, 6), vec3(7, 8, 9)});
	const Vector<vec3> scales = makeVector<vec3>({vec3(1, 1, 1), vec3(2, 2, 2), vec3(1, 2, 3)});
	mesh.setAnimationFrame(0, 0, xyz, Vector<quat>(), scales);
	Vector<mat4> matrices;
	mesh.getAnimationFrame(0, 0, matrices);
	ASSERT_EQ(matrices.size(), 3);
	for (int i = 0; i < 3; i++) EXPECT_TRUE(nearMat(matrices[i], translate(xyz[i]) * scale(scales[i]), 0.0f)) << i;

	Vector<vec3> xyz_out, scale_out;
	Vector<quat> rot_out;
	// The component getter returns the channels as they are stored: the rotation list stays empty
	// instead of being filled with defaults.
	mesh.getAnimationFrame(0, 0, xyz_out, rot_out, scale_out);
	EXPECT_TRUE(sameArray("xyz", xyz_out, xyz));
	EXPECT_EQ(rot_out.size(), 0);
	EXPECT_TRUE(sameArray("scale", scale_out, scales));
}

TEST(MeshBones, FrameAndBoneMatricesRoundTrip) {
	Mesh mesh = skeletonMesh();
	const Vector<mat4> matrices = makeVector<mat4>({translate(1, 2, 3) * rotate(vec3(1, 0, 1), 33) * scale(2, 1, 3),
		rotate(vec3(0, 1, 0), -70), scale(0.5f, 0.5f, 0.5f)});
	// A full matrix per bone fills all three channels with three entries each. Reading them back
	// must undo the decomposition within 1e-5, including a rotation about a non-axis direction
	// combined with a non-uniform scale.
	mesh.setAnimationFrame(Slide, 1, matrices);
	const Mesh::Frame &frame = mesh.animations[Slide].frames[1];
	EXPECT_EQ(frame.xyz.size(), 3);
	EXPECT_EQ(frame.rot.size(), 3);
	EXPECT_EQ(frame.scale.size(), 3);
	Vector<mat4> back;
	mesh.getAnimationFrame(Slide, 1, back);
	ASSERT_EQ(back.size(), 3);
	for (int i = 0; i < 3; i++) EXPECT_TRUE(nearMat(back[i], matrices[i], 1e-5f)) << i;

	mesh.setBoneTransform(Child, matrices[0]);
	EXPECT_TRUE(nearMat(mesh.getBoneTransform(Child), matrices[0], 1e-5f));
	mesh.setBoneParent(Child, SecondRoot);
	EXPECT_EQ(mesh.getBoneParent(Child), SecondRoot);

	Vector<int16_t> list;
	// The bone list is returned in the order it was given, not sorted.
	mesh.setAnimationBones(Turn, makeVector<int16_t>({3, 0}));
	mesh.getAnimationBones(Turn, list);
	ASSERT_EQ(list.size(), 2);
	EXPECT_EQ(list[0], 3);
	EXPECT_EQ(list[1], 0);
}

TEST(MeshBones, NewFramesHaveEmptyChannels) {
	Mesh mesh = skeletonMesh();
	// Walk grows from three frames to five. The capacity is expected to match exactly, the new
	// frames 3 and 4 are empty, and frame 2 keeps its three rotations.
	mesh.setNumAnimationFrames(Walk, 5);
	EXPECT_EQ(mesh.getNumAnimationFrames(Walk), 5);
	EXPECT_EQ(mesh.animations[Walk].frames.getCapacity(), 5);
	for (int f = 3; f < 5; f++) {
		const Mesh::Frame &frame = mesh.animations[Walk].frames[f];
		EXPECT_EQ(frame.xyz.size() + frame.rot.size() + frame.scale.size(), 0);
	}
	EXPECT_EQ(mesh.animations[Walk].frames[2].rot.size(), 3);
}

struct BadIndexCase {
	const char *name;
	std::function<bool(Mesh &)> call; // true when the neutral value came back
	const char *message;
};

// Each call passes an index just outside its range or a negative count. It must return its neutral
// value: parent -1, the identity transform, zero frames, an emptied output list, or an untouched
// frame list.
const BadIndexCase kBadIndexCases[] = {
	{"set_parent", [](Mesh &m) { m.setBoneParent(NumTestBones, 0); return true; }, "Mesh::setBoneParent(): bad index\n"},
	{"get_parent", [](Mesh &m) { return m.getBoneParent(-1) == -1; }, "Mesh::getBoneParent(): bad index\n"},
	{"get_transform", [](Mesh &m) { return nearMat(m.getBoneTransform(9), mat4_identity, 0.0f); },
		"Mesh::getBoneTransform(): bad index\n"},
	{"set_bones", [](Mesh &m) { m.setAnimationBones(-1, Vector<int16_t>()); return true; },
		"Mesh::setAnimationBones(): bad index\n"},
	{"num_frames", [](Mesh &m) { return m.getNumAnimationFrames(NumTestAnimations) == 0; },
		"Mesh::getNumAnimationFrames(): bad index\n"},
	{"negative_frames", [](Mesh &m) { m.setNumAnimationFrames(Walk, -1); return m.animations[Walk].frames.size() == 3; },
		"Mesh::setNumAnimationFrames(): bad count\n"},
	{"get_frame", [](Mesh &m) {
		 // The list is prefilled with one matrix so the test can show that the bad call clears it.
		 Vector<mat4> out = makeVector<mat4>({mat4()});
		 m.getAnimationFrame(Turn, 2, out);
		 return out.size() == 0;
	 },
		"Mesh::getAnimationFrame(): bad index\n"},
	{"set_frame", [](Mesh &m) { m.setAnimationFrame(Walk, -1, Vector<mat4>()); return true; },
		"Mesh::setAnimationFrame(): bad index\n"},
};

class MeshBonesBadIndex : public testing::TestWithParam<BadIndexCase> {};

TEST_P(MeshBonesBadIndex, LogsAndChangesNothing) {
	const BadIndexCase &c = GetParam();
	const Mesh original = skeletonMesh();
	Mesh mesh = original;
	testing::internal::CaptureStderr();
	EXPECT_TRUE(c.call(mesh));
	EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
	// After the call, the test compares the parents and channel counts against the original.
	for (int b = 0; b < NumTestBones; b++) EXPECT_EQ(mesh.bones[b].parent, original.bones[b].parent);
	EXPECT_TRUE(sameChannelCounts(mesh, original));
}

INSTANTIATE_TEST_SUITE_P(MeshBones, MeshBonesBadIndex, testing::ValuesIn(kBadIndexCases),
	[](const testing::TestParamInfo<BadIndexCase> &i) { return std::string(i.param.name); });

} // namespace
