// Tangents: createTangents builds the tangent frame of every attribute vertex of a target from
// the face tangents around it, for one surface at a time or jointly over several surfaces so that
// frames agree across their seams.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "core/Parallel.h"
#include "math/Triangle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

namespace {

// The smallest w a frame keeps, so that the sign of the quaternion can carry the handedness.
const float MIN_FRAME_W = 0.001f;

// How far a normal's squared length may be from 1 and still be taken as unit: the rounding of
// normals written with six decimals, far below any skew a frame would show.
const float UNIT_TOLERANCE = 1e-4f;

// Loops over this many vertices or fewer run on one thread.
const int Grain = 1 << 14;

// The tangent and bitangent of normal n, unnormalised, from the summed face tangents (xyz) and
// handednesses (w); returns the handedness. Mirrored and unmirrored faces that cancel out, or no
// tangent at all, leave axes around a fixed one.
float frame_axes(const vec3 &n, const vec4 &sum, vec3 &t, vec3 &b) {
	const vec3 direction(sum.x, sum.y, sum.z);
	if (length2(direction) < EPSILON || std::fabs(sum.w) < EPSILON) {
		const vec3 axis = std::fabs(n.z) >= 0.5f ? vec3(1.0f, 0.0f, 0.0f) : vec3(0.0f, 0.0f, 1.0f);
		b = cross(n, axis);
		t = cross(b, n);
		return 1.0f;
	}
	if (sum.w > 0.0f) {
		b = cross(n, direction);
		t = cross(b, n);
		return 1.0f;
	}
	t = cross(n, cross(direction, n));
	b = cross(n, t);
	return -1.0f;
}

// The frame of normal n from the summed face tangents and handednesses.
quat tangent_frame(const vec3 &normal, const vec4 &sum) {
	vec3 n = normal, t, b;
	float handedness = frame_axes(n, sum, t, b);
	// The frame's third column is the normal as given: one that is not unit (files may hold any
	// length) would skew the rotation, so it is made unit first. So is one so long that the float
	// products of the axes overflow, as triangleNormal takes such corners to double. One that is
	// zero or not finite stays, for the check; one within rounding of unit keeps its bits.
	const float len2 = length2(normal);
	if (std::fabs(len2 - 1.0f) > UNIT_TOLERANCE || !(length2(t) <= FLT_MAX && length2(b) <= FLT_MAX)) {
		const vec3 unit = unitVector(normal);
		if (length2(unit) > 0.0f) {
			n = unit;
			handedness = frame_axes(n, sum, t, b);
		}
	}
	quat q(normalize(t), normalize(b), n);
	if (q.w < 0.0f) q = -q;
	if (q.w < MIN_FRAME_W) q.w = MIN_FRAME_W;
	return handedness < 0.0f ? -q : q;
}

} // namespace

// -- Per surface

int Mesh::createTangents(int surface, int target) {
	if (surface != -1) {
		if (surface < 0 || surface >= surfaces.size()) {
			Log::error("Mesh::createTangents(): bad surface %d\n", surface);
			return 0;
		}
		return create_tangents(surface, target);
	}
	for (int i = 0; i < surfaces.size(); i++) {
		if (!surfaces[i].isEmpty() && !create_tangents(i, target)) return 0;
	}
	return 1;
}

int Mesh::create_tangents(int surface, int target) {
	if (!check_geometry(surface, target, "createTangents")) return 0;
	if (target != -1) return write_tangents(surface, target);
	for (int t = 0; t < surfaces[surface].targets.size(); t++) {
		if (!write_tangents(surface, t)) return 0;
	}
	return 1;
}

int Mesh::write_tangents(int surface, int target) {
	Surface &s = surfaces[surface];
	Target &tg = s.targets[target];
	const int num_corners = s.cindices.size();
	const int *cindices = s.cindices.get();
	const int *tindices = s.tindices.get();

	// Smooth normals when the target has none, written through the index lists.
	if (tg.normals.size() == 0) {
		std::unique_ptr<vec3[]> smooth(new vec3[(size_t)tg.vertices.size()]);
		vertex_normals(s, target, smooth.get());
		tg.normals.resize(tindex_span(surface));
		std::fill(tg.normals.begin(), tg.normals.end(), vec3());
		for (int k = 0; k < num_corners; k++) tg.normals[tindices[k]] = smooth[cindices[k]];
	}

	// Face tangents summed per attribute vertex, triangle by triangle. Each thread owns a range of
	// vertices and walks every triangle for them, so that every sum adds its triangles in the
	// order of one walk, on any number of threads.
	const int num_attributes = tg.normals.size();
	std::unique_ptr<vec4[]> sums(new vec4[(size_t)num_attributes]);
	const vec3 *vertices = tg.vertices.get();
	const vec2 *texcoords = s.texcoords_0.size() > 0 ? s.texcoords_0.get() : nullptr;
	const int num_triangles = num_corners / 3;
	Parallel::forRanges(num_attributes, Grain, [&](int begin, int end) {
		auto own = [&](int a) -> int { return a >= begin && a < end; };
		// The triangles of a block that touch the range have their tangents computed together.
		// Their vertices and sums lie anywhere in their arrays: each block's are fetched while the
		// block before it is computed.
		const int Block = 64;
		int lists[2][Block], counts[2];
		vec4 block[Block];
		auto collect = [&](int first, int *list) {
			int count = 0;
			for (int k = first, last = std::min(first + Block, num_triangles); k < last; k++) {
				const int a0 = tindices[3 * k], a1 = tindices[3 * k + 1], a2 = tindices[3 * k + 2];
				if (!(own(a0) | own(a1) | own(a2))) continue;
				list[count++] = k;
				for (int j = 0; j < 3; j++) __builtin_prefetch(&vertices[cindices[3 * k + j]]);
				__builtin_prefetch(&sums[a0]);
				__builtin_prefetch(&sums[a1]);
				__builtin_prefetch(&sums[a2]);
			}
			return count;
		};
		counts[0] = collect(0, lists[0]);
		for (int first = 0, b = 0; first < num_triangles; first += Block, b ^= 1) {
			if (first + Block < num_triangles) counts[b ^ 1] = collect(first + Block, lists[b ^ 1]);
			const int *list = lists[b];
			auto at = [&](const int *indices, int c) { return indices[3 * list[c / 3] + c % 3]; };
			triangleTangents(
				vertices, texcoords, 0, counts[b], [&](int c) { return at(cindices, c); },
				[&](int c) { return at(tindices, c); }, block);
			for (int i = 0; i < counts[b]; i++) {
				for (int j = 0; j < 3; j++) {
					const int a = tindices[3 * list[i] + j];
					if (own(a)) sums[a] += block[i];
				}
			}
		}
	});

	tg.tangents.resize(num_attributes);
	const vec3 *normals = tg.normals.get();
	quat *tangents = tg.tangents.get();
	Parallel::forRanges(num_attributes, Grain, [&](int begin, int end) {
		for (int a = begin; a < end; a++) tangents[a] = tangent_frame(normals[a], sums[a]);
	});
	return 1;
}

