// The hand-written FBX files of tests/data/fbx and their variants: a test changes a line or two of
// a file's text (its up axis, a time) and reads the result from a fresh directory.
#pragma once

#include "converter/importers/fbx/FbxScene.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

inline std::string fbxFixture(const std::string &name) {
	return std::string(Q_TEST_DATA) + "/fbx/" + name;
}

inline std::string fbxCorpus(const std::string &name) {
	return std::string(Q_TEST_DATA) + "/corpus/fbx/" + name;
}

using Edits = std::vector<std::pair<std::string, std::string>>;

// Writes the fixture with every edit's first text (which must be there) replaced by its second
// into dir under the name given, and returns its path.
inline std::string fbxVariant(const TempDir &dir, const std::string &fixture, const Edits &edits,
	const std::string &name = "variant.fbx") {
	std::string text = readBytes(fbxFixture(fixture));
	for (const auto &edit : edits) {
		size_t at = text.find(edit.first);
		EXPECT_NE(at, std::string::npos) << edit.first;
		if (at != std::string::npos) text.replace(at, edit.first.size(), edit.second);
	}
	const std::string path = dir / name;
	writeBytes(path, text);
	return path;
}

// While it lives, the FBX layer loads Assimp from a library that does not exist, as on a machine
// without it.
struct WithoutAssimp {
	static constexpr const char *Library = "libassimp-missing.so.0";
	WithoutAssimp() { FbxScene::setAssimpLibrary(Library); }
	~WithoutAssimp() { FbxScene::setAssimpLibrary(nullptr); }
	WithoutAssimp(const WithoutAssimp &) = delete;
	WithoutAssimp &operator=(const WithoutAssimp &) = delete;
};

} // namespace
