// The reading and writing steps that the .mesh and .anim formats share.
#include "mesh/MeshFormat.h"

#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <memory>

namespace {

// Least bytes one bone takes in either format: a name (length and NUL), the parent, and the
// bind pose (position, rotation and scale: ten floats).
const int64_t BoneSize = 2 + 2 + 40;

// Elements per transfer of the array helpers, so that large arrays need no second buffer.
const int Chunk = 1024;
// Tangent frames are quantised on several threads, this many at a time into one buffer, in
// ranges of at least QuatGrain.
const int QuatBatch = 1 << 16;
const int QuatGrain = 1 << 12;

// Undoes MeshFormatWriter::quantizeQuat. The four shorts are x, y, z and w in that order, so a
// stored 32767 reads back as about 1.0 before normalising.
quat dequantize(const int16_t *q) {
	// note: 1/32767 is applied as this float, and the result normalised as every read rotation
	const float scale = 3.0518509e-05f;
	quat ret(vec4(q[0] * scale, q[1] * scale, q[2] * scale, q[3] * scale));
	return ret * normalizeFactor(dot(ret, ret));
}

} // namespace

// -- MeshFormatReader

int MeshFormatReader::fail(const char *format, ...) {
	// Formats the message first and returns 0 in every case, so a caller can end with return
	// fail(...) and pass the failure up.
	va_list args;
	va_start(args, format);
	InlineString what;
	what.vprintf(format, args);
	va_end(args);
	Log::error("%s: %s in \"%s\" file\n", method, what.get(), file.getName());
	return 0;
}

int MeshFormatReader::checkEnd() {
	// Reads are not checked one by one. The file's error flag gathers every short read, so one
	// call after a run of reads covers the whole run.
	if (file.getError()) return fail("unexpected end of data");
	return 1;
}

int MeshFormatReader::readCount(int &count, int64_t size, const char *what) {
	count = file.readInt2();
	if (!checkEnd()) return 0;
	// Example: with 100 bytes left and size 44 (BoneSize), the limit is 2. With size 0, if earlier
	// animations took 60000 empty frames, the next may take at most 5536.
	int64_t limit = size > 0 ? file.getBytesLeft() / size : MeshMaxEmptyFrames - empty_frames;
	if (count < 0 || count > limit) return fail("wrong number of %s %d", what, count);
	// Only size-0 counts draw on this budget. It is shared by every animation without bones in
	// this reader's file, just as MeshFormatWriter::checkEmptyFrames sums them on saving.
	if (size == 0) empty_frames += count;
	return 1;
}

int16_t MeshFormatReader::readShort() {
	// Picks the swapped read when the file's byte-swap flag is set. Every scalar and array helper
	// below follows the same pattern.
	return file.getByteSwap() ? file.readShortSwapped() : file.readShort();
}

uint16_t MeshFormatReader::readUShort() {
	return file.getByteSwap() ? file.readUShortSwapped() : file.readUShort();
}

int32_t MeshFormatReader::readInt() {
	return file.getByteSwap() ? file.readIntSwapped() : file.readInt();
}

float MeshFormatReader::readFloat() {
	return file.getByteSwap() ? file.readFloatSwapped() : file.readFloat();
}

void MeshFormatReader::readShorts(int16_t *values, int n) {
	if (n == 0) return; // an empty vector has no storage to hand the C library
	if (file.getByteSwap()) {
		file.readShortArraySwapped(values, n);
	} else {
		file.readShortArray(values, n);
	}
}

int MeshFormatReader::read_floats(float *values, int n) {
	return file.getByteSwap() ? file.readFloatArraySwapped(values, n) : file.readFloatArray(values, n);
}

vec3 MeshFormatReader::readVec3() {
	// Zero-initialised, so the vector stays defined whatever a short read left. The error flag
	// still records the short read for checkEnd.
	float v[3] = {};
	read_floats(v, 3);
	return vec3(v[0], v[1], v[2]);
}

