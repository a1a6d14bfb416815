// The FBX importer. Assimp is not ours to mend: an input that ends Assimp's own process (its
// assertion, a crash inside the library) is what the importer's child process guards against, and
// Assimp leaks on some of the files it refuses. So every input that passes our own header check is
// first read by Assimp alone in a child, and only the inputs Assimp reads reach the importer in
// this process, where a crash, a sanitizer report or a broken contract is a finding:
// 1 with a sound mesh and no message but one warning of polygons that cross themselves and one of
// each kind of thing the .mesh does not hold (blend shapes, meshes moved without a skin, NURBS
// surfaces, vertex caches, subdivision levels, dual-quaternion skins), or 0
// with the mesh empty and one message (two to four lines: the import message and its reason, or
// Assimp's first errors); and a second load into the reused mesh gives the same. The bounds of
// the animation sampling, whose stacks take no bytes of the file, are lowered to the fuzzer's
// memory and time. Every input also goes to the layer's own reader of the file's node tree
// (FbxDocument), whatever Assimp makes of it: it reads a tree whose every property and array
// reads or gives a reason, or fails with a reason and no nodes.
#include "FuzzSupport.h"

#include "converter/importers/fbx/FbxDocument.h"
#include "converter/importers/fbx/FbxScene.h"
#include "converter/importers/fbx/MeshFileFBX.h"
#include "core/platform/ChildProcess.h"

#include <cstring>

namespace {

const char Prefix[] = "MeshFileFBX::load(): ";
const char *const Warnings[] = {" self-intersecting polygon", " blend shape", " moved by animation without a skin",
	" NURBS or patch surface", " vertex cache", " subdivision levels", " dual-quaternion skin"};
const int WarningCount = (int)(sizeof(Warnings) / sizeof(Warnings[0]));

// Whether the line from at to end is a warning a successful load may give, each once: polygons
// that cross themselves, what the .mesh does not hold. seen counts each.
int is_warning(const std::string &log, size_t at, size_t end, int (&seen)[WarningCount]) {
	if (log.compare(at, sizeof(Prefix) - 1, Prefix) != 0) return 0;
	for (int i = 0; i < WarningCount; i++) {
		if (log.find(Warnings[i], at) < end) return seen[i]++ == 0;
	}
	return 0;
}

int load(Mesh &mesh, const std::string &path, std::string &log) {
	LogCapture capture;
	MeshFileFBX importer;
	importer.limits.animation_bytes = 1 << 26;
	importer.limits.node_evaluations = 1 << 23;
	int ret = importer.loadInProcess(mesh, path.c_str());
	log = capture.text();
	return ret;
}

void check(int ret, const Mesh &mesh, const std::string &log) {
	if (ret != 0 && ret != 1) fuzzFail("MeshFileFBX::load(): returned %d\n", ret);
	if (ret) {
		int seen[WarningCount] = {};
		for (size_t at = 0; at < log.size();) {
			const size_t end = log.find('\n', at);
			if (end == std::string::npos || !is_warning(log, at, end, seen)) {
				fuzzFail("MeshFileFBX::load(): succeeded with a message: %s", log.c_str());
			}
			at = end + 1;
		}
		InlineString reason;
		if (!mesh.check(reason)) fuzzFail("MeshFileFBX::load(): loaded an unsound mesh: %s\n", reason.get());
		return;
	}
	int lines = 0;
	for (char c : log) lines += c == '\n';
	if (log.compare(0, sizeof(Prefix) - 1, Prefix) != 0 || log.back() != '\n' || lines < 1 || lines > 4) {
		fuzzFail("MeshFileFBX::load(): failed with the messages \"%s\"\n", log.c_str());
	}
	if (mesh.bones.size() != 0 || mesh.animations.size() != 0 || mesh.surfaces.size() != 0) {
		fuzzFail("MeshFileFBX::load(): failed and left %d bones, %d animations, %d surfaces\n", mesh.bones.size(),
			mesh.animations.size(), mesh.surfaces.size());
	}
}

void check_document(const uint8_t *data, size_t size) {
	FbxDocument doc;
	if (!doc.load(reinterpret_cast<const char *>(data), size)) {
		if (doc.getError()[0] == 0 || doc.getNodeCount() != 1) fuzzFail("FbxDocument::load(): failed without a reason or with nodes\n");
		return;
	}
	for (int node = 0; node < doc.getNodeCount(); node++) {
		// a property is found by walking those before it: the first few of each node
		for (int i = 0; i < doc.getPropertyCount(node) && i < 8; i++) {
			int64_t integer;
			double number;
			std::string_view text;
			doc.getInteger(node, i, integer);
			doc.getNumber(node, i, number);
			doc.getString(node, i, text);
		}
		int64_t length = 0;
		Vector<double> numbers;
		Vector<int> integers;
		String reason;
		const int has_array = doc.getArrayLength(node, length, reason);
		if (!doc.getNumbers(node, numbers, reason) && reason.size() == 0) fuzzFail("FbxDocument::getNumbers(): no reason\n");
		else if (numbers.size() > 0 && (!has_array || numbers.size() != length)) {
			fuzzFail("FbxDocument::getNumbers(): %d values of an array of %lld\n", numbers.size(), (long long)length);
		}
		reason.clear();
		if (!doc.getIntegers(node, integers, reason) && reason.size() == 0) fuzzFail("FbxDocument::getIntegers(): no reason\n");
	}
	Vector<FbxDocument::Object> objects;
	Vector<FbxDocument::Connection> connections;
	doc.getObjects(objects);
	doc.getConnections(connections);
	for (const FbxDocument::Object &o : objects) {
		doc.getObjectName(o.node);
		doc.getObjectSubclass(o.node);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	check_document(data, size);
	const std::string path = fuzzWrite("input.fbx", nullptr, data, size);
	FbxScene header;
	if (header.initialize(path.c_str())) {
		Vector<char> output;
		String errors, reason;
		int outcome = ChildProcess::run([&](Vector<char> &) { return FbxScene::readOnly(path.c_str()); }, output, errors,
			reason);
		if (outcome != ChildProcess::Succeeded) return 0;
	}
	Mesh mesh;
	std::string first;
	int ret = load(mesh, path, first);
	check(ret, mesh, first);
	Mesh copy(mesh);
	mesh.clear();
	std::string second;
	if (load(mesh, path, second) != ret || second != first) {
		fuzzFail("MeshFileFBX::load(): a second load into the reused mesh gave \"%s\" after \"%s\"\n", second.c_str(),
			first.c_str());
	}
	std::string where;
	if (ret && !fuzzSameMesh(copy, mesh, where)) {
		fuzzFail("MeshFileFBX::load(): a second load into the reused mesh differs at %s\n", where.c_str());
	}
	return 0;
}
