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
		for (const Frame &frame : animation.frames) {
			bytes += vector_bytes(frame.xyz);
			bytes += vector_bytes(frame.rot);
			bytes += vector_bytes(frame.scale);
		}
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