void MeshFormatReader::readVec3s(vec3 *values, int n) {
	// One stack buffer of 3 * Chunk floats serves every chunk, so n = 2500 goes as 1024, 1024 and
	// 452 elements. A failed chunk returns early and leaves the later elements as they were.
	float buffer[3 * Chunk];
	for (int done = 0; done < n; done += Chunk) {
		int count = n - done < Chunk ? n - done : Chunk;
		if (!read_floats(buffer, 3 * count)) return;
		for (int i = 0; i < count; i++) values[done + i] = vec3(buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]);
	}
}

void MeshFormatReader::readVec2s(vec2 *values, int n) {
	float buffer[2 * Chunk];
	for (int done = 0; done < n; done += Chunk) {
		int count = n - done < Chunk ? n - done : Chunk;
		if (!read_floats(buffer, 2 * count)) return;
		for (int i = 0; i < count; i++) values[done + i] = vec2(buffer[2 * i], buffer[2 * i + 1]);
	}
}

quat MeshFormatReader::readQuat4f() {
	float v[4] = {};
	read_floats(v, 4);
	return quat(vec4(v[0], v[1], v[2], v[3]));
}

quat MeshFormatReader::readQuat4s() {
	int16_t q[4] = {};
	readShorts(q, 4);
	return dequantize(q);
}

void MeshFormatReader::readQuat4s(quat *values, int n) {
	int16_t buffer[4 * Chunk];
	for (int done = 0; done < n; done += Chunk) {
		int count = n - done < Chunk ? n - done : Chunk;
		// Reads the shorts directly rather than through readShorts, because the result is needed
		// to stop at the first failed chunk.
		if (file.getByteSwap() ? !file.readShortArraySwapped(buffer, 4 * count) : !file.readShortArray(buffer, 4 * count)) {
			return;
		}
		// Each group of four shorts at buffer + 4 * i becomes one quaternion, x to w.
		for (int i = 0; i < count; i++) values[done + i] = dequantize(buffer + 4 * i);
	}
}

void MeshFormatReader::readIndices(Vector<int> &indices, int count, int width) {
	// Sized before the empty check, so a count of 0 still leaves indices empty.
	indices.resize(count);
	int *out = indices.get();
	if (count == 0) return;
	// Four-byte indices go straight into the vector's storage. Narrower ones pass through a Chunk
	// buffer and are widened to int one by one.
	if (width == 4) {
		if (file.getByteSwap()) {
			file.readIntArraySwapped(out, count);
		} else {
			file.readIntArray(out, count);
		}
		return;
	}
	// note: a short read leaves the rest of the buffer unread; nothing of it is copied
	for (int done = 0; done < count; done += Chunk) {
		int n = count - done < Chunk ? count - done : Chunk;
		if (width == 1) {
			unsigned char buffer[Chunk];
			if (file.read(buffer, 1, (size_t)n) != (size_t)n) return;
			for (int i = 0; i < n; i++) out[done + i] = buffer[i];
		} else {
			uint16_t buffer[Chunk];
			if (file.getByteSwap() ? !file.readUShortArraySwapped(buffer, n) : !file.readUShortArray(buffer, n)) return;
			for (int i = 0; i < n; i++) out[done + i] = buffer[i];
		}
	}
}

void MeshFormatReader::readColors(bvec4 *values, int n) {
	// Single bytes have no byte order, so colours are read raw with no swapped variant.
	static_assert(sizeof(bvec4) == 4, "a colour is four bytes, red to alpha");
	if (n > 0) file.read(values, 4, (size_t)n);
}

