/*
 * Checks that setSurfaceTransform, flipYZ and flipTangent move vertices, normals, tangent frames,
 * bounds and skeletons so that they stay consistent with each other. The fixtures build a tilted
 * cube with a morph target from the shared corner cube, with or without index lists, and can skin
 * it to the test skeleton. The helpers read triangles through the index lists and compare the
 * results with values recomputed from an untouched copy. Two parameterised suites run a table of
 * matrices and a table of damaged meshes; a damaged mesh must make the call return 0, log one line
 * and leave every array, bone and frame bit for bit as it was.
 */
#include "mesh/Mesh.h"

#include "MeshTestUtil.h"
#include "SkeletonTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// The corner cube turned off the axes, so that no scale axis lines up with a face, with a morph
// target half as large again. The texture u runs backwards on every other face, so
// frames of both handedness occur; each frame follows its triangle's texture directions.
Mesh tiltedCubeMesh(bool indexed) {
	Mesh mesh = oneSurfaceMesh();
	Mesh::Surface &s = mesh.surfaces[0];
	makeCornerCube(s);
	Mesh::Target &base = s.targets[0];
	// A rotation about an oblique axis, so that no face normal lies along a coordinate axis.
	const mat4 tilt = rotate(vec3(1, 2, 3), 37);
	for (vec3 &v : base.vertices) v = tilt * v;
	for (vec3 &n : base.normals) n = mul3(tilt, n);
	for (int k = 0; k < s.texcoords_0.size(); k++) {
		// The corners come six per face, so k / 6 is the face number. Faces 1, 3 and 5 get u
		// mirrored; for example, corners 6 to 11 belong to face 1.
		if ((k / 6) % 2) s.texcoords_0[k].x = 1.0f - s.texcoords_0[k].x;
	}
	base.tangents.resize(base.vertices.size());
	// One tangent per triangle from positions and texcoords; its w carries the handedness that
	// soundFrames later reads. The tangent is packed with each corner's normal into a quaternion.
	for (int k = 0; k < base.vertices.size(); k += 3) {
		const vec4 t = triangleTangent(base.vertices[k], base.vertices[k + 1], base.vertices[k + 2], s.texcoords_0[k],
			s.texcoords_0[k + 1], s.texcoords_0[k + 2]);
		for (int c = k; c < k + 3; c++) base.tangents[c] = tangentQuat(t, base.normals[c]);
	}
	// Copies the normals and tangents too; only the positions are scaled, which keeps the
	// directions valid for the larger target.
	Mesh::Target grown = base;
	for (vec3 &v : grown.vertices) v = v * 1.5f;
	s.targets.append(grown);
	// Adds the index lists, so indexed cases read every corner through cindices and tindices.
	if (indexed) {
		EXPECT_EQ(mesh.createIndices(0), 1);
	}
	return mesh;
}

// Every triangle of every target, read through the index lists: the stored normals agree with the
// face normal the winding gives, and every tangent frame has the stored normal as its z axis,
// the texture's u direction on the face as its x axis and the texture's handedness.
::testing::AssertionResult soundFrames(const Mesh::Surface &s) {
	// Index count when indexed, else the vertex count of target 0; whole triangles are assumed.
	const int corners = s.cindices.size() ? s.cindices.size() : s.targets[0].vertices.size();
	for (int k = 0; k < corners; k += 3) {
		CornerValues c[3] = {cornerValues(s, k), cornerValues(s, k + 1), cornerValues(s, k + 2)};
		for (int t = 0; t < s.targets.size(); t++) {
			const vec3 face = triangleNormal(c[0].vertices[t], c[1].vertices[t], c[2].vertices[t]);
			const vec4 texture = triangleTangent(c[0].vertices[t], c[1].vertices[t], c[2].vertices[t], c[0].texcoord_0,
				c[1].texcoord_0, c[2].texcoord_0);
			for (int j = 0; j < 3; j++) {
				const vec3 &n = c[j].normals[t];
				const quat &q = c[j].tangents[t];
				auto fail = [&](const char *what) {
					return ::testing::AssertionFailure() << "corner " << k + j << " target " << t << ": " << what;
				};
				// The normal must agree with the winding's face normal and be of unit length, both
				// within 1e-5.
				if (dot(n, face) < 1.0f - 1e-5f || std::fabs(length(n) - 1.0f) > 1e-5f) return fail("normal off the face");
				if (dot(q.getNormal(), n) < 1.0f - 1e-5f) return fail("frame z is not the normal");
				if (dot(q.getTangent(), vec3(texture)) < 1.0f - 1e-5f) return fail("frame x is not the texture u");
				// Handedness is the sign of w. A w smaller than 0.001 in size fails because its
				// sign carries the handedness, matching the floor that the formula test expects.
				if (std::signbit(q.w) != (texture.w < 0.0f) || std::fabs(q.w) < 0.001f) return fail("handedness");
			}
		}
	}
	return ::testing::AssertionSuccess();
}

