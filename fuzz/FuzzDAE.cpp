// The COLLADA importer. A load succeeds with a sound mesh, the messages on the way reporting what
// was skipped; or fails with the mesh empty after messages whose last is the importer's own. Its
// heap stays within what the file's bytes justify, beside the frames of its animation, which a
// time range makes without bytes, and the corners that its instancing repeats; the importer's
// bounds on both (the bytes of its surfaces), and on the nodes and elements that instancing makes, are lowered here to the
// fuzzer's memory. A second load into the reused mesh
// gives the same result, messages and records.
#include "FuzzSupport.h"

#include "converter/importers/collada/MeshFileDAE.h"
#include "mesh/Mesh.h"

#include <cstring>

namespace {

const char Prefix[] = "MeshFileDAE::load(): ";

// Within -malloc_limit_mb and the time the fuzzer gives one input, yet past what its inputs reach
// without instancing or a long time range.
MeshFileDAE::Limits limits() {
	MeshFileDAE::Limits l;
	l.instanced_nodes = 1 << 12;
	l.instanced_elements = 1 << 14;
	l.surface_bytes = 1 << 25;
	l.animation_bytes = 1 << 26;
	l.sample_work = 1 << 24;
	return l;
}

// Bytes a corner may hold until its surface is welded.
const size_t CornerBytes = 128;

// The heap the animations' frames hold.
size_t frame_bytes(const Mesh &mesh) {
	size_t bytes = 0;
	for (const Mesh::Animation &animation : mesh.animations) {
		bytes += (size_t)animation.frames.getCapacity() * sizeof(Mesh::Frame) + (size_t)animation.getBlockBytes();
	}
	return bytes;
}

// The corners the importer's records place, every morph target counted.
size_t placed_corners(const MeshFileDAE &importer) {
	size_t corners = 0;
	for (const MeshFileDAE::Node &node : importer.nodes) {
		const int g = importer.find_geometry(node.geometry.get());
		if (g < 0) continue;
		const int morph = importer.find_morph(node.morph.get());
		const size_t shapes = 1 + (morph >= 0 ? importer.morphs[morph].targets.size() : 0);
		for (const MeshFileDAE::Primitive &p : importer.geometries[g].primitives) corners += (size_t)p.vertices.size() * shapes;
	}
	return corners;
}

// The peak heap of the load beside what its corners may hold, when peak is asked for.
int load(Mesh &mesh, const std::string &path, std::string &log, size_t *peak) {
	LogCapture capture;
	AllocationMeter meter;
	MeshFileDAE importer;
	importer.limits = limits();
	const int ret = importer.load(mesh, path.c_str());
	if (peak != nullptr) {
		const size_t corners = CornerBytes * placed_corners(importer);
		*peak = meter.peak() > corners ? meter.peak() - corners : 0;
	}
	log = capture.text();
	return ret;
}

void check(int ret, const Mesh &mesh, const std::string &log, const std::string &path) {
	if (ret != 0 && ret != 1) fuzzFail("MeshFileDAE::load(): returned %d\n", ret);
	// note: a message may quote the file, newlines included, so only its end is checked
	if (!log.empty() && log.back() != '\n') fuzzFail("MeshFileDAE::load(): logged \"%s\"\n", log.c_str());
	if (ret) {
		InlineString reason;
		if (!mesh.check(reason)) fuzzFail("MeshFileDAE::load(): loaded an unsound mesh: %s\n", reason.get());
		if (mesh.animations.size() > 1) fuzzFail("MeshFileDAE::load(): %d animations\n", mesh.animations.size());
		for (const Mesh::Animation &animation : mesh.animations) {
			const double bytes = animation.frames.size() * sampledFrameBytes(animation.bones.size());
			if (animation.frames.size() > mostFormatFrames(animation.bones.size()) ||
				bytes > (double)limits().animation_bytes) {
				fuzzFail("MeshFileDAE::load(): %d frames of %d bones\n", animation.frames.size(), animation.bones.size());
			}
		}
		return;
	}
	// The importer's own message, naming the file, ends the log. It may quote an id of the file
	// with newlines in it, so it starts at the last line that begins with its prefix.
	size_t start = log.rfind(Prefix);
	while (start != std::string::npos && start > 0 && log[start - 1] != '\n') start = log.rfind(Prefix, start - 1);
	if (start == std::string::npos || log.find("\"" + path + "\"", start) == std::string::npos) {
		fuzzFail("MeshFileDAE::load(): failed with the messages \"%s\"\n", log.c_str());
	}
	if (mesh.bones.size() != 0 || mesh.animations.size() != 0 || mesh.surfaces.size() != 0) {
		fuzzFail("MeshFileDAE::load(): failed and left %d bones, %d animations, %d surfaces\n", mesh.bones.size(),
			mesh.animations.size(), mesh.surfaces.size());
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string path = fuzzWrite("input.dae", nullptr, data, size);
	Mesh mesh;
	std::string first;
	size_t peak = 0;
	const int ret = load(mesh, path, first, &peak);
	check(ret, mesh, first, path);
	if (peak > fuzzAllocationBound(size) + frame_bytes(mesh)) {
		fuzzFail("MeshFileDAE::load(): took %zu bytes of heap for %zu bytes of file and %zu of frames\n", peak, size,
			frame_bytes(mesh));
	}
	Mesh copy(mesh);
	mesh.clear();
	std::string second;
	if (load(mesh, path, second, nullptr) != ret || second != first) {
		fuzzFail("MeshFileDAE::load(): a second load into the reused mesh gave \"%s\" after \"%s\"\n", second.c_str(),
			first.c_str());
	}
	std::string where;
	if (ret && !fuzzSameMesh(copy, mesh, where)) {
		fuzzFail("MeshFileDAE::load(): a second load into the reused mesh differs at %s\n", where.c_str());
	}
	return 0;
}
