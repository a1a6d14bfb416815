// The hand-written FBX files of tests/data/fbx and their variants: a test changes a line or two of
// a file's text (its up axis, a time) and reads the result from a fresh directory.
#pragma once

#include "converter/importers/fbx/FbxScene.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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

// The fixtures of node evaluation, each with the values derive.py (beside them) worked out from
// the rules they show, independently of the converter: <name>.fbx and <name>.expected.
struct NodeEvaluationFixture {
	const char *name;
	// The .mesh holds the skin's frames: it holds a bone relative to its parent as position,
	// rotation and scale, and an RrSs bone under a bone scaled unevenly is sheared relative to it,
	// by a shear that changes from bind to frame as the parent's scale does.
	int frames_held;
	// meshes without a skin that its stack moves, which keep their default pose (and are warned of)
	int moved_meshes;
};
const NodeEvaluationFixture NodeEvaluationFixtures[] = {{"synthetic_rrs_chain", 1, 0}, {"synthetic_rrs_mixed_chain", 1, 0},
	{"synthetic_rrs_even_scale", 1, 0}, {"synthetic_rrss_chain", 0, 0}, {"synthetic_rotation_active", 1, 0},
	{"synthetic_rotation_order_animated", 1, 3}, {"synthetic_geometric_rotation", 1, 0}};

// The lines of a fixture's .expected file: a node's global matrix, row after row, at the default
// pose or at a frame (30 a second) of its stack "Take 001"; the world position of a mesh node's
// control point, at the default pose or skinned at a frame.
struct ExpectedPose {
	struct Node {
		std::string name;
		int frame; // -1 for the default pose
		double rows[16];
	};
	struct Point {
		std::string mesh;
		int frame; // -1 for the default pose
		int index;
		double position[3];
	};
	std::vector<Node> nodes;
	std::vector<Point> points;
};

inline ExpectedPose readExpectedPose(const std::string &fixture) {
	ExpectedPose pose;
	std::ifstream in(fbxFixture(fixture + ".expected"));
	EXPECT_TRUE(in) << fixture;
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream words(line);
		std::string kind, name, when;
		words >> kind >> name;
		if (kind == "node") {
			ExpectedPose::Node node{name, -1, {}};
			words >> when;
			if (when == "frame") words >> node.frame;
			for (double &v : node.rows) words >> v;
			pose.nodes.push_back(node);
		} else {
			ExpectedPose::Point point{name, -1, 0, {}};
			if (kind == "skinned") words >> when >> point.frame;
			words >> point.index;
			for (double &v : point.position) words >> v;
			pose.points.push_back(point);
		}
		EXPECT_TRUE(words && (kind == "node" || kind == "vertex" || kind == "skinned")) << line;
	}
	return pose;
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
