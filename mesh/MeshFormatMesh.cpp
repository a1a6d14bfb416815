// The .mesh file ("ms11"): bounds, skeleton, animations with float channels, and surfaces with
// morph targets, quantised tangent frames and skin weights, texture coordinates, colours and
// two index lists of the narrowest width their vertex counts allow.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "mesh/MeshFormat.h"

#include <cmath>

namespace {

const int32_t Magic = 0x3131736D; // "ms11"

// Least bytes one record takes in the file, to bound the counts read: an animation (name, bone
// count, flags, frame count); a surface (name, bounds, target count, one target, and the weight,
// texture, colour and two index counts); a target (name, vertex and tangent counts).
const int64_t AnimationSize = 2 + 1 + 1 + 1;
const int64_t SurfaceSize = 2 + 40 + 1 + 4 + 6;
const int64_t TargetSize = 2 + 1 + 1;

// The attribute-vertex count the reader derives from what the file holds: normals are not
// stored, and texture sets and colours only when they carry something.
int stored_tvertex_count(int vertices, int tangents, int texcoords_0, int texcoords_1, int colors) {
	int count = vertices;
	const int others[4] = {tangents, texcoords_0, texcoords_1, colors};
	for (int n : others) count = n > count ? n : count;
	return count;
}

// -- Reading

int read_surface(MeshFormatReader &r, Mesh::Surface &s) {
	for (Mesh::Target &target : s.targets) {
		int num_vertices = 0;
		if (!r.readCount(num_vertices, 12, "vertices")) return 0;
		target.vertices.resize(num_vertices);
		r.readVec3s(target.vertices.get(), num_vertices);
		int num_tangents = 0;
		if (!r.readCount(num_tangents, 8, "tangents")) return 0;
		target.tangents.resize(num_tangents);
		r.readQuat4s(target.tangents.get(), num_tangents);
	}

	int num_weights = 0;
	if (!r.readCount(num_weights, 1, "weights")) return 0;
	s.weights.resize(num_weights);
	for (Mesh::Weight &w : s.weights) {
		int count = r.readUChar();
		if (count > 4) return r.fail("wrong number of weight slots %d", count);
		w.count = count;
		float sum = 0.0f;
		for (int i = 0; i < 4; i++) {
			if (i < count) {
				w.bones[i] = r.readShort();
				w.weights[i] = r.readUShort() * 1.5259022e-05f;
				sum += w.weights[i];
			} else {
				w.bones[i] = -1;
				w.weights[i] = 0.0f;
			}
		}
		if (sum > 1e-6f) {
			float scale = 1.0f / sum;
			for (int i = 0; i < count; i++) w.weights[i] *= scale;
		}
	}

	int num_texcoords_0 = 0;
	if (!r.readCount(num_texcoords_0, 8, "texture coordinates")) return 0;
	s.texcoords_0.resize(num_texcoords_0);
	r.readVec2s(s.texcoords_0.get(), num_texcoords_0);
	int num_texcoords_1 = 0;
	if (!r.readCount(num_texcoords_1, 8, "texture coordinates")) return 0;
	s.texcoords_1.resize(num_texcoords_1);
	r.readVec2s(s.texcoords_1.get(), num_texcoords_1);
	int num_colors = 0;
	if (!r.readCount(num_colors, 4, "colors")) return 0;
	s.colors.resize(num_colors);
	r.readColors(s.colors.get(), num_colors);

	const int num_vertices = s.targets[0].vertices.size();
	int cwidth = MeshFormatWriter::getIndexWidth(num_weights > num_vertices ? num_weights : num_vertices);
	int num_cindices = 0;
	if (!r.readCount(num_cindices, cwidth, "cindices")) return 0;
	r.readIndices(s.cindices, num_cindices, cwidth);
	int twidth = MeshFormatWriter::getIndexWidth(stored_tvertex_count(num_vertices, s.targets[0].tangents.size(),
		num_texcoords_0, num_texcoords_1, num_colors));
	int num_tindices = 0;
	if (!r.readCount(num_tindices, twidth, "tindices")) return 0;
	r.readIndices(s.tindices, num_tindices, twidth);
	return r.checkEnd();
}

// Everything after the header; the values the file holds are checked by Mesh::check at the end.
int read_body(MeshFormatReader &r, Mesh &mesh, int32_t magic) {
	r.setMethod("Mesh::load_mesh()");
	if (!r.readBindPose(mesh)) return 0;
	for (Mesh::Animation &animation : mesh.animations) {
		int num_bones = 0;
		if (!r.readCount(num_bones, 2, "animated bones")) return 0;
		animation.bones.resize(num_bones);
		r.readShorts(animation.bones.get(), num_bones);
		int flags = r.readUChar();
		if (!r.readFrames(animation, flags, [&r](int, int) { return r.readFloat(); })) return 0;
	}
	for (Mesh::Surface &s : mesh.surfaces) {
		if (!read_surface(r, s)) return 0;
	}
	int32_t third = r.readInt();
	if (!r.checkEnd()) return 0;
	if (third != magic) return r.fail("wrong third magic");
	InlineString reason;
	if (!mesh.check(reason)) return r.fail("%s", reason.get());
	return 1;
}

// -- Writing

// The counts a surface's texture sets and colours are stored with: 0 when they hold only the
// default (0, 0) or white.
struct StoredCounts {
	int texcoords_0;
	int texcoords_1;
	int colors;
	int twidth;
};

int stored_count(const Vector<vec2> &texcoords) {
	for (const vec2 &t : texcoords) {
		if (t != vec2(0.0f, 0.0f)) return texcoords.size();
	}
	return 0;
}

StoredCounts stored_counts(const Mesh::Surface &s) {
	StoredCounts ret;
	ret.texcoords_0 = stored_count(s.texcoords_0);
	ret.texcoords_1 = stored_count(s.texcoords_1);
	ret.colors = 0;
	const bvec4 white(255, 255, 255, 255);
	for (const bvec4 &c : s.colors) {
		if (!(c == white)) {
			ret.colors = s.colors.size();
			break;
		}
	}
	const Mesh::Target &target = s.targets[0];
	ret.twidth = MeshFormatWriter::getIndexWidth(stored_tvertex_count(target.vertices.size(), target.tangents.size(),
		ret.texcoords_0, ret.texcoords_1, ret.colors));
	return ret;
}

// note: the reader takes the tindex width from the counts the file holds, and the weld may give
// a surface whose attributes are all left out (normals only, or none) more attribute vertices
// than those counts; such tindices address nothing in the file, but must still fit the width.
int check_tindex_widths(const Mesh &mesh, InlineString &reason) {
	for (int i = 0; i < mesh.surfaces.size(); i++) {
		const Mesh::Surface &s = mesh.surfaces[i];
		int width = stored_counts(s).twidth;
		if (width == 4) continue;
		int limit = width == 1 ? 256 : 65536;
		for (int t : s.tindices) {
			if (t >= limit) {
				reason.printf("surface %d: tindex %d does not fit the %d-byte width of the stored attributes", i, t, width);
				return 0;
			}
		}
	}
	return 1;
}

// Finite values can still give bounds past the float range (a sphere's radius over points near
// its largest values), which no reader could use.
int check_bounds(const Mesh &mesh, InlineString &reason) {
	auto finite = [](const BoundingBox &box, const BoundingSphere &sphere) {
		const vec3 values[] = {box.getMin(), box.getMax(), sphere.getCenter()};
		for (const vec3 &v : values) {
			if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
		}
		return std::isfinite(sphere.getRadius());
	};
	for (int i = 0; i < mesh.surfaces.size(); i++) {
		if (!finite(mesh.surfaces[i].bound_box, mesh.surfaces[i].bound_sphere)) {
			reason.printf("surface %d: bounds are not finite", i);
			return 0;
		}
	}
	if (!finite(mesh.bound_box, mesh.bound_sphere)) {
		reason.printf("bounds are not finite");
		return 0;
	}
	return 1;
}

void write_animation(MeshFormatWriter &w, const Mesh::Animation &animation) {
	const int num_bones = animation.bones.size();
	w.writeCount(num_bones);
	for (int16_t bone : animation.bones) w.writeShort(bone);
	const int flags = MeshFormatWriter::getAnimationFlags(animation);
	w.writeUChar((unsigned char)flags);
	w.writeCount(animation.frames.size());

	// note: a component is compared with the value last written for it, which is the value the
	// reader holds, so that steps below the tolerance never add up to a drift
	Vector<float> last_xyz, last_scale;
	Vector<int16_t> last_rot;
	last_xyz.resize(3 * num_bones);
	last_scale.resize(3 * num_bones);
	last_rot.resize(4 * num_bones);
	for (int f = 0; f < animation.frames.size(); f++) {
		const Mesh::Frame &frame = animation.frames[f];
		for (int k = 0; k < num_bones; k++) {
			// a frame without a channel that others have stands for the rest value
			const vec3 p = frame.xyz.size() ? frame.xyz[k] : vec3_zero;
			const vec3 s = frame.scale.size() ? frame.scale[k] : vec3_one;
			const float xyz[3] = {p.x, p.y, p.z};
			const float scale[3] = {s.x, s.y, s.z};
			int16_t rot[4];
			MeshFormatWriter::quantizeQuat(frame.rot.size() ? frame.rot[k] : quat_identity, rot);

			int frame_flags = f == 0 ? flags : 0;
			for (int axis = 0; f > 0 && axis < 3; axis++) {
				if ((flags & MeshFramePosition) && !(std::fabs(xyz[axis] - last_xyz[3 * k + axis]) < EPSILON)) {
					frame_flags |= 0x01 << axis;
				}
				if ((flags & MeshFrameScale) && !(std::fabs(scale[axis] - last_scale[3 * k + axis]) < EPSILON)) {
					frame_flags |= 0x10 << axis;
				}
			}
			if (f > 0 && (flags & MeshFrameRotation)) {
				for (int i = 0; i < 4; i++) {
					if (rot[i] != last_rot[4 * k + i]) frame_flags |= MeshFrameRotation;
				}
			}

			w.writeUChar((unsigned char)frame_flags);
			for (int axis = 0; axis < 3; axis++) {
				if (!(frame_flags & (0x01 << axis))) continue;
				w.writeFloat(xyz[axis]);
				last_xyz[3 * k + axis] = xyz[axis];
			}
			if (frame_flags & MeshFrameRotation) w.writeQuat4s(rot);
			for (int i = 0; i < 4; i++) last_rot[4 * k + i] = rot[i];
			for (int axis = 0; axis < 3; axis++) {
				if (!(frame_flags & (0x10 << axis))) continue;
				w.writeFloat(scale[axis]);
				last_scale[3 * k + axis] = scale[axis];
			}
		}
	}
}

void write_surface(MeshFormatWriter &w, const Mesh::Surface &s) {
	for (const Mesh::Target &target : s.targets) {
		w.writeCount(target.vertices.size());
		w.writeVec3s(target.vertices.get(), target.vertices.size());
		w.writeCount(target.tangents.size());
		w.writeQuat4s(target.tangents.get(), target.tangents.size());
	}

	w.writeCount(s.weights.size());
	for (const Mesh::Weight &weight : s.weights) {
		w.writeUChar((unsigned char)weight.count);
		for (int i = 0; i < weight.count; i++) {
			w.writeShort(weight.bones[i]);
			w.writeUShort(MeshFormatWriter::quantizeFactor(weight.weights[i]));
		}
	}

	const StoredCounts counts = stored_counts(s);
	w.writeCount(counts.texcoords_0);
	w.writeVec2s(s.texcoords_0.get(), counts.texcoords_0);
	w.writeCount(counts.texcoords_1);
	w.writeVec2s(s.texcoords_1.get(), counts.texcoords_1);
	w.writeCount(counts.colors);
	w.writeColors(s.colors.get(), counts.colors);

	const int num_vertices = s.targets[0].vertices.size();
	const int num_weights = s.weights.size();
	w.writeCount(s.cindices.size());
	w.writeIndices(s.cindices, MeshFormatWriter::getIndexWidth(num_weights > num_vertices ? num_weights : num_vertices));
	w.writeCount(s.tindices.size());
	w.writeIndices(s.tindices, counts.twidth);
}

} // namespace

int Mesh::info_mesh(File &file, int32_t &magic) {
	MeshFormatReader r(file, "Mesh::info_mesh()");
	// A cut magic reads as 0: not ours either, and left to the reader of older files to report.
	magic = r.readInt();
	if (magic != Magic) return 0;
	try {
		if (!r.readHeader(*this, AnimationSize)) return 0;
		int num_surfaces = 0;
		if (!r.readCount(num_surfaces, SurfaceSize, "surfaces")) return 0;
		surfaces.resize(num_surfaces);
		for (Surface &s : surfaces) {
			s.name = file.readString2().get();
			vec3 min = r.readVec3();
			vec3 max = r.readVec3();
			vec3 center = r.readVec3();
			float radius = r.readFloat();
			s.bound_box.set(min, max);
			s.bound_sphere.set(center, radius);
			int num_targets = 0;
			if (!r.readCount(num_targets, TargetSize, "surface targets")) return 0;
			if (num_targets == 0) return r.fail("wrong number of surface targets");
			s.targets.resize(num_targets);
			for (Target &target : s.targets) {
				target.name = file.readString2().get();
				target.vertices.clear();
				target.normals.clear();
				target.tangents.clear();
			}
			s.weights.clear();
			s.texcoords_0.clear();
			s.texcoords_1.clear();
			s.colors.clear();
			s.cindices.clear();
			s.tindices.clear();
			s.intersection_nodes.clear();
			s.intersection_triangles.clear();
		}
	} catch (const char *message) {
		Log::error("%s", message);
		return 0;
	}
	int32_t second = r.readInt();
	if (!r.checkEnd()) return 0;
	if (second != magic) return r.fail("wrong second magic");
	return 1;
}

int Mesh::info_mesh(const char *name) {
	return meshFormatReadFile(*this, name, "Mesh::info_mesh()", [this](File &file, int32_t &magic) { return info_mesh(file, magic); },
		[](File &, int32_t) { return 1; });
}

int Mesh::load_mesh(const char *name) {
	return meshFormatReadFile(*this, name, "Mesh::load_mesh()", [this](File &file, int32_t &magic) { return info_mesh(file, magic); },
		[this](File &file, int32_t magic) {
			MeshFormatReader r(file, "Mesh::load_mesh()");
			return read_body(r, *this, magic);
		});
}

int Mesh::save_mesh(const char *name, const char *path) const {
	// Refused before anything is written: what the reader would reject.
	InlineString reason;
	if (!check(reason) || !MeshFormatWriter::checkEmptyFrames(*this, reason) || !check_tindex_widths(*this, reason) ||
		!check_bounds(*this, reason)) {
		Log::error("Mesh::save_mesh(): %s, can't write \"%s\" file\n", reason.get(), name);
		return 0;
	}

	File file;
	if (!file.open(path ? path : name, "wb")) {
		Log::error("Mesh::save_mesh(): can't create \"%s\" file\n", name);
		return 0;
	}
	MeshFormatWriter w(file);
	w.writeInt(Magic);
	w.writeHeader(*this);
	w.writeCount(surfaces.size());
	for (const Surface &s : surfaces) {
		file.writeString2(s.name.get());
		w.writeVec3(s.bound_box.getMin());
		w.writeVec3(s.bound_box.getMax());
		w.writeVec3(s.bound_sphere.getCenter());
		w.writeFloat(s.bound_sphere.getRadius());
		w.writeCount(s.targets.size());
		for (const Target &target : s.targets) file.writeString2(target.name.get());
	}
	w.writeInt(Magic);
	w.writeBindPose(*this);
	for (int i = 0; i < animations.size() && !file.getError(); i++) write_animation(w, animations[i]);
	for (int i = 0; i < surfaces.size() && !file.getError(); i++) write_surface(w, surfaces[i]);
	w.writeInt(Magic);
	return w.finish("Mesh::save_mesh()", name);
}
