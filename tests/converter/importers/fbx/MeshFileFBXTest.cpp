// The FBX importer on hand-written files: the turn to Z up and the unit, surfaces by material,
// layer elements, skins and bones, sampled animation stacks, the mends of the kit's steps, and
// damaged files read in the child process: one message each, the mesh empty.
#include "converter/importers/fbx/MeshFileFBX.h"
#include "mesh/Mesh.h"

#include "converter/AssimpArea.h"
#include "FbxBinaryWriter.h"
#include "FbxTestUtil.h"
#include "converter/ImporterTestUtil.h"
#include "converter/PolygonFixtures.h"
#include "converter/SameMesh.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Imports in this process (isolated 0) or as the converter does (1).
Loaded importFbx(Mesh &mesh, const std::string &path, int isolated = 0) {
	testing::internal::CaptureStderr();
	MeshFileFBX importer;
	int ret = isolated ? importer.load(mesh, path.c_str()) : importer.loadInProcess(mesh, path.c_str());
	return {ret, testing::internal::GetCapturedStderr()};
}

// Imports in this process a file that must load without a word; use with ASSERT_NO_FATAL_FAILURE.
void importClean(Mesh &mesh, const std::string &path) {
	Loaded r = importFbx(mesh, path);
	ASSERT_EQ(r.ret, 1) << r.errors;
	EXPECT_EQ(r.errors, "");
	expectValidMesh(mesh);
}

// Imports in this process a file that fails the load with those messages, nothing in the mesh.
void expectLoadFails(const std::string &path, const std::string &errors) {
	Mesh mesh;
	Loaded r = importFbx(mesh, path);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors, errors);
	EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
}

// Imports in this process a file that the layer refuses: the import message with its reason,
// and nothing in the mesh.
void expectRefused(const std::string &path, const std::string &reason) {
	expectLoadFails(path, withPath("MeshFileFBX::load(): can't import \"%s\" file\n", path) + reason + "\n");
}

vec3 corner(const Mesh::Surface &s, int k) {
	return s.targets[0].vertices[s.cindices[k]];
}

void expectNear(const vec3 &a, const vec3 &b, float tolerance = 1e-4f) {
	EXPECT_NEAR(a.x, b.x, tolerance);
	EXPECT_NEAR(a.y, b.y, tolerance);
	EXPECT_NEAR(a.z, b.z, tolerance);
}

void expectNear(const quat &a, const quat &b) {
	// q and -q are one rotation
	const float sign = dot(a, b) < 0.0f ? -1.0f : 1.0f;
	EXPECT_NEAR(a.x, sign * b.x, 1e-5);
	EXPECT_NEAR(a.y, sign * b.y, 1e-5);
	EXPECT_NEAR(a.z, sign * b.z, 1e-5);
	EXPECT_NEAR(a.w, sign * b.w, 1e-5);
}

// The skin of the corners at one position, in slot order.
struct PointWeights {
	vec3 position;
	int count;
	int bones[4];
	float weights[4];
};

// Checks the weights of every corner that stands at one of the points; returns how many did.
template <size_t N>
int expectWeightsByPosition(const Mesh &mesh, const PointWeights (&points)[N]) {
	int seen = 0;
	for (const Mesh::Surface &s : mesh.surfaces) {
		EXPECT_EQ(s.weights.size(), s.targets[0].vertices.size());
		if (s.weights.size() != s.targets[0].vertices.size()) continue;
		for (int k = 0; k < s.cindices.size(); k++) {
			const vec3 p = corner(s, k);
			const Mesh::Weight &w = s.weights[s.cindices[k]];
			for (const PointWeights &point : points) {
				if (!(p == point.position)) continue;
				seen++;
				SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
				EXPECT_EQ(w.count, point.count);
				for (int j = 0; j < w.count && j < point.count; j++) {
					EXPECT_EQ(w.bones[j], point.bones[j]);
					EXPECT_NEAR(w.weights[j], point.weights[j], 1e-6);
				}
			}
		}
	}
	return seen;
}

// The global transform of a node as Assimp reads the file: the product of the transforms of the
// node, its helpers and its ancestors, each at its channel's key at `seconds` where it has one.
dmat4x3 assimpGlobal(const aiNode *node, const aiAnimation *animation, double seconds) {
	dmat4x3 global;
	for (; node; node = node->mParent) {
		dmat4x3 local(&node->mTransformation.a1, 1);
		for (unsigned c = 0; animation && c < animation->mNumChannels; c++) {
			const aiNodeAnim *channel = animation->mChannels[c];
			if (strcmp(channel->mNodeName.C_Str(), node->mName.C_Str()) != 0) continue;
			auto at = [&](const auto *keys, unsigned count) {
				for (unsigned k = 0; k < count; k++) {
					if (std::fabs(keys[k].mTime / animation->mTicksPerSecond - seconds) < 1e-9) return keys[k].mValue;
				}
				ADD_FAILURE() << "no key of " << node->mName.C_Str() << " at " << seconds << " s";
				return keys[0].mValue;
			};
			const aiVector3D position = at(channel->mPositionKeys, channel->mNumPositionKeys);
			const aiQuaternion rotation = at(channel->mRotationKeys, channel->mNumRotationKeys);
			const aiVector3D scaling = at(channel->mScalingKeys, channel->mNumScalingKeys);
			// note: not aiMatrix4x4's constructor from the three, which scales its rows
			local = composeTransform(dvec3(position.x, position.y, position.z), quat(vec4(rotation.x, rotation.y, rotation.z, rotation.w)),
				vec3(scaling.x, scaling.y, scaling.z));
		}
		global = local * global;
	}
	return global;
}

const aiNode *findAssimpNode(const aiNode *node, const char *name) {
	if (strcmp(node->mName.C_Str(), name) == 0) return node;
	for (unsigned i = 0; i < node->mNumChildren; i++) {
		if (const aiNode *found = findAssimpNode(node->mChildren[i], name)) return found;
	}
	return nullptr;
}

void expectNear(const mat4 &actual, const dmat4x3 &expected) {
	for (int c = 0; c < 4; c++) {
		for (int r = 0; r < 3; r++) EXPECT_NEAR(actual.m[4 * c + r], expected.m[3 * c + r], 1e-5) << "row " << r << " column " << c;
	}
}

// -- Axes and units

struct TurnCase {
	const char *name;
	const char *up_axis, *unit;
	vec3 corner0; // the file's (1, 2, 3)
	vec3 min, max;
};

TEST(MeshFileFBX, TurnsTheSceneToZUpAndScalesItByTheUnit) {
	const TurnCase cases[] = {
		{"y_up_metres", "1", "100", vec3(100, -300, 200), vec3(100, -400, 200), vec3(200, -300, 300)},
		{"x_up_centimetres", "0", "1", vec3(-3, 2, 1), vec3(-4, 2, 1), vec3(-3, 3, 2)},
		{"z_up_inches", "2", "2.54", vec3(2.54f, 5.08f, 7.62f), vec3(2.54f, 5.08f, 7.62f), vec3(5.08f, 7.62f, 10.16f)},
	};
	for (const TurnCase &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = fbxVariant(dir, "synthetic_cube.fbx",
			{{"\"UpAxis\", \"int\", \"Integer\", \"\",1", std::string("\"UpAxis\", \"int\", \"Integer\", \"\",") + c.up_axis},
				{"\"\",100", std::string("\"\",") + c.unit}});
		Mesh mesh;
		ASSERT_NO_FATAL_FAILURE(importClean(mesh, path));
		ASSERT_EQ(mesh.surfaces.size(), 1);
		expectNear(corner(mesh.surfaces[0], 0), c.corner0);
		expectNear(mesh.bound_box.getMin(), c.min);
		expectNear(mesh.bound_box.getMax(), c.max);
	}
}

// -- Surfaces

TEST(MeshFileFBX, PolygonsAreFannedIntoTheSurfaceOfTheirMaterial) {
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxFixture("synthetic_materials.fbx")));
	// Blue is used first; a mesh without materials takes its own name
	const struct {
		const char *name;
		vec3 corners[6];
		int count;
	} surfaces[3] = {
		{"Blue", {vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(1, 0, 0), vec3(2, 0, 0), vec3(1, 1, 0)}, 6},
		{"Red", {vec3(0, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)}, 3},
		{"BareMesh", {vec3(0, 0, 1), vec3(1, 0, 1), vec3(0, 1, 1)}, 3},
	};
	ASSERT_EQ(mesh.surfaces.size(), 3);
	for (int s = 0; s < 3; s++) {
		SCOPED_TRACE(surfaces[s].name);
		const Mesh::Surface &surface = mesh.surfaces[s];
		EXPECT_STREQ(surface.name.get(), surfaces[s].name);
		ASSERT_EQ(surface.cindices.size(), surfaces[s].count);
		for (int k = 0; k < surfaces[s].count; k++) expectNear(corner(surface, k), surfaces[s].corners[k]);
		EXPECT_EQ(surface.weights.size(), 0);
	}

	// a quad (0, 3, 2, 1) of the cube is fanned around its first corner: (0, 3, 2) and (0, 2, 1)
	Mesh cube;
	ASSERT_NO_FATAL_FAILURE(importClean(cube, fbxFixture("synthetic_cube.fbx")));
	const vec3 p[4] = {vec3(100, -300, 200), vec3(200, -300, 200), vec3(200, -300, 300), vec3(100, -300, 300)};
	const int fan[6] = {0, 3, 2, 0, 2, 1};
	ASSERT_EQ(cube.surfaces.size(), 1);
	EXPECT_STREQ(cube.surfaces[0].name.get(), "CubeMesh");
	ASSERT_EQ(cube.surfaces[0].cindices.size(), 36);
	for (int k = 0; k < 6; k++) expectNear(corner(cube.surfaces[0], k), p[fan[k]]);
	// Assimp's generated normals, one unit normal per corner and no tangents without UVs
	const Mesh::Target &target = cube.surfaces[0].targets[0];
	EXPECT_EQ(target.tangents.size(), 0);
	ASSERT_GT(target.normals.size(), 0);
	for (int k = 0; k < 36; k++) EXPECT_NEAR(length(target.normals[cube.surfaces[0].tindices[k]]), 1.0f, 1e-5);
}

TEST(MeshFileFBX, LayerElementsReachEveryCorner) {
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxFixture("synthetic_attributes.fbx")));
	ASSERT_EQ(mesh.surfaces.size(), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	const Mesh::Target &t = s.targets[0];
	// with tangents, the frames carry the normals
	EXPECT_EQ(t.normals.size(), 0);
	ASSERT_GT(t.tangents.size(), 0);
	const struct {
		vec2 uv0, uv1; // (u, 1 - v)
		bvec4 color;   // (0, 0, 0, 0) reads as white
		vec3 normal, tangent;
		int mirrored;
	} corners[3] = {
		{vec2(0.25f, 0.25f), vec2(0, 1), bvec4(255, 255, 255, 255), vec3(0, 0, 1), vec3(1, 0, 0), 0},
		{vec2(2, 2), vec2(0.5f, 1), bvec4(255, 127, 63, 255), vec3(0, 0, 1), vec3(1, 0, 0), 1},
		{vec2(0.25f, 0.25f), vec2(0, 0.5f), bvec4(0, 0, 0, 255), vec3(0, 0.70710677f, 0.70710677f), vec3(0.81649655f, 0.40824828f, -0.40824828f), 0},
	};
	ASSERT_EQ(s.cindices.size(), 3);
	for (int k = 0; k < 3; k++) {
		SCOPED_TRACE(k);
		const int i = s.tindices[k];
		EXPECT_EQ(s.texcoords_0[i], corners[k].uv0);
		EXPECT_EQ(s.texcoords_1[i], corners[k].uv1);
		EXPECT_EQ(memcmp(&s.colors[i], &corners[k].color, sizeof(bvec4)), 0)
			<< (int)s.colors[i].x << " " << (int)s.colors[i].y << " " << (int)s.colors[i].z << " " << (int)s.colors[i].w;
		expectNear(t.tangents[i].getNormal(), corners[k].normal);
		expectNear(t.tangents[i].getTangent(), corners[k].tangent);
		EXPECT_EQ(t.tangents[i].w < 0.0f, corners[k].mirrored == 1);
	}
}

// -- Polygons

using Polygon = std::vector<vec3>;

std::string fbxNumbers(const std::vector<double> &values) {
	std::ostringstream out;
	out.precision(9);
	for (size_t i = 0; i < values.size(); i++) out << (i ? "," : "") << values[i];
	return out.str();
}

// A layer element's array: "Name: *count {" and its values.
std::string fbxArray(const char *name, const std::vector<double> &values) {
	return std::string("\t\t\t") + name + ": *" + std::to_string(values.size()) + " {\n\t\t\t\ta: " + fbxNumbers(values) +
		"\n\t\t\t}\n";
}

