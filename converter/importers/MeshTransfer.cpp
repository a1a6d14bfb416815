// MeshTransfer: plain values are copied as their bytes; frames go element by element through
// their channels.
#include "converter/importers/MeshTransfer.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace {

// Appends to out, or only counts the bytes when out is null.
class Writer {
public:
	explicit Writer(Vector<char> *out) : out(out) {}

	void bytes(const void *data, size_t size) {
		if (size == 0 || !ok) return;
		if (size > (size_t)(INT_MAX - total)) {
			ok = 0;
			return;
		}
		total += (int64_t)size;
		if (!out) return;
		const int used = out->size();
		out->grow(used + (int)size);
		out->resize(used + (int)size);
		memcpy(out->get() + used, data, size);
	}
	template <class T>
	void value(const T &v) {
		static_assert(std::is_trivially_copyable<T>::value, "plain values only");
		bytes(&v, sizeof(T));
	}
	template <class T>
	void array(const Vector<T> &v) {
		static_assert(std::is_trivially_copyable<T>::value, "plain values only");
		value<int32_t>(v.size());
		bytes(v.get(), sizeof(T) * (size_t)v.size());
	}
	void name(const String &s) {
		value<int32_t>(s.size());
		bytes(s.get(), (size_t)s.size());
	}

	int ok = 1;
	int64_t total = 0;

private:
	Vector<char> *out;
};

class Reader {
public:
	Reader(const char *data, int size) : at(data), left(size) {}

	int bytes(void *data, size_t size) {
		if (size > (size_t)left) return fail();
		if (size > 0) memcpy(data, at, size);
		at += size;
		left -= (int)size;
		return 1;
	}
	template <class T>
	int value(T &v) {
		return bytes(&v, sizeof(T));
	}
	// A count whose elements of size bytes each fit in what is left.
	int count(int &n, size_t size) {
		int32_t v = 0;
		if (!value(v) || v < 0 || (size > 0 && (size_t)v > (size_t)left / size)) return fail();
		n = v;
		return 1;
	}
	template <class T>
	int array(Vector<T> &v) {
		int n;
		if (!count(n, sizeof(T))) return 0;
		v.resize(n);
		return bytes(v.get(), sizeof(T) * (size_t)n);
	}
	int name(String &s) {
		int n;
		if (!count(n, 1)) return 0;
		s.assign(at, n);
		at += n;
		left -= n;
		return 1;
	}
	int done() const { return ok && left == 0; }
	int good() const { return ok; }

private:
	int fail() {
		ok = 0;
		left = 0;
		return 0;
	}

	const char *at;
	int left;
	int ok = 1;
};

// The channels of a frame, read element by element.
template <class T>
void write_channel(Writer &w, const Vector<T> &channel) {
	w.value<int32_t>(channel.size());
	for (int i = 0; i < channel.size(); i++) w.value(channel[i]);
}

} // namespace

void meshFillFrame(Mesh::Frame &frame, const vec3 *xyz, int num_xyz, const quat *rot, int num_rot, const vec3 *scale,
	int num_scale) {
	frame.xyz.resize(num_xyz);
	for (int i = 0; i < num_xyz; i++) frame.xyz[i] = xyz[i];
	frame.rot.resize(num_rot);
	for (int i = 0; i < num_rot; i++) frame.rot[i] = rot[i];
	frame.scale.resize(num_scale);
	for (int i = 0; i < num_scale; i++) frame.scale[i] = scale[i];
}