int MeshFormatReader::readHeader(Mesh &mesh, int64_t animation_size) {
	// Same order as MeshFormatWriter::writeHeader: min, max, sphere centre, radius, then bones and
	// animation names.
	vec3 min = readVec3();
	vec3 max = readVec3();
	vec3 center = readVec3();
	float radius = readFloat();
	mesh.bound_box.set(min, max);
	mesh.bound_sphere.set(center, radius);

	int num_bones = 0;
	// BoneSize also counts the bind pose, which readBindPose reads later, because those bytes
	// still lie ahead in the file.
	if (!readCount(num_bones, BoneSize, "bones")) return 0;
	mesh.bones.resize(num_bones);
	for (Mesh::Bone &bone : mesh.bones) {
		bone.name = file.readString2().get();
		bone.parent = readShort();
	}
	// One check covers every bone name and parent read in the loop above.
	if (!checkEnd()) return 0;

	int num_animations = 0;
	if (!readCount(num_animations, animation_size, "animations")) return 0;
	mesh.animations.resize(num_animations);
	for (Mesh::Animation &animation : mesh.animations) {
		animation.name = file.readString2().get();
		// The body reader fills bones and frames later. info reads only the header, so it leaves
		// every animation with none.
		animation.bones.clear();
		animation.frames.clear();
	}
	return checkEnd();
}

int MeshFormatReader::readBindPose(Mesh &mesh) {
	// Relies on readHeader having sized mesh.bones; it reads no count of its own.
	for (Mesh::Bone &bone : mesh.bones) {
		bone.position = readVec3();
		bone.rotation = readQuat4f();
		bone.scale = readVec3();
	}
	return checkEnd();
}

void MeshFormatReader::keep_frame(Mesh::Frame &frame, const Mesh::Frame &previous) {
	// Copies the previous frame's vectors whole, so any component a record leaves out keeps its
	// earlier value. readFrames calls this only from the second frame on.
	frame.xyz = previous.xyz;
	frame.rot = previous.rot;
	frame.scale = previous.scale;
}

// -- MeshFormatWriter

void MeshFormatWriter::writeShort(int16_t value) {
	if (file.getByteSwap()) {
		file.writeShortSwapped(value);
	} else {
		file.writeShort(value);
	}
}

void MeshFormatWriter::writeUShort(uint16_t value) {
	if (file.getByteSwap()) {
		file.writeUShortSwapped(value);
	} else {
		file.writeUShort(value);
	}
}

void MeshFormatWriter::writeInt(int32_t value) {
	if (file.getByteSwap()) {
		file.writeIntSwapped(value);
	} else {
		file.writeInt(value);
	}
}

void MeshFormatWriter::writeFloat(float value) {
	if (file.getByteSwap()) {
		file.writeFloatSwapped(value);
	} else {
		file.writeFloat(value);
	}
}

void MeshFormatWriter::write_floats(const float *values, int n) {
	if (file.getByteSwap()) {
		file.writeFloatArraySwapped(values, n);
	} else {
		file.writeFloatArray(values, n);
	}
}

void MeshFormatWriter::write_shorts(const int16_t *values, int n) {
	if (file.getByteSwap()) {
		file.writeShortArraySwapped(values, n);
	} else {
		file.writeShortArray(values, n);
	}
}

void MeshFormatWriter::writeVec3(const vec3 &v) {
	const float values[3] = {v.x, v.y, v.z};
	write_floats(values, 3);
}

void MeshFormatWriter::writeVec3s(const vec3 *values, int n) {
	// Mirrors readVec3s: packs up to Chunk vectors into one float buffer, so each chunk is a
	// single array write.
	float buffer[3 * Chunk];
	for (int done = 0; done < n; done += Chunk) {
		int count = n - done < Chunk ? n - done : Chunk;
		for (int i = 0; i < count; i++) {
			const vec3 &v = values[done + i];
			buffer[3 * i] = v.x;
			buffer[3 * i + 1] = v.y;
			buffer[3 * i + 2] = v.z;
		}
		write_floats(buffer, 3 * count);
	}
}