// An FBX file, Z up in centimetres, of one mesh node for each list of polygons, each polygon given
// by its corners' positions, every corner a control point of its own. `layers` is more text of
// the first mesh (its layer elements and layers); `objects` and `connections` more of the file.
std::string fbxOfPolygons(const std::vector<std::vector<Polygon>> &meshes, const std::string &layers = "",
	const std::string &objects = "", const std::string &connections = "") {
	std::string text = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
					   "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n\t\tP: \"UpAxis\", \"int\", \"Integer\", "
					   "\"\",2\n\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n\t}\n}\nObjects:  {\n";
	std::string links;
	for (size_t m = 0; m < meshes.size(); m++) {
		std::vector<double> xyz, corners;
		for (const Polygon &polygon : meshes[m]) {
			for (size_t k = 0; k < polygon.size(); k++) {
				const double i = (double)(xyz.size() / 3);
				xyz.insert(xyz.end(), {polygon[k].x, polygon[k].y, polygon[k].z});
				// the last corner of a polygon is written as -1 - its index
				corners.push_back(k + 1 < polygon.size() ? i : -1.0 - i);
			}
		}
		const std::string geometry = std::to_string(10 + m), model = std::to_string(1000 + m);
		text += "\tGeometry: " + geometry + ", \"Geometry::Mesh" + std::to_string(m) + "\", \"Mesh\" {\n" +
			fbxArray("Vertices", xyz).substr(1) + fbxArray("PolygonVertexIndex", corners).substr(1) + (m == 0 ? layers : "") +
			"\t}\n\tModel: " + model + ", \"Model::Node" + std::to_string(m) + "\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n";
		links += "\tC: \"OO\"," + model + ",0\n\tC: \"OO\"," + geometry + "," + model + "\n";
	}
	return text + objects + "}\nConnections:  {\n" + links + connections + "}\n";
}

// A polygon that is not convex was fanned into triangles that overlap and turn back (a U of area 7
// gave 13); now its triangles cover it once, as Assimp's own triangulation of the file does (but
// for the notch lying flat, which that clips into triangles of area 18), and a convex one keeps its
// fan. One that crosses itself keeps the fan and warns.
TEST(MeshFileFBX, TrianglesCoverEachPolygonOnce) {
	TempDir dir;
	const std::string path = dir / "polygon.fbx";
	for (const PolygonCase &c : polygonCases()) {
		for (bool tilted : {false, true}) {
			SCOPED_TRACE(c.name + (tilted ? " tilted" : ""));
			const std::vector<vec3> points = placed(c.outline, tilted);
			const int n = (int)points.size();
			writeBytes(path, fbxOfPolygons({{points}}));
			Mesh mesh;
			Loaded r = importFbx(mesh, path);
			ASSERT_EQ(r.ret, 1) << r.errors;
			expectValidMesh(mesh);
			ASSERT_EQ(mesh.surfaces.size(), 1);
			const Mesh::Surface &s = mesh.surfaces[0];
			ASSERT_EQ(s.cindices.size(), 3 * (n - 2));
			if (c.simple) {
				EXPECT_EQ(r.errors, "");
				EXPECT_NEAR(trianglesArea(s), trueArea(c), 1e-5 * trueArea(c));
				if (c.name != "notch_with_corners_along_its_edges" || tilted) {
					EXPECT_NEAR(assimpFileArea(path), trueArea(c), 1e-5 * trueArea(c));
				}
				// tilted, the corners along the square's edges lie off them in float
				if (!c.convex || tilted) continue;
			} else {
				EXPECT_EQ(r.errors, withPath("MeshFileFBX::load(): 1 self-intersecting polygon in \"%s\" file is fan-triangulated\n", path));
			}
			for (int k = 0; k < s.cindices.size(); k++) expectNear(corner(s, k), points[k % 3 == 0 ? 0 : k / 3 + k % 3], 1e-5f);
		}
	}
}

// Every corner of a clipped polygon keeps what the file gives it, a function of its position
// here: its normal, texture coordinates of both sets, colour, skin weights, and its polygon's
// material. Two U octagons, the second started at an inner corner, in Blue and Red.
TEST(MeshFileFBX, ClippedPolygonsKeepTheAttributesOfTheirCorners) {
	const std::vector<PolygonCase> cases = polygonCases();
	ASSERT_EQ(cases[3].name, "u_octagon");
	ASSERT_EQ(cases[5].name, "u_from_its_inner_corner");
	std::vector<Polygon> polygons = {placed(cases[3].outline, false), placed(cases[5].outline, false)};
	for (vec3 &p : polygons[1]) p.x += 4.0f;
	std::vector<vec3> points;
	for (const Polygon &polygon : polygons) points.insert(points.end(), polygon.begin(), polygon.end());
	std::vector<double> normals, uvs, second_uvs, colours, root_weights, tip_weights, indexes;
	for (size_t i = 0; i < points.size(); i++) {
		const double x = points[i].x, y = points[i].y, w = (double)(i + 1) / 20.0;
		normals.insert(normals.end(), {0.1 * x, 0.1 * y, 1.0});
		uvs.insert(uvs.end(), {x / 8, y / 4});
		second_uvs.insert(second_uvs.end(), {y / 4, x / 8});
		colours.insert(colours.end(), {x / 8, y / 4, 0.5, 1.0});
		indexes.push_back((double)i);
		root_weights.push_back(w);
		tip_weights.push_back(1.0 - w);
	}
	auto element = [](const char *type, int index, const char *mapping, const std::string &arrays) {
		return std::string("\t\t") + type + ": " + std::to_string(index) + " {\n\t\t\tVersion: 101\n\t\t\tMappingInformationType: \"" +
			mapping + "\"\n\t\t\tReferenceInformationType: \"" + (strcmp(mapping, "ByPolygon") ? "Direct" : "IndexToDirect") +
			"\"\n" + arrays + "\t\t}\n";
	};
	auto layer = [](int index, std::vector<std::pair<const char *, int>> elements) {
		std::string text = "\t\tLayer: " + std::to_string(index) + " {\n\t\t\tVersion: 100\n";
		for (const auto &e : elements) {
			text += std::string("\t\t\tLayerElement:  {\n\t\t\t\tType: \"") + e.first + "\"\n\t\t\t\tTypedIndex: " +
				std::to_string(e.second) + "\n\t\t\t}\n";
		}
		return text + "\t\t}\n";
	};
	const std::string layers = element("LayerElementNormal", 0, "ByPolygonVertex", fbxArray("Normals", normals)) +
		element("LayerElementUV", 0, "ByPolygonVertex", fbxArray("UV", uvs)) +
		element("LayerElementUV", 1, "ByVertice", fbxArray("UV", second_uvs)) +
		element("LayerElementColor", 0, "ByPolygonVertex", fbxArray("Colors", colours)) +
		element("LayerElementMaterial", 0, "ByPolygon", fbxArray("Materials", {1, 0})) +
		layer(0, {{"LayerElementNormal", 0}, {"LayerElementUV", 0}, {"LayerElementColor", 0}, {"LayerElementMaterial", 0}}) +
		layer(1, {{"LayerElementUV", 1}});
	// the bones stand where they were bound, Root at the origin and Tip at (1, 0, 0)
	auto cluster = [&](int id, const std::vector<double> &weights, const char *transform, const char *link) {
		return "\tDeformer: " + std::to_string(id) + ", \"SubDeformer::\", \"Cluster\" {\n\t\tVersion: 100\n" +
			fbxArray("Indexes", indexes).substr(1) + fbxArray("Weights", weights).substr(1) + "\t\tTransform: *16 {\n\t\t\ta: " +
			transform + "\n\t\t}\n\t\tTransformLink: *16 {\n\t\t\ta: " + link + "\n\t\t}\n\t}\n";
	};
	const std::string objects =
		"\tMaterial: 30, \"Material::Red\", \"\" {\n\t}\n\tMaterial: 31, \"Material::Blue\", \"\" {\n\t}\n"
		"\tModel: 40, \"Model::Root\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
		"\tModel: 41, \"Model::Tip\", \"LimbNode\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n\t\t\tP: \"Lcl Translation\", "
		"\"Lcl Translation\", \"\", \"A\",1,0,0\n\t\t}\n\t}\n"
		"\tDeformer: 50, \"Deformer::\", \"Skin\" {\n\t\tVersion: 101\n\t}\n" +
		cluster(51, root_weights, "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1", "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1") +
		cluster(52, tip_weights, "1,0,0,0,0,1,0,0,0,0,1,0,-1,0,0,1", "1,0,0,0,0,1,0,0,0,0,1,0,1,0,0,1");
	const std::string connections = "\tC: \"OO\",30,1000\n\tC: \"OO\",31,1000\n\tC: \"OO\",40,0\n\tC: \"OO\",41,40\n"
									"\tC: \"OO\",50,10\n\tC: \"OO\",51,50\n\tC: \"OO\",52,50\n\tC: \"OO\",40,51\n\tC: \"OO\",41,52\n";
	TempDir dir;
	const std::string path = dir / "u.fbx";
	writeBytes(path, fbxOfPolygons({polygons}, layers, objects, connections));
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, path));
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_STREQ(mesh.bones[0].name.get(), "Root");
	ASSERT_EQ(mesh.surfaces.size(), 2);
	const char *const materials[2] = {"Blue", "Red"};
	for (int m = 0; m < 2; m++) {
		SCOPED_TRACE(materials[m]);
		const Mesh::Surface &s = mesh.surfaces[m];
		EXPECT_STREQ(s.name.get(), materials[m]);
		ASSERT_EQ(s.cindices.size(), 18);
		EXPECT_NEAR(trianglesArea(s), 7.0, 1e-5);
		ASSERT_GT(s.targets[0].tangents.size(), 0);
		ASSERT_GT(s.texcoords_1.size(), 0);
		ASSERT_GT(s.colors.size(), 0);
		ASSERT_GT(s.weights.size(), 0);
		for (int k = 0; k < s.cindices.size(); k++) {
			SCOPED_TRACE(k);
			const vec3 p = corner(s, k);
			int i = 0;
			while (i < 8 && !(p == polygons[m][i])) i++;
			ASSERT_LT(i, 8) << "a corner of the other polygon";
			const double x = p.x, y = p.y, w = (double)(8 * m + i + 1) / 20.0;
			const int t = s.tindices[k];
			expectNear(s.targets[0].tangents[t].getNormal(), normalize(vec3(0.1f * p.x, 0.1f * p.y, 1.0f)));
			EXPECT_NEAR(s.texcoords_0[t].x, x / 8, 1e-6);
			EXPECT_NEAR(s.texcoords_0[t].y, 1.0 - y / 4, 1e-6);
			EXPECT_NEAR(s.texcoords_1[t].x, y / 4, 1e-6);
			EXPECT_NEAR(s.texcoords_1[t].y, 1.0 - x / 8, 1e-6);
			EXPECT_NEAR(s.colors[t].x, 255.0 * x / 8, 1.0);
			EXPECT_NEAR(s.colors[t].y, 255.0 * y / 4, 1.0);
			const Mesh::Weight &weight = s.weights[s.cindices[k]];
			ASSERT_EQ(weight.count, 2);
			EXPECT_EQ(weight.bones[0], 0);
			EXPECT_NEAR(weight.weights[0], w, 1e-6);
			EXPECT_EQ(weight.bones[1], 1);
			EXPECT_NEAR(weight.weights[1], 1.0 - w, 1e-6);
		}
	}
}

// The polygons of a file that cross themselves, in any mesh, are told of in one warning, which
// the import process passes on.
TEST(MeshFileFBX, SelfIntersectingPolygonsOfAFileGiveOneWarning) {
	const Polygon bowtie = {vec3(0, 0, 0), vec3(2, 2, 0), vec3(2, 0, 0), vec3(0, 2, 0)};
	const Polygon square = {vec3(0, 0, 1), vec3(2, 0, 1), vec3(2, 2, 1), vec3(0, 2, 1)};
	TempDir dir;
	const std::string path = dir / "bowties.fbx";
	writeBytes(path, fbxOfPolygons({{bowtie, square}, {square, bowtie}}));
	for (int isolated : {0, 1}) {
		SCOPED_TRACE(isolated ? "child process" : "this process");
		Mesh mesh;
		Loaded r = importFbx(mesh, path, isolated);
		ASSERT_EQ(r.ret, 1) << r.errors;
		EXPECT_EQ(r.errors, withPath("MeshFileFBX::load(): 2 self-intersecting polygons in \"%s\" file are fan-triangulated\n", path));
		ASSERT_EQ(mesh.surfaces.size(), 2);
	}
}

// Polygons that take more steps to triangulate than their file may fail the load, whichever
// meshes hold them; one copy fewer loads. Each comb on its side takes millions of steps.
TEST(MeshFileFBX, PolygonsBeyondTheirBudgetFailTheLoad) {
	const Polygon comb_points = placed(comb(2000, true), false);
	const int copies = copiesBeyondTheBudget(comb_points);
	ASSERT_GE(copies, 2);
	ASSERT_LE(copies, 4);
	TempDir dir;
	const std::string path = dir / "combs.fbx";
	for (int n : {copies - 1, copies}) {
		SCOPED_TRACE(n);
		// a mesh of each comb
		writeBytes(path, fbxOfPolygons(std::vector<std::vector<Polygon>>(n, {comb_points})));
		for (int isolated : {0, 1}) {
			SCOPED_TRACE(isolated ? "child process" : "this process");
			Mesh mesh;
			Loaded r = importFbx(mesh, path, isolated);
			if (n < copies) {
				EXPECT_EQ(r.ret, 1);
				EXPECT_EQ(r.errors, "");
				EXPECT_EQ(mesh.surfaces.size(), n);
			} else {
				EXPECT_EQ(r.ret, 0);
				EXPECT_EQ(r.errors, withPath("MeshFileFBX::load(): polygons of \"%s\" file take too many steps to triangulate\n", path));
				EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
			}
		}
	}
}

// -- Skins and bones

