#include "mesh/Mesh.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// -- Fixtures

// Which arrays a test surface has. A surface with attribute arrays has at least as many attribute
// vertices as coordinate vertices, as every weld leaves it.
struct Layout {
	int vertices;   // coordinate vertices
	int attributes; // attribute vertices
	bool normals, tangents, texcoords, colors, weights;
};

// An indexed surface of two targets whose every value tells where it came from (seed). Corner k
// uses coordinate vertex k % vertices and attribute vertex (2k + 1) % attributes; every weight
// uses two bones of the skeleton of num_bones.
Mesh::Surface makeSurface(const Layout &l, float seed, int num_bones) {
	Mesh::Surface s;
	s.name = "surface";
	s.targets.resize(2);
	for (int t = 0; t < 2; t++) {
		Mesh::Target &target = s.targets[t];
		target.name = t == 0 ? "base" : "smile";
		for (int i = 0; i < l.vertices; i++) target.vertices.append(vec3(seed + i, (float)t, 1.0f));
		for (int a = 0; a < l.attributes; a++) {
			if (l.normals) target.normals.append(normalize(vec3(1.0f, seed, (float)(a + t))));
			if (l.tangents) target.tangents.append(quat(vec4(0.0f, 0.0f, seed, (float)(a + 1))));
		}
	}
	for (int a = 0; a < l.attributes; a++) {
		if (l.texcoords) s.texcoords_0.append(vec2(seed, (float)a));
		if (l.texcoords) s.texcoords_1.append(vec2((float)a, seed));
		if (l.colors) s.colors.append(bvec4((unsigned char)a, (unsigned char)seed, 7, 9));
	}
	for (int i = 0; l.weights && i < l.vertices; i++) {
		Mesh::Weight w;
		w.count = 2;
		w.bones[0] = (int16_t)(i % num_bones);
		w.bones[1] = (int16_t)((i + 1) % num_bones);
		w.weights[0] = 0.25f;
		w.weights[1] = 0.75f;
		s.weights.append(w);
	}
	const int corners = 3 * (l.vertices > l.attributes ? l.vertices : l.attributes);
	for (int k = 0; k < corners; k++) {
		s.cindices.append(k % l.vertices);
		s.tindices.append((2 * k + 1) % l.attributes);
	}
	return s;
}

// A mesh of the named bones (each after the first hangs from bone 0) and the given surface.
Mesh makeMesh(const std::vector<const char *> &bones, const Mesh::Surface &surface) {
	Mesh mesh;
	for (size_t i = 0; i < bones.size(); i++) {
		Mesh::Bone bone;
		bone.name = bones[i];
		bone.parent = (int16_t)(i == 0 ? -1 : 0);
		mesh.bones.append(bone);
	}
	mesh.surfaces.append(surface);
	return mesh;
}

void expectSound(const Mesh &mesh) {
	InlineString reason;
	EXPECT_TRUE(mesh.check(reason)) << reason.get();
}

// Every weight slot of the result names, by name, the bone its source slot named.
void expectSameBoneNames(const Mesh &mesh, const Mesh::Weight *weights, const Mesh &source,
	const Mesh::Weight *source_weights, int num) {
	for (int i = 0; i < num; i++) {
		ASSERT_EQ(weights[i].count, source_weights[i].count);
		for (int k = 0; k < weights[i].count; k++) {
			EXPECT_STREQ(mesh.bones[weights[i].bones[k]].name.get(), source.bones[source_weights[i].bones[k]].name.get())
				<< "weight " << i << " slot " << k;
		}
	}
}

const Layout kFull = {4, 5, true, true, true, true, true};

// -- Bone remapping