// Every triangle of every target holds the corners of the same triangle of the original moved by
// m, in any order.
::testing::AssertionResult sameTriangles(const Mesh::Surface &s, const Mesh::Surface &original, const mat4 &m) {
	const int corners = s.cindices.size() ? s.cindices.size() : s.targets[0].vertices.size();
	for (int k = 0; k < corners; k++) {
		const CornerValues c = cornerValues(s, k);
		for (int t = 0; t < s.targets.size(); t++) {
			bool found = false;
			// The triangle of corner k starts at k - k % 3; for k = 7 the candidates are original
			// corners 6, 7 and 8. Any order is accepted, so a mirror that reverses the winding
			// still passes.
			for (int j = k - k % 3; j < k - k % 3 + 3; j++) found = found || nearVec(c.vertices[t], m * cornerValues(original, j).vertices[t], 1e-5f);
			if (!found) return ::testing::AssertionFailure() << "corner " << k << " target " << t << " moved elsewhere";
		}
	}
	return ::testing::AssertionSuccess();
}

// -- Transforms of a surface

struct TransformCase {
	const char *name;
	mat4 m;
	// Selects whether tiltedCubeMesh builds index lists.
	bool indexed;
};

// The mirrored cases have a negative determinant, so the transform must keep the windings and
// handedness sound for soundFrames to pass.
const TransformCase kTransformCases[] = {
	{"translated", translate(5, -2, 1), true},
	{"rotated", rotate(vec3(0, 1, 1), 70), true},
	{"uniformly_scaled", scale(2.5f, 2.5f, 2.5f), true},
	{"non_uniformly_scaled", scale(2, 0.5f, 3), true},
	{"mirrored", scale(-1, 1, 1), true},
	{"mirrored_unindexed", scale(-1, 1, 1), false},
	{"mirrored_scaled_and_moved", translate(1, 0, -3) * rotate(vec3(1, 0, 0), 20) * scale(1, -2, 0.5f), true},
};

class MeshTransform : public testing::TestWithParam<TransformCase> {};

TEST_P(MeshTransform, MovesPointsAndKeepsFacesAndFramesSound) {
	const TransformCase &c = GetParam();
	Mesh mesh = tiltedCubeMesh(c.indexed);
	const Mesh original = mesh;
	ASSERT_TRUE(soundFrames(original.surfaces[0]));
	// Surface 0, every target: the checks below cover both targets.
	ASSERT_EQ(mesh.setSurfaceTransform(c.m, 0, -1), 1);

	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_TRUE(sameTriangles(s, original.surfaces[0], c.m));
	BoundingBox box;
	// Brute-force box of all moved vertices; the zero tolerances below require the surface and
	// mesh boxes to equal it exactly.
	for (const Mesh::Target &target : s.targets) box.expand(target.vertices.get(), target.vertices.size());
	EXPECT_TRUE(soundFrames(s));
	EXPECT_TRUE(nearVec(s.bound_box.getMin(), box.getMin(), 0.0f));
	EXPECT_TRUE(nearVec(s.bound_box.getMax(), box.getMax(), 0.0f));
	EXPECT_TRUE(nearVec(mesh.bound_box.getMin(), box.getMin(), 0.0f));
	EXPECT_TRUE(nearVec(mesh.bound_box.getMax(), box.getMax(), 0.0f));
}

// Names each instance after its case, such as mirrored_unindexed.
INSTANTIATE_TEST_SUITE_P(MeshTransforms, MeshTransform, testing::ValuesIn(kTransformCases),
	[](const testing::TestParamInfo<TransformCase> &i) { return std::string(i.param.name); });