TEST(MeshFileFBX, SkinGivesBonesAtTheirBindAndNormalisedWeights) {
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxFixture("synthetic_skin.fbx")));
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_STREQ(mesh.bones[0].name.get(), "Root");
	EXPECT_EQ(mesh.bones[0].parent, -1);
	expectNear(mesh.bones[0].position, vec3(1, 2, 3));
	expectNear(mesh.bones[0].rotation, quat(vec4(0, 0, 0.70710677f, 0.70710677f)));
	EXPECT_STREQ(mesh.bones[1].name.get(), "Tip");
	EXPECT_EQ(mesh.bones[1].parent, 0);
	expectNear(mesh.bones[1].position, vec3(1, 0, 0));
	expectNear(mesh.bones[1].rotation, quat_identity);
	EXPECT_EQ(mesh.animations.size(), 0);

	// by position (the mesh node stands at z = 5): control point 1 shares 0.5 + 0.7, and the
	// 0.0005 of control point 3 is below the threshold
	const PointWeights points[] = {
		{vec3(0, 0, 5), 1, {0, 0}, {1, 0}},
		{vec3(1, 0, 5), 2, {0, 1}, {0.5f / 1.2f, 0.7f / 1.2f}},
		{vec3(1, 1, 5), 1, {1, 0}, {1, 0}},
		{vec3(0, 1, 5), 0, {0, 0}, {0, 0}},
		{vec3(2, 0, 5), 1, {1, 0}, {1, 0}},
	};
	ASSERT_EQ(mesh.surfaces.size(), 2);
	EXPECT_STREQ(mesh.surfaces[0].name.get(), "Blue");
	EXPECT_STREQ(mesh.surfaces[1].name.get(), "Red");
	EXPECT_EQ(expectWeightsByPosition(mesh, points), 9);
}

TEST(MeshFileFBX, SkinsShareOneBoneListAndKeepTheFourHeaviestInfluences) {
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxFixture("synthetic_shared_skeleton.fbx")));
	// First links B0 to B4 in order; Second's B4 and B1 are the same bones, not new ones
	ASSERT_EQ(mesh.bones.size(), 5);
	for (int i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		EXPECT_STREQ(mesh.bones[i].name.get(), (std::string("B") + std::to_string(i)).c_str());
		EXPECT_EQ(mesh.bones[i].parent, -1);
		expectNear(mesh.bones[i].position, vec3((float)i, 0, 0));
	}
	const PointWeights points[] = {
		// five influences: B4's 0.2 takes the slot of the first of the two 0.1s (B2's)
		{vec3(0, 0, 0), 4, {0, 1, 4, 3}, {0.4f, 0.3f, 0.2f, 0.1f}},
		// B1 names the point twice: one influence with the sum
		{vec3(1, 0, 0), 2, {0, 1}, {0.5f / 0.75f, 0.25f / 0.75f}},
		{vec3(0, 1, 0), 1, {2}, {1}},
		{vec3(0, 0, 1), 1, {4}, {1}},
		{vec3(1, 0, 1), 1, {1}, {1}},
		{vec3(0, 1, 1), 2, {4, 1}, {0.5f, 0.5f}},
	};
	EXPECT_EQ(expectWeightsByPosition(mesh, points), 6);
}

// A .mesh holds one bind pose per bone: where two skins bind one bone at poses that differ (BodyB
// was bound when Bone stood 3 higher; a skinned mesh placed twice is bound at each of its places),
// the load fails naming the bone, where the second skin deformed off its bind. Poses that agree
// within rounding are one.
TEST(MeshFileFBX, BoneBoundAtTwoPosesFailsTheLoad) {
	const struct {
		const char *name;
		Edits edits;
		double assimp_bind_b; // z of Bone's bind pose as Assimp's reading of BodyB's skin places it
		int ret;
	} cases[] = {
		{"bound_where_the_bone_stood_higher", {}, 3.0, 0},
		{"a_skinned_mesh_placed_twice", {{"\tC: \"OO\",11,21\n", "\tC: \"OO\",10,21\n"}}, 2.0, 0},
		{"within_rounding", {{"a: 1,0,0,0,0,1,0,0,0,0,1,0,-1,0,-1,1", "a: 1,0,0,0,0,1,0,0,0,0,1,0,-1,0,2.00001,1"}}, -1e-5, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = c.edits.empty() ? fbxFixture("synthetic_two_binds.fbx") : fbxVariant(dir, "synthetic_two_binds.fbx", c.edits);
		Assimp::Importer importer;
		importer.SetPropertyInteger(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 1);
		const aiScene *scene = importer.ReadFile(path, 0);
		ASSERT_TRUE(scene) << importer.GetErrorString();
		const double binds[2] = {0.0, c.assimp_bind_b};
		for (int body = 0; body < 2; body++) {
			const aiNode *node = findAssimpNode(scene->mRootNode, body == 0 ? "BodyA" : "BodyB");
			ASSERT_TRUE(node && node->mNumMeshes == 1);
			const aiMesh *m = scene->mMeshes[node->mMeshes[0]];
			ASSERT_EQ(m->mNumBones, 1u);
			const dmat4x3 bind = assimpGlobal(node, nullptr, 0.0) * inverse(dmat4x3(&m->mBones[0]->mOffsetMatrix.a1, 1));
			EXPECT_NEAR(bind.m[11], binds[body], 1e-6); // Assimp's offset matrix is float
		}

		Mesh mesh;
		Loaded r = importFbx(mesh, path);
		EXPECT_EQ(r.ret, c.ret);
		if (!c.ret) {
			EXPECT_EQ(r.errors, withPath("MeshFileFBX::load(): skins bind bone \"Bone\" at two poses in \"%s\" file\n", path));
			EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
			continue;
		}
		EXPECT_EQ(r.errors, "");
		ASSERT_EQ(mesh.bones.size(), 1);
		expectNear(mesh.bones[0].position, vec3(1, 0, 0));
		ASSERT_EQ(mesh.surfaces.size(), 2);
		for (const Mesh::Surface &s : mesh.surfaces) {
			ASSERT_EQ(s.weights.size(), s.targets[0].vertices.size());
			for (const Mesh::Weight &w : s.weights) EXPECT_EQ(w.count, 1);
		}
	}
}

// A skin bound to a bone that the scene's tree does not hold can't be converted whole: the load
// fails, where it left the mesh unskinned.
TEST(MeshFileFBX, BoneOutsideTheTreeFailsTheLoad) {
	TempDir dir;
	const std::string path = fbxVariant(dir, "synthetic_skin.fbx", {{"\tC: \"OO\",40,0\n", ""}});
	Mesh mesh;
	Loaded r = importFbx(mesh, path);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors, "MeshFileFBX::load(): can't find \"Root\" joint in \"" + path + "\" file\n");
	EXPECT_EQ(mesh.surfaces.size(), 0);
	EXPECT_EQ(mesh.bones.size(), 0);
}

TEST(MeshFileFBX, BoneOfANameSeveralNodesBearIsTheOneAtTheClusterBind) {
	// Each body binds to its own Hips, the one that stands at its cluster's bind matrix.
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxFixture("synthetic_two_characters.fbx")));
	ASSERT_EQ(mesh.bones.size(), 2);
	const vec3 hips[2] = {vec3(0, 1, 0), vec3(10, 1, 0)};
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		EXPECT_STREQ(mesh.bones[i].name.get(), "Hips");
		EXPECT_EQ(mesh.bones[i].parent, -1);
		expectNear(mesh.bones[i].position, hips[i]);
	}
	ASSERT_EQ(mesh.surfaces.size(), 2);
	for (int s = 0; s < 2; s++) {
		SCOPED_TRACE(mesh.surfaces[s].name.get());
		ASSERT_EQ(mesh.surfaces[s].weights.size(), mesh.surfaces[s].targets[0].vertices.size());
		for (const Mesh::Weight &w : mesh.surfaces[s].weights) {
			EXPECT_EQ(w.count, 1);
			EXPECT_EQ(w.bones[0], s);
		}
	}
}

TEST(MeshFileFBX, BonesOfANameTheBindPoseCannotTellApartFailTheLoad) {
	// Assimp links a cluster to its bone by name and keeps one animation channel per name: where
	// the bind pose does not tell which Hips BodyB's cluster links (it is bound at (5, 1, 0), where
	// no Hips stands, or both stand at its bind), the file can't be read whole.
	const struct {
		const char *name;
		Edits edits;
	} cases[] = {
		{"none_at_the_bind", {{"a: 1,0,0,0,0,1,0,0,0,0,1,0,-10,-1,0,1", "a: 1,0,0,0,0,1,0,0,0,0,1,0,-5,-1,0,1"}}},
		{"both_at_the_bind",
			{{"\"A\",10,1,0", "\"A\",0,1,0"}, {"a: 1,0,0,0,0,1,0,0,0,0,1,0,-10,-1,0,1", "a: 1,0,0,0,0,1,0,0,0,0,1,0,0,-1,0,1"},
				{"a: 1,0,0,0,0,1,0,0,0,0,1,0,10,1,0,1", "a: 1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1"}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = fbxVariant(dir, "synthetic_two_characters.fbx", c.edits);
		Mesh mesh;
		Loaded r = importFbx(mesh, path);
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(r.errors, withPath("MeshFileFBX::load(): can't import \"%s\" file\nseveral nodes are named \"Hips\" and "
									 "the bind pose does not tell which one a skin cluster links\n",
								path));
		EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
	}
}

// -- Animation stacks

TEST(MeshFileFBX, StacksAreSampledAtThirtyFramesPerSecond) {
	// A scene of nodes only: every node is a bone, the scene's root first.
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxFixture("synthetic_animation.fbx")));
	const char *const names[3] = {"RootNode", "Pivoted", "PreRotated"};
	const int parents[3] = {-1, 0, 0};
	ASSERT_EQ(mesh.bones.size(), 3);
	for (int i = 0; i < 3; i++) {
		EXPECT_STREQ(mesh.bones[i].name.get(), names[i]);
		EXPECT_EQ(mesh.bones[i].parent, parents[i]);
	}
	expectNear(mesh.bones[1].position, vec3(10, 20, 30));

	// 2 s: 60 frames and both ends; the stack without curves does not reach the importer
	ASSERT_EQ(mesh.animations.size(), 1);
	const Mesh::Animation &a = mesh.animations[0];
	EXPECT_STREQ(a.name.get(), "Take 001");
	ASSERT_EQ(a.bones.size(), 3);
	for (int i = 0; i < 3; i++) EXPECT_EQ(a.bones[i], i);
	ASSERT_EQ(a.frames.size(), 61);
	const int frames[3] = {0, 30, 60};
	const float xs[3] = {10, 30, 50};
	const float angles[3] = {0, 45, 90};
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(frames[i]);
		const Mesh::Frame &f = a.frames[frames[i]];
		ASSERT_EQ(f.xyz.size(), 3);
		ASSERT_EQ(f.rot.size(), 3);
		ASSERT_EQ(f.scale.size(), 3);
		expectNear(f.xyz[1], vec3(xs[i], 0, 0));
		expectNear(f.xyz[2], vec3(1, 0, 0));
		expectNear(f.rot[2], quat(vec3(1, 0, 0), 90.0f) * quat(vec3(0, 0, 1), angles[i]));
		expectNear(f.scale[2], vec3(1, 1, 1));
	}
}

TEST(MeshFileFBX, StacksOfOneNameAreEachSampledAsThemselves) {
	// Both stacks named "Move": the first (1 s) moves Pivoted along x and turns it about z, the
	// second (2 s) scales it along x over its first second.
	TempDir dir;
	const std::string path = fbxVariant(dir, "synthetic_pivot_stacks.fbx",
		{{"\"AnimStack::Grow\", \"\" {\n\t\tProperties70:  {\n\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\",0\n"
		  "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",46186158000",
			"\"AnimStack::Move\", \"\" {\n\t\tProperties70:  {\n\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\",0\n"
			"\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",92372316000"}});
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, path));
	ASSERT_EQ(mesh.bones.size(), 2);
	EXPECT_STREQ(mesh.bones[1].name.get(), "Pivoted");
	const struct {
		int frames;
		vec3 xyz; // of Pivoted, at 1 s
		quat rot;
		vec3 scale;
	} stacks[2] = {
		{31, vec3(31, 1, 0), quat(vec3(0, 0, 1), 90.0f), vec3(1, 1, 1)},
		{61, vec3(0, 0, 0), quat_identity, vec3(2, 1, 1)},
	};
	ASSERT_EQ(mesh.animations.size(), 2);
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		const Mesh::Animation &a = mesh.animations[i];
		EXPECT_STREQ(a.name.get(), "Move");
		ASSERT_EQ(a.frames.size(), stacks[i].frames);
		const Mesh::Frame &f = a.frames[30];
		ASSERT_EQ(f.xyz.size(), 2);
		expectNear(f.xyz[1], stacks[i].xyz);
		expectNear(f.rot[1], stacks[i].rot);
		expectNear(f.scale[1], stacks[i].scale);
	}
}

