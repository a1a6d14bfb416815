// Helpers for the COLLADA tests: the importer's steps run on a document text or file in the
// order of a file load, with the messages caught, and per-corner access to the mesh they build.
#pragma once

#include "converter/importers/collada/MeshFileDAE.h"
#include "mesh/Mesh.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Included by several test sources, so nothing here is in an unnamed namespace: the fixture
// class must be one class in all of them.

struct DaeRun {
	int parsed;         // the document was read
	int loaded;         // and imported
	std::string errors; // everything written to standard error
};

// Reads the document (text, or the file at path when from_file), then imports it as a load does;
// a text imports under the name "synthetic.dae".
inline DaeRun runDae(MeshFileDAE &dae, Mesh &mesh, const std::string &source, bool from_file = false) {
	testing::internal::CaptureStderr();
	int parsed = from_file ? dae.document.load(source.c_str()) : dae.document.parse(source.c_str());
	int loaded = parsed && dae.import_document(mesh, from_file ? source.c_str() : "synthetic.dae");
	return {parsed, loaded, testing::internal::GetCapturedStderr()};
}

// A test that imports one document into its own importer and mesh.
class DaeImport : public testing::Test {
protected:
	// Runs the steps on the document (its text, or the file at that path) and returns what they
	// logged; a document that can't be read fails the test.
	std::string run(const std::string &source, bool from_file = false) {
		DaeRun r = runDae(dae, mesh, source, from_file);
		EXPECT_TRUE(r.parsed) << r.errors;
		loaded = r.loaded;
		return r.errors;
	}

	MeshFileDAE dae;
	Mesh mesh;
	int loaded = 0; // what the last run's import returned
};

// A scene beyond a bound of ours fails the load with one message naming the file: no mesh cut
// short, no record of it left in the mesh.
inline void expectRefused(int loaded, const Mesh &mesh, const std::string &errors, const char *message) {
	EXPECT_EQ(errors, message);
	EXPECT_FALSE(loaded);
	EXPECT_EQ(mesh.surfaces.size(), 0);
	EXPECT_EQ(mesh.bones.size(), 0);
	EXPECT_EQ(mesh.animations.size(), 0);
}

// One triangle skinned to the joint "bone" by the controller "k" (weights at offset 1), in a scene of
// the joint node and a node that instances the controller; tests edit it.
inline const char *const kSkinnedTriangle = R"(<COLLADA><asset><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id="g"><mesh>
 <source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
  <technique_common><accessor source="#pa" count="3" stride="3"/></technique_common></source>
 <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
 <triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_controllers><controller id="k"><skin source="#g">
 <source id="j"><Name_array id="ja" count="1">bone</Name_array>
  <technique_common><accessor source="#ja" count="1"/></technique_common></source>
 <source id="m"><float_array id="ma" count="16">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array>
  <technique_common><accessor source="#ma" count="1" stride="16"/></technique_common></source>
 <source id="w"><float_array id="wa" count="1">1</float_array>
  <technique_common><accessor source="#wa" count="1"/></technique_common></source>
 <joints><input semantic="JOINT" source="#j"/><input semantic="INV_BIND_MATRIX" source="#m"/></joints>
 <vertex_weights count="3"><input semantic="JOINT" source="#j" offset="0"/><input semantic="WEIGHT" source="#w" offset="1"/>
  <vcount>1 1 1</vcount><v>0 0 0 0 0 0</v></vertex_weights>
</skin></controller></library_controllers>
<library_visual_scenes><visual_scene id="s">
 <node id="bone" type="JOINT"/>
 <node id="n"><instance_controller url="#k"/></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene></COLLADA>)";

