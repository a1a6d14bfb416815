// The shared soundness check that readers end with: after it passes, every index and count the
// mesh holds may be trusted by the geometry operations and writers, and every value is finite.
#include "mesh/Mesh.h"

#include "core/Parallel.h"

#include <atomic>
#include <cstring>

namespace {

// Index lists are checked on several threads in ranges of at least this many corners.
const int IndexGrain = 1 << 16;
// Vertex arrays are checked on several threads in ranges of at least this many entries.
const int ValueGrain = 1 << 15;

int fail(InlineString &reason, const char *format, ...) __attribute__((format(printf, 2, 3)));

int fail(InlineString &reason, const char *format, ...) {
	va_list args;
	va_start(args, format);
	reason.vprintf(format, args);
	va_end(args);
	return 0;
}

// 1 for an infinity or a NaN: every exponent bit set. Read from the bits, so that no
// floating-point mode changes the answer.
inline uint32_t not_finite(float x) {
	uint32_t bits;
	memcpy(&bits, &x, sizeof(bits));
	return (bits & 0x7f800000u) == 0x7f800000u;
}

inline uint32_t not_finite(const vec2 &v) {
	return not_finite(v.x) | not_finite(v.y);
}
// note: a vec3's fourth lane is padding and may hold anything
inline uint32_t not_finite(const vec3 &v) {
	return not_finite(v.x) | not_finite(v.y) | not_finite(v.z);
}
inline uint32_t not_finite(const quat &q) {
	return not_finite(q.x) | not_finite(q.y) | not_finite(q.z) | not_finite(q.w);
}

// The index of the first entry holding a non-finite value, or -1. Long arrays are scanned on
// several threads; only an array with such an entry is walked again in order, for its index.
template <class T>
int find_not_finite(const Vector<T> &values) {
	const T *data = values.get();
	const int count = values.size();
	std::atomic<int> bad{0};
	Parallel::forRanges(count, ValueGrain, [&](int begin, int end) {
		uint32_t any = 0;
		for (int i = begin; i < end; i++) any |= not_finite(data[i]);
		if (any) bad.store(1, std::memory_order_relaxed);
	});
	for (int i = 0; bad.load() && i < count; i++) {
		if (not_finite(data[i])) return i;
	}
	return -1;
}

// The same for the short channel arrays of one frame, on the calling thread.
template <class T>
int find_not_finite_here(const Vector<T> &values) {
	for (int i = 0; i < values.size(); i++) {
		if (not_finite(values[i])) return i;
	}
	return -1;
}

// The attribute arrays of a surface, for the one-count rule.
struct AttributeArray {
	const char *name;
	int target; // -1 for the surface's own arrays
	int count;
};

} // namespace