TEST(MeshFileFBX, BonesAndFramesTurnToZUpAndScaleByTheUnit) {
	// Y up in metres: a vector (x, y, z) of the file becomes (x, -z, y) times 100, and a rotation
	// about the file's z axis one about -y
	const Edits y_up_metres = {{"\"UpAxis\", \"int\", \"Integer\", \"\",2", "\"UpAxis\", \"int\", \"Integer\", \"\",1"},
		{"\"UnitScaleFactor\", \"double\", \"Number\", \"\",1", "\"UnitScaleFactor\", \"double\", \"Number\", \"\",100"}};
	const vec3 down(0, -1, 0);
	TempDir dir;
	Mesh skin;
	ASSERT_NO_FATAL_FAILURE(importClean(skin, fbxVariant(dir, "synthetic_skin.fbx", y_up_metres, "skin.fbx")));
	ASSERT_EQ(skin.bones.size(), 2);
	// Root at (1, 2, 3) turned 90 degrees about z; Tip one unit along Root's x
	expectNear(skin.bones[0].position, vec3(100, -300, 200));
	expectNear(skin.bones[0].rotation, quat(down, 90.0f));
	expectNear(skin.bones[0].scale, vec3(1, 1, 1));
	expectNear(skin.bones[1].position, vec3(100, 0, 0));
	expectNear(skin.bones[1].rotation, quat_identity);

	Mesh animated;
	ASSERT_NO_FATAL_FAILURE(importClean(animated, fbxVariant(dir, "synthetic_animation.fbx", y_up_metres, "animation.fbx")));
	ASSERT_EQ(animated.animations.size(), 1);
	ASSERT_EQ(animated.animations[0].frames.size(), 61);
	const Mesh::Frame &f = animated.animations[0].frames[30];
	ASSERT_EQ(f.xyz.size(), 3);
	expectNear(f.xyz[1], vec3(3000, 0, 0), 1e-2f);
	expectNear(f.xyz[2], vec3(100, 0, 0), 1e-2f);
	expectNear(f.rot[2], quat(vec3(1, 0, 0), 90.0f) * quat(down, 45.0f));
	expectNear(f.scale[2], vec3(1, 1, 1));
}

// The meshes of the node-evaluation fixtures land where the authoring tools pose them: every
// control point at the default pose (its node's global and geometric transforms), and a skinned
// mesh's at a frame, by linear blending of its bones' frame over their bind pose, where the .mesh
// holds the frames.
TEST(MeshFileFBX, MeshesLandWhereTheAuthoringToolsPoseThem) {
	for (const NodeEvaluationFixture &fixture : NodeEvaluationFixtures) {
		SCOPED_TRACE(fixture.name);
		Mesh mesh;
		const std::string path = fbxFixture(std::string(fixture.name) + ".fbx");
		const Loaded r = importFbx(mesh, path);
		ASSERT_EQ(r.ret, 1) << r.errors;
		EXPECT_EQ(r.errors, fixture.moved_meshes ? withPath(("MeshFileFBX::load(): " + std::to_string(fixture.moved_meshes) +
			" meshes in \"%s\" file, moved by animation without a skin, keep their default pose\n").c_str(), path) : "");
		expectValidMesh(mesh);
		const ExpectedPose expected = readExpectedPose(fixture.name);
		// the control points of each mesh at the default pose, which tell its corners apart
		std::map<std::string, std::vector<vec3>> bind;
		for (const ExpectedPose::Point &p : expected.points) {
			if (p.frame >= 0) continue;
			std::vector<vec3> &points = bind[p.mesh];
			points.resize(std::max(points.size(), (size_t)p.index + 1));
			points[(size_t)p.index] = vec3((float)p.position[0], (float)p.position[1], (float)p.position[2]);
		}
		ASSERT_FALSE(bind.empty());
		for (const Mesh::Surface &s : mesh.surfaces) {
			SCOPED_TRACE(s.name.get());
			auto found = bind.find(s.name.get());
			ASSERT_NE(found, bind.end());
			const std::vector<vec3> &points = found->second;
			// every corner stands on a control point, and every control point has a corner
			std::vector<int> point_of(s.targets[0].vertices.size(), -1);
			std::vector<char> met(points.size(), 0);
			for (int v = 0; v < s.targets[0].vertices.size(); v++) {
				for (size_t i = 0; i < points.size(); i++) {
					if (length(s.targets[0].vertices[v] - points[i]) < 1e-4f) point_of[(size_t)v] = (int)i;
				}
				EXPECT_GE(point_of[(size_t)v], 0) << "vertex " << v;
				if (point_of[(size_t)v] >= 0) met[(size_t)point_of[(size_t)v]] = 1;
			}
			for (size_t i = 0; i < points.size(); i++) EXPECT_TRUE(met[i]) << "control point " << i;

			for (const ExpectedPose::Point &p : expected.points) {
				if (p.frame < 0 || p.mesh != s.name.get() || !fixture.frames_held) continue;
				SCOPED_TRACE(testing::Message() << "control point " << p.index << " at frame " << p.frame);
				ASSERT_EQ(mesh.animations.size(), 1);
				ASSERT_EQ(s.weights.size(), s.targets[0].vertices.size());
				Vector<mat4> at_bind, at_frame;
				ASSERT_EQ(mesh.getBoneTransforms(at_bind, -1, 0), 1);
				ASSERT_EQ(mesh.getBoneTransforms(at_frame, 0, p.frame), 1);
				int seen = 0;
				for (int v = 0; v < s.targets[0].vertices.size(); v++) {
					if (point_of[(size_t)v] != p.index) continue;
					seen++;
					const Mesh::Weight &w = s.weights[v];
					vec3 skinned(0.0f, 0.0f, 0.0f);
					for (int j = 0; j < w.count; j++) {
						skinned += (at_frame[w.bones[j]] * inverse(at_bind[w.bones[j]]) * s.targets[0].vertices[v]) * w.weights[j];
					}
					expectNear(skinned, vec3((float)p.position[0], (float)p.position[1], (float)p.position[2]));
				}
				EXPECT_GT(seen, 0);
			}
		}
	}
}

// A bone whose rotation the kit takes in XYZ, where Assimp composed it in another order, turned
// at the gimbal lock of that order in a stack fails the load: the XYZ rotation of its key can't be
// told. The nodes without their meshes are all bones.
TEST(MeshFileFBX, BoneTurnedAtAGimbalLockFailsTheLoad) {
	const Edits bones = {{"\tC: \"OO\",1004,1001\n", ""}, {"\tC: \"OO\",1005,1002\n", ""}, {"\tC: \"OO\",1006,1003\n", ""}};
	TempDir dir;
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxVariant(dir, "synthetic_rotation_order_animated.fbx", bones)));
	EXPECT_EQ(mesh.bones.size(), 4);
	EXPECT_EQ(mesh.animations.size(), 1);
	Edits locked = bones;
	locked.push_back({"a: 40,50,-10", "a: 40,90,-10"});
	const std::string path = fbxVariant(dir, "synthetic_rotation_order_animated.fbx", locked, "locked.fbx");
	expectLoadFails(path, withPath("MeshFileFBX::load(): can't sample animation \"Take 001\" in \"%s\" file: ", path) +
		"node \"ZYX_Off\" of rotation order ZYX without RotationActive turns 90 degrees about its middle axis at 0.333333 "
		"s, where the angles Assimp composed in that order can't be told apart to be taken in XYZ\n");
}

// Each child of an unevenly scaled parent takes the parent's scale as its inherit type says, in
// the bind pose and in every frame, where Assimp reads every node as RSrs (the plain product).
TEST(MeshFileFBX, InheritTypesTakeTheParentScaleAsTheKitDoes) {
	const std::string path = fbxFixture("synthetic_inherit_types.fbx");
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, path));
	const char *const names[] = {"RootNode", "Grand", "Parent", "ChildRrSs", "ChildRSrs", "ChildRrs", "ChildDefault"};
	ASSERT_EQ(mesh.bones.size(), 7);
	for (int i = 0; i < 7; i++) EXPECT_STREQ(mesh.bones[i].name.get(), names[i]);
	ASSERT_EQ(mesh.animations.size(), 1);
	ASSERT_EQ(mesh.animations[0].frames.size(), 31);

	// With Parent scaled s along y, its global is (2, 0, 1) x 2 Rz(90) x scale(1, s, 1): a child 1
	// along y stands at (2 - 2s, 0, 1) (ChildRrs, 1.5 along y with its offset, at (2 - 3s, 0, 1)),
	// turned 180 degrees about z, and scaled by 2 along z and along x and y by
	//   RSrs (2s, 2): Parent's y scale after the child's turn, which lays it along the child's x
	//   RrSs (2, 2s): Parent's global scale on the child's own axes
	//   Rrs  (2, 2): Grand's scale only, without Parent's own
	struct Child {
		const char *name;
		int bone;
		double x, xs, y, ys; // scale along x and y: x + xs * s, y + ys * s
		double offset;       // along y
	};
	const Child rsrs = {"ChildRSrs", 4, 0, 2, 2, 0, 1};
	const Child children[] = {
		{"ChildRrSs", 3, 2, 0, 0, 2, 1},
		rsrs,
		{"ChildRrs", 5, 2, 0, 2, 0, 1.5},
		{"ChildDefault", 6, 2, 0, 0, 2, 1},
	};
	auto global = [](const Child &c, double s) {
		return translate(2.0 - 2.0 * c.offset * s, 0.0, 1.0) * rotateZ(180.0) * scale(c.x + c.xs * s, c.y + c.ys * s, 2.0);
	};

	Assimp::Importer importer;
	importer.SetPropertyInteger(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 1);
	const aiScene *scene = importer.ReadFile(path, 0);
	ASSERT_TRUE(scene && scene->mNumAnimations == 1) << importer.GetErrorString();
	const struct {
		int frame; // -1 for the bind pose
		double s;
		const aiAnimation *assimp; // to compare with, at 1 s
	} poses[] = {{-1, 3, nullptr}, {0, 3, nullptr}, {15, 4, nullptr}, {30, 5, scene->mAnimations[0]}};
	for (const auto &pose : poses) {
		SCOPED_TRACE(testing::Message() << "frame " << pose.frame);
		Vector<mat4> world;
		ASSERT_EQ(mesh.getBoneTransforms(world, pose.frame < 0 ? -1 : 0, pose.frame), 1);
		for (const Child &c : children) {
			SCOPED_TRACE(c.name);
			expectNear(world[c.bone], global(c, pose.s));
			// Assimp's reading, the bind pose and the last key of its channel, is RSrs's
			if (pose.frame < 0 || pose.assimp) {
				const aiNode *node = findAssimpNode(scene->mRootNode, c.name);
				ASSERT_TRUE(node);
				const dmat4x3 assimp = assimpGlobal(node, pose.assimp, 1.0);
				Child as_rsrs = rsrs;
				as_rsrs.offset = c.offset;
				expectNear(mat4(assimp), global(as_rsrs, pose.s));
			}
		}
	}
}

