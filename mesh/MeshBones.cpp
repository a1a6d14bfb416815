// Bone transforms: world matrices of the bind pose or of one frame, taken back apart into local
// channels; the frame-channel helpers; the accessors of the skeleton and the frames.
#include "mesh/MeshBones.h"

#include "core/Log.h"

#include <cmath>

namespace {

int bad_index(const char *method) {
	Log::error("Mesh::%s(): bad index\n", method);
	return 0;
}

int valid_bone(const Mesh &mesh, int bone, const char *method) {
	if (bone < 0 || bone >= mesh.bones.size()) return bad_index(method);
	return 1;
}

int valid_animation(const Mesh &mesh, int animation, const char *method) {
	if (animation < 0 || animation >= mesh.animations.size()) return bad_index(method);
	return 1;
}

int valid_frame(const Mesh &mesh, int animation, int frame, const char *method) {
	if (!valid_animation(mesh, animation, method)) return 0;
	if (frame < 0 || frame >= mesh.animations[animation].frames.size()) return bad_index(method);
	return 1;
}

// The rows 0 to 2 of m, translation included, times 2^k: exact while they stay in float range.
mat4 ldexp_rows(const mat4 &m, int k) {
	mat4 ret = m;
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 3; r++) ret.m[4 * c + r] = std::ldexp(m.m[4 * c + r], k);
	}
	return ret;
}

// 1 when the rows 0 to 2 of m are finite.
int finite_rows(const mat4 &m) {
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 3; r++) {
			if (!std::isfinite(m.m[4 * c + r])) return 0;
		}
	}
	return 1;
}

// inverse(parent) x child into out, or 0 when parent can't be inverted (a scale of zero). The
// product stays the same when both have their linear parts and translations scaled alike, so a
// parent far from unit scale, whose inverse float may not hold (1e-39 gives 1e39), is inverted
// brought near it by a power of two, exactly.
int relative_transform(const mat4 &parent, const mat4 &child, mat4 &out) {
	int e;
	const int near_unit = !unitRangeExponent(mat3(parent), e) || (e >= -20 && e <= 20);
	const mat4 inverse = affineInverse(near_unit ? parent : ldexp_rows(parent, -e));
	if (!finite_rows(inverse)) return 0;
	out = inverse * (near_unit ? child : ldexp_rows(child, -e));
	return 1;
}

// The decomposed local transform of one animated bone.
struct alignas(16) Local {
	vec3 position;
	quat rotation;
	vec3 scale;
};

} // namespace

// -- Frame channels

void getFrameEntry(const Mesh::Frame &frame, int k, vec3 &position, quat &rotation, vec3 &scale) {
	position = k < frame.xyz.size() ? frame.xyz[k] : vec3_zero;
	rotation = k < frame.rot.size() ? frame.rot[k] : quat_identity;
	scale = k < frame.scale.size() ? frame.scale[k] : vec3_one;
}

void needFrameChannels(FrameChannels &needed, const Mesh::Frame &frame, const vec3 &position, const quat &rotation,
	const vec3 &scale, float position_tolerance) {
	auto beyond = [](const vec3 &v, float tolerance) {
		return std::fabs(v.x) > tolerance || std::fabs(v.y) > tolerance || std::fabs(v.z) > tolerance;
	};
	if (frame.xyz.size() == 0 && beyond(position, position_tolerance)) needed.xyz = true;
	// note: the vector part measures the angle; w may be either sign
	if (frame.rot.size() == 0 && beyond(vec3(rotation.x, rotation.y, rotation.z), EPSILON)) needed.rot = true;
	if (frame.scale.size() == 0 && beyond(scale - vec3_one, EPSILON)) needed.scale = true;
}

void addFrameChannels(Mesh::Animation &animation, const FrameChannels &needed) {
	if (needed.xyz || needed.rot || needed.scale) animation.addChannels(animation.bones.size(), needed.xyz, needed.rot, needed.scale);
}

void setFrameEntry(Mesh::Frame &frame, int k, const vec3 &position, const quat &rotation, const vec3 &scale) {
	if (k < frame.xyz.size()) frame.xyz[k] = position;
	if (k < frame.rot.size()) frame.rot[k] = rotation;
	if (k < frame.scale.size()) frame.scale[k] = scale;
}

int checkMeshBones(const Mesh &mesh, const char *method) {
	InlineString reason;
	if (mesh.checkBones(reason)) return 1;
	Log::error("Mesh::%s(): %s\n", method, reason.get());
	return 0;
}