// The skinned triangle with a skin of `joints` joints, j0, j1 and so on (identity bind matrices,
// the weights on j0), each a joint node of the scene, and the scene's `nodes` in place of the node
// that instances the skin.
inline std::string daeSkinOfJoints(int joints, const std::string &nodes) {
	std::string names, matrices, joint_nodes;
	for (int j = 0; j < joints; j++) {
		names += " j" + std::to_string(j);
		matrices += " 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
		joint_nodes += "<node id=\"j" + std::to_string(j) + "\" type=\"JOINT\"/>";
	}
	const std::string count = std::to_string(joints);
	const std::pair<std::string, std::string> edits[] = {
		{"<Name_array id=\"ja\" count=\"1\">bone</Name_array>", "<Name_array id=\"ja\" count=\"" + count + "\">" + names + "</Name_array>"},
		{"<accessor source=\"#ja\" count=\"1\"/>", "<accessor source=\"#ja\" count=\"" + count + "\"/>"},
		{"<float_array id=\"ma\" count=\"16\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array>",
			"<float_array id=\"ma\" count=\"" + std::to_string(16 * joints) + "\">" + matrices + "</float_array>"},
		{"<accessor source=\"#ma\" count=\"1\" stride=\"16\"/>", "<accessor source=\"#ma\" count=\"" + count + "\" stride=\"16\"/>"},
		{"<node id=\"bone\" type=\"JOINT\"/>\n <node id=\"n\"><instance_controller url=\"#k\"/></node>", joint_nodes + nodes},
	};
	std::string text = kSkinnedTriangle;
	for (const auto &edit : edits) {
		const size_t at = text.find(edit.first);
		EXPECT_NE(at, std::string::npos) << edit.first;
		if (at != std::string::npos) text.replace(at, edit.first.size(), edit.second);
	}
	return text;
}

inline std::string daeFixture(const char *name) {
	return std::string(Q_TEST_DATA) + "/dae/" + name;
}

// Corner k of a surface, through the index lists.
inline vec3 cornerPosition(const Mesh &mesh, int surface, int target, int k) {
	const Mesh::Surface &s = mesh.surfaces[surface];
	return s.targets[target].vertices[s.cindices[k]];
}
inline vec3 cornerNormal(const Mesh &mesh, int surface, int target, int k) {
	const Mesh::Surface &s = mesh.surfaces[surface];
	return s.targets[target].normals[s.tindices[k]];
}
inline const Mesh::Weight &cornerWeight(const Mesh &mesh, int surface, int k) {
	const Mesh::Surface &s = mesh.surfaces[surface];
	return s.weights[s.cindices[k]];
}

inline void expectNear(const vec3 &v, float x, float y, float z, float tolerance = 1e-4f) {
	EXPECT_NEAR(v.x, x, tolerance);
	EXPECT_NEAR(v.y, y, tolerance);
	EXPECT_NEAR(v.z, z, tolerance);
}


// -- Generated scenes, of sizes no fixture should hold