int Mesh::checkSurface(int surface, InlineString &reason) const {
	if (surface < 0 || surface >= surfaces.size()) return fail(reason, "surface %d: no such surface", surface);
	const Surface &s = surfaces[surface];
	if (s.targets.size() == 0) return fail(reason, "surface %d: no targets", surface);

	// Coordinate space: every target as many vertices as target 0, weights none or one each.
	const int num_vertices = s.targets[0].vertices.size();
	for (int t = 1; t < s.targets.size(); t++) {
		int n = s.targets[t].vertices.size();
		if (n != num_vertices) {
			return fail(reason, "surface %d: target %d has %d vertices, target 0 has %d", surface, t, n, num_vertices);
		}
	}
	if (s.weights.size() > 0 && s.weights.size() != num_vertices) {
		return fail(reason, "surface %d: %d weights for %d vertices", surface, s.weights.size(), num_vertices);
	}

	// Attribute space: every non-empty attribute array has one common count.
	int num_attributes = -1;
	const AttributeArray surface_arrays[] = {{"texcoords_0", -1, s.texcoords_0.size()},
		{"texcoords_1", -1, s.texcoords_1.size()}, {"colors", -1, s.colors.size()}};
	for (int t = -1; t < s.targets.size(); t++) {
		AttributeArray target_arrays[2] = {};
		const AttributeArray *arrays = surface_arrays;
		int n = 3;
		if (t >= 0) {
			target_arrays[0] = {"normals", t, s.targets[t].normals.size()};
			target_arrays[1] = {"tangents", t, s.targets[t].tangents.size()};
			arrays = target_arrays;
			n = 2;
		}
		for (int a = 0; a < n; a++) {
			if (arrays[a].count == 0) continue;
			if (num_attributes < 0) num_attributes = arrays[a].count;
			if (arrays[a].count == num_attributes) continue;
			if (arrays[a].target < 0) {
				return fail(reason, "surface %d: %d %s for %d attribute vertices", surface, arrays[a].count,
					arrays[a].name, num_attributes);
			}
			return fail(reason, "surface %d: target %d has %d %s for %d attribute vertices", surface, arrays[a].target,
				arrays[a].count, arrays[a].name, num_attributes);
		}
	}

	// Index lists: one length, whole triangles, every index within the space it addresses.
	// note: a surface without attribute arrays has attribute vertices only in name (the weld
	// still tells its corners apart), so its tindices need only be non-negative.
	const int num_indices = s.cindices.size();
	if (s.tindices.size() != num_indices) {
		return fail(reason, "surface %d: %d cindices and %d tindices", surface, num_indices, s.tindices.size());
	}
	if (num_indices % 3 != 0) return fail(reason, "surface %d: %d indices are not whole triangles", surface, num_indices);
	// note: only a surface with a bad index is walked again in order, for the message on its first
	const int *cindices = s.cindices.get(), *tindices = s.tindices.get();
	const unsigned tlimit = num_attributes < 0 ? (unsigned)INT32_MAX + 1u : (unsigned)num_attributes;
	std::atomic<int> bad{0};
	Parallel::forRanges(num_indices, IndexGrain, [&](int begin, int end) {
		int ok = 1;
		for (int k = begin; k < end; k++) ok &= ((unsigned)cindices[k] < (unsigned)num_vertices) & ((unsigned)tindices[k] < tlimit);
		if (!ok) bad.store(1, std::memory_order_relaxed);
	});
	for (int k = 0; bad.load() && k < num_indices; k++) {
		const int c = cindices[k], t = tindices[k];
		if (c < 0 || c >= num_vertices) {
			return fail(reason, "surface %d: cindex %d is out of %d vertices", surface, c, num_vertices);
		}
		if ((unsigned)t >= tlimit) {
			return fail(reason, "surface %d: tindex %d is out of %d attribute vertices", surface, t,
				num_attributes < 0 ? 0 : num_attributes);
		}
	}

	// Weights: 0 to 4 used slots, each naming a bone of the skeleton.
	for (int i = 0; i < s.weights.size(); i++) {
		const Weight &w = s.weights[i];
		if (w.count < 0 || w.count > 4) return fail(reason, "surface %d: weight %d uses %d slots", surface, i, w.count);
		for (int k = 0; k < w.count; k++) {
			if (w.bones[k] < 0 || w.bones[k] >= bones.size()) {
				return fail(reason, "surface %d: weight %d bone %d is out of %d bones", surface, i, w.bones[k],
					bones.size());
			}
		}
	}
	return 1;
}

int Mesh::checkBones(InlineString &reason) const {
	const int num_bones = bones.size();
	for (int i = 0; i < num_bones; i++) {
		int parent = bones[i].parent;
		if (parent < -1 || parent >= num_bones) {
			return fail(reason, "bone %d: parent %d is out of %d bones", i, parent, num_bones);
		}
	}

	// Walk up from every bone; a walk that meets a bone of its own path has found a cycle. Bones
	// of finished walks are known to reach a root, so every bone is walked over once.
	enum : char { Unseen, OnPath, ReachesRoot };
	InlineVector<char, 256> state(num_bones, Unseen);
	for (int i = 0; i < num_bones; i++) {
		int b = i;
		while (b >= 0 && state[b] == Unseen) {
			state[b] = OnPath;
			b = bones[b].parent;
		}
		if (b >= 0 && state[b] == OnPath) return fail(reason, "bone %d: parent cycle", b);
		for (b = i; b >= 0 && state[b] == OnPath; b = bones[b].parent) state[b] = ReachesRoot;
	}

	for (int a = 0; a < animations.size(); a++) {
		const Animation &animation = animations[a];
		const int num_animated = animation.bones.size();
		for (int k = 0; k < num_animated; k++) {
			int bone = animation.bones[k];
			if (bone < 0 || bone >= num_bones) {
				return fail(reason, "animation %d: bone %d is out of %d bones", a, bone, num_bones);
			}
		}
		for (int f = 0; f < animation.frames.size(); f++) {
			const Frame &frame = animation.frames[f];
			const struct {
				const char *name;
				int count;
			} channels[] = {{"positions", frame.xyz.size()}, {"rotations", frame.rot.size()}, {"scales", frame.scale.size()}};
			for (const auto &channel : channels) {
				if (channel.count != 0 && channel.count != num_animated) {
					return fail(reason, "animation %d frame %d: %d %s for %d bones", a, f, channel.count, channel.name,
						num_animated);
				}
			}
		}
	}
	return 1;
}