namespace {

void pack(const Mesh &mesh, Writer &w) {
	w.value<int32_t>(mesh.bones.size());
	for (const Mesh::Bone &b : mesh.bones) {
		w.name(b.name);
		w.value(b.parent);
		w.value(b.position);
		w.value(b.rotation);
		w.value(b.scale);
	}
	w.value<int32_t>(mesh.animations.size());
	for (const Mesh::Animation &a : mesh.animations) {
		w.name(a.name);
		w.array(a.bones);
		w.value<int32_t>(a.frames.size());
		for (const Mesh::Frame &f : a.frames) {
			write_channel(w, f.xyz);
			write_channel(w, f.rot);
			write_channel(w, f.scale);
		}
	}
	w.value<int32_t>(mesh.surfaces.size());
	for (const Mesh::Surface &s : mesh.surfaces) {
		w.name(s.name);
		w.value(s.bound_box);
		w.value(s.bound_sphere);
		w.value<int32_t>(s.targets.size());
		for (const Mesh::Target &t : s.targets) {
			w.name(t.name);
			w.array(t.vertices);
			w.array(t.normals);
			w.array(t.tangents);
		}
		w.array(s.weights);
		w.array(s.texcoords_0);
		w.array(s.texcoords_1);
		w.array(s.colors);
		w.array(s.cindices);
		w.array(s.tindices);
		w.array(s.intersection_nodes);
		w.array(s.intersection_triangles);
	}
	w.value(mesh.bound_box);
	w.value(mesh.bound_sphere);
}

} // namespace

int meshPack(const Mesh &mesh, Vector<char> &out) {
	// a counting pass first, so that out grows once, by exactly what the mesh takes
	Writer count(nullptr);
	pack(mesh, count);
	if (!count.ok || count.total > (int64_t)INT_MAX - out.size()) return 0;
	out.reserve(out.size() + (int)count.total);
	Writer w(&out);
	pack(mesh, w);
	return w.ok;
}

namespace {

int read_frame(Reader &r, Mesh::Frame &frame) {
	// the channels of one frame, staged in plain arrays and handed to meshFillFrame
	Vector<vec3> xyz, scale;
	Vector<quat> rot;
	if (!r.array(xyz) || !r.array(rot) || !r.array(scale)) return 0;
	meshFillFrame(frame, xyz.get(), xyz.size(), rot.get(), rot.size(), scale.get(), scale.size());
	return 1;
}

int read_mesh(Reader &r, Mesh &mesh) {
	// Each record is appended from its default before it is filled, so a reused mesh shows
	// nothing of its earlier records.
	const size_t least = sizeof(int32_t); // every record starts with a name or a count
	int n;
	if (!r.count(n, least)) return 0;
	for (int i = 0; i < n; i++) {
		mesh.bones.append(Mesh::Bone());
		Mesh::Bone &b = mesh.bones[mesh.bones.size() - 1];
		if (!r.name(b.name) || !r.value(b.parent) || !r.value(b.position) || !r.value(b.rotation) || !r.value(b.scale)) {
			return 0;
		}
	}
	if (!r.count(n, least)) return 0;
	for (int i = 0; i < n; i++) {
		mesh.animations.append(Mesh::Animation());
		Mesh::Animation &a = mesh.animations[mesh.animations.size() - 1];
		int frames;
		if (!r.name(a.name) || !r.array(a.bones) || !r.count(frames, 3 * least)) return 0;
		for (int f = 0; f < frames; f++) {
			a.frames.append(Mesh::Frame());
			if (!read_frame(r, a.frames[f])) return 0;
		}
	}
	if (!r.count(n, least)) return 0;
	for (int i = 0; i < n; i++) {
		mesh.surfaces.append(Mesh::Surface());
		Mesh::Surface &s = mesh.surfaces[mesh.surfaces.size() - 1];
		int targets;
		if (!r.name(s.name) || !r.value(s.bound_box) || !r.value(s.bound_sphere) || !r.count(targets, least)) return 0;
		for (int t = 0; t < targets; t++) {
			s.targets.append(Mesh::Target());
			Mesh::Target &target = s.targets[t];
			if (!r.name(target.name) || !r.array(target.vertices) || !r.array(target.normals) || !r.array(target.tangents)) {
				return 0;
			}
		}
		if (!r.array(s.weights) || !r.array(s.texcoords_0) || !r.array(s.texcoords_1) || !r.array(s.colors) ||
			!r.array(s.cindices) || !r.array(s.tindices) || !r.array(s.intersection_nodes) ||
			!r.array(s.intersection_triangles)) {
			return 0;
		}
	}
	return r.value(mesh.bound_box) && r.value(mesh.bound_sphere);
}

} // namespace

int meshUnpack(Mesh &mesh, const char *data, int size) {
	mesh.clear();
	Reader r(data, size);
	if (!read_mesh(r, mesh) || !r.done()) {
		mesh.clear();
		return 0;
	}
	return 1;
}