// A Z-up document of one geometry, a strip of `triangles` triangles, placed `nodes` times: by plain
// nodes side by side, or, with `instances`, by a node holding `nodes` instances of it, itself
// instanced that many times (nodes x instances placements). Skinned, each placement instances a
// skin that binds every position to the joint "j".
inline std::string daePlacedScene(int triangles, int nodes, int instances = 0, bool skinned = false) {
	std::string positions, corners;
	for (int k = 0; k < triangles + 2; k++) positions += std::to_string(k / 2) + (k % 2 ? " 1 0 " : " 0 0 ");
	for (int k = 0; k < triangles; k++) {
		corners += k % 2 ? std::to_string(k + 1) + " " + std::to_string(k) : std::to_string(k) + " " + std::to_string(k + 1);
		corners += " " + std::to_string(k + 2) + " ";
	}
	const std::string count = std::to_string(3 * (triangles + 2));
	std::string text = "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_geometries><geometry id=\"g\"><mesh>"
		"<source id=\"p\"><float_array id=\"pa\" count=\"" + count + "\">" + positions + "</float_array>"
		"<technique_common><accessor source=\"#pa\" count=\"" + std::to_string(triangles + 2) + "\" stride=\"3\"/>"
		"</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
		"<triangles count=\"" + std::to_string(triangles) + "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
		"<p>" + corners + "</p></triangles></mesh></geometry></library_geometries>";
	std::string scene, instance = "<instance_geometry url=\"#g\"/>";
	if (skinned) {
		const std::string positions = std::to_string(triangles + 2);
		std::string vcount, v;
		for (int k = 0; k < triangles + 2; k++) {
			vcount += "1 ";
			v += "0 0 ";
		}
		text += "<library_controllers><controller id=\"k\"><skin source=\"#g\">"
			"<source id=\"j\"><Name_array id=\"ja\" count=\"1\">j</Name_array><technique_common>"
			"<accessor source=\"#ja\" count=\"1\"/></technique_common></source>"
			"<source id=\"m\"><float_array id=\"ma\" count=\"16\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array>"
			"<technique_common><accessor source=\"#ma\" count=\"1\" stride=\"16\"/></technique_common></source>"
			"<source id=\"w\"><float_array id=\"wa\" count=\"1\">1</float_array><technique_common>"
			"<accessor source=\"#wa\" count=\"1\"/></technique_common></source>"
			"<joints><input semantic=\"JOINT\" source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/></joints>"
			"<vertex_weights count=\"" + positions + "\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/>"
			"<input semantic=\"WEIGHT\" source=\"#w\" offset=\"1\"/><vcount>" + vcount + "</vcount><v>" + v +
			"</v></vertex_weights></skin></controller></library_controllers>";
		instance = "<instance_controller url=\"#k\"/>";
		scene = "<node id=\"j\" type=\"JOINT\"/>";
	}
	if (instances == 0) {
		for (int i = 0; i < nodes; i++) {
			scene += "<node><translate>" + std::to_string(triangles * i) + " 0 0</translate>" + instance + "</node>";
		}
	} else {
		text += "<library_nodes><node id=\"part\">";
		for (int i = 0; i < nodes; i++) text += instance;
		text += "</node></library_nodes>";
		scene += "<node id=\"top\">";
		for (int i = 0; i < instances; i++) scene += "<instance_node url=\"#part\"/>";
		scene += "</node>";
	}
	return text + "<library_visual_scenes><visual_scene id=\"s\">" + scene +
		"</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

inline std::string corpusFile(const char *name) {
	return std::string(Q_TEST_DATA) + "/corpus/dae/" + name;
}

// -- A reading to compare with the Open Asset Import Library's

// A point of Assimp's, which keeps the file's axes when told to and gives lengths in metres, as
// an importer of the file's up axis turns it: Z up, in centimetres.
inline vec3 assimpPoint(const MeshFileDAE &turn, const aiVector3D &p) {
	return vec3(turn.convert_vector(vec4(p.x * 100.0f, p.y * 100.0f, p.z * 100.0f, 0.0f)));
}

struct DaeReading {
	int triangles = 0;
	BoundingBox box;
	int bones = 0;
	// the first and last key time of every animation channel, in seconds; min > max for none
	double time_min = 1e9, time_max = -1e9;
};

// Assimp's reading as the importer turns it: Assimp keeps the file's axes when told to and gives
// lengths in metres; the engine has Z up and centimetres.
inline DaeReading assimpReading(const std::string &path, int up_axis) {
	DaeReading r;
	Assimp::Importer importer;
	importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
	const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate);
	if (scene == nullptr) {
		ADD_FAILURE() << importer.GetErrorString();
		return r;
	}
	for (unsigned m = 0; m < scene->mNumMeshes; m++) r.bones += scene->mMeshes[m]->mNumBones;
	for (unsigned a = 0; a < scene->mNumAnimations; a++) {
		const aiAnimation *animation = scene->mAnimations[a];
		const double rate = animation->mTicksPerSecond > 0.0 ? animation->mTicksPerSecond : 1.0;
		for (unsigned c = 0; c < animation->mNumChannels; c++) {
			const aiNodeAnim *channel = animation->mChannels[c];
			auto widen = [&](double ticks) {
				r.time_min = std::min(r.time_min, ticks / rate);
				r.time_max = std::max(r.time_max, ticks / rate);
			};
			for (unsigned k = 0; k < channel->mNumPositionKeys; k++) widen(channel->mPositionKeys[k].mTime);
			for (unsigned k = 0; k < channel->mNumRotationKeys; k++) widen(channel->mRotationKeys[k].mTime);
			for (unsigned k = 0; k < channel->mNumScalingKeys; k++) widen(channel->mScalingKeys[k].mTime);
		}
	}
	// The polygons where the scene's transforms place them (animations are left out then).
	scene = importer.ApplyPostProcessing(aiProcess_PreTransformVertices);
	MeshFileDAE turn;
	turn.up_axis = up_axis;
	for (unsigned m = 0; m < scene->mNumMeshes; m++) {
		const aiMesh *mesh = scene->mMeshes[m];
		for (unsigned f = 0; f < mesh->mNumFaces; f++) r.triangles += mesh->mFaces[f].mNumIndices == 3;
		for (unsigned v = 0; v < mesh->mNumVertices; v++) r.box.expand(assimpPoint(turn, mesh->mVertices[v]));
	}
	return r;
}

