// MeshTransfer: one walk over the mesh serves both directions: a Writer takes each field, a Reader
// fills it. Plain values travel as their bytes; frames go element by element through their
// channels and meshFillFrame.
#include "converter/importers/MeshTransfer.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace {

// Appends to out, or only counts the bytes when out is null.
class Writer {
public:
	explicit Writer(Vector<char> *out) : out(out) {}

	int bytes(const void *data, size_t size) {
		if (size == 0 || !ok) return ok;
		if (size > (size_t)(INT_MAX - total)) return ok = 0;
		total += (int64_t)size;
		if (!out) return 1;
		const int used = out->size();
		out->grow(used + (int)size);
		out->resize(used + (int)size);
		memcpy(out->get() + used, data, size);
		return 1;
	}
	template <class T>
	int value(T &v) {
		static_assert(std::is_trivially_copyable<T>::value, "plain values only");
		return bytes(&v, sizeof(T));
	}
	// A list's count: the records follow.
	template <class T>
	int records(Vector<T> &v, size_t) {
		int32_t n = v.size();
		return value(n);
	}
	template <class T>
	int array(Vector<T> &v) {
		return records(v, sizeof(T)) && bytes(v.get(), sizeof(T) * (size_t)v.size());
	}
	int name(String &s) {
		int32_t n = s.size();
		return value(n) && bytes(s.get(), (size_t)n);
	}
	// Element by element, so that frames are read through their channels only.
	template <class T>
	int channel(Vector<T> &channel) {
		if (!records(channel, sizeof(T))) return 0;
		for (int i = 0; i < channel.size(); i++) value(channel[i]);
		return ok;
	}
	int frame(Mesh::Frame &f) {
		return channel(f.xyz) && channel(f.rot) && channel(f.scale);
	}
	void framesDone(Mesh::Animation &) {}

	int ok = 1;
	int64_t total = 0;

private:
	Vector<char> *out;
};

// Reads size bytes at data, never past them.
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
	// A list's count, each record taking at least least bytes; the list is emptied and takes as
	// many default records, so that a reused mesh shows nothing of its earlier ones.
	template <class T>
	int records(Vector<T> &v, size_t least) {
		int n;
		if (!count(n, least)) return 0;
		v.clear();
		for (int i = 0; i < n; i++) v.append(T());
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
	// The channels of one frame, staged in plain arrays and handed to meshFillFrame.
	int frame(Mesh::Frame &f) {
		Vector<vec3> xyz, scale;
		Vector<quat> rot;
		if (!array(xyz) || !array(rot) || !array(scale)) return 0;
		meshFillFrame(f, xyz.get(), xyz.size(), rot.get(), rot.size(), scale.get(), scale.size());
		return 1;
	}
	// The frames filled one by one, gathered into the animation's channel blocks.
	void framesDone(Mesh::Animation &a) { a.packFrames(); }
	int done() const { return ok && left == 0; }

private:
	// A count whose elements of size bytes each fit in what is left.
	int count(int &n, size_t size) {
		int32_t v = 0;
		if (!value(v) || v < 0 || (size > 0 && (size_t)v > (size_t)left / size)) return fail();
		n = v;
		return 1;
	}
	int fail() {
		ok = 0;
		left = 0;
		return 0;
	}

	const char *at;
	int left;
	int ok = 1;
};

// Every field of the mesh in the order of the layout in MeshTransfer.h. The Writer changes
// nothing it is handed.
template <class Io>
int transfer(Io &io, Mesh &mesh) {
	const size_t least = sizeof(int32_t); // every record starts with a name or a count
	if (!io.records(mesh.bones, least)) return 0;
	for (Mesh::Bone &b : mesh.bones) {
		if (!io.name(b.name) || !io.value(b.parent) || !io.value(b.position) || !io.value(b.rotation) ||
			!io.value(b.scale)) {
			return 0;
		}
	}
	if (!io.records(mesh.animations, least)) return 0;
	for (Mesh::Animation &a : mesh.animations) {
		if (!io.name(a.name) || !io.array(a.bones) || !io.records(a.frames, 3 * least)) return 0;
		for (Mesh::Frame &f : a.frames) {
			if (!io.frame(f)) return 0;
		}
		io.framesDone(a);
	}
	if (!io.records(mesh.surfaces, least)) return 0;
	for (Mesh::Surface &s : mesh.surfaces) {
		if (!io.name(s.name) || !io.value(s.bound_box) || !io.value(s.bound_sphere) || !io.records(s.targets, least)) {
			return 0;
		}
		for (Mesh::Target &t : s.targets) {
			if (!io.name(t.name) || !io.array(t.vertices) || !io.array(t.normals) || !io.array(t.tangents)) return 0;
		}
		if (!io.array(s.weights) || !io.array(s.texcoords_0) || !io.array(s.texcoords_1) || !io.array(s.colors) ||
			!io.array(s.cindices) || !io.array(s.tindices) || !io.array(s.intersection_nodes) ||
			!io.array(s.intersection_triangles)) {
			return 0;
		}
	}
	return io.value(mesh.bound_box) && io.value(mesh.bound_sphere);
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

int64_t meshPackedBytes(const Mesh &mesh) {
	Writer count(nullptr);
	if (!transfer(count, const_cast<Mesh &>(mesh))) return (int64_t)INT_MAX + 1;
	return count.total;
}

int meshPack(const Mesh &mesh, Vector<char> &out) {
	// the walk takes a mutable mesh for the Reader's sake; the Writer only reads it
	Mesh &source = const_cast<Mesh &>(mesh);
	// a counting pass first, so that out grows once, by exactly what the mesh takes
	const int64_t total = meshPackedBytes(mesh);
	if (total > (int64_t)INT_MAX - out.size()) return 0;
	out.reserve(out.size() + (int)total);
	Writer w(&out);
	return transfer(w, source);
}

double meshPackedAnimationBytes(const Mesh::Animation &animation, double frames) {
	Mesh::Animation &a = const_cast<Mesh::Animation &>(animation);
	Vector<Mesh::Frame> none;
	Writer head(nullptr);
	head.name(a.name);
	head.array(a.bones);
	head.records(none, 0);
	Mesh::Frame frame;
	frame.xyz.resize(a.bones.size());
	frame.rot.resize(a.bones.size());
	frame.scale.resize(a.bones.size());
	Writer one(nullptr);
	one.frame(frame);
	return (double)head.total + frames * (double)one.total;
}

int meshUnpack(Mesh &mesh, const char *data, int size) {
	mesh.clear();
	Reader r(data, size);
	if (!transfer(r, mesh) || !r.done()) {
		mesh.clear();
		return 0;
	}
	return 1;
}
