// Moving a whole mesh or one surface: the Y-up to Z-up flip, the mirror of tangent frames, and
// affine transforms of surfaces together with the skeleton and its animations.
#include "mesh/MeshBones.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The smallest magnitude of a tangent frame's w, so its sign can carry the handedness.
constexpr float MIN_FRAME_W = 0.001f;

// A quarter turn about x: (x, y, z) to (x, -z, y).
quat flip_rotation() {
	return quat(vec3_pos_x, 90.0f);
}

// The tangent frame t turned by r and made canonical again: w at least MIN_FRAME_W (not
// renormalised), negated as a whole when t was a mirrored frame.
quat rotate_frame(const quat &r, const quat &t) {
	quat ret = r * t;
	if (ret.w < 0.0f) ret = -ret;
	if (ret.w < MIN_FRAME_W) ret.w = MIN_FRAME_W;
	return std::signbit(t.w) ? -ret : ret;
}

// Applies change (position, rotation, scale) to the local transform of every root bone: the bind
// pose and every frame of every animation. A frame channel that a new value needs is created in
// every frame of its animation first. Children are relative to their parents and stay as they
// are. The skeleton must have passed checkBones.
template <class Change>
void change_roots(Mesh &mesh, const Change &change) {
	for (Mesh::Bone &bone : mesh.bones) {
		if (bone.parent == -1) change(bone.position, bone.rotation, bone.scale);
	}
	for (Mesh::Animation &animation : mesh.animations) {
		FrameChannels needed;
		// note: the first pass finds the channels to create, the second stores; change is pure
		for (int pass = 0; pass < 2; pass++) {
			if (pass == 1) addFrameChannels(animation, needed);
			for (Mesh::Frame &frame : animation.frames) {
				for (int k = 0; k < animation.bones.size(); k++) {
					if (mesh.bones[animation.bones[k]].parent != -1) continue;
					vec3 position, scale;
					quat rotation;
					getFrameEntry(frame, k, position, rotation, scale);
					change(position, rotation, scale);
					if (pass == 0) {
						needFrameChannels(needed, frame, position, rotation, scale, 0.0f);
					} else {
						setFrameEntry(frame, k, position, rotation, scale);
					}
				}
			}
		}
	}
}

int empty_surface(const Mesh::Surface &s, const char *method) {
	if (!s.isEmpty()) return 0;
	Log::error("Mesh::%s(): surface is empty\n", method);
	return 1;
}

int bad_surface(const Mesh &mesh, int surface, const char *method) {
	if (surface >= 0 && surface < mesh.surfaces.size()) return 0;
	Log::error("Mesh::%s(): bad surface %d\n", method, surface);
	return 1;
}

// The surface's bounds anew, and the mesh's as the union of every surface's in order, as
// createBounds(-1) leaves them.
int update_bounds(Mesh &mesh, int surface) {
	if (!mesh.createBounds(surface)) return 0;
	mesh.bound_box.clear();
	mesh.bound_sphere.clear();
	for (const Mesh::Surface &s : mesh.surfaces) {
		mesh.bound_box.expand(s.bound_box);
		mesh.bound_sphere.expand(s.bound_sphere);
	}
	return 1;
}

// -- Flip

void flip_surface(Mesh::Surface &s) {
	const quat q = flip_rotation();
	for (Mesh::Target &target : s.targets) {
		for (vec3 &v : target.vertices) v = Mesh::flipVectorYZ(v);
		for (vec3 &n : target.normals) n = Mesh::flipVectorYZ(n);
		for (quat &t : target.tangents) t = rotate_frame(q, t);
	}
}

// -- Affine transform

// 1 when the linear part a is a rotation times a positive uniform scale, up to rounding.
int is_similarity(const mat3 &a) {
	int e;
	if (!unitRangeExponent(a, e)) return 0;
	// note: on a copy whose largest element lies in [0.5, 1), so no square below leaves float range
	const mat3 u = ldexp(a, -e);
	const vec3 c0 = u.getColumn(0), c1 = u.getColumn(1), c2 = u.getColumn(2);
	const float l0 = length2(c0), l1 = length2(c1), l2 = length2(c2);
	const float tolerance = 1e-5f * std::max(l0, std::max(l1, l2));
	return dot(c0, cross(c1, c2)) > 0.0f && std::fabs(l0 - l1) <= tolerance && std::fabs(l0 - l2) <= tolerance &&
		std::fabs(dot(c0, c1)) <= tolerance && std::fabs(dot(c0, c2)) <= tolerance && std::fabs(dot(c1, c2)) <= tolerance;
}