// A node without an InheritType of its own takes the one the file's template for nodes gives
// (Assimp keeps only a node's own), and the kit's default, RrSs, where the template has none.
TEST(MeshFileFBX, NodesWithoutTheirOwnInheritTypeTakeTheTemplates) {
	auto with_template = [](const std::string &type) {
		return Edits{{"Objects:  {", "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t\tCount: 7\n"
										"\t\tPropertyTemplate: \"FbxNode\" {\n\t\t\tProperties70:  {\n" +
										 (type.empty() ? std::string() : "\t\t\t\tP: \"InheritType\", \"enum\", \"\", \"\"," + type + "\n") +
										 "\t\t\t\tP: \"Visibility\", \"Visibility\", \"\", \"A\",1\n\t\t\t}\n\t\t}\n\t}\n}\nObjects:  {"}};
	};
	// ChildDefault's scale along x and y at Parent's scale s along y, as in the test above
	const struct {
		const char *name;
		std::string type;
		double x, xs, y, ys;
		const char *error;
	} cases[] = {
		{"no_value", "", 2, 0, 0, 2, ""},
		{"RrSs", "0", 2, 0, 0, 2, ""},
		{"RSrs", "1", 0, 2, 2, 0, ""},
		{"Rrs", "2", 2, 0, 2, 0, ""},
		{"unknown", "3", 0, 0, 0, 0, "the file's template for nodes has an inherit type none of 0 (RrSs), 1 (RSrs) and 2 (Rrs)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = fbxVariant(dir, "synthetic_inherit_types.fbx", with_template(c.type));
		if (*c.error) {
			expectRefused(path, c.error);
			continue;
		}
		Mesh mesh;
		ASSERT_NO_FATAL_FAILURE(importClean(mesh, path));
		ASSERT_EQ(mesh.bones.size(), 7);
		ASSERT_STREQ(mesh.bones[6].name.get(), "ChildDefault");
		for (const auto &pose : {std::make_pair(-1, 3.0), std::make_pair(30, 5.0)}) {
			Vector<mat4> world;
			ASSERT_EQ(mesh.getBoneTransforms(world, pose.first < 0 ? -1 : 0, pose.first), 1);
			const double s = pose.second;
			expectNear(world[6], translate(2.0 - 2.0 * s, 0.0, 1.0) * rotateZ(180.0) * scale(c.x + c.xs * s, c.y + c.ys * s, 2.0));
		}
	}
}

TEST(MeshFileFBX, StackLengthGivesTheFrameCount) {
	const struct {
		const char *name;
		const char *stop; // LocalStop in ticks; the stack starts at 1 s
		int ret;
		int frames;
		const char *error;
	} cases[] = {
		{"zero_length", "46186158000", 1, 1, ""},
		{"one_frame_and_a_half", "115465395000", 1, 46, ""}, // 1.5 s: 45 frames and the end
		// the stop before the start: one frame, at the start
		{"backwards", "0", 1, 1, ""},
		// a million seconds
		{"too_long", "46186158000000000", 0, 0,
			"MeshFileFBX::load(): animation \"Take 001\" of 29999971 frames is too long for 3 bones on 3 nodes (at most "
			"22369621 frames in all) in \"%s\" file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = fbxVariant(dir, "synthetic_animation.fbx",
			{{"\"LocalStop\", \"KTime\", \"Time\", \"\",138558474000", std::string("\"LocalStop\", \"KTime\", \"Time\", \"\",") + c.stop}});
		Mesh mesh;
		Loaded r = importFbx(mesh, path);
		EXPECT_EQ(r.ret, c.ret);
		EXPECT_EQ(r.errors, withPath(c.error, path));
		if (!c.ret) {
			EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
			continue;
		}
		ASSERT_EQ(mesh.animations.size(), 1);
		EXPECT_EQ(mesh.animations[0].frames.size(), c.frames);
	}
}

// The frames of a whole skeleton's clip fit the bounds of the sampling: their bytes, the frames
// the format counts and the evaluations of the bones and the nodes they hang from.
TEST(MeshFileFBX, SamplingHoldsLongClipsOfWholeSkeletons) {
	const struct {
		const char *name;
		int bones;
		int nodes;
		double seconds;
	} clips[] = {
		{"three_hundred_bones_twenty_minutes", 300, 305, 20 * 60},
		{"five_hundred_bones_an_hour", 500, 510, 60 * 60},
		{"a_bone_under_a_thousand_nodes_an_hour", 1, 1002, 60 * 60},
	};
	const MeshFileFBX importer;
	for (const auto &c : clips) {
		SCOPED_TRACE(c.name);
		EXPECT_GE(importer.mostSampledFrames(c.bones, c.nodes), c.seconds * 30 + 1);
	}
}

TEST(MeshFileFBX, SampleBoundCountsTheBonesAndTheNodesTheyHangFrom) {
	// One bone under the scene's root and 3,000 empty nodes beside it: only the bone and the root
	// are evaluated, so a take of 3,000 s gives 90,001 frames (for all the nodes it would be too
	// long). Ten million seconds are more frames than the bound on their bytes allows; a bone under
	// a chain of 1,000 nodes, evaluated with them at every frame, passes the bound on evaluations
	// at 10,000 s. Each is refused before it is sampled.
	std::string empties, links, chain, chain_links;
	for (int i = 0; i < 3000; i++) {
		empties += "\tModel: " + std::to_string(1000 + i) + ", \"Model::Empty" + std::to_string(i) + "\", \"Null\" {\n\t}\n";
		links += "\tC: \"OO\"," + std::to_string(1000 + i) + ",0\n";
	}
	for (int i = 0; i < 1000; i++) {
		chain += "\tModel: " + std::to_string(5000 + i) + ", \"Model::Link" + std::to_string(i) + "\", \"Null\" {\n\t}\n";
		chain_links += "\tC: \"OO\"," + std::to_string(5000 + i) + "," + (i == 0 ? "0" : std::to_string(4999 + i)) + "\n";
	}
	auto take = [](const char *ticks) {
		return std::make_pair(std::string("\"LocalStop\", \"KTime\", \"Time\", \"\",4618615800000"),
			std::string("\"LocalStop\", \"KTime\", \"Time\", \"\",") + ticks);
	};
	const Edits crowd = {{"\tDeformer: 50,", empties + "\tDeformer: 50,"}, {"\tC: \"OO\",20,0\n", "\tC: \"OO\",20,0\n" + links},
		take("138558474000000")};
	Edits forever = crowd;
	forever.back() = take("461861580000000000");
	const Edits hanging = {{"\tDeformer: 50,", chain + "\tDeformer: 50,"}, {"\tC: \"OO\",40,0\n", chain_links + "\tC: \"OO\",40,5999\n"},
		take("461861580000000")};
	// 1,400,000 s of the one bone pass the bound on the frames' bytes, but not what the import
	// process can hand back
	const Edits handed_back = {take("64660621200000000")};
	TempDir dir;
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxVariant(dir, "synthetic_long_take.fbx", crowd, "crowd.fbx")));
	ASSERT_EQ(mesh.bones.size(), 1);
	ASSERT_EQ(mesh.animations.size(), 1);
	const Mesh::Animation &a = mesh.animations[0];
	ASSERT_EQ(a.bones.size(), 1);
	ASSERT_EQ(a.frames.size(), 90001);
	const int frames[4] = {0, 1500, 3000, 90000};
	for (int f : frames) {
		SCOPED_TRACE(f);
		ASSERT_EQ(a.frames[f].xyz.size(), 1);
		expectNear(a.frames[f].xyz[0], vec3(std::min((float)f / 30.0f, 100.0f), 1, 0), 1e-3f);
	}

	const struct {
		const char *file;
		const Edits &edits;
		const char *message;
	} refused[] = {
		{"forever.fbx", forever,
			"MeshFileFBX::load(): animation \"Take 001\" of 300000001 frames is too long for 1 bones on 2 nodes (at most "
			"44739242 frames in all) in \"%s\" file\n"},
		{"hanging.fbx", hanging,
			"MeshFileFBX::load(): animation \"Take 001\" of 300001 frames is too long for 1 bones on 1002 nodes (at most "
			"267899 frames in all) in \"%s\" file\n"},
		{"handed_back.fbx", handed_back,
			"MeshFileFBX::load(): animation \"Take 001\" of 42000001 frames makes the mesh of \"%s\" file larger than 2 GiB\n"},
	};
	for (const auto &c : refused) {
		SCOPED_TRACE(c.file);
		const std::string path = fbxVariant(dir, "synthetic_long_take.fbx", c.edits, c.file);
		Mesh none;
		Loaded r = importFbx(none, path);
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(r.errors, withPath(c.message, path));
		EXPECT_EQ(none.bones.size() + none.animations.size() + none.surfaces.size(), 0);
	}
}

// -- Animation layers

const char CantBlend[] = "MeshFileFBX::load(): can't blend the layers of animation \"Take\" in \"%s\" file: ";

// Edits of synthetic_animation_layers.fbx: the curve node of layer "Over" (140) on another
// node's property, and a property of a layer (110 "Base", 111 "Over").
std::pair<std::string, std::string> overMoves(const char *node_and_property) {
	return {"C: \"OP\",140,60, \"Lcl Translation\"", std::string("C: \"OP\",140,") + node_and_property};
}

std::pair<std::string, std::string> baseProperty(const char *property) {
	const std::string object = "\tAnimationLayer: 110, \"AnimLayer::Base\", \"\" {\n";
	return {object, object + "\t\tProperties70:  {\n\t\t\tP: " + property + "\n\t\t}\n"};
}

std::pair<std::string, std::string> overProperty(const char *property) {
	const std::string weight = "\t\t\tP: \"Weight\", \"Number\", \"\", \"A+\",0\n";
	return {weight, weight + "\t\t\tP: " + property + "\n"};
}

// Assimp reads a stack's layers as one; where only the first moves the nodes the frames hold (the
// bones and the nodes they hang from), at the kit's full weight, that is the kit's blend. Layer
// "Over" moves Prop alone: the file converts as the stack of "Base" alone does, as Assimp reads
// Bone's curve.
TEST(MeshFileFBX, LaterLayersThatMoveNoNodeTheFramesHoldConvertAsTheFirstAlone) {
	const std::string fixture = "synthetic_animation_layers.fbx";
	const struct {
		const char *name;
		Edits edits;
	} cases[] = {
		{"as written", {}},
		{"Base solo", {baseProperty("\"Solo\", \"bool\", \"\", \"\",1")}},
		// a layer's own weight before the template's
		{"Base's own weight", {baseProperty("\"Weight\", \"Number\", \"\", \"A\",100"),
			{"\"Weight\", \"Number\", \"\", \"A\",100", "\"Weight\", \"Number\", \"\", \"A\",50"}}},
		{"Over muted", {overProperty("\"Mute\", \"bool\", \"\", \"\",1")}},
		// the quad's node, which its skin moves: no mesh keeps its default pose
		{"Over moves Body", {overMoves("20, \"Lcl Translation\"")}},
	};
	TempDir dir;
	Mesh base;
	ASSERT_NO_FATAL_FAILURE(importClean(base, fbxVariant(dir, fixture, {{"\tC: \"OO\",111,100\n", ""}}, "base.fbx")));
	ASSERT_EQ(base.bones.size(), 1);
	EXPECT_STREQ(base.bones[0].name.get(), "Bone");
	ASSERT_EQ(base.animations.size(), 1);
	const Mesh::Animation &a = base.animations[0];
	EXPECT_STREQ(a.name.get(), "Take");
	ASSERT_EQ(a.frames.size(), 31);
	// Bone's channel as Assimp reads the file: a turn about z from 0 to 90 degrees over the second
	Assimp::Importer importer;
	const aiScene *scene = importer.ReadFile(fbxFixture(fixture), 0);
	ASSERT_TRUE(scene);
	ASSERT_EQ(scene->mNumAnimations, 1u);
	const aiNodeAnim *bone = nullptr;
	for (unsigned c = 0; c < scene->mAnimations[0]->mNumChannels; c++) {
		if (strcmp(scene->mAnimations[0]->mChannels[c]->mNodeName.C_Str(), "Bone") == 0) bone = scene->mAnimations[0]->mChannels[c];
	}
	ASSERT_TRUE(bone);
	ASSERT_EQ(bone->mNumRotationKeys, 2u);
	for (unsigned k = 0; k < 2; k++) {
		const aiQuaternion &q = bone->mRotationKeys[k].mValue;
		expectNear(a.frames[30 * k].rot[0], quat(vec4(q.x, q.y, q.z, q.w)));
	}
	expectNear(a.frames[30].rot[0], quat(vec3(0, 0, 1), 90.0f));
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Mesh mesh;
		ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxVariant(dir, fixture, c.edits)));
		expectSameMesh(mesh, base);
	}
}

// Every other stack whose layers move a node the frames hold fails the load, naming the stack,
// the layers and the node: Assimp would give the last layer's curve of each axis at full weight
// (Over's weight ramps from 0 to 100), and the lone curves of a layer above the first, which the
// kit blends over the layers below (or the node's own values). Over's curve node moves its node
// also without a curve, by its own values. A file whose layers can't be read fails too.
TEST(MeshFileFBX, LayersThatMoveANodeTheFramesHoldOtherwiseFailTheLoad) {
	// a node of no meaning nested deeper than the layer reads, which Assimp reads: the layers can't
	// be told
	std::string deep;
	for (int i = 0; i < 70; i++) deep += "Deep: {\n";
	for (int i = 0; i < 70; i++) deep += "}\n";
	auto too_deep = [](const std::string &path) {
		return "the file's own node tree can't be read: nodes nest deeper than 64 at byte " +
			std::to_string(readBytes(path).find("Deep: {") + 64 * 8 + 6);
	};
	// every node with an inherit type and rotation flags of its own, so that no template is needed
	auto with_own_inherit_types = [](Edits edits) {
		const std::string own = "\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",1\n"
								"\t\t\tP: \"RotationActive\", \"bool\", \"\", \"\",1\n"
								"\t\t\tP: \"RotationSpaceForLimitOnly\", \"bool\", \"\", \"\",0\n";
		for (const char *model : {"Body\", \"Mesh\" {", "Rig\", \"Null\" {", "Prop\", \"Null\" {"}) {
			const std::string head = std::string("\"Model::") + model + "\n\t\tVersion: 232\n";
			edits.push_back({head, head + "\t\tProperties70:  {\n" + own + "\t\t}\n"});
		}
		const std::string bone = "\"Model::Bone\", \"LimbNode\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n";
		edits.push_back({bone, bone + own});
		return edits;
	};
	const struct {
		const char *name;
		Edits edits;
		std::string reason;
	} cases[] = {
		{"both move Bone", {overMoves("50, \"Lcl Rotation\"")}, "layers \"Base\" and \"Over\" both move node \"Bone\""},
		{"both move Bone, Over without curves", {overMoves("50, \"Lcl Rotation\""), {"\tC: \"OP\",150,140, \"d|X\"\n", ""}},
			"layers \"Base\" and \"Over\" both move node \"Bone\""},
		{"Over alone moves Rig", {overMoves("40, \"Lcl Translation\"")}, "layer \"Over\", not its first, moves node \"Rig\""},
		{"Over listed first", {{"\tC: \"OO\",110,100\n\tC: \"OO\",111,100\n", "\tC: \"OO\",111,100\n\tC: \"OO\",110,100\n"}},
			"layer \"Base\", not its first, moves node \"Bone\""},
		{"Base muted", {baseProperty("\"Mute\", \"bool\", \"\", \"\",1")},
			"layer \"Base\", which moves node \"Bone\", is muted"},
		{"Over solo", {overProperty("\"Solo\", \"bool\", \"\", \"\",1")},
			"layer \"Base\" moves node \"Bone\" while layer \"Over\" is solo"},
		{"Base weighed by the template", {{"\"Weight\", \"Number\", \"\", \"A\",100", "\"Weight\", \"Number\", \"\", \"A\",50"}},
			"layer \"Base\" moves node \"Bone\" at a weight of 50"},
		{"Base weighed above 100", {{"\"Weight\", \"Number\", \"\", \"A\",100", "\"Weight\", \"Number\", \"\", \"A\",150"}},
			"layer \"Base\" moves node \"Bone\" at a weight of 150"},
		{"Base weighed by a curve", {{"C: \"OP\",160,111, \"Weight\"", "C: \"OP\",160,110, \"Weight\""}},
			"layer \"Base\" moves node \"Bone\" at a weight that a curve moves"},
	};
	TempDir dir;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string path = fbxVariant(dir, "synthetic_animation_layers.fbx", c.edits);
		expectLoadFails(path, withPath(CantBlend, path) + c.reason + "\n");
	}
	// A tree nested too deep can't tell the layers; where a node has no inherit type of its own, it
	// can't tell the template's either, which is needed first.
	const Edits nested = {{"Connections:  {", deep + "Connections:  {"}};
	const std::string own = fbxVariant(dir, "synthetic_animation_layers.fbx", with_own_inherit_types(nested), "own.fbx");
	expectLoadFails(own, withPath(CantBlend, own) + too_deep(own) + "\n");
	const std::string path = fbxVariant(dir, "synthetic_animation_layers.fbx", nested);
	expectRefused(path, "the file's own node tree can't be read to tell the inherit type of node \"Prop\": " + too_deep(path).substr(40));
}