// A flattening scale leaves the faces across it with their normals along the flattened axis.
TEST(MeshTransforms, FlatteningKeepsNormalsOfTheFacesAcrossIt) {
	Mesh mesh = tiltedCubeMesh(true);
	// A singular matrix: each normal must still come out finite and along ±z.
	ASSERT_EQ(mesh.setSurfaceTransform(scale(1, 1, 0), 0, -1), 1);
	for (const vec3 &n : mesh.surfaces[0].targets[0].normals) {
		EXPECT_FALSE(std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z));
		EXPECT_TRUE(nearVec(n, vec3(0, 0, 1), 1e-6f) || nearVec(n, vec3(0, 0, -1), 1e-6f));
	}
}

// A rotation with a uniform scale turns normals by the matrix and frames by its rotation, and
// moves the skeleton as world matrices m x world taken back apart: exactly these bits.
TEST(MeshTransforms, RigidAndUniformTransformsGiveTheBitsOfTheirFormulas) {
	// Rotations with uniform scales and translations only, so orthonormalize yields the exact
	// rotation part.
	const mat4 cases[] = {rotate(vec3(1, -1, 2), 125), scale(3, 3, 3) * rotate(vec3(0, 0, 1), -40),
		translate(1, 2, 3) * rotate(vec3(1, 0, 0), 90) * scale(0.5f, 0.5f, 0.5f), rotateZ(30) * scale(2, 2, 2)};
	for (const mat4 &m : cases) {
		SCOPED_TRACE(testing::PrintToString(m.m));
		Mesh mesh = tiltedCubeMesh(true);
		setTestSkeleton(mesh);
		Mesh expected = mesh;
		ASSERT_EQ(mesh.setSurfaceTransform(m, -1, -1), 1);

		const quat r(orthonormalize(m));
		for (int t = 0; t < mesh.surfaces[0].targets.size(); t++) {
			const Mesh::Target &before = expected.surfaces[0].targets[t];
			const Mesh::Target &after = mesh.surfaces[0].targets[t];
			for (int i = 0; i < before.normals.size(); i++) {
				// Exact bits: the transformed normal renormalised, with no other rounding step.
				EXPECT_TRUE(sameBits(after.normals[i], normalize(mul3(m, before.normals[i])))) << t << " " << i;
			}
			for (int i = 0; i < before.tangents.size(); i++) {
				// Expected frame: rotate, make w non-negative, raise w to at least 0.001, then
				// negate if the original w was negative, so the sign keeps the handedness.
				// Example: an original w of -0.3 whose rotated w is 0.2 ends at -0.2.
				quat frame = r * before.tangents[i];
				if (frame.w < 0.0f) frame = -frame;
				if (frame.w < 0.001f) frame.w = 0.001f;
				if (std::signbit(before.tangents[i].w)) frame = -frame;
				EXPECT_TRUE(sameBits(after.tangents[i], frame)) << t << " " << i;
			}
		}

		Vector<mat4> world;
		// Builds the expected skeleton: read a pose's world matrices, premultiply by m, write them
		// back. Animation -1 stands for the bones' own values.
		auto move = [&](int animation, int frame) {
			ASSERT_EQ(expected.getBoneTransforms(world, animation, frame), 1);
			for (mat4 &w : world) w = m * w;
			ASSERT_EQ(expected.setBoneTransforms(world, animation, frame), 1);
		};
		move(-1, 0);
		for (int a = 0; a < expected.animations.size(); a++) {
			for (int f = 0; f < expected.animations[a].frames.size(); f++) move(a, f);
		}
		// Bone values must match this route to the bit.
		for (int b = 0; b < mesh.bones.size(); b++) {
			EXPECT_TRUE(sameBits(mesh.bones[b].position, expected.bones[b].position)) << b;
			EXPECT_TRUE(sameBits(mesh.bones[b].rotation, expected.bones[b].rotation)) << b;
			EXPECT_TRUE(sameBits(mesh.bones[b].scale, expected.bones[b].scale)) << b;
		}
		for (int a = 0; a < mesh.animations.size(); a++) {
			for (int f = 0; f < mesh.animations[a].frames.size(); f++) {
				const Mesh::Frame &x = mesh.animations[a].frames[f];
				const Mesh::Frame &y = expected.animations[a].frames[f];
				EXPECT_TRUE(sameArray("xyz", x.xyz, y.xyz)) << a << " " << f;
				EXPECT_TRUE(sameArray("rot", x.rot, y.rot)) << a << " " << f;
				EXPECT_TRUE(sameArray("scale", x.scale, y.scale)) << a << " " << f;
			}
		}
	}
}