// The other skeleton holds the same names in another order but has the same shape (every bone
// after the first hangs from bone 0): only the names tell the bones apart.
TEST(MeshSurfacesTest, WeightsFollowBoneNamesAcrossSkeletonOrders) {
	const std::vector<const char *> ours = {"root", "arm", "leg", "head"};
	const struct {
		const char *name;
		std::vector<const char *> theirs;
	} cases[] = {
		{"same_order", {"root", "arm", "leg", "head"}},
		{"same_shape_other_order", {"root", "head", "arm", "leg"}},
		{"reversed", {"head", "leg", "arm", "root"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const Mesh other = makeMesh(c.theirs, makeSurface(kFull, 5.0f, 4));
		const Mesh::Surface &from = other.surfaces[0];

		Mesh copied = makeMesh(ours, makeSurface(kFull, 1.0f, 4));
		ASSERT_EQ(copied.addMeshSurface("copy", other, 0, -1), 1);
		expectSameBoneNames(copied, copied.surfaces[1].weights.get(), other, from.weights.get(), from.weights.size());
		expectSound(copied);

		Mesh merged = makeMesh(ours, makeSurface(kFull, 1.0f, 4));
		const int old_weights = merged.surfaces[0].weights.size();
		const Mesh::Surface before = merged.surfaces[0];
		ASSERT_EQ(merged.addMeshSurface(0, other, 0, -1), 0);
		const Mesh::Surface &s = merged.surfaces[0];
		ASSERT_EQ(s.weights.size(), old_weights + from.weights.size());
		expectSameBoneNames(merged, s.weights.get(), merged, before.weights.get(), old_weights);
		expectSameBoneNames(merged, s.weights.get() + old_weights, other, from.weights.get(), from.weights.size());
		expectSound(merged);
	}
}

// So is a bone index outside the other mesh's skeleton; slots past a weight's count are not read.
TEST(MeshSurfacesTest, MissingBoneIsReportedOnceAndBecomesBoneZero) {
	Mesh other = makeMesh({"root", "tail"}, makeSurface(kFull, 5.0f, 2));
	Mesh::Weight &odd = other.surfaces[0].weights[0];
	odd.bones[1] = 7;
	odd.bones[2] = -300;
	Mesh mesh = makeMesh({"root", "spine"}, makeSurface(kFull, 1.0f, 2));
	testing::internal::CaptureStderr();
	const int index = mesh.addMeshSurface("copy", other, 0, -1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Mesh::addMeshSurface(): can't find bone 7\nMesh::addMeshSurface(): can't find \"tail\" bone\n");
	const Mesh::Surface &s = mesh.surfaces[index];
	for (int i = 0; i < s.weights.size(); i++) {
		EXPECT_EQ(s.weights[i].bones[0], 0);
		EXPECT_EQ(s.weights[i].bones[1], 0);
	}
	EXPECT_EQ(s.weights[0].bones[2], -300);
}

// -- Copying and appending

TEST(MeshSurfacesTest, CopyTakesEveryTargetOrOne) {
	Mesh other = makeMesh({"root"}, makeSurface(kFull, 5.0f, 1));
	other.createBounds(-1);
	Mesh mesh;
	mesh.bones = other.bones;
	ASSERT_EQ(mesh.addMeshSurface("all", other, 0, -1), 0);
	EXPECT_EQ(mesh.surfaces[0].name, "all");
	Mesh::Surface expected = other.surfaces[0];
	expected.name = "all";
	EXPECT_TRUE(sameSurface(mesh.surfaces[0], expected));
	EXPECT_TRUE(mesh.surfaces[0].bound_box.compare(other.surfaces[0].bound_box));
	EXPECT_TRUE(mesh.surfaces[0].bound_sphere.compare(other.surfaces[0].bound_sphere));

	ASSERT_EQ(mesh.addMeshSurface(nullptr, other, 0, 1), 1);
	const Mesh::Surface &one = mesh.surfaces[1];
	EXPECT_EQ(one.name.size(), 0);
	ASSERT_EQ(one.targets.size(), 1);
	EXPECT_EQ(one.targets[0].name, "smile");
	EXPECT_TRUE(sameArray("vertices", one.targets[0].vertices, other.surfaces[0].targets[1].vertices));
}

// After an append every corner reads what it read before, old corners from this surface and new
// ones from the other, except for arrays only one side had: they are padded for the other side's
// vertices, texture coordinates and normals with zeros, colours with white, weights with no bone,
// tangents with (0, 0, 0, 0). A side without attribute arrays may name more attribute vertices in
// its tindices than it has coordinate vertices; its corners keep apart from the other side's. The
// result is sound.
TEST(MeshSurfacesTest, AppendKeepsEveryCornersValues) {
	const struct {
		const char *name;
		Layout ours, theirs;
	} cases[] = {
		{"same_arrays", kFull, {3, 7, true, true, true, true, true}},
		{"only_ours_have_normals", {4, 5, true, true, false, true, true}, {3, 7, false, false, true, false, false}},
		{"only_theirs_have_normals", {4, 5, false, false, true, false, false}, {3, 7, true, true, false, true, true}},
		{"only_ours_have_tangents", {4, 5, true, true, true, false, true}, {2, 6, true, false, true, false, true}},
		{"few_vertices_many_attributes", {2, 9, true, true, false, true, false}, {3, 8, true, true, true, false, true}},
		{"into_an_empty_surface", {0, 0, false, false, false, false, false}, kFull},
		{"an_empty_surface", kFull, {0, 0, false, false, false, false, false}},
		{"only_ours_have_texcoords", {4, 5, false, false, true, false, false}, {3, 3, false, false, false, false, false}},
		{"theirs_positions_only", kFull, {3, 7, false, false, false, false, false}},
		{"ours_positions_only", {4, 9, false, false, false, false, false}, kFull},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const Mesh other = makeMesh({"root", "arm"}, makeSurface(c.theirs, 5.0f, 2));
		Mesh mesh = makeMesh({"root", "arm"}, makeSurface(c.ours, 1.0f, 2));
		const Mesh::Surface before = mesh.surfaces[0];
		ASSERT_EQ(mesh.addMeshSurface(0, other, 0, -1), 0);
		const Mesh::Surface &s = mesh.surfaces[0];
		InlineString reason;
		ASSERT_TRUE(mesh.check(reason)) << reason.get(); // before the corners are read through it

		const bool normals = c.ours.normals || c.theirs.normals;
		const bool tangents = c.ours.tangents || c.theirs.tangents;
		for (int t = 0; t < 2; t++) {
			EXPECT_EQ(s.targets[t].normals.size() > 0, normals);
			EXPECT_EQ(s.targets[t].tangents.size() > 0, tangents);
		}
		const int old_corners = before.cindices.size();
		ASSERT_EQ(s.cindices.size(), old_corners + other.surfaces[0].cindices.size());
		for (int k = 0; k < s.cindices.size(); k++) {
			const bool old = k < old_corners;
			const Mesh::Surface &source = old ? before : other.surfaces[0];
			CornerValues expected = cornerValues(source, old ? k : k - old_corners);
			if (normals && expected.normals.empty()) expected.normals.assign(2, vec3());
			if (tangents && expected.tangents.empty()) expected.tangents.assign(2, quat_zero);
			if (s.colors.size() > 0 && source.colors.size() == 0) expected.color = bvec4_one;
			EXPECT_TRUE(sameCorner(cornerValues(s, k), expected)) << "corner " << k;
		}
	}
}

// A target that receives none of the other's targets (the other has fewer, or one target is
// appended) takes the other's base shape for the appended vertices, so every target keeps the
// vertex count of target 0 and the appended corners stay at rest in that morph.
TEST(MeshSurfacesTest, AppendGivesTargetsWithoutACounterpartTheBaseShape) {
	const struct {
		const char *name;
		int their_targets;
		int target;
	} cases[] = {
		{"other_has_fewer_targets", 1, -1},
		{"one_target_of_two", 2, 1},
		{"base_target_of_two", 2, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh other = makeMesh({"root"}, makeSurface(kFull, 5.0f, 1));
		other.surfaces[0].targets.resize(c.their_targets);
		const Mesh::Surface &o = other.surfaces[0];
		Mesh mesh = makeMesh({"root"}, makeSurface(kFull, 1.0f, 1));
		const Mesh::Surface before = mesh.surfaces[0];
		ASSERT_EQ(mesh.addMeshSurface(0, other, 0, c.target), 0);
		InlineString reason;
		ASSERT_TRUE(mesh.check(reason)) << reason.get(); // before the corners are read through it
		const Mesh::Surface &s = mesh.surfaces[0];
		const int old_corners = before.cindices.size();
		ASSERT_EQ(s.cindices.size(), old_corners + o.cindices.size());
		for (int k = 0; k < old_corners; k++) {
			EXPECT_TRUE(sameCorner(cornerValues(s, k), cornerValues(before, k))) << "corner " << k;
		}
		for (int k = old_corners; k < s.cindices.size(); k++) {
			const CornerValues values = cornerValues(s, k);
			ASSERT_EQ(values.vertices.size(), 2u);
			ASSERT_EQ(values.normals.size(), 2u);
			for (int t = 0; t < 2; t++) {
				const bool own = (c.target == -1 || c.target == t) && t < c.their_targets;
				const Mesh::Target &from = o.targets[own ? t : 0];
				EXPECT_TRUE(sameBits(values.vertices[t], from.vertices[o.cindices[k - old_corners]]))
					<< "corner " << k << " target " << t;
				EXPECT_TRUE(sameBits(values.normals[t], from.normals[o.tindices[k - old_corners]]))
					<< "corner " << k << " target " << t;
			}
		}
	}
}

// Copying or appending a surface of the mesh itself reads the surface as it was, though the
// mesh's vectors grow under the call (the surfaces vector is full, and the name is the source's).
TEST(MeshSurfacesTest, SourceMayBeTheMeshItself) {
	Mesh mesh = makeMesh({"root", "arm"}, makeSurface(kFull, 1.0f, 2));
	mesh.surfaces[0].name = "a name longer than the inline buffer";
	mesh.surfaces.shrink();
	const Mesh::Surface before = mesh.surfaces[0];
	ASSERT_EQ(mesh.surfaces.getCapacity(), 1);
	ASSERT_EQ(mesh.addMeshSurface(mesh.surfaces[0].name.get(), mesh, 0, -1), 1);
	EXPECT_TRUE(sameSurface(mesh.surfaces[1], before));
	EXPECT_EQ(mesh.surfaces[1].name, before.name);

	ASSERT_EQ(mesh.addMeshSurface(0, mesh, 0, -1), 0);
	const Mesh::Surface &s = mesh.surfaces[0];
	const int n = before.cindices.size();
	ASSERT_EQ(s.cindices.size(), 2 * n);
	for (int k = 0; k < 2 * n; k++) {
		EXPECT_TRUE(sameCorner(cornerValues(s, k), cornerValues(before, k % n))) << "corner " << k;
	}
	EXPECT_EQ(s.targets[0].vertices.size(), 2 * before.targets[0].vertices.size());
	expectSound(mesh);
}

// A random mesh of one surface: a generated shape or loose triangles of positions only; a shape
// may lose its normals, its tangents or every attribute array (its tindices then name attribute
// vertices beyond its coordinate vertices), and any surface may gain weights and targets.
Mesh randomMesh(std::mt19937 &random) {
	auto pick = [&](int n) { return (int)(random() % (unsigned)n); };
	Mesh mesh = makeMesh({"root", "arm", "leg"}, Mesh::Surface());
	mesh.surfaces.clear();
	const int shape = pick(7);
	switch (shape) {
	case 0: mesh.addBoxSurface("box", vec3(1, 2, 3)); break;
	case 1: mesh.addPlaneSurface("plane", 2, 1, 0.5f); break;
	case 2: mesh.addIcosahedronSurface("icosahedron", 1); break;
	case 3: mesh.addSphereSurface("sphere", 1, 3, 4); break;
	case 4: mesh.addCylinderSurface("cylinder", 1, 2, 1, 3); break;
	case 5: mesh.addPrismSurface("prism", 1, 2, 1, 3); break;
	default: {
		const int vertices = 3 + pick(4), corners = 3 * (1 + pick(3));
		mesh.addEmptySurface("loose", vertices, corners);
		Mesh::Surface &s = mesh.surfaces[0];
		for (vec3 &v : s.targets[0].vertices) v = vec3((float)pick(9), (float)pick(9), (float)pick(9));
		for (int k = 0; k < corners; k++) s.cindices[k] = s.tindices[k] = pick(vertices);
	}
	}
	Mesh::Surface &s = mesh.surfaces[0];
	const int strip = shape < 6 ? pick(5) : 0;
	if (strip == 1 || strip == 3) s.targets[0].normals.clear();
	if (strip == 2 || strip == 3) s.targets[0].tangents.clear();
	if (strip == 4) {
		s.targets[0].normals.clear();
		s.targets[0].tangents.clear();
		s.texcoords_0.clear();
		s.texcoords_1.clear();
		s.colors.clear();
	}
	if (pick(2)) {
		for (int i = 0; i < s.targets[0].vertices.size(); i++) {
			Mesh::Weight w;
			w.count = 1 + pick(2);
			for (int k = 0; k < w.count; k++) {
				w.bones[k] = (int16_t)pick(3);
				w.weights[k] = 1.0f / (float)w.count;
			}
			s.weights.append(w);
		}
	}
	for (int t = pick(3); t > 0; t--) mesh.addSurfaceTarget(0, "morph");
	return mesh;
}

// Appends of random surfaces to each other, every target or one, give sound surfaces.
TEST(MeshSurfacesTest, RandomAppendsAreSound) {
	std::mt19937 random(1234);
	int unsound = 0;
	std::string first;
	for (int i = 0; i < 3000; i++) {
		Mesh mesh = randomMesh(random);
		const Mesh other = randomMesh(random);
		InlineString reason;
		ASSERT_TRUE(mesh.check(reason)) << reason.get();
		ASSERT_TRUE(other.check(reason)) << reason.get();
		const int ours = mesh.surfaces[0].targets.size(), theirs = other.surfaces[0].targets.size();
		const int target = theirs <= ours && random() % 2 ? -1 : (int)(random() % (unsigned)std::min(ours, theirs));
		ASSERT_EQ(mesh.addMeshSurface(0, other, 0, target), 0);
		if (!mesh.checkSurface(0, reason) && unsound++ == 0) first = "append " + std::to_string(i) + ": " + reason.get();
	}
	EXPECT_EQ(unsound, 0) << first;
}

TEST(MeshSurfacesTest, BadIndicesChangeNothing) {
	const Mesh other = makeMesh({"root"}, makeSurface(kFull, 5.0f, 1));
	Mesh mesh = makeMesh({"root"}, makeSurface(kFull, 1.0f, 1));
	mesh.surfaces[0].targets.resize(1); // fewer targets than the other surface
	const Mesh::Surface before = mesh.surfaces[0];
	const struct {
		const char *name;
		int (*call)(Mesh &, const Mesh &);
		const char *message;
	} cases[] = {
		{"copy_bad_surface", [](Mesh &m, const Mesh &o) { return m.addMeshSurface("x", o, 1, -1); }, "addMeshSurface"},
		{"copy_bad_target", [](Mesh &m, const Mesh &o) { return m.addMeshSurface("x", o, 0, 2); }, "addMeshSurface"},
		{"append_to_bad_surface", [](Mesh &m, const Mesh &o) { return m.addMeshSurface(3, o, 0, -1); }, "addMeshSurface"},
		{"append_missing_target", [](Mesh &m, const Mesh &o) { return m.addMeshSurface(0, o, 0, -1); }, "addMeshSurface"},
		{"target_of_bad_surface", [](Mesh &m, const Mesh &) { return m.addSurfaceTarget(-2, "x"); }, "addSurfaceTarget"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		testing::internal::CaptureStderr();
		EXPECT_EQ(c.call(mesh, other), -1);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Mesh::") + c.message + "(): bad index\n");
		ASSERT_EQ(mesh.surfaces.size(), 1);
		EXPECT_TRUE(sameSurface(mesh.surfaces[0], before));
	}
	testing::internal::CaptureStderr();
	EXPECT_EQ(mesh.addEmptySurface("x", -1, 3), -1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mesh::addEmptySurface(): bad count\n");
	EXPECT_EQ(mesh.surfaces.size(), 1);
}

// -- Empty surfaces and targets

// New arrays hold zeros even where the mesh reuses storage of records it held before clear().
TEST(MeshSurfacesTest, EmptySurfaceAndTargetAreZero) {
	Mesh mesh = makeMesh({"root"}, makeSurface({9, 9, true, true, true, true, true}, 3.0f, 1));
	mesh.clear();
	ASSERT_EQ(mesh.addEmptySurface("grid", 9, 24), 0);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_EQ(s.name, "grid");
	ASSERT_EQ(s.targets.size(), 1);
	ASSERT_EQ(s.targets[0].vertices.size(), 9);
	for (const vec3 &v : s.targets[0].vertices) EXPECT_TRUE(sameBits(v, vec3()));
	EXPECT_EQ(s.targets[0].normals.size() + s.targets[0].tangents.size() + s.weights.size() + s.texcoords_0.size(), 0);
	EXPECT_EQ(s.cindices.size(), 24);
	EXPECT_EQ(s.tindices.size(), 24);

	Mesh quad = makeMesh({"root"}, makeSurface({4, 4, true, true, false, false, false}, 3.0f, 1));
	ASSERT_EQ(quad.addSurfaceTarget(0, "frown"), 2);
	const Mesh::Target &t = quad.surfaces[0].targets[2];
	EXPECT_EQ(t.name, "frown");
	EXPECT_TRUE(sameArray("vertices", t.vertices, makeVector(std::vector<vec3>(4))));
	EXPECT_TRUE(sameArray("normals", t.normals, makeVector(std::vector<vec3>(4))));
	EXPECT_TRUE(sameArray("tangents", t.tangents, makeVector(std::vector<quat>(4, quat_zero))));
}

} // namespace