// The same judgement of a binary file: a scene of one node, every node a bone.
TEST(MeshFileFBX, LayersOfABinaryFileAreJudgedAsInText) {
	TempDir dir;
	for (uint32_t version : {7400u, 7500u}) {
		SCOPED_TRACE(version);
		const std::string lone = dir / "lone.fbx", both = dir / "both.fbx";
		writeBytes(lone, fbxbin::animationLayersFile(version, 0));
		writeBytes(both, fbxbin::animationLayersFile(version, 1));
		Mesh mesh;
		ASSERT_NO_FATAL_FAILURE(importClean(mesh, lone));
		ASSERT_EQ(mesh.bones.size(), 2);
		EXPECT_STREQ(mesh.bones[1].name.get(), "Bone");
		ASSERT_EQ(mesh.animations.size(), 1);
		ASSERT_EQ(mesh.animations[0].frames.size(), 31);
		expectNear(mesh.animations[0].frames[30].rot[1], quat(vec3(0, 0, 1), 90.0f));
		expectLoadFails(both, withPath(CantBlend, both) + "layers \"Base\" and \"Over\" both move node \"Bone\"\n");
	}
}

// -- Mends of the kit's steps

TEST(MeshFileFBX, PolygonsWithoutNormalsShiftNoNormalAndLeaveNoEmptySurface) {
	// Blue's line and point come first and get no normals from Assimp; Red's triangle keeps its
	// own, and Blue, without a triangle, makes no surface.
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxFixture("synthetic_line_material.fbx")));
	ASSERT_EQ(mesh.surfaces.size(), 1);
	const Mesh::Surface &s = mesh.surfaces[0];
	EXPECT_STREQ(s.name.get(), "Red");
	ASSERT_EQ(s.cindices.size(), 3);
	ASSERT_GT(s.targets[0].normals.size(), 0);
	for (int k = 0; k < 3; k++) expectNear(s.targets[0].normals[s.tindices[k]], vec3(0, 0, 1));
}

// -- What Assimp leaves out

// A layer element of synthetic_attributes.fbx's triangle, referred to from its layer 1.
Edits withLayerElement(const std::string &type, int index, const std::string &body) {
	const std::string i = std::to_string(index);
	return {{"\t\tLayer: 0 {", "\t\t" + type + ": " + i + " {\n\t\t\tVersion: 101\n" + body + "\t\t}\n\t\tLayer: 0 {"},
		{"\t\tLayer: 1 {\n\t\t\tVersion: 100\n", "\t\tLayer: 1 {\n\t\t\tVersion: 100\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"" + type +
															"\"\n\t\t\t\tTypedIndex: " + i + "\n\t\t\t}\n"}};
}

std::string direct(const char *array, int count, const char *values) {
	return std::string("\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n\t\t\t") +
		array + ": *" + std::to_string(count) + " {\n\t\t\t\ta: " + values + "\n\t\t\t}\n";
}

Edits operator+(Edits a, const Edits &b) {
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Assimp reads one normal, tangent and binormal layer, eight UV sets and eight colour sets, and
// says so of the others in its log; the .mesh holds one tangent frame per corner, two UV sets and
// one colour set, so such a file loses nothing the .mesh holds and converts as the file without
// them. A second material layer, whose polygons the kit's steps put in their material's surface
// too, Assimp leaves out as well: that file fails. So does one with a connection that names an
// object missing from the file as its source: no object is lost.
TEST(MeshFileFBX, LayersAssimpLeavesOutFailOnlyWhereTheMeshWouldHoldThem) {
	const std::string material = "\t\t\tMappingInformationType: \"AllSame\"\n\t\t\tReferenceInformationType: "
								 "\"IndexToDirect\"\n\t\t\tMaterials: *1 {\n\t\t\t\ta: ";
	const struct {
		const char *name;
		Edits edits;
		const char *error; // null for a file that converts as synthetic_attributes.fbx
	} cases[] = {
		{"second_normal_layer", withLayerElement("LayerElementNormal", 1, direct("Normals", 9, "1,0,0,1,0,0,1,0,0")), nullptr},
		{"second_tangent_and_binormal_layers",
			withLayerElement("LayerElementTangent", 1, direct("Tangents", 9, "0,1,0,0,1,0,0,1,0")) +
				withLayerElement("LayerElementBinormal", 1, direct("Binormals", 9, "1,0,0,1,0,0,1,0,0")),
			nullptr},
		{"ninth_uv_set", withLayerElement("LayerElementUV", 8, direct("UV", 6, "0.5,0.5,0.5,0.5,0.5,0.5")), nullptr},
		{"ninth_colour_set", withLayerElement("LayerElementColor", 8, direct("Colors", 12, "1,0,0,1,1,0,0,1,1,0,0,1")),
			nullptr},
		{"connection_from_a_missing_object", {{"\tC: \"OO\",10,20\n", "\tC: \"OO\",10,20\n\tC: \"OO\",77,20\n"}}, nullptr},
		{"second_material_layer",
			withLayerElement("LayerElementMaterial", 0, material + "0\n\t\t\t}\n") +
				withLayerElement("LayerElementMaterial", 1, material + "1\n\t\t\t}\n") +
				Edits{{"\tModel: 20,", "\tMaterial: 30, \"Material::Red\", \"\" {\n\t}\n\tMaterial: 31, \"Material::Blue\", \"\" {\n\t}\n\tModel: 20,"},
					{"\tC: \"OO\",10,20\n", "\tC: \"OO\",10,20\n\tC: \"OO\",30,20\n\tC: \"OO\",31,20\n"}},
			"MeshFileFBX::load(): can't import \"%s\" file\nFBX: ignoring additional material layer\n"},
	};
	Mesh expected;
	ASSERT_NO_FATAL_FAILURE(importClean(expected, fbxFixture("synthetic_attributes.fbx")));
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = fbxVariant(dir, "synthetic_attributes.fbx", c.edits);
		Mesh mesh;
		Loaded r = importFbx(mesh, path);
		EXPECT_EQ(r.ret, c.error ? 0 : 1);
		EXPECT_EQ(r.errors, c.error ? withPath(c.error, path) : "");
		if (c.error) EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
		else expectSameMesh(mesh, expected);
	}
}

// -- Lines of Assimp's log that the file's own layer elements judge

// A layer element of the hand-written fixtures, whole, and its entry in a layer.
std::string layerElement(const std::string &type, const std::string &body, int index = 0) {
	return "\t\t" + type + ": " + std::to_string(index) + " {\n\t\t\tVersion: 101\n" + body + "\t\t}\n";
}

std::string layerEntry(const std::string &type, int index = 0) {
	return "\t\t\tLayerElement:  {\n\t\t\t\tType: \"" + type + "\"\n\t\t\t\tTypedIndex: " + std::to_string(index) +
		"\n\t\t\t}\n";
}

double meshArea(const Mesh &mesh) {
	double area = 0.0;
	for (const Mesh::Surface &s : mesh.surfaces) area += trianglesArea(s);
	return area;
}

// Assimp logs these as errors, and they lose nothing the file holds: a material layer of index 0
// on a model of no material (MotionBuilder), a layer that lists a texture and a normal element the
// geometry lacks (ZBrush), an empty normal array (Blender). Each file converts as the file without
// what the line names, and as Assimp reads it.
TEST(MeshFileFBX, LogLinesThatLoseNothingConvertAsTheFileWithoutThem) {
	const struct {
		const char *fixture;
		Edits without;
	} cases[] = {
		{"synthetic_motionbuilder_material.fbx",
			{{layerElement("LayerElementMaterial", "\t\t\tName: \"\"\n\t\t\tMappingInformationType: \"AllSame\"\n\t\t\t"
												   "ReferenceInformationType: \"IndexToDirect\"\n\t\t\tMaterials: *1 {\n\t\t\t\ta: 0\n\t\t\t}\n"),
				 ""},
				{layerEntry("LayerElementMaterial"), ""}}},
		{"synthetic_missing_layer_elements.fbx", {{layerEntry("LayerElementNormal"), ""}, {layerEntry("LayerElementTexture"), ""}}},
		{"synthetic_empty_normals.fbx",
			{{layerElement("LayerElementNormal", "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\t"
												 "ReferenceInformationType: \"Direct\"\n\t\t\tNormals: *0 {\n\t\t\t\ta: \n\t\t\t}\n"),
				 ""},
				{layerEntry("LayerElementNormal"), ""}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fixture);
		TempDir dir;
		Mesh mesh, expected;
		ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxFixture(c.fixture)));
		ASSERT_NO_FATAL_FAILURE(importClean(expected, fbxVariant(dir, c.fixture, c.without)));
		expectSameMesh(mesh, expected);
		ASSERT_EQ(mesh.surfaces.size(), 1);
		EXPECT_STREQ(mesh.surfaces[0].name.get(), "CubeMesh");
		EXPECT_GT(mesh.surfaces[0].targets[0].normals.size() + mesh.surfaces[0].targets[0].tangents.size(), 0);
		EXPECT_NEAR(meshArea(mesh), assimpFileArea(fbxFixture(c.fixture)), 1e-6);
	}
}

// An index that names no material of the model names nothing: its polygons go to the surface of
// polygons without a material. One that names a material connected to a property of the model,
// which Assimp does not see, fails the load.
TEST(MeshFileFBX, MaterialIndexOutsideTheModelsMaterialsNamesNothing) {
	const std::string all_same = "\t\t\tMappingInformationType: \"AllSame\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
								 "\t\t\tMaterials: *1 {\n\t\t\t\ta: 0\n\t\t\t}\n";
	const std::string by_polygon = "\t\t\tMappingInformationType: \"ByPolygon\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
								   "\t\t\tMaterials: *6 {\n\t\t\t\ta: 0,2,0,1,-1,2\n\t\t\t}\n";
	const std::string red = "\tMaterial: 30, \"Material::Red\", \"\" {\n\t\tVersion: 102\n\t}\n";
	const std::string blue = "\tMaterial: 31, \"Material::Blue\", \"\" {\n\t\tVersion: 102\n\t}\n";
	const Edits by_polygon_with_red = {{all_same, by_polygon}, {"\tModel: 20,", red + blue + "\tModel: 20,"},
		{"\tC: \"OO\",10,20\n", "\tC: \"OO\",10,20\n\tC: \"OO\",30,20\n"}};
	TempDir dir;
	Mesh mesh;
	ASSERT_NO_FATAL_FAILURE(importClean(mesh, fbxVariant(dir, "synthetic_motionbuilder_material.fbx", by_polygon_with_red)));
	// polygons 0 and 2 are Red's; 1, 3, 4 and 5 name no material of the model
	ASSERT_EQ(mesh.surfaces.size(), 2);
	EXPECT_STREQ(mesh.surfaces[0].name.get(), "Red");
	EXPECT_EQ(mesh.surfaces[0].cindices.size(), 2 * 6);
	EXPECT_STREQ(mesh.surfaces[1].name.get(), "");
	EXPECT_EQ(mesh.surfaces[1].cindices.size(), 4 * 6);
	EXPECT_NEAR(meshArea(mesh), 6.0, 1e-6);

	// Blue, connected to a property of the model, is its material 1 for the file
	const std::string path = fbxVariant(dir, "synthetic_motionbuilder_material.fbx",
		by_polygon_with_red + Edits{{"\tC: \"OO\",30,20\n", "\tC: \"OO\",30,20\n\tC: \"OP\",31,20, \"DiffuseColor\"\n"}},
		"property.fbx");
	expectRefused(path, "FBX: material index out of bounds, setting default material");
}