// Scales far from 1 turn normals and frames like any other: every normal stays unit, every frame
// a unit quaternion, and a uniform scale leaves both as they were.
TEST(MeshTransforms, NormalsAndFramesStayUnitAtAnyScale) {
	const Mesh original = tiltedCubeMesh(true);
	// 1e-39 is a subnormal float and 1e30 squared exceeds the float range, so a plain squared
	// length of such vectors would underflow or overflow.
	for (float s : {1e-39f, 1e-20f, 3e-5f, 1e20f, 1e30f}) {
		const struct {
			const char *name;
			mat4 m;
			bool uniform;
		} cases[] = {{"uniform", rotate(vec3(1, 2, 0), 20) * scale(s, s, s), true}, {"one axis", scale(s, 1, 1), false},
			{"mirrored", scale(s, s, -s), false}};
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.name) + " " + std::to_string(s));
			Mesh mesh = original;
			ASSERT_EQ(mesh.setSurfaceTransform(c.m, 0, -1), 1);
			// Only the uniform cases turn by this rotation; for the others, only unit length is
			// checked.
			const mat3 r(rotate(vec3(1, 2, 0), 20));
			for (int t = 0; t < mesh.surfaces[0].targets.size(); t++) {
				const Mesh::Target &after = mesh.surfaces[0].targets[t];
				const Mesh::Target &before = original.surfaces[0].targets[t];
				for (int i = 0; i < after.normals.size(); i++) {
					EXPECT_NEAR(length(after.normals[i]), 1.0f, 1e-6f) << i;
					if (c.uniform) {
						EXPECT_TRUE(nearVec(after.normals[i], r * before.normals[i], 1e-5f)) << i;
					}
				}
				for (int i = 0; i < after.tangents.size(); i++) {
					const quat &q = after.tangents[i];
					EXPECT_NEAR(std::sqrt(dot(q, q)), 1.0f, 1e-6f) << i;
					if (c.uniform) {
						EXPECT_TRUE(nearVec(q.getNormal(), r * before.tangents[i].getNormal(), 1e-5f)) << i;
						EXPECT_TRUE(nearVec(q.getTangent(), r * before.tangents[i].getTangent(), 1e-5f)) << i;
					}
				}
			}
		}
	}
}

// -- Skinned meshes

// The tilted cube skinned to the test skeleton and its animations.
Mesh skinnedMesh() {
	Mesh mesh = tiltedCubeMesh(true);
	setTestSkeleton(mesh);
	skinSurface(mesh.surfaces[0]);
	return mesh;
}

// Two cubes, the second skinned to the test skeleton.
Mesh twoSurfaceMesh() {
	// Surface 0 loses its weights and surface 1 keeps them, so one surface is rigid and one is
	// skinned, each with index lists.
	Mesh mesh = skinnedMesh();
	mesh.surfaces.resize(2);
	mesh.surfaces[1] = mesh.surfaces[0];
	mesh.surfaces[0].weights.clear();
	return mesh;
}

// Every pose of the changed mesh equals the change applied to the same pose of the original.
void expectPosesMoved(const Mesh &original, const Mesh &changed, const std::function<vec3(const vec3 &)> &change) {
	for (const auto &pose : allPoses(original)) {
		SCOPED_TRACE("animation " + std::to_string(pose.first) + " frame " + std::to_string(pose.second));
		// Posed positions of surface 0 for each (animation, frame) pair; a tolerance of 1e-4
		// absorbs rounding through the bone chain.
		const std::vector<vec3> before = posedVertices(original, 0, pose.first, pose.second);
		const std::vector<vec3> after = posedVertices(changed, 0, pose.first, pose.second);
		ASSERT_EQ(after.size(), before.size());
		for (size_t i = 0; i < before.size(); i++) EXPECT_TRUE(nearVec(after[i], change(before[i]), 1e-4f)) << i;
	}
}

// Every frame of the animation has the channel, one entry per animated bone.
::testing::AssertionResult everyFrameHas(const Mesh::Animation &animation, int (*count)(const Mesh::Frame &)) {
	// Each frame must hold exactly one entry per animated bone in the channel that count reads.
	for (int f = 0; f < animation.frames.size(); f++) {
		if (count(animation.frames[f]) != animation.bones.size()) {
			return ::testing::AssertionFailure() << animation.name.get() << " frame " << f << " lacks the channel";
		}
	}
	return ::testing::AssertionSuccess();
}