// What each kind of value needs of the transform m.
//
// A rotation with a uniform scale turns normals by m itself and tangent frames by m's rotation,
// which is exact for them and rebuilds nothing. Any other linear part (a scale that differs
// between axes, shear, a mirror) turns normals by the inverse transpose and rebuilds each frame
// from its turned tangent and normal, so that they stay on the moved surface.
struct SurfaceTransform {
	explicit SurfaceTransform(const mat4 &m) : m(m) {
		// note: directions do not depend on the length of what turns them; a linear part far from
		// unit scale is brought near it by a power of two, exactly, so that no product below
		// leaves float range. Nearer ones are used as they stand.
		mat3 a(m);
		int e;
		if (unitRangeExponent(a, e) && (e < -20 || e > 20)) a = ldexp(a, -e);
		similar = is_similarity(a);
		const vec3 c0 = a.getColumn(0), c1 = a.getColumn(1), c2 = a.getColumn(2);
		const float det = dot(c0, cross(c1, c2));
		mirror = det < 0.0f;
		tangents.set(a, vec3_zero);
		if (similar) {
			normals = tangents;
			mat3 r;
			vec3 scale;
			decomposeLinear(a, r, scale);
			rotation = r.getQuat();
			return;
		}
		// note: the cofactor matrix is det x the inverse transpose, so signed by the determinant
		// it turns normals as the inverse transpose does after normalisation, without dividing:
		// a flattening scale still gives the flattened surface's normals
		const float sign = det < 0.0f ? -1.0f : 1.0f;
		normals.setColumn3(0, cross(c1, c2) * sign);
		normals.setColumn3(1, cross(c2, c0) * sign);
		normals.setColumn3(2, cross(c0, c1) * sign);
	}

	mat4 m;        // points
	mat4 normals;  // turns normals, up to their length
	mat4 tangents; // turns tangent directions, up to their length
	quat rotation; // turns tangent frames when similar
	bool similar;  // a rotation times a positive uniform scale
	bool mirror;
};

void transform_target(Mesh::Target &target, const SurfaceTransform &t) {
	const int stride = (int)sizeof(vec3);
	Simd::mulPoint(target.vertices.get(), stride, t.m, target.vertices.get(), stride, target.vertices.size());
	Simd::mulDirection(target.normals.get(), stride, t.normals, target.normals.get(), stride, target.normals.size());
	for (vec3 &n : target.normals) n = unitVector(n);
	if (t.similar) {
		for (quat &q : target.tangents) q = rotate_frame(t.rotation, q);
		return;
	}
	for (quat &q : target.tangents) {
		const vec3 tangent = mul3(t.tangents, q.getTangent());
		const vec3 normal = mul3(t.normals, q.getNormal());
		float handedness = std::signbit(q.w) ? -1.0f : 1.0f;
		if (t.mirror) handedness = -handedness;
		q = tangentQuat(vec4(tangent, handedness), normal);
	}
}

// The bind pose (animation -1) or one frame moved as world matrices: m x world, taken back apart.
void move_pose(Mesh &mesh, const Vector<int> &order, const mat4 &m, Vector<mat4> &world, int animation, int frame) {
	boneWorldMatrices(mesh, order, animation, frame, world);
	for (mat4 &w : world) w = m * w;
	boneLocalChannels(mesh, world, animation, frame);
}

// Corners 1 and 2 of every triangle of a per-corner array trade places.
template <class T>
void swap_corners(Vector<T> &v) {
	for (int i = 0; i + 2 < v.size(); i += 3) std::swap(v[i + 1], v[i + 2]);
}

// Reverses the winding of every triangle: in the index lists, or in every array of an unindexed
// surface (one entry per corner).
void reverse_winding(Mesh::Surface &s) {
	if (s.cindices.size() > 0) {
		swap_corners(s.cindices);
		swap_corners(s.tindices);
		return;
	}
	for (Mesh::Target &target : s.targets) {
		swap_corners(target.vertices);
		swap_corners(target.normals);
		swap_corners(target.tangents);
	}
	swap_corners(s.weights);
	swap_corners(s.texcoords_0);
	swap_corners(s.texcoords_1);
	swap_corners(s.colors);
}