// Per-polygon normals: every corner of a polygon takes its polygon's normal, from the file, or
// its Newell normal where the file's array is empty, so each triangle is flat. Assimp reads no
// such normals; its triangles are the same.
TEST(MeshFileFBX, NormalsByPolygonMakeFlatTriangles) {
	const vec3 tilted = vec3(0.8f, 0.0f, 0.6f);
	const struct {
		const char *name;
		Edits edits;
		vec3 right; // DirectBox's right face (x = 1)
		uint32_t binary; // the file written in binary, of this version
	} cases[] = {
		{"from_the_file", {}, tilted, 0},
		{"newell", {{"Normals: *18 {\n\t\t\t\ta: 0,0,-2,0,0,1,0,-1,0,0.8,0,0.6,0,1,0,-1,0,0\n", "Normals: *0 {\n\t\t\t\ta: \n"}},
			vec3(1, 0, 0), 0},
		// DirectBox's faces each as two triangles, a normal each, its texture coordinates with them
		{"triangles",
			{{"PolygonVertexIndex: *24 {\n\t\t\ta: 0,3,2,-2,4,5,6,-8,0,1,5,-5,1,2,6,-6,2,3,7,-7,3,0,4,-8\n",
				 "PolygonVertexIndex: *36 {\n\t\t\ta: 0,3,-3,0,2,-2,4,5,-7,4,6,-8,0,1,-6,0,5,-5,1,2,-7,1,6,-6,2,3,-8,2,7,-7,3,0,-5,3,4,-8\n"},
				{"Normals: *18 {\n\t\t\t\ta: 0,0,-2,0,0,1,0,-1,0,0.8,0,0.6,0,1,0,-1,0,0\n",
					"Normals: *36 {\n\t\t\t\ta: 0,0,-2,0,0,-2,0,0,1,0,0,1,0,-1,0,0,-1,0,0.8,0,0.6,0.8,0,0.6,0,1,0,0,1,0,-1,0,0,-1,0,0\n"},
				{"UVIndex: *24 {\n\t\t\t\ta: 0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3\n",
					"UVIndex: *36 {\n\t\t\t\ta: 0,1,2,0,2,3,0,1,2,0,2,3,0,1,2,0,2,3,0,1,2,0,2,3,0,1,2,0,2,3,0,1,2,0,2,3\n"}},
			tilted, 0},
		// IndexedBox's pool holds two normals no polygon names
		{"indexed_pool_of_unnamed_normals",
			{{"Normals: *18 {\n\t\t\t\ta: 1,0,0,-1,0,0,0,1,0,0,-1,0,0,0,1,0,0,-1\n",
				"Normals: *24 {\n\t\t\t\ta: 1,0,0,-1,0,0,0,1,0,0,-1,0,0,0,1,0,0,-1,0,0,1,0,0,1\n"}},
			tilted, 0},
		{"binary_7400", {}, tilted, 7400},
		{"binary_7500", {}, tilted, 7500},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = c.binary ? dir / "binary.fbx" : fbxVariant(dir, "synthetic_polygon_normals.fbx", c.edits);
		if (c.binary) writeBytes(path, fbxbin::polygonNormalsFile(c.binary));
		Mesh mesh;
		ASSERT_NO_FATAL_FAILURE(importClean(mesh, path));
		// DirectBox, then IndexedBox's Blue and Red
		const char *const names[] = {"DirectBoxMesh", "Blue", "Red"};
		ASSERT_EQ(mesh.surfaces.size(), 3);
		for (int i = 0; i < 3; i++) {
			const Mesh::Surface &s = mesh.surfaces[i];
			SCOPED_TRACE(names[i]);
			EXPECT_STREQ(s.name.get(), names[i]);
			ASSERT_EQ(s.cindices.size(), i == 0 ? 36 : 18);
			const Mesh::Target &t = s.targets[0];
			// DirectBox has texture coordinates: its frames carry the normals
			ASSERT_EQ(t.tangents.size() > 0, i == 0);
			for (int k = 0; k < s.cindices.size(); k += 3) {
				const vec3 a = corner(s, k), b = corner(s, k + 1), d = corner(s, k + 2);
				const vec3 face = normalize(cross(b - a, d - a));
				const vec3 expected = i == 0 && face.x > 0.5f ? c.right : face;
				// a frame holds its normal within 0.002 (its w is kept off 0)
				for (int j = 0; j < 3; j++) {
					const int v = s.tindices[k + j];
					if (i == 0) expectNear(t.tangents[v].getNormal(), expected, 2e-3f);
					else expectNear(t.normals[v], expected, 1e-6f);
				}
			}
		}
		EXPECT_NEAR(meshArea(mesh), assimpFileArea(path), 1e-6);
		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFile(path, 0);
		ASSERT_NE(scene, nullptr);
		for (unsigned m = 0; m < scene->mNumMeshes; m++) EXPECT_EQ(scene->mMeshes[m]->mNormals, nullptr);
	}
}

// What these lines name loses something the .mesh holds: texture coordinates, colours or
// binormals by polygon (whose line reads as that of normals by polygon), a non-empty array of the
// wrong length, normals by polygon fewer than the polygons, and two meshes at one place that
// Assimp's scene does not tell apart, only one with normals by polygon. A file whose tree the
// layer can't read can't tell, and fails too.
TEST(MeshFileFBX, LogLinesThatLoseSomethingFailTheLoad) {
	// synthetic_polygon_normals.fbx with an element by polygon of DirectBox's beside its normals,
	// whose line reads as theirs; the element's index is past those of its type the box has
	auto beside_normals = [](const std::string &type, int index, const std::string &array, const std::string &values) {
		const std::string count = std::to_string(std::count(values.begin(), values.end(), ',') + 1);
		const std::string element = layerElement(type,
			"\t\t\tMappingInformationType: \"ByPolygon\"\n\t\t\tReferenceInformationType: \"Direct\"\n\t\t\t" + array + ": *" +
				count + " {\n\t\t\t\ta: " + values + "\n\t\t\t}\n",
			index);
		return Edits{{"\t\tLayerElementUV: 0 {", element + "\t\tLayerElementUV: 0 {"},
			{layerEntry("LayerElementUV"), layerEntry("LayerElementUV") + layerEntry(type, index)}};
	};
	const Polygon bottom = {vec3(0, 0, 0), vec3(0, 1, 0), vec3(1, 1, 0), vec3(1, 0, 0)};
	const Polygon top = {vec3(0, 0, 1), vec3(1, 0, 1), vec3(1, 1, 1), vec3(0, 1, 1)};
	const std::string by_polygon = layerElement("LayerElementNormal",
									   "\t\t\tMappingInformationType: \"ByPolygon\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
									   "\t\t\tNormals: *6 {\n\t\t\t\ta: 0,0,-1,0,0,1\n\t\t\t}\n") +
		"\t\tLayer: 0 {\n\t\t\tVersion: 100\n" + layerEntry("LayerElementNormal") + "\t\t}\n";
	std::string twins = fbxOfPolygons({{bottom, top}, {bottom, top}}, by_polygon);
	twins.replace(twins.find("Geometry::Mesh1"), 15, "Geometry::Mesh0");
	TempDir dir;
	writeBytes(dir / "twins.fbx", twins);
	// a node of no meaning nested deeper than the layer reads, which Assimp reads: the layer can't
	// tell what the line loses
	const std::string cube = readBytes(fbxFixture("synthetic_motionbuilder_material.fbx"));
	std::string deep;
	for (int i = 0; i < 70; i++) deep += "Deep: {\n";
	for (int i = 0; i < 70; i++) deep += "}\n";
	writeBytes(dir / "deep.fbx", cube + deep);
	const std::string too_deep = "FBX: material index out of bounds, setting default material\nthe file's own layer elements can't be "
								 "read to tell what it loses: nodes nest deeper than 64 at byte " +
		std::to_string(cube.size() + deep.find('{') + 64 * 8);
	const struct {
		const char *name;
		std::string path;
		std::string message;
	} cases[] = {
		{"uvs_by_polygon", fbxVariant(dir, "synthetic_attributes.fbx", {{"ByVertice", "ByPolygon"}}, "uvs.fbx"),
			"FBX: ignoring vertex data channel, access type not implemented: ByPolygon,Direct"},
		{"uvs_beside_normals_by_polygon",
			fbxVariant(dir, "synthetic_polygon_normals.fbx",
				beside_normals("LayerElementUV", 1, "UV", "0,0,1,0,1,1,0,1,0,0,1,1"), "uvs_beside.fbx"),
			"FBX: ignoring vertex data channel, access type not implemented: ByPolygon,Direct"},
		{"colours_beside_normals_by_polygon",
			fbxVariant(dir, "synthetic_polygon_normals.fbx",
				beside_normals("LayerElementColor", 0, "Colors", "1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,1"),
				"colours_beside.fbx"),
			"FBX: ignoring vertex data channel, access type not implemented: ByPolygon,Direct"},
		{"binormals_beside_normals_by_polygon",
			fbxVariant(dir, "synthetic_polygon_normals.fbx",
				beside_normals("LayerElementBinormal", 0, "Binormals", "0,1,0,0,1,0,0,1,0,0,1,0,0,1,0,0,1,0"),
				"binormals_beside.fbx"),
			"FBX: ignoring vertex data channel, access type not implemented: ByPolygon,Direct"},
		{"normals_of_the_wrong_length",
			fbxVariant(dir, "synthetic_empty_normals.fbx", {{"Normals: *0 {\n\t\t\t\ta: \n", "Normals: *3 {\n\t\t\t\ta: 0,0,1\n"}},
				"short.fbx"),
			"FBX: length of input data unexpected for ByPolygon mapping: 1, expected 24"},
		{"normals_by_polygon_fewer_than_the_polygons",
			fbxVariant(dir, "synthetic_polygon_normals.fbx",
				{{"Normals: *18 {\n\t\t\t\ta: 0,0,-2,0,0,1,0,-1,0,0.8,0,0.6,0,1,0,-1,0,0\n",
					"Normals: *15 {\n\t\t\t\ta: 0,0,-2,0,0,1,0,-1,0,0.8,0,0.6,0,1,0\n"}},
				"fewer.fbx"),
			"geometry \"DirectBoxMesh\": 5 normals by polygon for 6 polygons"},
		// a pool of more normals than IndexedBox's 24 corners could name
		{"indexed_normals_by_polygon_more_than_the_corners",
			fbxVariant(dir, "synthetic_polygon_normals.fbx",
				{{"Normals: *18 {\n\t\t\t\ta: 1,0,0,-1,0,0,0,1,0,0,-1,0,0,0,1,0,0,-1\n", [] {
					  std::string pool = "Normals: *75 {\n\t\t\t\ta: 1,0,0,-1,0,0,0,1,0,0,-1,0,0,0,1,0,0,-1";
					  for (int i = 6; i < 25; i++) pool += ",0,0,1";
					  return pool + "\n";
				  }()}},
				"pool.fbx"),
			"geometry \"IndexedBoxMesh\": 25 normals by polygon for 6 polygons"},
		{"twins", dir / "twins.fbx",
			"geometries \"Mesh0\" and \"Mesh0\" stand at one place with other normals, and Assimp's meshes don't tell which is "
			"which"},
		{"too_deep_to_tell", dir / "deep.fbx", too_deep},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		expectRefused(c.path, c.message);
	}
}

// The importer has no step for blend shapes: a file whose meshes carry them converts to their base
// shapes, with one warning of how many it left out. Assimp drops the shapes that Maya 2020 and
// later save without normals (its log names the element they lack): they are counted too. A mesh
// placed twice counts once.
TEST(MeshFileFBX, BlendShapesAreLeftOutWithOneWarning) {
	const struct {
		const char *name;
		Edits edits;
		unsigned assimp_shapes; // those Assimp reads
		int surfaces;
	} cases[] = {
		{"with_normals", {}, 3, 1},
		{"smile_half_and_blink_without_normals",
			{{"\t\tNormals: *6 {\n\t\t\ta: 0,0,0,0,0,0\n\t\t}\n", ""}, {"\t\tNormals: *3 {\n\t\t\ta: 0,0,0\n\t\t}\n", ""}}, 1, 1},
		{"placed_twice",
			{{"\tDeformer: 50,", "\tModel: 21, \"Model::Twin\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n\tDeformer: 50,"},
				{"\tC: \"OO\",50,10\n", "\tC: \"OO\",50,10\n\tC: \"OO\",21,0\n\tC: \"OO\",10,21\n"}},
			3, 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = c.edits.empty() ? fbxFixture("synthetic_blend_shapes.fbx") : fbxVariant(dir, "synthetic_blend_shapes.fbx", c.edits);
		Mesh mesh;
		Loaded r = importFbx(mesh, path);
		ASSERT_EQ(r.ret, 1) << r.errors;
		EXPECT_EQ(r.errors, withPath("MeshFileFBX::load(): 3 blend shapes in \"%s\" file are left out\n", path));
		expectValidMesh(mesh);
		ASSERT_EQ(mesh.surfaces.size(), c.surfaces);
		// the base shape: the quad of Assimp's reading (one mesh however often it is placed), its
		// corners at z = 0
		double area = 0.0;
		for (const Mesh::Surface &s : mesh.surfaces) {
			for (int k = 0; k < s.cindices.size(); k += 3) {
				const vec3 a = corner(s, k), b = corner(s, k + 1), d = corner(s, k + 2);
				EXPECT_EQ(a.z + b.z + d.z, 0.0f);
				area += length(cross(b - a, d - a)) / 2.0f;
			}
		}
		EXPECT_NEAR(area, c.surfaces * assimpFileArea(path), 1e-6);

		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFile(path, 0);
		ASSERT_TRUE(scene && scene->mNumMeshes == 1) << importer.GetErrorString();
		EXPECT_EQ(scene->mMeshes[0]->mNumAnimMeshes, c.assimp_shapes);
	}
}

// What else a file shows that the .mesh does not hold gives one warning of how many, and the
// file converts as the file without it: meshes that animation moves without a skin (by curves of
// their own node or of a node above them; a curve node without curves moves nothing), NURBS and
// patch surfaces, cache deformers, subdivision levels shown (a smoothness of 2 or 3 with a level
// above 0), and skins of dual-quaternion or blended skinning. The first case of each fixture is
// the file without it; the others convert as that one does.
TEST(MeshFileFBX, WhatTheMeshDoesNotHoldIsWarnedOfOnce) {
	const char Moved[] = "\tC: \"OP\",120,20, \"Lcl Rotation\"\n", CarrierCurve[] = "\tC: \"OP\",150,140, \"d|X\"\n";
	const char Type[] = "SkinningType: \"DualQuaternion\"";
	const struct {
		const char *name;
		const char *fixture;
		Edits edits;
		const char *warning; // %s the file's path; null for none
	} cases[] = {
		{"no_curves", "synthetic_animated_mesh.fbx", {{Moved, ""}, {CarrierCurve, ""}}, nullptr},
		{"fan_and_seat_moved", "synthetic_animated_mesh.fbx", {},
			"MeshFileFBX::load(): 2 meshes in \"%s\" file, moved by animation without a skin, keep their default pose\n"},
		{"seat_moved_by_carrier", "synthetic_animated_mesh.fbx", {{Moved, ""}},
			"MeshFileFBX::load(): 1 mesh in \"%s\" file, moved by animation without a skin, keeps its default pose\n"},
		{"no_surfaces", "synthetic_nurbs.fbx", {{"\tC: \"OO\",11,21\n", ""}, {"\tC: \"OO\",12,22\n", ""}}, nullptr},
		{"two_nurbs_surfaces", "synthetic_nurbs.fbx", {}, "MeshFileFBX::load(): 2 NURBS or patch surfaces in \"%s\" file are left out\n"},
		{"a_patch", "synthetic_nurbs.fbx", {{"\tC: \"OO\",11,21\n", ""}, {"\"Geometry::Flag\", \"NurbsSurface\"", "\"Geometry::Flag\", \"Patch\""}},
			"MeshFileFBX::load(): 1 NURBS or patch surface in \"%s\" file is left out\n"},
		{"no_cache", "synthetic_vertex_cache.fbx", {{"\tC: \"OO\",50,10\n", ""}}, nullptr},
		{"a_cache", "synthetic_vertex_cache.fbx", {}, "MeshFileFBX::load(): 1 vertex cache in \"%s\" file is left out\n"},
		{"smoothing_not_shown", "synthetic_subdivision.fbx", {{"Smoothness: 2", "Smoothness: 1"}}, nullptr},
		{"no_levels", "synthetic_subdivision.fbx", {{"PreviewDivisionLevels: 1", "PreviewDivisionLevels: 0"}, {"RenderDivisionLevels: 2", "RenderDivisionLevels: 0"}},
			nullptr},
		{"levels", "synthetic_subdivision.fbx", {},
			"MeshFileFBX::load(): 1 mesh in \"%s\" file is converted as its cage, without its subdivision levels\n"},
		{"render_levels_alone", "synthetic_subdivision.fbx", {{"Smoothness: 2", "Smoothness: 3"}, {"PreviewDivisionLevels: 1", "PreviewDivisionLevels: 0"}},
			"MeshFileFBX::load(): 1 mesh in \"%s\" file is converted as its cage, without its subdivision levels\n"},
		{"linear", "synthetic_dual_quaternion_skin.fbx", {{Type, "SkinningType: \"Linear\""}}, nullptr},
		{"dual_quaternion", "synthetic_dual_quaternion_skin.fbx", {},
			"MeshFileFBX::load(): 1 dual-quaternion skin in \"%s\" file is converted for linear blending\n"},
		{"blend", "synthetic_dual_quaternion_skin.fbx", {{Type, "SkinningType: \"Blend\""}},
			"MeshFileFBX::load(): 1 dual-quaternion skin in \"%s\" file is converted for linear blending\n"},
	};
	TempDir dir;
	Mesh without;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string path = fbxVariant(dir, c.fixture, c.edits, std::string(c.name) + ".fbx");
		Mesh mesh;
		Loaded r = importFbx(mesh, path);
		ASSERT_EQ(r.ret, 1) << r.errors;
		EXPECT_EQ(r.errors, c.warning ? withPath(c.warning, path) : std::string());
		expectValidMesh(mesh);
		if (!c.warning) without = mesh;
		else expectSameMesh(mesh, without);
	}
}