// Free functions so that they convert to the plain function pointer everyFrameHas takes.
int xyzCount(const Mesh::Frame &f) {
	return f.xyz.size();
}
int rotCount(const Mesh::Frame &f) {
	return f.rot.size();
}
int scaleCount(const Mesh::Frame &f) {
	return f.scale.size();
}

TEST(MeshTransforms, SkinnedMeshMovesWithEveryPose) {
	const struct {
		const char *name;
		mat4 m;
		bool similar; // children are taken apart again, equal up to rounding; else kept to the bit
	} cases[] = {
		{"rigid", translate(3, -1, 2) * rotate(vec3(1, 1, 1), 50), true},
		{"uniform scale", translate(-4, 0, 1) * rotate(vec3(0, 0, 1), -120) * scale(1.5f, 1.5f, 1.5f), true},
		{"mirror", translate(1, 2, 0) * scale(-1, 1, 1) * rotate(vec3(0, 1, 0), 35), false},
	};
	const Mesh original = skinnedMesh();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = original;
		// Every surface and every target, plus the skeleton.
		ASSERT_EQ(mesh.setSurfaceTransform(c.m, -1, -1), 1);
		expectPosesMoved(original, mesh, [&c](const vec3 &v) { return c.m * v; });

		// A root turned only gains its position, and a root moved only its rotation, in one block.
		EXPECT_TRUE(everyFrameHas(mesh.animations[Turn], xyzCount));
		EXPECT_TRUE(everyFrameHas(mesh.animations[Slide], rotCount));
		EXPECT_TRUE(oneBlock(mesh.animations[Turn], &Mesh::Frame::xyz));
		EXPECT_TRUE(oneBlock(mesh.animations[Slide], &Mesh::Frame::rot));
		// Children are relative to their parents.
		const vec3 &child = mesh.bones[Child].position;
		const vec3 &walking = mesh.animations[Walk].frames[1].xyz[0];
		// Rigid and uniform cases rebuild the locals from world matrices, so they match only up to
		// rounding; the mirror must leave child locals untouched.
		if (c.similar) {
			EXPECT_TRUE(nearVec(child, original.bones[Child].position, 1e-5f));
			EXPECT_TRUE(nearVec(walking, original.animations[Walk].frames[1].xyz[0], 1e-5f));
		} else {
			EXPECT_TRUE(sameBits(child, original.bones[Child].position));
			EXPECT_TRUE(sameBits(walking, original.animations[Walk].frames[1].xyz[0]));
		}
	}
	// A uniform scale is a scale channel for a root listed without one.
	Mesh scaled = original;
	ASSERT_EQ(scaled.setSurfaceTransform(scale(2, 2, 2), -1, -1), 1);
	expectPosesMoved(original, scaled, [](const vec3 &v) { return v * 2.0f; });
	// The new scale channel must be present in every frame and lie in one block.
	EXPECT_TRUE(everyFrameHas(scaled.animations[Walk], scaleCount));
	EXPECT_TRUE(oneBlock(scaled.animations[Walk], &Mesh::Frame::scale));
}

// Older skinned files give their bones a scale of zero. Every transform moves the roots of such a
// skeleton as any other; the bones below the root of zero scale keep their local values, and no
// bone leaves the finite.
TEST(MeshTransforms, SkeletonWithAZeroScaleMovesItsRoots) {
	const struct {
		const char *name;
		mat4 m;
	} cases[] = {
		{"rigid", translate(3, -1, 2) * rotate(vec3(1, 1, 1), 50)},
		{"uniform scale", scale(2, 2, 2)},
		{"mirror", translate(1, 2, 0) * scale(-1, 1, 1)},
	};
	Mesh original = skinnedMesh();
	zeroRootScale(original);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh = original;
		ASSERT_EQ(mesh.setSurfaceTransform(c.m, -1, -1), 1);
		InlineString reason;
		// check returns 1 when the mesh is consistent and otherwise puts its reason in reason,
		// which is printed on failure.
		EXPECT_EQ(mesh.check(reason), 1) << reason.get();
		EXPECT_TRUE(keptBelowZeroRoot(mesh, original));
		for (const auto &pose : allPoses(original)) {
			SCOPED_TRACE("animation " + std::to_string(pose.first) + " frame " + std::to_string(pose.second));
			Vector<mat4> before, after;
			ASSERT_EQ(original.getBoneTransforms(before, pose.first, pose.second), 1);
			ASSERT_EQ(mesh.getBoneTransforms(after, pose.first, pose.second), 1);
			// World matrices are compared rather than locals because the locals below the
			// zero-scale root are kept as they were.
			for (int b = 0; b < NumTestBones; b++) EXPECT_TRUE(nearMat(after[b], c.m * before[b], 1e-4f)) << b;
		}
	}
}