// The surface is ready for the transform of the given target (-1 for all).
int check_transform(const Mesh &mesh, int surface, int target) {
	const Mesh::Surface &s = mesh.surfaces[surface];
	if (empty_surface(s, "setSurfaceTransform")) return 0;
	if (target != -1 && (target < 0 || target >= s.targets.size())) {
		Log::error("Mesh::setSurfaceTransform(): bad target %d\n", target);
		return 0;
	}
	InlineString reason;
	if (!mesh.checkSurface(surface, reason)) {
		Log::error("Mesh::setSurfaceTransform(): %s\n", reason.get());
		return 0;
	}
	return 1;
}

void transform_surface(Mesh::Surface &s, int target, const SurfaceTransform &t) {
	if (target != -1) {
		transform_target(s.targets[target], t);
	} else {
		for (Mesh::Target &each : s.targets) transform_target(each, t);
	}
	if (t.mirror && (target == -1 || s.targets.size() == 1)) reverse_winding(s);
}

} // namespace

// -- Flip

vec3 Mesh::flipVectorYZ(const vec3 &v) {
	return vec3(v.x, -v.z, v.y);
}

int Mesh::flipYZ(int surface) {
	if (surface != -1) {
		if (bad_surface(*this, surface, "flipYZ") || empty_surface(surfaces[surface], "flipYZ")) return 0;
		flip_surface(surfaces[surface]);
		return update_bounds(*this, surface);
	}
	if (!checkMeshBones(*this, "flipYZ")) return 0;
	const quat q = flip_rotation();
	change_roots(*this, [&q](vec3 &position, quat &rotation, vec3 &) {
		position = flipVectorYZ(position);
		rotation = q * rotation;
	});
	for (Surface &s : surfaces) {
		if (!s.isEmpty()) flip_surface(s);
	}
	return createBounds(-1);
}

int Mesh::flipTangent(int surface) {
	if (surface != -1 && bad_surface(*this, surface, "flipTangent")) return 0;
	const int begin = surface == -1 ? 0 : surface;
	const int end = surface == -1 ? surfaces.size() : surface + 1;
	if (surface != -1 && empty_surface(surfaces[surface], "flipTangent")) return 0;
	for (int i = begin; i < end; i++) {
		for (Target &target : surfaces[i].targets) {
			for (quat &t : target.tangents) t = -t;
		}
	}
	return 1;
}

// -- Affine transform

int Mesh::setSurfaceTransform(const mat4 &m, int surface, int target) {
	const SurfaceTransform t(m);
	if (surface != -1) {
		if (bad_surface(*this, surface, "setSurfaceTransform") || !check_transform(*this, surface, target)) return 0;
		transform_surface(surfaces[surface], target, t);
		return update_bounds(*this, surface);
	}
	if (!checkMeshBones(*this, "setSurfaceTransform")) return 0;
	for (int i = 0; i < surfaces.size(); i++) {
		if (!surfaces[i].isEmpty() && !check_transform(*this, i, target)) return 0;
	}
	if (t.similar) {
		// note: the skeleton moves as its world matrices, m x world taken back apart: each child
		// is taken apart against its moved parent and keeps its local transform up to rounding.
		// The skeleton was checked once above, for every frame.
		InlineVector<int, 128> order;
		boneOrder(bones, order);
		InlineVector<mat4, 128> world;
		move_pose(*this, order, m, world, -1, 0);
		for (int a = 0; a < animations.size(); a++) {
			for (int f = 0; f < animations[a].frames.size(); f++) move_pose(*this, order, m, world, a, f);
		}
	} else {
		// note: a bone's world matrix is its parent's times its local one, so m x world for every
		// bone is m x local for the roots with every child's local unchanged, exactly
		change_roots(*this, [&m](vec3 &position, quat &rotation, vec3 &scale) {
			decomposeTransform(m * composeTransform(position, rotation, scale), position, rotation, scale);
		});
	}
	for (Surface &s : surfaces) {
		if (!s.isEmpty()) transform_surface(s, target, t);
	}
	return createBounds(-1);
}
