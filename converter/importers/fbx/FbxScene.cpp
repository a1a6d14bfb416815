// FbxScene over Assimp: the file is read once into memory, checked, handed to Assimp's FBX reader,
// and the scene Assimp builds is folded into the kit's shape. Assimp is loaded on the first import
// (FbxSceneAssimpLoader.cpp), reads the file (FbxSceneReading.cpp), and the scene is built
// (FbxSceneBuild.cpp, FbxSceneMesh.cpp) and evaluated (FbxSceneAnimation.cpp) apart.
#include "converter/importers/fbx/FbxSceneData.h"

#include "core/File.h"

#include <cstdio>
#include <cstring>

using namespace fbx_detail;

const double FbxScene::TimeInfinite = std::numeric_limits<double>::infinity();

namespace {

const char BinarySignature[] = "Kaydara FBX Binary  "; // with its NUL, then 0x1a, the byte order and the version
const int BinaryHeaderBytes = 27;
// The byte after the signature's 0x1a: 0 for little-endian numbers, 1 for big-endian ones, an old
// form of the format that Assimp reads as little-endian and fails on.
const int ByteOrderAt = 22;
const char BigEndian = 1;
const char AsciiHeader[] = "; FBX";
// An ASCII file may also lack that comment line and start with its first node.
const char AsciiFirstNode[] = "FBXHeaderExtension";

// Assimp refuses files older than FBX 2011 (7.1) and names FBX 2013 (7.4) as the newest it
// supports; newer files it reads as far as they agree.
const int OldestVersion = 7100;
const int NewestVersion = 7400;

} // namespace

FbxScene::FbxScene() : data(new Data) {}

FbxScene::~FbxScene() {
	if (data->scene) data->assimp.releaseImport(data->scene);
}

// -- Initialize and import

int FbxScene::initialize(const char *name) {
	status = eFailure;
	version = 0;
	File file;
	if (!file.open(name, "rb")) {
		error = "can't open the file";
		return 0;
	}
	int64_t size = file.getSize();
	if (size < 0 || size > INT_MAX) {
		error = size < 0 ? "can't read the file" : "the file is larger than 2 GiB";
		file.close();
		return 0;
	}
	Vector<char> &bytes = data->file;
	bytes.resize((int)size);
	int whole = size == 0 || file.read(bytes.get(), 1, (size_t)size) == (size_t)size;
	file.close();
	if (!whole) {
		error = "can't read the file";
		return 0;
	}

	// An ASCII file's text may start after blank lines and spaces, as Assimp's reader allows.
	const char *text = bytes.get();
	int64_t blank = 0;
	while (blank < size && (text[blank] == ' ' || text[blank] == '\t' || text[blank] == '\r' || text[blank] == '\n')) blank++;
	const char *ascii = text + blank;
	const int64_t ascii_size = size - blank;
	auto ascii_starts = [&](const char *start, size_t length) {
		return ascii_size >= (int64_t)length && memcmp(ascii, start, length) == 0;
	};
	int known = 0;
	if (size >= BinaryHeaderBytes && memcmp(text, BinarySignature, sizeof(BinarySignature)) == 0) {
		if (text[ByteOrderAt] == BigEndian) {
			error = "big-endian binary FBX is not read: the file's header marks its numbers big-endian";
			return 0;
		}
		uint32_t v;
		memcpy(&v, text + 23, sizeof(v));
		version = v > (uint32_t)INT_MAX ? INT_MAX : (int)v;
		known = 1;
	} else if (ascii_starts(AsciiHeader, sizeof(AsciiHeader) - 1)) {
		// "; FBX 7.4.0 project file"
		char line[64] = {};
		memcpy(line, ascii, ascii_size < (int64_t)sizeof(line) - 1 ? (size_t)ascii_size : sizeof(line) - 1);
		int major = 0, minor = 0, revision = 0;
		if (sscanf(line, "; FBX %d.%d.%d", &major, &minor, &revision) == 3 && major >= 0 && major < 100 && minor >= 0 &&
			minor < 10 && revision >= 0 && revision < 100) {
			version = major * 1000 + minor * 100 + revision;
			known = 1;
		}
	} else if (!ascii_starts(AsciiFirstNode, sizeof(AsciiFirstNode) - 1)) {
		error = "not an FBX file: it starts with neither the binary FBX signature nor \"; FBX\" or \"FBXHeaderExtension\"";
		return 0;
	}
	if (known && version < OldestVersion) {
		status = eInvalidFileVersion;
		error = "the file is older than Assimp reads (FBX 7.1 and later)";
		return 0;
	}
	status = eSuccess;
	error.clear();
	return 1;
}

void FbxScene::getFileVersion(int &major, int &minor, int &revision) const {
	major = version / 1000;
	minor = version / 100 % 10;
	revision = version % 100;
}

void FbxScene::getFileFormatVersion(int &major, int &minor, int &revision) {
	major = NewestVersion / 1000;
	minor = NewestVersion / 100 % 10;
	revision = NewestVersion % 100;
}

int FbxScene::import() {
	if (status != eSuccess || data->scene) {
		status = eFailure;
		error = "the file was not initialized";
		return 0;
	}
	String repeated_bone;
	int read;
	{
		FileTree tree(data->file);
		read = read_scene(*data, tree, error, repeated_bone);
		if (read) read_layer_blends(tree, data->scene, data->layer_blends);
		if (read) read = read_node_inherit(tree, *data, error);
		if (read) read = read_node_rotations(tree, *data, error);
		if (read) count_not_held(tree, data->not_held);
	}
	data->file = Vector<char>();
	if (!read) {
		status = eFailure;
		return 0;
	}
	if (repeated_bone.size() > 0) {
		status = eFailure;
		error.printf("two skin clusters of one mesh link bone \"%s\", which Assimp reads as one with the weights of "
					 "only the first",
			repeated_bone.get());
		return 0;
	}
	if (!build()) {
		status = eFailure;
		nodes.clear();
		return 0;
	}
	return 1;
}

namespace fbx_detail {

const FbxDocument *FileTree::get() {
	if (state == 0) state = doc.load(file.get(), (size_t)file.size()) ? 1 : -1;
	return state > 0 ? &doc : nullptr;
}

int find_property(const FbxDocument &doc, int node, std::string_view name) {
	for (int p = doc.getFirstChild(doc.findChild(node, "Properties70")); p >= 0; p = doc.getNextSibling(p)) {
		std::string_view found;
		if (doc.getName(p) == "P" && doc.getString(p, 0, found) && found == name) return p;
	}
	return -1;
}

int find_template(const FbxDocument &doc, std::string_view type, std::string_view name) {
	const int definitions = doc.findChild(FbxDocument::Root, "Definitions");
	for (int o = doc.getFirstChild(definitions); o >= 0; o = doc.getNextSibling(o)) {
		std::string_view found;
		if (doc.getName(o) != "ObjectType" || !doc.getString(o, 0, found) || found != type) continue;
		for (int t = doc.getFirstChild(o); t >= 0; t = doc.getNextSibling(t)) {
			if (doc.getName(t) == "PropertyTemplate" && doc.getString(t, 0, found) && found == name) return t;
		}
	}
	return -1;
}

} // namespace fbx_detail