// Every bone after its parent: bones by depth, in bone order within one depth, so the world
// matrices compose in one pass without recursion. The skeleton must have passed checkBones.
void boneOrder(const Vector<Mesh::Bone> &bones, Vector<int> &order) {
	const int num = bones.size();
	InlineVector<int, 128> depth(num, -1);
	InlineVector<int, 128> path;
	int max_depth = 0;
	for (int i = 0; i < num; i++) {
		// note: each walk stops at the first bone of known depth, so every bone is walked once
		path.clear();
		int b = i;
		while (b >= 0 && depth[b] < 0) {
			path.append(b);
			b = bones[b].parent;
		}
		int d = b < 0 ? 0 : depth[b] + 1;
		for (int k = path.size() - 1; k >= 0; k--) depth[path[k]] = d++;
		if (d - 1 > max_depth) max_depth = d - 1;
	}
	InlineVector<int, 128> start(max_depth + 2, 0);
	for (int i = 0; i < num; i++) start[depth[i] + 1]++;
	for (int d = 1; d < start.size(); d++) start[d] += start[d - 1];
	order.resize(num);
	for (int i = 0; i < num; i++) order[start[depth[i]]++] = i;
}

// -- World and local matrices

void boneWorldMatrices(const Mesh &mesh, const Vector<int> &order, int animation, int frame, Vector<mat4> &out) {
	const Vector<Mesh::Bone> &bones = mesh.bones;
	const int num = bones.size();
	out.resize(num);
	for (int i = 0; i < num; i++) out[i] = composeTransform(bones[i].position, bones[i].rotation, bones[i].scale);
	if (animation != -1) {
		const Mesh::Animation &a = mesh.animations[animation];
		const Mesh::Frame &f = a.frames[frame];
		for (int k = 0; k < a.bones.size(); k++) {
			vec3 position, scale;
			quat rotation;
			getFrameEntry(f, k, position, rotation, scale);
			out[a.bones[k]] = composeTransform(position, rotation, scale);
		}
	}
	for (int b : order) {
		int parent = bones[b].parent;
		if (parent != -1) out[b] = out[parent] * out[b];
	}
}

void boneLocalChannels(Mesh &mesh, const Vector<mat4> &world, int animation, int frame) {
	Vector<Mesh::Bone> &bones = mesh.bones;
	// note: a world matrix that can't be inverted (a scale of zero) says nothing of its children's
	// places relative to it; they keep theirs
	auto local = [&](int bone, mat4 &out) {
		int parent = bones[bone].parent;
		if (parent != -1) return relative_transform(world[parent], world[bone], out);
		out = world[bone];
		return 1;
	};
	mat4 m;
	if (animation == -1) {
		for (int j = 0; j < bones.size(); j++) {
			if (local(j, m)) decomposeTransform(m, bones[j].position, bones[j].rotation, bones[j].scale);
		}
		return;
	}

	Mesh::Animation &a = mesh.animations[animation];
	Mesh::Frame &f = a.frames[frame];
	InlineVector<Local, 64> values(a.bones.size());
	FrameChannels needed;
	for (int k = 0; k < a.bones.size(); k++) {
		int bone = a.bones[k];
		Local &v = values[k];
		if (!local(bone, m)) {
			getFrameEntry(f, k, v.position, v.rotation, v.scale);
			continue;
		}
		decomposeTransform(m, v.position, v.rotation, v.scale);
		// note: a zero local position puts the bone's origin on its parent's, so the rounding of
		// the position is that of the two world translations it was taken from
		vec3 origin = world[bone].getColumn3(3);
		int parent = bones[bone].parent;
		vec3 parent_origin = parent == -1 ? vec3_zero : world[parent].getColumn3(3);
		float tolerance = EPSILON * (1.0f + length(origin) + length(parent_origin));
		needFrameChannels(needed, f, v.position, v.rotation, v.scale, tolerance);
	}
	addFrameChannels(a, needed);
	for (int k = 0; k < a.bones.size(); k++) setFrameEntry(f, k, values[k].position, values[k].rotation, values[k].scale);
}

int Mesh::getBoneTransforms(Vector<mat4> &out, int animation, int frame) const {
	out.clear();
	if (animation != -1 && !valid_frame(*this, animation, frame, "getBoneTransforms")) return 0;
	if (!checkMeshBones(*this, "getBoneTransforms")) return 0;
	InlineVector<int, 128> order;
	boneOrder(bones, order);
	boneWorldMatrices(*this, order, animation, frame, out);
	return 1;
}