void MeshFormatWriter::writeVec2s(const vec2 *values, int n) {
	float buffer[2 * Chunk];
	for (int done = 0; done < n; done += Chunk) {
		int count = n - done < Chunk ? n - done : Chunk;
		for (int i = 0; i < count; i++) {
			buffer[2 * i] = values[done + i].x;
			buffer[2 * i + 1] = values[done + i].y;
		}
		write_floats(buffer, 2 * count);
	}
}

void MeshFormatWriter::writeQuat4f(const quat &q) {
	// Stored as x, y, z, w, the order readQuat4f reads back.
	const float values[4] = {q.x, q.y, q.z, q.w};
	write_floats(values, 4);
}

void MeshFormatWriter::writeQuat4s(const int16_t *q) {
	write_shorts(q, 4);
}

void MeshFormatWriter::writeQuat4s(const quat *values, int n) {
	// The buffer holds at most QuatBatch quaternions, so n = 100000 goes as batches of 65536 and
	// 34464.
	if (n <= 0) return;
	const int batch = std::min(n, QuatBatch);
	std::unique_ptr<int16_t[]> buffer(new int16_t[4 * (size_t)batch]);
	for (int done = 0; done < n; done += batch) {
		const int count = std::min(n - done, batch);
		const quat *from = values + done;
		int16_t *to = buffer.get();
		// Each index i writes only its own four shorts at to + 4 * i. Ranges on separate threads
		// therefore share no slots, and the output keeps the input order.
		Parallel::forRanges(count, QuatGrain, [&](int begin, int end) {
			for (int i = begin; i < end; i++) quantizeQuat(from[i], to + 4 * i);
		});
		// The batch is written only after forRanges returns; then the buffer is reused for the
		// next batch.
		write_shorts(to, 4 * count);
	}
}

void MeshFormatWriter::writeColors(const bvec4 *values, int n) {
	if (n > 0) file.write(values, 4, (size_t)n);
}

void MeshFormatWriter::writeIndices(const Vector<int> &indices, int width) {
	const int count = indices.size();
	const int *in = indices.get();
	if (count == 0) return;
	if (width == 4) {
		if (file.getByteSwap()) {
			file.writeIntArraySwapped(in, count);
		} else {
			file.writeIntArray(in, count);
		}
		return;
	}
	for (int done = 0; done < count; done += Chunk) {
		int n = count - done < Chunk ? count - done : Chunk;
		if (width == 1) {
			unsigned char buffer[Chunk];
			// The casts keep only the low 8 or 16 bits, which is why every index must fit width,
			// as chosen by getIndexWidth.
			for (int i = 0; i < n; i++) buffer[i] = (unsigned char)in[done + i];
			file.write(buffer, 1, (size_t)n);
		} else {
			uint16_t buffer[Chunk];
			for (int i = 0; i < n; i++) buffer[i] = (uint16_t)in[done + i];
			if (file.getByteSwap()) {
				file.writeUShortArraySwapped(buffer, n);
			} else {
				file.writeUShortArray(buffer, n);
			}
		}
	}
}

void MeshFormatWriter::writeHeader(const Mesh &mesh) {
	writeVec3(mesh.bound_box.getMin());
	writeVec3(mesh.bound_box.getMax());
	writeVec3(mesh.bound_sphere.getCenter());
	writeFloat(mesh.bound_sphere.getRadius());
	// Counts are written with writeInt2, the form readCount reads back with readInt2.
	writeCount(mesh.bones.size());
	for (const Mesh::Bone &bone : mesh.bones) {
		file.writeString2(bone.name.get());
		writeShort(bone.parent);
	}
	writeCount(mesh.animations.size());
	// No animated bones are written here; the format's body writer stores them with the frames.
	for (const Mesh::Animation &animation : mesh.animations) file.writeString2(animation.name.get());
}

