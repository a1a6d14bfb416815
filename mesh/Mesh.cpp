// Mesh lifecycle and memory report.
#include "mesh/Mesh.h"

Mesh::Bone::Bone() : parent(-1), position(0.0f, 0.0f, 0.0f), scale(0.0f, 0.0f, 0.0f) {}

// -- Lifecycle

Mesh::Mesh() {}

Mesh::Mesh(const Mesh &mesh)
	: bones(mesh.bones), animations(mesh.animations), surfaces(mesh.surfaces), bound_box(mesh.bound_box),
	  bound_sphere(mesh.bound_sphere) {}

Mesh::~Mesh() {
	clear();
}

void Mesh::clear() {
	bones.clear();
	animations.clear();
	surfaces.clear();
	bound_box = BoundingBox();
	bound_sphere = BoundingSphere();
}

// -- Frame channels in blocks

Mesh::Animation::Animation(const Animation &a) {
	*this = a;
}

Mesh::Animation &Mesh::Animation::operator=(const Animation &a) {
	if (this == &a) return *this;
	name = a.name;
	bones = a.bones;
	// note: frames let go of their entries first, so that resizing the frame list copies none
	for (int i = 0; i < frames.getCapacity(); i++) {
		Frame &frame = frames.get()[i];
		frame.xyz.clear();
		frame.rot.clear();
		frame.scale.clear();
	}
	frames.resize(a.frames.size());
	pack(&Frame::xyz, xyz_block, a.frames, 0, vec3());
	pack(&Frame::rot, rot_block, a.frames, 0, quat());
	pack(&Frame::scale, scale_block, a.frames, 0, vec3());
	return *this;
}

void Mesh::Animation::setFrames(int num, int num_bones, int xyz, int rot, int scale) {
	for (int i = 0; i < frames.getCapacity(); i++) {
		Frame &frame = frames.get()[i];
		frame.xyz.clear();
		frame.rot.clear();
		frame.scale.clear();
	}
	frames.resize(num);
	pack(&Frame::xyz, xyz_block, frames, xyz ? num_bones : 0, vec3());
	pack(&Frame::rot, rot_block, frames, rot ? num_bones : 0, quat());
	pack(&Frame::scale, scale_block, frames, scale ? num_bones : 0, vec3());
}

void Mesh::Animation::addChannels(int num_bones, int xyz, int rot, int scale) {
	if (xyz) pack(&Frame::xyz, xyz_block, frames, num_bones, vec3_zero);
	if (rot) pack(&Frame::rot, rot_block, frames, num_bones, quat_identity);
	if (scale) pack(&Frame::scale, scale_block, frames, num_bones, vec3_one);
}

void Mesh::Animation::packFrames() {
	pack(&Frame::xyz, xyz_block, frames, 0, vec3());
	pack(&Frame::rot, rot_block, frames, 0, quat());
	pack(&Frame::scale, scale_block, frames, 0, vec3());
}

int64_t Mesh::Animation::getBlockBytes() const {
	return (int64_t)xyz_block.getCapacity() * (int64_t)sizeof(vec3) + (int64_t)rot_block.getCapacity() * (int64_t)sizeof(quat) +
		(int64_t)scale_block.getCapacity() * (int64_t)sizeof(vec3);
}

// Gathers the entries of channel of every frame of from, in frame order, into a new block (a
// frame without any takes fill entries of value), lends each frame of this animation its slice
// and frees the old block. from has as many frames as this animation and may be its own: a
// frame's entries are read before it lets go of its storage. Frames kept beyond the count lose
// what they had lent, so that none is left on freed storage.
template <class T>
void Mesh::Animation::pack(Vector<T> Frame::*channel, Vector<T> &block, const Vector<Frame> &from, int fill, const T &value) {
	const int num = frames.size();
	int64_t total = 0;
	for (int i = 0; i < num; i++) {
		const int n = (from[i].*channel).size();
		total += n > 0 ? n : fill;
	}
	for (int i = num; i < frames.getCapacity(); i++) {
		Vector<T> &v = frames.get()[i].*channel;
		if (!v.isOwner()) v.lend(nullptr, 0, 0);
	}
	if (total > 0x7fffffff) {
		// note: more entries than one Vector holds: every frame takes a buffer of its own
		for (int i = 0; i < num; i++) {
			Vector<T> own(from[i].*channel);
			if (own.size() == 0) {
				own.resize(fill);
				for (T &e : own) e = value;
			}
			Vector<T> &v = frames[i].*channel;
			v.lend(nullptr, 0, 0);
			v = own;
		}
		block.lend(nullptr, 0, 0);
		return;
	}
	Vector<T> fresh;
	fresh.resize((int)total);
	T *out = fresh.get();
	for (int i = 0; i < num; i++) {
		const Vector<T> &source = from[i].*channel;
		const int n = source.size() > 0 ? source.size() : fill;
		for (int k = 0; k < n; k++) out[k] = source.size() > 0 ? source[k] : value;
		// note: an empty channel lent the next frame's start would share its data pointer, which
		// Vector takes for the same vector (assignments and swaps between the two do nothing)
		(frames[i].*channel).lend(n > 0 ? out : nullptr, n, n);
		out += n;
	}
	if (total == 0) {
		block.lend(nullptr, 0, 0);
		return;
	}
	// note: a block that owns no buffer would copy the entries on a swap, away from the frames
	if (!block.isOwner()) block.reserve(1);
	block.swap(fresh);
}

// -- Memory report

namespace {

template <class T>
int64_t vector_bytes(const Vector<T> &v) {
	return (int64_t)v.getCapacity() * (int64_t)sizeof(T);
}

} // namespace

int64_t Mesh::getMemoryUsage() const {
	int64_t bytes = sizeof(Mesh);
	bytes += vector_bytes(bones);
	bytes += vector_bytes(animations);
	for (const Animation &animation : animations) {
		bytes += vector_bytes(animation.bones);
		bytes += vector_bytes(animation.frames);
		// note: channels lent a slice of the animation's blocks are counted with the blocks
		for (const Frame &frame : animation.frames) {
			if (frame.xyz.isOwner()) bytes += vector_bytes(frame.xyz);
			if (frame.rot.isOwner()) bytes += vector_bytes(frame.rot);
			if (frame.scale.isOwner()) bytes += vector_bytes(frame.scale);
		}
		bytes += animation.getBlockBytes();
	}
	bytes += vector_bytes(surfaces);
	for (const Surface &s : surfaces) {
		bytes += vector_bytes(s.targets);
		for (const Target &target : s.targets) {
			bytes += vector_bytes(target.vertices);
			bytes += vector_bytes(target.normals);
			bytes += vector_bytes(target.tangents);
		}
		bytes += vector_bytes(s.weights);
		bytes += vector_bytes(s.texcoords_0);
		bytes += vector_bytes(s.texcoords_1);
		bytes += vector_bytes(s.colors);
		bytes += vector_bytes(s.cindices);
		bytes += vector_bytes(s.tindices);
		bytes += vector_bytes(s.intersection_nodes);
		bytes += vector_bytes(s.intersection_triangles);
	}
	return bytes;
}
