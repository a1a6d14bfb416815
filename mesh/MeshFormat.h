// MeshFormatReader and MeshFormatWriter: what the .mesh and .anim formats share. Values go
// through the file's byte order; counts are bounded by the bytes left; the first failure of a
// read is logged once as "<method>: <what> in \"<name>\" file\n"; rotations, tangents and skin
// factors are quantised to 16 bits; and both formats open with the same header rows (bounds,
// bone names and parents, animation names) and store animation frames under one flag scheme.
#pragma once

#include "core/File.h"
#include "core/Log.h"
#include "mesh/Mesh.h"

#include <cstdint>

// Channel bits of the animation flags and of every bone record's frame flags.
enum {
	MeshFramePosition = 0x07, // bits 0-2: x, y, z
	MeshFrameRotation = 0x08,
	MeshFrameScale = 0x70,    // bits 4-6: x, y, z
	MeshFrameUnused = 0x80,   // bit 7: nothing; readers ignore it
};

// note: the frames of an animation without animated bones take no bytes in the file, so their
// count cannot be bounded by its size; this cap on all such frames of a file together keeps what
// a tiny file can make us allocate small (a few megabytes, where a cap per animation would let
// every few bytes of animation records add as much), and the writers refuse more so that every
// file they write reads.
const int MeshMaxEmptyFrames = 65536;

class MeshFormatReader {
public:
	MeshFormatReader(File &file, const char *method) : file(file), method(method) {}

	// Failures are reported as method's from now on ("Mesh::load_mesh()").
	void setMethod(const char *m) { method = m; }

	// Logs "<method>: <what> in \"<name>\" file\n"; returns 0.
	int fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
	// 1 while every read came whole; else logs "unexpected end of data" and returns 0.
	int checkEnd();
	// A compressed count of elements that take at least size bytes each in the rest of the file:
	// 0 with "wrong number of <what> <count>" when it is negative or more than the bytes left
	// can hold. Size 0 bounds it instead by what the counts of size 0 read before through this
	// reader have left of MeshMaxEmptyFrames.
	int readCount(int &count, int64_t size, const char *what);

	unsigned char readUChar() { return file.readUChar(); }
	int16_t readShort();
	uint16_t readUShort();
	int32_t readInt();
	float readFloat();
	void readShorts(int16_t *values, int n);
	vec3 readVec3();
	// Arrays of three floats or two floats per element.
	void readVec3s(vec3 *values, int n);
	void readVec2s(vec2 *values, int n);
	// Four floats, as stored.
	quat readQuat4f();
	// Four int16 each times 1/32767, then normalised.
	quat readQuat4s();
	void readQuat4s(quat *values, int n);
	// Four bytes each: red, green, blue, alpha.
	void readColors(bvec4 *values, int n);
	// count indices of width bytes each (1, 2 or 4) into indices, which is sized to count.
	void readIndices(Vector<int> &indices, int count, int width);

	// Header rows shared by both formats: bounds, bones (name and parent), animation names.
	// size is the least number of bytes one animation takes in the file.
	int readHeader(Mesh &mesh, int64_t animation_size);
	// Every bone's position, rotation and scale.
	int readBindPose(Mesh &mesh);
	// The frame records of an animation whose bones are set: reads F, then per frame one record
	// per animated bone. A record's flags name the components it holds; those it leaves out keep
	// the bone's value of the previous frame. component(channel, axis) reads one position
	// (channel 0) or scale (channel 1) component.
	template <class Component>
	int readFrames(Mesh::Animation &animation, int flags, Component component);

	File &file;

private:
	int read_floats(float *values, int n);
	// Every component a record leaves out keeps the previous frame's value.
	void keep_frame(Mesh::Frame &frame, const Mesh::Frame &previous);

	const char *method;
	int empty_frames = 0; // counted by readCount with size 0
};

// Opens the named file for a reader: header(file, magic) reads and checks the header, then
// body(file, magic) the rest (info passes a body that reads nothing). The mesh is cleared when
// anything fails; method names the caller in the message of a file that can't be opened.
template <class Header, class Body>
int meshFormatReadFile(Mesh &mesh, const char *name, const char *method, Header header, Body body) {
	File file;
	if (!file.open(name, "rb")) {
		Log::error("%s: can't open \"%s\" file\n", method, name);
		mesh.clear();
		return 0;
	}
	int32_t magic = 0;
	int ret = header(file, magic) && body(file, magic);
	file.close();
	if (!ret) mesh.clear();
	return ret;
}