// -- Flip

TEST(MeshTransforms, FlipTurnsYUpToZUp) {
	// The mapping is (x, y, z) to (x, -z, y); for example, (1, 2, 3) becomes (1, -3, 2).
	EXPECT_TRUE(nearVec(Mesh::flipVectorYZ(vec3(0, 1, 0)), vec3(0, 0, 1), 0.0f));
	EXPECT_TRUE(nearVec(Mesh::flipVectorYZ(vec3(0, 0, 1)), vec3(0, -1, 0), 0.0f));
	Mesh mesh = oneSurfaceMesh();
	mesh.surfaces[0].targets[0].vertices = makeVector<vec3>({vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 2, 3)});
	ASSERT_EQ(mesh.flipYZ(0), 1);
	const Vector<vec3> &flipped = mesh.surfaces[0].targets[0].vertices;
	EXPECT_TRUE(nearVec(flipped[0], vec3(0, 0, 1), 0.0f));
	EXPECT_TRUE(nearVec(flipped[1], vec3(0, -1, 0), 0.0f));
	EXPECT_TRUE(nearVec(flipped[2], vec3(1, -3, 2), 0.0f));
}

TEST(MeshTransforms, FlipOfASkinnedMeshFlipsEveryPose) {
	const Mesh original = skinnedMesh();
	Mesh mesh = original;
	ASSERT_EQ(mesh.flipYZ(-1), 1);
	expectPosesMoved(original, mesh, [](const vec3 &v) { return Mesh::flipVectorYZ(v); });
	EXPECT_TRUE(soundFrames(mesh.surfaces[0]));
	// The flipped rotation of a root moved only by position needs a rotation channel.
	EXPECT_TRUE(everyFrameHas(mesh.animations[Slide], rotCount));
	// Child positions are relative to their parents, so the flip leaves them bit for bit.
	EXPECT_TRUE(sameBits(mesh.bones[Child].position, original.bones[Child].position));
	EXPECT_TRUE(sameBits(mesh.bones[Root].position, vec3(1, -3, 2)));
}

TEST(MeshTransforms, FlipTangentTwiceRestoresTheFrames) {
	Mesh mesh = tiltedCubeMesh(true);
	const Mesh original = mesh;
	// Flips every surface; each tangent of target 1 must change the sign of w, so every target is
	// reached.
	ASSERT_EQ(mesh.flipTangent(-1), 1);
	const Vector<quat> &once = mesh.surfaces[0].targets[1].tangents;
	for (int i = 0; i < once.size(); i++) {
		EXPECT_NE(std::signbit(once[i].w), std::signbit(original.surfaces[0].targets[1].tangents[i].w)) << i;
	}
	// With a single surface, flipping surface 0 again must restore every array bit for bit.
	ASSERT_EQ(mesh.flipTangent(0), 1);
	EXPECT_TRUE(sameSurface(mesh.surfaces[0], original.surfaces[0]));
}

// -- Bounds

// The box of every target of every surface, by brute force.
BoundingBox meshBox(const Mesh &mesh) {
	BoundingBox box;
	for (const Mesh::Surface &s : mesh.surfaces) {
		for (const Mesh::Target &t : s.targets) {
			// One degenerate box per vertex grows the total exactly.
			for (const vec3 &v : t.vertices) box.expand(BoundingBox(v, v));
		}
	}
	return box;
}

