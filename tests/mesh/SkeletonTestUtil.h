// Helpers for the skeleton tests: a small skeleton with animations of every channel layout,
// skin weights over it, skinned vertices posed by a frame, and approximate comparisons.
#pragma once

#include "mesh/Mesh.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

inline ::testing::AssertionResult nearVec(const vec3 &a, const vec3 &b, float tolerance) {
	if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
										 << ", " << b.z << ")";
}

inline ::testing::AssertionResult nearMat(const mat4 &a, const mat4 &b, float tolerance) {
	for (int i = 0; i < 16; i++) {
		if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance)) {
			return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
		}
	}
	return ::testing::AssertionSuccess();
}

inline Mesh::Bone makeBone(const char *name, int parent, const vec3 &position, const quat &rotation, const vec3 &scale) {
	Mesh::Bone bone;
	bone.name = name;
	bone.parent = (int16_t)parent;
	bone.position = position;
	bone.rotation = rotation;
	bone.scale = scale;
	return bone;
}

// Bone indices of the test skeleton, stored with children before their parents.
enum TestBone { Grandchild, Root, Child, SecondRoot, NumTestBones };

// Animations of the test skeleton, one per channel layout.
enum TestAnimation {
	Walk,  // child, root and grandchild with positions and rotations, no scales
	Turn,  // root and second root by rotation only
	Slide, // second root by position only
	Grow,  // root and child with all three channels
	NumTestAnimations
};

// Replaces the mesh's skeleton and animations with the test ones. The parents of the bind pose
// carry uniform scales only, so its world matrices are free of shear.
inline void setTestSkeleton(Mesh &mesh) {
	mesh.bones.clear();
	mesh.bones.append(makeBone("grandchild", Child, vec3(0, 0, 1), quat(vec3(0, 1, 0), 30), vec3(1, 2, 1)));
	mesh.bones.append(makeBone("root", -1, vec3(1, 2, 3), quat(vec3(1, 1, 0), 45), vec3(2, 2, 2)));
	mesh.bones.append(makeBone("child", Root, vec3(0, 1, 0), quat(vec3(0, 0, 1), 60), vec3(1, 1, 1)));
	mesh.bones.append(makeBone("second_root", -1, vec3(-1, 0, 0), quat(), vec3(1, 1, 1)));

	mesh.animations.clear();
	mesh.animations.resize(NumTestAnimations);
	Mesh::Animation &walk = mesh.animations[Walk];
	walk.name = "walk";
	walk.bones = makeVector<int16_t>({Child, Root, Grandchild});
	walk.frames.resize(3);
	for (int f = 0; f < 3; f++) {
		Mesh::Frame &frame = walk.frames[f];
		frame = Mesh::Frame();
		frame.xyz = makeVector<vec3>({vec3(0, 1, 0.1f * f), vec3(1, 2 + f, 3), vec3(0.2f, 0, 1)});
		frame.rot = makeVector<quat>({quat(vec3(0, 0, 1), 60.0f + 10 * f), quat(vec3(1, 1, 0), 45.0f - 5 * f),
			quat(vec3(0, 1, 0), 30.0f * f)});
	}
	Mesh::Animation &turn = mesh.animations[Turn];
	turn.name = "turn";
	turn.bones = makeVector<int16_t>({Root, SecondRoot});
	turn.frames.resize(2);
	for (int f = 0; f < 2; f++) {
		turn.frames[f] = Mesh::Frame();
		turn.frames[f].rot = makeVector<quat>({quat(vec3(0, 0, 1), 20.0f * f), quat(vec3(1, 0, 0), -15.0f - 10 * f)});
	}
	Mesh::Animation &slide = mesh.animations[Slide];
	slide.name = "slide";
	slide.bones = makeVector<int16_t>({SecondRoot});
	slide.frames.resize(2);
	for (int f = 0; f < 2; f++) {
		slide.frames[f] = Mesh::Frame();
		slide.frames[f].xyz = makeVector<vec3>({vec3(-1.0f - f, 0.5f, 0)});
	}
	Mesh::Animation &grow = mesh.animations[Grow];
	grow.name = "grow";
	grow.bones = makeVector<int16_t>({Root, Child});
	grow.frames.resize(2);
	for (int f = 0; f < 2; f++) {
		Mesh::Frame &frame = grow.frames[f];
		frame = Mesh::Frame();
		frame.xyz = makeVector<vec3>({vec3(1, 0, f), vec3(0, 1.5f, 0)});
		frame.rot = makeVector<quat>({quat(vec3(0, 1, 1), 10.0f * f), quat(vec3(0, 0, 1), 40)});
		frame.scale = makeVector<vec3>({vec3(1.5f + f, 1.5f + f, 1.5f + f), vec3(1, 0.5f, 2)});
	}
}