// -- Values that are not finite

// Every value is checked as the layer gave it, where the import hid one: the tangent frame took a
// NaN normal or tangent for +z or a perpendicular, the colour byte took a NaN for 0, the sum of a
// control point's weights dropped a NaN or -inf one, and the weld merged a NaN x or y into the
// finite control point beside it (the layer gives one control point per polygon corner: the
// file's vertex 1 is its control point 3).
TEST(MeshFileFBX, ValuesThatAreNotFiniteAreRefusedAsTheLayerGivesThem) {
	const struct {
		const char *fixture;
		Edits edits;
		const char *message; // %s: the file's path
	} cases[] = {
		{"synthetic_attributes.fbx", {{"a: 0,0,2,0,0,3,0,0.5,0.5", "a: nan,0,2,0,0,3,0,0.5,0.5"}},
			"MeshFileFBX::load(): mesh \"Tri\": normal 0 is not finite in \"%s\" file\n"},
		{"synthetic_attributes.fbx", {{"a: 1,0,0,2,0,0,1,1,0", "a: 1,0,0,2,nan,0,1,1,0"}},
			"MeshFileFBX::load(): mesh \"Tri\": tangent 1 of set 0 is not finite in \"%s\" file\n"},
		{"synthetic_attributes.fbx", {{"a: 0,0,0,0,1,0.5,0.25,1,0,0,0,1", "a: 0,0,0,0,1,nan,0.25,1,0,0,0,1"}},
			"MeshFileFBX::load(): mesh \"Tri\": colour 1 of set 0 is not finite in \"%s\" file\n"},
		{"synthetic_skin.fbx", {{"a: 1,0.5,0.0005", "a: 1,nan,0.0005"}},
			"MeshFileFBX::load(): mesh \"Strip\": weight 1 of bone \"Root\" is not finite in \"%s\" file\n"},
		{"synthetic_skin.fbx", {{"a: 1,0.5,0.0005", "a: 1,-inf,0.0005"}},
			"MeshFileFBX::load(): mesh \"Strip\": weight 1 of bone \"Root\" is not finite in \"%s\" file\n"},
		{"synthetic_cube.fbx", {{"a: 1,2,3,2,2,3", "a: 1,2,3,nan,2,3"}},
			"MeshFileFBX::load(): mesh \"CubeMesh\": control point 3 is not finite in \"%s\" file\n"},
		{"synthetic_cube.fbx", {{"a: 1,2,3,2,2,3", "a: 1,2,3,2,nan,3"}},
			"MeshFileFBX::load(): mesh \"CubeMesh\": control point 3 is not finite in \"%s\" file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.edits[0].second);
		TempDir dir;
		const std::string path = fbxVariant(dir, c.fixture, c.edits);
		Mesh mesh;
		Loaded r = importFbx(mesh, path);
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(r.errors, withPath(c.message, path));
		EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
	}
}

// -- Damaged files, read as the converter reads them

TEST(MeshFileFBX, DamagedFileGivesOneMessageAndAnEmptyMesh) {
	TempDir dir;
	const std::string binary = readBytes(fbxCorpus("box.fbx"));
	const std::string ascii = readBytes(fbxFixture("synthetic_skin.fbx"));
	writeBytes(dir / "binary_cut.fbx", binary.substr(0, binary.size() / 3));
	writeBytes(dir / "ascii_cut.fbx", ascii.substr(0, ascii.size() / 2));
	std::string old = binary;
	old[23] = (char)(6100 & 0xff);
	old[24] = (char)(6100 >> 8);
	writeBytes(dir / "old.fbx", old);
	writeBytes(dir / "text.fbx", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
	// every number big-endian, as the byte after the signature's 0x1a says; Assimp reads the
	// numbers as little-endian and fails on the file, which converts written little-endian
	writeBytes(dir / "big_endian.fbx", fbxbin::polygonNormalsFile(7400, nullptr, 1));
	writeBytes(dir / "big_endian_7500.fbx", fbxbin::polygonNormalsFile(7500, nullptr, 1));
	for (const char *file : {"big_endian.fbx", "big_endian_7500.fbx"}) {
		Assimp::Importer importer;
		EXPECT_EQ(importer.ReadFile(dir / file, 0), nullptr) << file;
	}
	writeBytes(dir / "little_endian.fbx", fbxbin::polygonNormalsFile(7400));
	Mesh little;
	ASSERT_NO_FATAL_FAILURE(importClean(little, dir / "little_endian.fbx"));
	const struct {
		std::string path;
		const char *message; // all of it, or its start
		int whole;
	} cases[] = {
		// Assimp aborts on its own assertion, and crashes on a curve without keys
		{fbxFixture("synthetic_cluster_index.fbx"),
			"MeshFileFBX::load(): can't import \"%s\" file\nthe import process was killed by signal 6 (Aborted): "
			"ai_assert failure in ",
			0},
		{fbxFixture("synthetic_empty_curve.fbx"),
			"MeshFileFBX::load(): can't import \"%s\" file\nthe import process was killed by signal 11 (Segmentation fault)\n", 1},
		// Assimp drops what it cannot read with an error in its log, and the import fails with it
		{fbxFixture("damaged/synthetic_polygon_index.fbx"),
			"MeshFileFBX::load(): can't import \"%s\" file\nFBX-DOM (TOK_KEY, line 30, col 27) polygon vertex index out of "
			"range\n",
			1},
		{fbxFixture("damaged/synthetic_weight_count.fbx"),
			"MeshFileFBX::load(): can't import \"%s\" file\nFBX-DOM (TOK_KEY, line 84, col 13) sizes of index and weight "
			"array don't match up\n",
			1},
		{fbxFixture("damaged/phong_cube_zlib.fbx"),
			"MeshFileFBX::load(): can't import \"%s\" file\nCompressionFailure decompressing this file using gzip.\n", 1},
		{dir / "binary_cut.fbx", "MeshFileFBX::load(): can't import \"%s\" file\nFBX-Tokenize ", 0},
		{dir / "ascii_cut.fbx", "MeshFileFBX::load(): can't import \"%s\" file\nFBX-Parser ", 0},
		{dir / "old.fbx",
			"MeshFileFBX::load(): can't initialize \"%s\" file\nthe file is older than Assimp reads (FBX 7.1 and later)\n"
			"MeshFileFBX::load(): SDK version is 7.4.0 file version is 6.1.0\n",
			1},
		{dir / "text.fbx",
			"MeshFileFBX::load(): can't initialize \"%s\" file\nnot an FBX file: it starts with neither the binary "
			"FBX signature nor \"; FBX\" or \"FBXHeaderExtension\"\n",
			1},
		{dir / "big_endian.fbx",
			"MeshFileFBX::load(): can't initialize \"%s\" file\nbig-endian binary FBX is not read: the file's header marks "
			"its numbers big-endian\n",
			1},
		{dir / "big_endian_7500.fbx",
			"MeshFileFBX::load(): can't initialize \"%s\" file\nbig-endian binary FBX is not read: the file's header marks "
			"its numbers big-endian\n",
			1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		Mesh mesh;
		Loaded r = importFbx(mesh, c.path, 1);
		EXPECT_EQ(r.ret, 0);
		const std::string message = withPath(c.message, c.path);
		if (c.whole) EXPECT_EQ(r.errors, message);
		else EXPECT_EQ(r.errors.compare(0, message.size(), message), 0) << r.errors;
		// the import message and its reason: two lines (three with the version)
		EXPECT_EQ(lines(r.errors), strstr(c.message, "SDK version") ? 3 : 2) << r.errors;
		EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
	}
}

TEST(MeshFileFBX, MissingAssimpGivesOneMessageAndAnEmptyMesh) {
	WithoutAssimp missing;
	const std::string path = fbxCorpus("box.fbx");
	const std::string message =
		withPath("MeshFileFBX::load(): can't import \"%s\" file\ncan't load Assimp, which reads FBX files: ", path) +
		WithoutAssimp::Library + ": ";
	for (int isolated : {0, 1}) {
		SCOPED_TRACE(isolated ? "child process" : "this process");
		Mesh mesh;
		Loaded r = importFbx(mesh, path, isolated);
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(r.errors.compare(0, message.size(), message), 0) << r.errors;
		EXPECT_EQ(lines(r.errors), 2) << r.errors;
		EXPECT_EQ(mesh.bones.size() + mesh.animations.size() + mesh.surfaces.size(), 0);
	}
}

TEST(MeshFileFBX, ChildProcessHandsBackWhatTheImportMakesHere) {
	for (const std::string &path : {fbxCorpus("animation_with_skeleton.fbx"), fbxCorpus("box.fbx"),
			 fbxFixture("synthetic_skin.fbx"), fbxFixture("synthetic_attributes.fbx")}) {
		SCOPED_TRACE(path);
		Mesh here, there;
		Loaded a = importFbx(here, path, 0);
		Loaded b = importFbx(there, path, 1);
		ASSERT_EQ(a.ret, 1) << a.errors;
		ASSERT_EQ(b.ret, 1) << b.errors;
		EXPECT_EQ(a.errors, b.errors);
		expectSameMesh(here, there);
	}
	// and passes on the message of a load that fails
	TempDir dir;
	const std::string path = fbxVariant(dir, "synthetic_skin.fbx", {{"\tC: \"OO\",40,0\n", ""}});
	Mesh mesh;
	Loaded r = importFbx(mesh, path, 1);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.errors, "MeshFileFBX::load(): can't find \"Root\" joint in \"" + path + "\" file\n");
}

// Import processes are forked ahead, in the working directory of then: after it changes, a name
// relative to it is the file of the new directory. Two cubes of one name, of metres and of
// centimetres; the second import of a run forks the next processes ahead.
TEST(MeshFileFBX, RelativeNameIsTheFileOfTheDirectoryOfTheImport) {
	TempDir metres, centimetres;
	fbxVariant(metres, "synthetic_cube.fbx", {}, "cube.fbx");
	fbxVariant(centimetres, "synthetic_cube.fbx", {{"\"\",100", "\"\",1"}}, "cube.fbx");
	struct Back {
		std::filesystem::path start = std::filesystem::current_path();
		~Back() { std::filesystem::current_path(start); }
	} back;
	const struct {
		const TempDir &dir;
		vec3 max;
	} steps[] = {{metres, vec3(200, -300, 300)}, {metres, vec3(200, -300, 300)}, {centimetres, vec3(2, -3, 3)},
		{metres, vec3(200, -300, 300)}};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.dir.path());
		std::filesystem::current_path(step.dir.path());
		Mesh mesh;
		Loaded r = importFbx(mesh, "cube.fbx", 1);
		ASSERT_EQ(r.ret, 1) << r.errors;
		EXPECT_EQ(r.errors, "");
		expectNear(mesh.bound_box.getMax(), step.max);
	}
}

} // namespace
