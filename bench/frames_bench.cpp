// Loads frame-heavy animations and prints the time of Mesh::load and the peak resident memory
// against the file's size. Each case writes its file, then loads it in a process of its own, so
// the peak is that of the load alone.
//
//   frames_bench                 every case
//   frames_bench CASE [frames]   one case
//
// The files: .anim (an10) and .sanim (as04) of one bone whose frames repeat the first (one byte
// per bone and frame, every channel present: the most frames a file can hold per byte), and of
// 60 bones turning in every frame (a rotation per bone and frame, the common kind).

#include "BenchGrid.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Case {
	const char *name;
	const char *extension;
	int bones;
	long frames;
	bool moving;
};

const Case kCases[] = {
	{"anim-still", "anim", 1, 2000000, false},
	{"anim-moving", "anim", 60, 20000, true},
	{"sanim-still", "sanim", 1, 2000000, false},
	{"sanim-moving", "sanim", 60, 20000, true},
};

// An .anim file through the library: every channel present in the first frame, every later
// frame either the same (still) or with every bone turned a little further (moving).
int writeAnim(const Case &c, long frames, const char *name) {
	Mesh mesh;
	mesh.bones.resize(c.bones);
	for (int b = 0; b < c.bones; b++) {
		mesh.bones[b].name = ("bone" + std::to_string(b)).c_str();
		mesh.bones[b].parent = (int16_t)(b - 1);
		mesh.bones[b].scale = vec3(1, 1, 1);
	}
	mesh.animations.resize(1);
	Mesh::Animation &a = mesh.animations[0];
	a.name = "run";
	a.bones.resize(c.bones);
	for (int b = 0; b < c.bones; b++) a.bones[b] = (int16_t)b;
	a.frames.resize((int)frames);
	for (long f = 0; f < frames; f++) {
		Mesh::Frame &frame = a.frames[(int)f];
		for (int b = 0; b < c.bones; b++) {
			const float turn = 10.0f + b + (c.moving ? 0.01f * (float)f : 0.0f);
			frame.xyz.append(vec3(1.0f, 2.0f, 3.0f));
			frame.rot.append(quat(vec3(0, 0, 1), turn));
			frame.scale.append(vec3(2.0f, 2.0f, 2.0f));
		}
	}
	return mesh.save(name);
}

void put(FILE *file, const void *data, size_t size) {
	std::fwrite(data, 1, size, file);
}

void put32(FILE *file, int32_t v) {
	put(file, &v, 4);
}

void put16(FILE *file, uint16_t v) {
	put(file, &v, 2);
}

// An "as04" file by its table: bones (name, parent), the range of position and uniform scale,
// then per frame and bone the flags and the components they name, 16-bit steps of the range
// (rotation components as steps of [-1, 1]).
int writeSanim(const Case &c, long frames, const char *name) {
	FILE *file = std::fopen(name, "wb");
	if (!file) return 0;
	put(file, "as04", 4);
	put32(file, c.bones);
	for (int b = 0; b < c.bones; b++) {
		const std::string bone = "bone" + std::to_string(b);
		put32(file, (int32_t)bone.size() + 1);
		put(file, bone.c_str(), bone.size() + 1);
		put32(file, b - 1);
	}
	const float range[8] = {0, 0, 0, 0, 4, 4, 4, 4};
	put(file, range, sizeof(range));
	put32(file, (int32_t)frames);
	for (long f = 0; f < frames; f++) {
		for (int b = 0; b < c.bones; b++) {
			if (f == 0) {
				put(file, "\xff", 1);
				for (int i = 0; i < 4; i++) put16(file, 16384);
				const uint16_t rotation[4] = {32767, 32767, 32767, 65535};
				for (uint16_t r : rotation) put16(file, r);
			} else if (c.moving) {
				put(file, "\x30", 1); // rotation x and y
				put16(file, (uint16_t)(32767 + (f * 7 + b) % 2000));
				put16(file, (uint16_t)(32767 - (f * 5 + b) % 2000));
			} else {
				put(file, "\0", 1);
			}
		}
	}
	const bool ok = std::ferror(file) == 0;
	return std::fclose(file) == 0 && ok;
}

int run(const Case &c, long frames) {
	const std::string name = std::string("frames_bench.") + c.extension;
	// note: the file is written in a process of its own, so the loading one starts small
	if (!inChild([&] { return c.extension[0] == 'a' ? !writeAnim(c, frames, name.c_str()) : !writeSanim(c, frames, name.c_str()); })) {
		std::fprintf(stderr, "frames_bench: can't write \"%s\"\n", name.c_str());
		return 1;
	}
	struct stat info;
	stat(name.c_str(), &info);
	const bool ok = inChild([&] {
		const long before_kb = peakKilobytes();
		Mesh mesh;
		auto start = std::chrono::steady_clock::now();
		const int loaded = mesh.load(name.c_str());
		auto stop = std::chrono::steady_clock::now();
		if (!loaded) return 1;
		const long peak_kb = peakKilobytes();
		const double mb = info.st_size / (1024.0 * 1024.0);
		std::printf("%-13s %3d bones %8ld frames  file %6.1f MB  load %6.3f s  peak %7.1f MB (%.1f before, %5.1f x the file)\n",
			c.name, c.bones, frames, mb, std::chrono::duration<double>(stop - start).count(), peak_kb / 1024.0, before_kb / 1024.0,
			(peak_kb - before_kb) / 1024.0 / mb);
		return 0;
	});
	std::remove(name.c_str());
	if (!ok) std::fprintf(stderr, "frames_bench: case \"%s\" failed\n", c.name);
	return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
	if (argc > 1) {
		for (const Case &c : kCases) {
			if (std::strcmp(argv[1], c.name) != 0) continue;
			long frames = argc > 2 ? std::atol(argv[2]) : c.frames;
			if (frames < 2 || frames > 100000000) frames = c.frames;
			return run(c, frames);
		}
		std::fprintf(stderr, "frames_bench: unknown case \"%s\"\n", argv[1]);
		return 1;
	}
	int failed = 0;
	for (const Case &c : kCases) failed |= run(c, c.frames);
	return failed;
}