TEST(MeshTransforms, MeshBoundsFollowTheMovedSurfaces) {
	// Moves one target of one surface, one surface's targets, one surface's flip, and the full
	// flip.
	const std::function<int(Mesh &)> calls[] = {
		[](Mesh &m) { return m.setSurfaceTransform(translate(10, 0, 0), 1, -1); },
		[](Mesh &m) { return m.setSurfaceTransform(scale(1, 1, 0.1f), 0, 1); },
		[](Mesh &m) { return m.flipYZ(0); },
		[](Mesh &m) { return m.flipYZ(-1); },
	};
	for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); i++) {
		SCOPED_TRACE(i);
		Mesh mesh = twoSurfaceMesh();
		// Surfaces with different target counts.
		mesh.surfaces[1].targets.resize(1);
		// Bounds exist before the change, so the checks see them updated and not merely created.
		ASSERT_EQ(mesh.createBounds(-1), 1);
		ASSERT_EQ(calls[i](mesh), 1);
		const BoundingBox box = meshBox(mesh);
		EXPECT_TRUE(nearVec(mesh.bound_box.getMin(), box.getMin(), 0.0f));
		EXPECT_TRUE(nearVec(mesh.bound_box.getMax(), box.getMax(), 0.0f));
		for (const Mesh::Surface &s : mesh.surfaces) {
			for (const Mesh::Target &t : s.targets) {
				for (const vec3 &v : t.vertices) {
					EXPECT_TRUE(s.bound_box.inside(v));
					// Relative slack of 1e-6 for the radius rounding.
					EXPECT_LE(length(v - mesh.bound_sphere.getCenter()), mesh.bound_sphere.getRadius() * (1 + 1e-6f));
				}
			}
		}
	}
}

// -- Empty surfaces

// An empty surface (legal in .mesh files) has nothing to move: the walks over every surface pass
// over it and do to the others exactly what they do without it.
TEST(MeshTransforms, WalksOverAllSurfacesPassOverEmptyOnes) {
	const std::function<int(Mesh &)> calls[] = {
		[](Mesh &m) { return m.flipYZ(-1); },
		[](Mesh &m) { return m.flipTangent(-1); },
		[](Mesh &m) { return m.setSurfaceTransform(translate(1, 2, 3) * rotate(vec3(1, 0, 1), 30), -1, -1); },
		[](Mesh &m) { return m.setSurfaceTransform(scale(-1, 2, 1), -1, -1); },
	};
	for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); i++) {
		for (bool without_targets : {true, false}) {
			SCOPED_TRACE(std::to_string(i) + (without_targets ? " without targets" : " without vertices"));
			Mesh expected = twoSurfaceMesh();
			ASSERT_EQ(expected.createBounds(-1), 1);
			Mesh mesh = expected;
			ASSERT_EQ(calls[i](expected), 1);
			// An empty surface is placed at index 1 and the original surface 1 moves to index 2.
			// It is either without targets or with one target without vertices.
			mesh.surfaces.resize(3);
			mesh.surfaces[2] = mesh.surfaces[1];
			mesh.surfaces[1] = Mesh::Surface();
			if (!without_targets) {
				mesh.surfaces[1].targets.resize(1);
				mesh.surfaces[1].targets[0] = Mesh::Target();
			}
			// An empty surface must not print anything.
			testing::internal::CaptureStderr();
			EXPECT_EQ(calls[i](mesh), 1);
			EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
			EXPECT_TRUE(mesh.surfaces[1].isEmpty());
			EXPECT_TRUE(sameSurface(mesh.surfaces[0], expected.surfaces[0]));
			EXPECT_TRUE(sameSurface(mesh.surfaces[2], expected.surfaces[1]));
			EXPECT_TRUE(nearVec(mesh.bound_box.getMin(), expected.bound_box.getMin(), 0.0f));
			EXPECT_TRUE(nearVec(mesh.bound_box.getMax(), expected.bound_box.getMax(), 0.0f));
			// The walks over every surface also move the skeleton; the empty surface must not
			// change that.
			for (int b = 0; b < mesh.bones.size(); b++) {
				EXPECT_TRUE(sameBits(mesh.bones[b].position, expected.bones[b].position)) << b;
				EXPECT_TRUE(sameBits(mesh.bones[b].rotation, expected.bones[b].rotation)) << b;
			}
		}
	}
}

// -- Failures change nothing

struct FailureCase {
	const char *name;
	std::function<void(Mesh &)> damage;
	std::function<int(Mesh &)> call;
	const char *message; // %s stands for the reason of the mesh's check
};

// A plain translation for cases where the damage, not the matrix, causes the failure.
const mat4 kMove = translate(1, 2, 3);