// Weights for every coordinate vertex of the surface, two or three bones each.
inline void skinSurface(Mesh::Surface &s) {
	const int num = s.targets[0].vertices.size();
	s.weights.resize(num);
	for (int i = 0; i < num; i++) {
		Mesh::Weight &w = s.weights[i];
		w = Mesh::Weight();
		w.count = 2 + i % 2;
		for (int k = 0; k < w.count; k++) w.bones[k] = (int16_t)((i + k) % NumTestBones);
		w.weights[0] = w.count == 2 ? 0.7f : 0.5f;
		w.weights[1] = w.count == 2 ? 0.3f : 0.3f;
		w.weights[2] = 0.2f;
	}
}

// Every pose: the bind pose (-1, 0) and each frame of each animation.
inline std::vector<std::pair<int, int>> allPoses(const Mesh &mesh) {
	std::vector<std::pair<int, int>> poses = {{-1, 0}};
	for (int a = 0; a < mesh.animations.size(); a++) {
		for (int f = 0; f < mesh.animations[a].frames.size(); f++) poses.push_back({a, f});
	}
	return poses;
}

// The coordinate vertices of target 0 skinned by the frame's world matrices against those of
// the bind pose (animation -1 poses the bind pose itself).
inline std::vector<vec3> posedVertices(const Mesh &mesh, int surface, int animation, int frame) {
	Vector<mat4> bind, pose;
	EXPECT_EQ(mesh.getBoneTransforms(bind, -1, 0), 1);
	EXPECT_EQ(mesh.getBoneTransforms(pose, animation, frame), 1);
	std::vector<mat4> skin;
	for (int b = 0; b < bind.size(); b++) skin.push_back(pose[b] * affineInverse(bind[b]));
	const Mesh::Surface &s = mesh.surfaces[surface];
	std::vector<vec3> ret;
	for (int i = 0; i < s.targets[0].vertices.size(); i++) {
		const Mesh::Weight &w = s.weights[i];
		vec3 sum(0, 0, 0);
		for (int k = 0; k < w.count; k++) sum = sum + (skin[w.bones[k]] * s.targets[0].vertices[i]) * w.weights[k];
		ret.push_back(sum);
	}
	return ret;
}

// The test skeleton's root at scale zero, in its bind pose and in the frames that scale it, as
// older skinned files give their bones: its world matrices can't be inverted.
inline void zeroRootScale(Mesh &mesh) {
	mesh.bones[Root].scale = vec3(0, 0, 0);
	for (Mesh::Frame &frame : mesh.animations[Grow].frames) frame.scale[0] = vec3(0, 0, 0);
}

// The local values of the bones below that root, bind pose and frames, are those of before, bit
// for bit: the child and grandchild of the bind pose and the child of every frame that scales the
// root.
inline ::testing::AssertionResult keptBelowZeroRoot(const Mesh &mesh, const Mesh &before) {
	for (int b : {Child, Grandchild}) {
		const Mesh::Bone &x = mesh.bones[b], &y = before.bones[b];
		if (!sameBits(x.position, y.position) || !sameBits(x.rotation, y.rotation) || !sameBits(x.scale, y.scale)) {
			return ::testing::AssertionFailure() << "bone " << b << " changed";
		}
	}
	const Mesh::Animation &grow = mesh.animations[Grow];
	for (int f = 0; f < grow.frames.size(); f++) {
		const Mesh::Frame &x = grow.frames[f], &y = before.animations[Grow].frames[f];
		if (!sameBits(x.xyz[1], y.xyz[1]) || !sameBits(x.rot[1], y.rot[1]) || !sameBits(x.scale[1], y.scale[1])) {
			return ::testing::AssertionFailure() << "child of grow frame " << f << " changed";
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace
