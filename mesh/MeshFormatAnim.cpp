// The .anim file ("an10"): bounds, skeleton and animations without geometry. Positions and
// scales are stored as 16-bit steps of a per-animation range, rotations as in .mesh files.
#include "mesh/Mesh.h"

#include "core/Log.h"
#include "mesh/MeshFormat.h"

namespace {

const int32_t Magic = 0x30316E61; // "an10"

// Least bytes one animation takes in the file: name, bone count, the position and scale
// ranges (four vec3), flags and frame count.
const int64_t AnimationSize = 2 + 1 + 48 + 1 + 1;

// -- Reading

int read_animation(MeshFormatReader &r, Mesh::Animation &animation) {
	int num_bones = 0;
	if (!r.readCount(num_bones, 2, "animated bones")) return 0;
	animation.bones.resize(num_bones);
	r.readShorts(animation.bones.get(), num_bones);
	// min and range of positions (channel 0) and scales (channel 1), per axis
	float min[2][3], range[2][3];
	for (int channel = 0; channel < 2; channel++) {
		vec3 m = r.readVec3();
		vec3 d = r.readVec3();
		const float ms[3] = {m.x, m.y, m.z};
		const float ds[3] = {d.x, d.y, d.z};
		for (int axis = 0; axis < 3; axis++) {
			min[channel][axis] = ms[axis];
			range[channel][axis] = ds[axis];
		}
	}
	int flags = r.readUChar();
	return r.readFrames(animation, flags, [&](int channel, int axis) {
		float q = r.readUShort();
		return q * 1.5259022e-05f * range[channel][axis] + min[channel][axis];
	});
}

int read_body(MeshFormatReader &r, Mesh &mesh, int32_t magic) {
	r.setMethod("Mesh::load_anim()");
	if (!r.readBindPose(mesh)) return 0;
	for (Mesh::Animation &animation : mesh.animations) {
		if (!read_animation(r, animation)) return 0;
	}
	int32_t third = r.readInt();
	if (!r.checkEnd()) return 0;
	if (third != magic) return r.fail("wrong third magic");
	// surfaces do not come from this file
	InlineString reason;
	if (!mesh.checkBones(reason) || !mesh.checkBoneValues(reason)) return r.fail("%s", reason.get());
	return 1;
}

// -- Writing

// Quantised channels of one bone in one frame.
struct BoneRecord {
	uint16_t xyz[3];
	int16_t rot[4];
	uint16_t scale[3];
};

// A frame without a channel that others have stands for the rest value.
vec3 position(const Mesh::Frame &frame, int k) {
	return frame.xyz.size() ? frame.xyz[k] : vec3_zero;
}
vec3 scale(const Mesh::Frame &frame, int k) {
	return frame.scale.size() ? frame.scale[k] : vec3_one;
}

void quantize(const vec3 &v, const vec3 &min, const vec3 &range, uint16_t *ret) {
	ret[0] = MeshFormatWriter::quantizeFactor((v.x - min.x) / range.x);
	ret[1] = MeshFormatWriter::quantizeFactor((v.y - min.y) / range.y);
	ret[2] = MeshFormatWriter::quantizeFactor((v.z - min.z) / range.z);
}

void write_animation(MeshFormatWriter &w, const Mesh::Animation &animation) {
	const int num_bones = animation.bones.size();
	w.writeCount(num_bones);
	for (int16_t bone : animation.bones) w.writeShort(bone);
	const int flags = MeshFormatWriter::getAnimationFlags(animation);

	// The range is one more than the spread, so that no step reaches 65535 and a constant
	// component gets a range of 1; a channel left out keeps the start values.
	vec3 xyz_min(INF, INF, INF), xyz_max(-INF, -INF, -INF);
	vec3 scale_min = xyz_min, scale_max = xyz_max;
	for (const Mesh::Frame &frame : animation.frames) {
		for (int k = 0; k < num_bones; k++) {
			if (flags & MeshFramePosition) {
				xyz_min = min(xyz_min, position(frame, k));
				xyz_max = max(xyz_max, position(frame, k));
			}
			if (flags & MeshFrameScale) {
				scale_min = min(scale_min, scale(frame, k));
				scale_max = max(scale_max, scale(frame, k));
			}
		}
	}
	const vec3 xyz_range = xyz_max - xyz_min + vec3_one;
	const vec3 scale_range = scale_max - scale_min + vec3_one;
	w.writeVec3(xyz_min);
	w.writeVec3(xyz_range);
	w.writeVec3(scale_min);
	w.writeVec3(scale_range);
	w.writeUChar((unsigned char)flags);
	w.writeCount(animation.frames.size());

	// The values last written per bone: the reader holds the same, so comparing with them
	// writes exactly the steps that changed.
	Vector<BoneRecord> kept;
	kept.resize(num_bones);
	for (int f = 0; f < animation.frames.size(); f++) {
		const Mesh::Frame &frame = animation.frames[f];
		for (int k = 0; k < num_bones; k++) {
			BoneRecord next;
			quantize(position(frame, k), xyz_min, xyz_range, next.xyz);
			MeshFormatWriter::quantizeQuat(frame.rot.size() ? frame.rot[k] : quat_identity, next.rot);
			quantize(scale(frame, k), scale_min, scale_range, next.scale);
			BoneRecord &last = kept[k];
			int frame_flags = f == 0 ? flags : 0;
			for (int axis = 0; f > 0 && axis < 3; axis++) {
				if ((flags & MeshFramePosition) && next.xyz[axis] != last.xyz[axis]) frame_flags |= 0x01 << axis;
				if ((flags & MeshFrameScale) && next.scale[axis] != last.scale[axis]) frame_flags |= 0x10 << axis;
			}
			for (int i = 0; f > 0 && (flags & MeshFrameRotation) && i < 4; i++) {
				if (next.rot[i] != last.rot[i]) frame_flags |= MeshFrameRotation;
			}
			last = next;

			w.writeUChar((unsigned char)frame_flags);
			for (int axis = 0; axis < 3; axis++) {
				if (frame_flags & (0x01 << axis)) w.writeUShort(last.xyz[axis]);
			}
			if (frame_flags & MeshFrameRotation) w.writeQuat4s(last.rot);
			for (int axis = 0; axis < 3; axis++) {
				if (frame_flags & (0x10 << axis)) w.writeUShort(last.scale[axis]);
			}
		}
	}
}

} // namespace

int Mesh::info_anim(File &file, int32_t &magic) {
	MeshFormatReader r(file, "Mesh::info_anim()");
	// note: a file too short for the magic reads it as 0 and is reported as a wrong magic
	magic = r.readInt();
	if (magic != Magic) return r.fail("wrong first magic 0x%x", (unsigned)magic);
	try {
		if (!r.readHeader(*this, AnimationSize)) return 0;
	} catch (const char *message) {
		Log::error("%s", message);
		return 0;
	}
	int32_t second = r.readInt();
	if (!r.checkEnd()) return 0;
	if (second != magic) return r.fail("wrong second magic");
	return 1;
}

int Mesh::info_anim(const char *name) {
	return meshFormatReadFile(*this, name, "Mesh::info_anim()", [this](File &file, int32_t &magic) { return info_anim(file, magic); },
		[](File &, int32_t) { return 1; });
}

int Mesh::load_anim(const char *name) {
	return meshFormatReadFile(*this, name, "Mesh::load_anim()", [this](File &file, int32_t &magic) { return info_anim(file, magic); },
		[this](File &file, int32_t magic) {
			MeshFormatReader r(file, "Mesh::load_anim()");
			return read_body(r, *this, magic);
		});
}

int Mesh::save_anim(const char *name, const char *path) const {
	// Refused before anything is written: what the reader would reject. Surfaces are not stored.
	InlineString reason;
	if (!checkBones(reason) || !checkBoneValues(reason) || !MeshFormatWriter::checkEmptyFrames(*this, reason)) {
		Log::error("Mesh::save_anim(): %s, can't write \"%s\" file\n", reason.get(), name);
		return 0;
	}

	File file;
	if (!file.open(path ? path : name, "wb")) {
		Log::error("Mesh::save_anim(): can't create \"%s\" file\n", name);
		return 0;
	}
	MeshFormatWriter w(file);
	w.writeInt(Magic);
	w.writeHeader(*this);
	w.writeInt(Magic);
	w.writeBindPose(*this);
	for (int i = 0; i < animations.size() && !file.getError(); i++) write_animation(w, animations[i]);
	w.writeInt(Magic);
	return w.finish("Mesh::save_anim()", name);
}