int Mesh::setBoneTransforms(const Vector<mat4> &world, int animation, int frame) {
	if (world.size() != bones.size()) {
		Log::error("Mesh::setBoneTransforms(): bad number of bone transforms %d %d\n", bones.size(), world.size());
		return 0;
	}
	if (animation != -1 && !valid_frame(*this, animation, frame, "setBoneTransforms")) return 0;
	if (!checkMeshBones(*this, "setBoneTransforms")) return 0;
	boneLocalChannels(*this, world, animation, frame);
	return 1;
}

// -- Skeleton accessors

void Mesh::setBoneParent(int bone, int parent) {
	if (valid_bone(*this, bone, "setBoneParent")) bones[bone].parent = (int16_t)parent;
}

int Mesh::getBoneParent(int bone) const {
	return valid_bone(*this, bone, "getBoneParent") ? bones[bone].parent : -1;
}

void Mesh::setBoneTransform(int bone, const mat4 &transform) {
	if (!valid_bone(*this, bone, "setBoneTransform")) return;
	Bone &b = bones[bone];
	decomposeTransform(transform, b.position, b.rotation, b.scale);
}

mat4 Mesh::getBoneTransform(int bone) const {
	if (!valid_bone(*this, bone, "getBoneTransform")) return mat4_identity;
	const Bone &b = bones[bone];
	return composeTransform(b.position, b.rotation, b.scale);
}

// -- Animation accessors

void Mesh::setAnimationBones(int animation, const Vector<int16_t> &list) {
	if (valid_animation(*this, animation, "setAnimationBones")) animations[animation].bones = list;
}

void Mesh::getAnimationBones(int animation, Vector<int16_t> &list) const {
	list.clear();
	if (valid_animation(*this, animation, "getAnimationBones")) list = animations[animation].bones;
}

void Mesh::setNumAnimationFrames(int animation, int num) {
	if (!valid_animation(*this, animation, "setNumAnimationFrames")) return;
	if (num < 0) {
		Log::error("Mesh::setNumAnimationFrames(): bad count\n");
		return;
	}
	animations[animation].frames.resize(num);
}

int Mesh::getNumAnimationFrames(int animation) const {
	return valid_animation(*this, animation, "getNumAnimationFrames") ? animations[animation].frames.size() : 0;
}

void Mesh::setAnimationFrame(int animation, int frame, const Vector<mat4> &transforms) {
	if (!valid_frame(*this, animation, frame, "setAnimationFrame")) return;
	Frame &f = animations[animation].frames[frame];
	const int num = transforms.size();
	f.xyz.resize(num);
	f.rot.resize(num);
	f.scale.resize(num);
	for (int i = 0; i < num; i++) decomposeTransform(transforms[i], f.xyz[i], f.rot[i], f.scale[i]);
}

void Mesh::getAnimationFrame(int animation, int frame, Vector<mat4> &transforms) const {
	transforms.clear();
	if (!valid_frame(*this, animation, frame, "getAnimationFrame")) return;
	const Frame &f = animations[animation].frames[frame];
	int num = f.xyz.size();
	if (f.rot.size() > num) num = f.rot.size();
	if (f.scale.size() > num) num = f.scale.size();
	transforms.resize(num);
	for (int i = 0; i < num; i++) {
		vec3 position, scale;
		quat rotation;
		getFrameEntry(f, i, position, rotation, scale);
		transforms[i] = composeTransform(position, rotation, scale);
	}
}

void Mesh::setAnimationFrame(int animation, int frame, const Vector<vec3> &xyz, const Vector<quat> &rot,
	const Vector<vec3> &scale) {
	if (!valid_frame(*this, animation, frame, "setAnimationFrame")) return;
	Frame &f = animations[animation].frames[frame];
	f.xyz = xyz;
	f.rot = rot;
	f.scale = scale;
}

void Mesh::getAnimationFrame(int animation, int frame, Vector<vec3> &xyz, Vector<quat> &rot, Vector<vec3> &scale) const {
	xyz.clear();
	rot.clear();
	scale.clear();
	if (!valid_frame(*this, animation, frame, "getAnimationFrame")) return;
	const Frame &f = animations[animation].frames[frame];
	xyz = f.xyz;
	rot = f.rot;
	scale = f.scale;
}