// A triangle's corners, turned so that the least (by x, y, z) comes first: the same triangle in
// the same winding gives the same corners, whichever corner a reader listed first.
using DaeTriangle = std::array<vec3, 3>;

inline DaeTriangle daeTriangle(const vec3 &a, const vec3 &b, const vec3 &c) {
	DaeTriangle t = {a, b, c};
	auto before = [](const vec3 &p, const vec3 &q) { return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z); };
	const int least = before(t[1], t[0]) ? (before(t[2], t[1]) ? 2 : 1) : (before(t[2], t[0]) ? 2 : 0);
	std::rotate(t.begin(), t.begin() + least, t.end());
	return t;
}

// The triangles in order of their turned corners.
inline std::vector<DaeTriangle> sortedTriangles(std::vector<DaeTriangle> triangles) {
	std::sort(triangles.begin(), triangles.end(), [](const DaeTriangle &s, const DaeTriangle &t) {
		for (int k = 0; k < 3; k++) {
			if (s[k].x != t[k].x) return s[k].x < t[k].x;
			if (s[k].y != t[k].y) return s[k].y < t[k].y;
			if (s[k].z != t[k].z) return s[k].z < t[k].z;
		}
		return false;
	});
	return triangles;
}

// Every triangle of the mesh's base shapes, sorted.
inline std::vector<DaeTriangle> ourTriangles(const Mesh &mesh) {
	std::vector<DaeTriangle> triangles;
	for (int s = 0; s < mesh.surfaces.size(); s++) {
		for (int k = 0; k + 2 < mesh.surfaces[s].cindices.size(); k += 3) {
			triangles.push_back(daeTriangle(cornerPosition(mesh, s, 0, k), cornerPosition(mesh, s, 0, k + 1),
				cornerPosition(mesh, s, 0, k + 2)));
		}
	}
	return sortedTriangles(triangles);
}

// Assimp's triangles of the file where the scene's transforms place them, turned and scaled as
// assimpReading's, sorted; a file it can't read fails the test.
inline std::vector<DaeTriangle> assimpTriangles(const std::string &path, int up_axis) {
	std::vector<DaeTriangle> triangles;
	Assimp::Importer importer;
	importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
	const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices);
	if (scene == nullptr) {
		ADD_FAILURE() << importer.GetErrorString();
		return triangles;
	}
	MeshFileDAE turn;
	turn.up_axis = up_axis;
	for (unsigned m = 0; m < scene->mNumMeshes; m++) {
		const aiMesh *mesh = scene->mMeshes[m];
		for (unsigned f = 0; f < mesh->mNumFaces; f++) {
			const aiFace &face = mesh->mFaces[f];
			if (face.mNumIndices != 3) continue;
			const aiVector3D *v = mesh->mVertices;
			triangles.push_back(daeTriangle(assimpPoint(turn, v[face.mIndices[0]]), assimpPoint(turn, v[face.mIndices[1]]),
				assimpPoint(turn, v[face.mIndices[2]])));
		}
	}
	return sortedTriangles(triangles);
}

// The two lists hold the same triangles, corner by corner within 1e-4.
inline void expectSameTriangles(const std::vector<DaeTriangle> &ours, const std::vector<DaeTriangle> &theirs) {
	ASSERT_EQ(ours.size(), theirs.size());
	for (size_t i = 0; i < ours.size(); i++) {
		SCOPED_TRACE(i);
		for (int k = 0; k < 3; k++) expectNear(ours[i][k], theirs[i][k].x, theirs[i][k].y, theirs[i][k].z);
	}
}

inline DaeReading ourReading(const Mesh &mesh) {
	DaeReading r;
	for (int s = 0; s < mesh.surfaces.size(); s++) r.triangles += mesh.surfaces[s].cindices.size() / 3;
	r.box = mesh.bound_box;
	r.bones = mesh.bones.size();
	return r;
}

// Boxes equal within 1e-4 of their largest extent (at least 1).
inline void expectSameBox(const BoundingBox &a, const BoundingBox &b) {
	const vec3 &a0 = a.getMin(), &a1 = a.getMax(), &b0 = b.getMin(), &b1 = b.getMax();
	const float extent = std::max({a1.x - a0.x, a1.y - a0.y, a1.z - a0.z, 1.0f});
	const float tolerance = 1e-4f * extent;
	expectNear(a0, b0.x, b0.y, b0.z, tolerance);
	expectNear(a1, b1.x, b1.y, b1.z, tolerance);
}