void MeshFormatWriter::writeBindPose(const Mesh &mesh) {
	// Same order readBindPose reads: position, rotation as four floats, then scale.
	for (const Mesh::Bone &bone : mesh.bones) {
		writeVec3(bone.position);
		writeQuat4f(bone.rotation);
		writeVec3(bone.scale);
	}
}

int MeshFormatWriter::finish(const char *method, const char *name) {
	String written(file.getName()); // name may stand for a file written under another name
	// note: close() also reports writes that failed while still buffered, as on a full disk
	int ok = file.getError() == 0;
	// A failed close fails the whole write, even when every earlier write reported success.
	if (file.close() != 0) ok = 0;
	if (ok) return 1;
	Log::error("%s: can't write \"%s\" file\n", method, name);
	// never a device such as /dev/full, which may be ours to remove when we run as root
	if (FileSystem::isFile(written.get())) FileSystem::remove(written.get());
	return 0;
}

int16_t MeshFormatWriter::quantizeUnit(float c) {
	// Truncation goes toward zero and both ends are ±32767, so 0.5 gives 16383, -1 gives -32767
	// and 1.2 clamps to 32767. -32768 never appears.
	double q = std::trunc((double)c * 32767.0);
	// NaN passes through trunc and fails both comparisons below, so it is caught first.
	if (std::isnan(q)) return 0;
	if (q < -32767.0) return -32767;
	if (q > 32767.0) return 32767;
	return (int16_t)q;
}

void MeshFormatWriter::quantizeQuat(const quat &q, int16_t *ret) {
	ret[0] = quantizeUnit(q.x);
	ret[1] = quantizeUnit(q.y);
	ret[2] = quantizeUnit(q.z);
	ret[3] = quantizeUnit(q.w);
}

uint16_t MeshFormatWriter::quantizeFactor(float c) {
	// Example: 0.25 gives 16383 (16383.75 truncated), 1.0 gives 65535, and negatives give 0. The
	// .anim writer divides by a range one more than the spread, so its factors stay below 1.
	double q = std::trunc((double)c * 65535.0);
	if (std::isnan(q) || q < 0.0) return 0;
	if (q > 65535.0) return 65535;
	return (uint16_t)q;
}

int MeshFormatWriter::getIndexWidth(int count) {
	// Examples: count 255 gives 1 byte, 256 gives 2, and 65536 gives 4.
	if (count < 256) return 1;
	if (count < 65536) return 2;
	return 4;
}

int MeshFormatWriter::getAnimationFlags(const Mesh::Animation &animation) {
	// note: the comparisons fail for NaN, so a NaN component counts as a value to store
	int flags = 0;
	for (const Mesh::Frame &frame : animation.frames) {
		for (const vec3 &v : frame.xyz) {
			// One differing vector sets all three axis bits of the channel, since
			// MeshFramePosition is 0x07.
			if (v != vec3_zero) flags |= MeshFramePosition;
		}
		for (const quat &q : frame.rot) {
			if (q != quat_identity) flags |= MeshFrameRotation;
		}
		for (const vec3 &v : frame.scale) {
			// Likewise, any scale other than (1, 1, 1) sets all of 0x70.
			if (v != vec3_one) flags |= MeshFrameScale;
		}
	}
	return flags;
}

int MeshFormatWriter::checkEmptyFrames(const Mesh &mesh, InlineString &reason) {
	int64_t total = 0;
	for (int a = 0; a < mesh.animations.size(); a++) {
		const Mesh::Animation &animation = mesh.animations[a];
		// The reader bounds the frames of animations with bones by file size, so only animations
		// without bones count here.
		if (animation.bones.size() != 0) continue;
		total += animation.frames.size();
		// Example: two bone-less animations of 40000 frames each pass at the first (total 40000)
		// and fail at the second (80000), naming animation 1.
		if (total > MeshMaxEmptyFrames) {
			reason.printf("animation %d: %d frames without bones, %lld in all", a, animation.frames.size(),
				(long long)total);
			return 0;
		}
	}
	return 1;
}
