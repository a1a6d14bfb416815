// The shared soundness check that readers end with: after it passes, every index and count the
// mesh holds may be trusted by the geometry operations and writers.
#include "mesh/Mesh.h"

#include "core/Parallel.h"

#include <atomic>

namespace {

// Index lists are checked on several threads in ranges of at least this many corners.
const int IndexGrain = 1 << 16;

int fail(InlineString &reason, const char *format, ...) __attribute__((format(printf, 2, 3)));

int fail(InlineString &reason, const char *format, ...) {
	va_list args;
	va_start(args, format);
	reason.vprintf(format, args);
	va_end(args);
	return 0;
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

int Mesh::check(InlineString &reason) const {
	if (!checkBones(reason)) return 0;
	for (int i = 0; i < surfaces.size(); i++) {
		if (!checkSurface(i, reason)) return 0;
	}
	return 1;
}