// -- Values

int Mesh::checkSurfaceValues(int surface, InlineString &reason) const {
	if (surface < 0 || surface >= surfaces.size()) return fail(reason, "surface %d: no such surface", surface);
	const Surface &s = surfaces[surface];
	for (int t = 0; t < s.targets.size(); t++) {
		const Target &target = s.targets[t];
		const struct {
			const char *name;
			int found;
		} arrays[] = {{"vertex", find_not_finite(target.vertices)}, {"normal", find_not_finite(target.normals)},
			{"tangent", find_not_finite(target.tangents)}};
		for (const auto &a : arrays) {
			if (a.found >= 0) return fail(reason, "surface %d: target %d %s %d is not finite", surface, t, a.name, a.found);
		}
	}
	const struct {
		const char *name;
		const Vector<vec2> &values;
	} texcoords[] = {{"texcoords_0", s.texcoords_0}, {"texcoords_1", s.texcoords_1}};
	for (const auto &set : texcoords) {
		const int found = find_not_finite(set.values);
		if (found >= 0) return fail(reason, "surface %d: %s %d is not finite", surface, set.name, found);
	}
	// note: the slots past a weight's count carry no meaning, whatever they hold
	for (int i = 0; i < s.weights.size(); i++) {
		const Weight &w = s.weights[i];
		for (int k = 0; k < w.count && k < 4; k++) {
			if (not_finite(w.weights[k])) return fail(reason, "surface %d: weight %d slot %d is not finite", surface, i, k);
		}
	}
	return 1;
}

int Mesh::checkBoneValues(InlineString &reason) const {
	for (int i = 0; i < bones.size(); i++) {
		const Bone &bone = bones[i];
		const char *name = not_finite(bone.position) ? "position" : not_finite(bone.rotation) ? "rotation"
			: not_finite(bone.scale) ? "scale" : nullptr;
		if (name) return fail(reason, "bone %d: %s is not finite", i, name);
	}
	// Long animations are checked on several threads; only an animation with a value that is not
	// finite is walked again in order, for the first one.
	auto frame_bad = [](const Frame &frame) {
		return find_not_finite_here(frame.xyz) >= 0 || find_not_finite_here(frame.rot) >= 0 ||
			find_not_finite_here(frame.scale) >= 0;
	};
	for (int a = 0; a < animations.size(); a++) {
		const Animation &animation = animations[a];
		const int num_frames = animation.frames.size(), num_animated = animation.bones.size();
		const Frame *frames = animation.frames.get();
		std::atomic<int> bad{0};
		Parallel::forRanges(num_frames, ValueGrain / (num_animated > 0 ? num_animated : 1) + 1, [&](int begin, int end) {
			int any = 0;
			for (int f = begin; f < end && !any; f++) any = frame_bad(frames[f]);
			if (any) bad.store(1, std::memory_order_relaxed);
		});
		for (int f = 0; bad.load() && f < num_frames; f++) {
			const Frame &frame = frames[f];
			const struct {
				const char *name;
				int found;
			} channels[] = {{"position", find_not_finite_here(frame.xyz)}, {"rotation", find_not_finite_here(frame.rot)},
				{"scale", find_not_finite_here(frame.scale)}};
			for (const auto &channel : channels) {
				if (channel.found >= 0) {
					return fail(reason, "animation %d frame %d: %s %d is not finite", a, f, channel.name, channel.found);
				}
			}
		}
	}
	return 1;
}

int Mesh::check(InlineString &reason) const {
	if (!checkBones(reason) || !checkBoneValues(reason)) return 0;
	for (int i = 0; i < surfaces.size(); i++) {
		if (!checkSurface(i, reason) || !checkSurfaceValues(i, reason)) return 0;
	}
	return 1;
}