class MeshFormatWriter {
public:
	explicit MeshFormatWriter(File &file) : file(file) {}

	// A failed write only sets the file's error flag; finish() reports it.
	void writeUChar(unsigned char value) { file.writeUChar(value); }
	void writeShort(int16_t value);
	void writeUShort(uint16_t value);
	void writeInt(int32_t value);
	void writeFloat(float value);
	void writeCount(int count) { file.writeInt2(count); }
	void writeVec3(const vec3 &v);
	void writeVec3s(const vec3 *values, int n);
	void writeVec2s(const vec2 *values, int n);
	void writeQuat4f(const quat &q);
	// Four values quantised by quantizeUnit().
	void writeQuat4s(const int16_t *q);
	void writeQuat4s(const quat *values, int n);
	void writeColors(const bvec4 *values, int n);
	// Indices of width bytes each; every index must fit the width.
	void writeIndices(const Vector<int> &indices, int width);

	void writeHeader(const Mesh &mesh);
	void writeBindPose(const Mesh &mesh);

	// Closes the file: 1 when every write and the close went through; else logs
	// "<method>: can't write \"<name>\" file\n", removes the file written (a regular file only)
	// and returns 0.
	int finish(const char *method, const char *name);

	// trunc(c * 32767) clamped to [-32767, 32767]; NaN gives 0.
	static int16_t quantizeUnit(float c);
	static void quantizeQuat(const quat &q, int16_t *ret);
	// trunc(c * 65535) clamped to [0, 65535]; NaN gives 0.
	static uint16_t quantizeFactor(float c);
	// Bytes per index for a vertex count: 1 below 256, 2 below 65536, else 4.
	static int getIndexWidth(int count);
	// The channels that hold a value other than their rest value (position (0, 0, 0), the
	// identity rotation, scale (1, 1, 1)) anywhere: MeshFrame* bits.
	static int getAnimationFlags(const Mesh::Animation &animation);
	// 0 with a reason when the animations without bones have more than MeshMaxEmptyFrames frames
	// in all, which the readers refuse.
	static int checkEmptyFrames(const Mesh &mesh, InlineString &reason);

	File &file;

private:
	void write_floats(const float *values, int n);
	void write_shorts(const int16_t *values, int n);
};

template <class Component>
int MeshFormatReader::readFrames(Mesh::Animation &animation, int flags, Component component) {
	const int num_bones = animation.bones.size();
	int num_frames = 0;
	if (!readCount(num_frames, num_bones, "frames")) return 0;
	animation.setFrames(num_frames, num_bones, flags & MeshFramePosition, flags & MeshFrameRotation, flags & MeshFrameScale);
	for (int f = 0; f < num_frames; f++) {
		Mesh::Frame &frame = animation.frames[f];
		if (f > 0) keep_frame(frame, animation.frames[f - 1]);
		for (int k = 0; k < num_bones; k++) {
			int frame_flags = readUChar() & ~MeshFrameUnused;
			if (frame_flags & ~flags) return fail("frame flags 0x%x outside animation flags 0x%x", frame_flags, flags);
			if (frame_flags & MeshFramePosition) {
				float *xyz[3] = {&frame.xyz[k].x, &frame.xyz[k].y, &frame.xyz[k].z};
				for (int axis = 0; axis < 3; axis++) {
					if (frame_flags & (0x01 << axis)) *xyz[axis] = component(0, axis);
				}
			}
			if (frame_flags & MeshFrameRotation) frame.rot[k] = readQuat4s();
			if (frame_flags & MeshFrameScale) {
				float *scale[3] = {&frame.scale[k].x, &frame.scale[k].y, &frame.scale[k].z};
				for (int axis = 0; axis < 3; axis++) {
					if (frame_flags & (0x10 << axis)) *scale[axis] = component(1, axis);
				}
			}
		}
		if (!checkEnd()) return 0;
	}
	return 1;
}