// Each case damages twoSurfaceMesh. The %s messages are those where mesh.check itself fails and
// its reason is logged.
const FailureCase kFailureCases[] = {
	{"flip_empty_surface", [](Mesh &m) { m.surfaces[1].targets[0].vertices.clear(); },
		[](Mesh &m) { return m.flipYZ(1); }, "Mesh::flipYZ(): surface is empty\n"},
	{"flip_all_with_a_parent_cycle", [](Mesh &m) { m.bones[Root].parent = Grandchild; },
		[](Mesh &m) { return m.flipYZ(-1); }, "Mesh::flipYZ(): %s\n"},
	{"flip_bad_surface", [](Mesh &) {}, [](Mesh &m) { return m.flipYZ(2); }, "Mesh::flipYZ(): bad surface 2\n"},
	{"flip_tangent_empty_surface", [](Mesh &m) { m.surfaces[1].targets.clear(); },
		[](Mesh &m) { return m.flipTangent(1); }, "Mesh::flipTangent(): surface is empty\n"},
	{"transform_empty_surface", [](Mesh &m) { m.surfaces[0].targets.clear(); },
		[](Mesh &m) { return m.setSurfaceTransform(kMove, 0, -1); }, "Mesh::setSurfaceTransform(): surface is empty\n"},
	{"transform_bad_surface", [](Mesh &) {}, [](Mesh &m) { return m.setSurfaceTransform(kMove, -2, -1); },
		"Mesh::setSurfaceTransform(): bad surface -2\n"},
	{"transform_bad_target", [](Mesh &) {}, [](Mesh &m) { return m.setSurfaceTransform(kMove, 1, 2); },
		"Mesh::setSurfaceTransform(): bad target 2\n"},
	{"transform_cindex_out_of_range", [](Mesh &m) { m.surfaces[1].cindices[7] = 99; },
		[](Mesh &m) { return m.setSurfaceTransform(scale(-1, 1, 1), -1, -1); }, "Mesh::setSurfaceTransform(): %s\n"},
	{"transform_index_lists_differ", [](Mesh &m) { m.surfaces[0].tindices.resize(30); },
		[](Mesh &m) { return m.setSurfaceTransform(scale(-1, 1, 1), 0, -1); }, "Mesh::setSurfaceTransform(): %s\n"},
	{"transform_weight_bone_out_of_range", [](Mesh &m) { m.surfaces[1].weights[3].bones[1] = 4; },
		[](Mesh &m) { return m.setSurfaceTransform(kMove, 1, 0); }, "Mesh::setSurfaceTransform(): %s\n"},
	{"transform_all_with_a_bad_parent", [](Mesh &m) { m.bones[Child].parent = 4; },
		[](Mesh &m) { return m.setSurfaceTransform(kMove, -1, -1); }, "Mesh::setSurfaceTransform(): %s\n"},
};

class MeshTransformFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(MeshTransformFailure, LogsOnceAndChangesNothing) {
	const FailureCase &c = GetParam();
	Mesh mesh = twoSurfaceMesh();
	c.damage(mesh);
	std::string message = c.message;
	size_t at = message.find("%s");
	if (at != std::string::npos) {
		InlineString reason;
		// Also asserts that the damage really breaks the mesh before its reason is put into the
		// message.
		ASSERT_EQ(mesh.check(reason), 0);
		message.replace(at, 2, reason.get());
	}
	// Copied after the damage, so the comparisons show that the failing call wrote nothing.
	const Mesh damaged = mesh;
	testing::internal::CaptureStderr();
	EXPECT_EQ(c.call(mesh), 0);
	// Exactly one line, with no other output.
	EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
	for (int i = 0; i < mesh.surfaces.size(); i++) EXPECT_TRUE(sameSurface(mesh.surfaces[i], damaged.surfaces[i])) << i;
	for (int b = 0; b < mesh.bones.size(); b++) {
		EXPECT_TRUE(sameBits(mesh.bones[b].position, damaged.bones[b].position));
		EXPECT_TRUE(sameBits(mesh.bones[b].rotation, damaged.bones[b].rotation));
	}
	for (int a = 0; a < mesh.animations.size(); a++) {
		for (int f = 0; f < mesh.animations[a].frames.size(); f++) {
			const Mesh::Frame &x = mesh.animations[a].frames[f];
			const Mesh::Frame &y = damaged.animations[a].frames[f];
			EXPECT_TRUE(sameArray("xyz", x.xyz, y.xyz) && sameArray("rot", x.rot, y.rot)) << a << " " << f;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(MeshTransforms, MeshTransformFailure, testing::ValuesIn(kFailureCases),
	[](const testing::TestParamInfo<FailureCase> &i) { return std::string(i.param.name); });

} // namespace