// -- Jointly over several surfaces

int Mesh::createTangents(float angle, const Vector<int> &list) {
	// Every listed surface is checked before any changes; an empty one is left to removeIndices.
	int levels = 0;
	for (int n = 0; n < list.size(); n++) {
		const int i = list[n];
		if (i < 0 || i >= surfaces.size()) {
			Log::error("Mesh::createTangents(): bad surface %d\n", i);
			return 0;
		}
		const Surface &s = surfaces[i];
		levels = std::max(levels, s.targets.size());
		if (s.isEmpty()) continue;
		InlineString reason;
		if (!checkSurface(i, reason)) {
			Log::error("Mesh::createTangents(): damaged surface \"%s\"\n", reason.get());
			return 0;
		}
	}
	for (int n = 0; n < list.size(); n++) {
		if (!removeIndices(list[n])) {
			Log::error("Mesh::createTangents(): can't remove indices\n");
			return 0;
		}
	}

	// One target level at a time: the listed surfaces' positions and first texture coordinates
	// (padded with zeros where a surface has none) laid end to end in one surface.
	Mesh joint;
	joint.surfaces.resize(1);
	Surface &js = joint.surfaces[0];
	js.targets.resize(1);
	Target &jt = js.targets[0];
	std::unique_ptr<int[]> offsets(new int[(size_t)list.size() + 1]);
	offsets[0] = 0;
	for (int level = 0; level < levels; level++) {
		jt.vertices.clear();
		jt.normals.clear();
		jt.tangents.clear();
		js.texcoords_0.clear();
		long long total = 0;
		for (int n = 0; n < list.size(); n++) {
			const Surface &s = surfaces[list[n]];
			total += std::max(s.targets[std::min(level, s.targets.size() - 1)].vertices.size(), s.texcoords_0.size());
		}
		if (total > 0x7fffffff) {
			Log::error("Mesh::createTangents(): too many vertices %lld\n", total);
			return 0;
		}
		jt.vertices.reserve((int)total);
		js.texcoords_0.reserve((int)total);
		for (int n = 0; n < list.size(); n++) {
			const Surface &s = surfaces[list[n]];
			jt.vertices.append(s.targets[std::min(level, s.targets.size() - 1)].vertices);
			js.texcoords_0.append(s.texcoords_0);
			const int filled = js.texcoords_0.size();
			if (filled < jt.vertices.size()) {
				js.texcoords_0.resize(jt.vertices.size());
				std::fill(js.texcoords_0.begin() + filled, js.texcoords_0.end(), vec2());
			}
			offsets[n + 1] = jt.vertices.size();
		}
		if (!joint.createIndices(-1)) {
			Log::error("Mesh::createTangents(): can't create indices\n");
			return 0;
		}
		if (!joint.createNormals(angle, -1, -1)) {
			Log::error("Mesh::createTangents(): can't create normals\n");
			return 0;
		}
		if (!joint.createTangents(-1, -1)) {
			Log::error("Mesh::createTangents(): can't create tangents\n");
			return 0;
		}
		if (!joint.removeIndices(-1)) {
			Log::error("Mesh::createTangents(): can't remove indices\n");
			return 0;
		}
		for (int n = 0; n < list.size(); n++) {
			Surface &s = surfaces[list[n]];
			Vector<quat> &tangents = s.targets[std::min(level, s.targets.size() - 1)].tangents;
			const int begin = offsets[n];
			tangents.resize(offsets[n + 1] - begin);
			std::copy(jt.tangents.get() + begin, jt.tangents.get() + offsets[n + 1], tangents.get());
		}
	}

	for (int n = 0; n < list.size(); n++) {
		if (!createIndices(list[n])) {
			Log::error("Mesh::createTangents(): can't create indices\n");
			return 0;
		}
	}
	return 1;
}
