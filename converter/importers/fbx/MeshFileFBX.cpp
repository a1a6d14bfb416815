#include "converter/importers/fbx/MeshFileFBX.h"

#include "converter/importers/fbx/FbxScene.h"
#include "converter/importers/MeshFile.h"
#include "converter/importers/MeshTransfer.h"
#include "converter/importers/PolygonTriangulator.h"
#include "core/Log.h"
#include "core/Parallel.h"
#include "core/platform/ChildProcess.h"
#include "math/Simd.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

const float MinWeight = 0.001f;
const int MaxBones = 32767; // bone indices are int16 in the mesh

} // namespace

// -- Loading

int MeshFileFBX::load(Mesh &mesh, const char *name) {
	// Assimp is loaded here once, so that every import process starts with it rather than load it
	// again (most of a small file's import); where it can't be, the import process says why.
	FbxScene::loadAssimp();
	// The import process is forked ahead, before the file is known: the request holds what it
	// reads of this process now (the importer's limits and the file's name); settings, what it
	// found in memory when it was forked.
	const size_t length = strlen(name);
	Vector<char> request;
	request.resize((int)(sizeof(Limits) + length + 1));
	memcpy(request.get(), &limits, sizeof(Limits));
	memcpy(request.get() + sizeof(Limits), name, length + 1);
	String settings;
	settings.printf("%s %d %s", FbxScene::getAssimpLibrary().get(), Parallel::getThreads(), currentSimd->getName());
	static const ChildProcess::Server server = {&warm_up, &serve};
	Vector<char> bytes;
	String errors, reason;
	int outcome = ChildProcess::runPrepared(server, settings, request.get(), request.size(), bytes, errors, reason);
	if (outcome != ChildProcess::Died && errors.size() > 0) Log::error("%s", errors.get());
	if (outcome == ChildProcess::Succeeded) {
		if (meshUnpack(mesh, bytes.get(), bytes.size())) return 1;
		reason = "handed back a damaged mesh";
	} else if (outcome == ChildProcess::Failed) {
		return 0;
	}
	// note: the import-failure message, with how the child ended and the last lines it wrote
	// (Assimp's assertion, for one) in place of the reader's error text
	Log::error("MeshFileFBX::load(): can't import \"%s\" file\nthe import process %s\n", name, reason.get());
	mesh.clear();
	return 0;
}

void MeshFileFBX::warm_up() {
	FbxScene::warmUp();
}

int MeshFileFBX::serve(const char *request, int size, Vector<char> &out) {
	if (size < (int)sizeof(Limits) + 1 || request[size - 1] != 0) return 0;
	// The importer, its mesh and the scene are left to the process's exit: the answer goes out
	// without waiting while they and Assimp free what they read.
	MeshFileFBX *importer = new MeshFileFBX;
	memcpy(&importer->limits, request, sizeof(Limits));
	const char *name = request + sizeof(Limits);
	Mesh *mesh = new Mesh;
	FbxScene *scene = new FbxScene;
	if (!importer->load_scene(*scene, *mesh, name)) return 0;
	if (!meshPack(*mesh, out)) {
		Log::error("MeshFileFBX::load(): the mesh of \"%s\" file is larger than 2 GiB\n", name);
		return 0;
	}
	return 1;
}

int MeshFileFBX::loadInProcess(Mesh &mesh, const char *name) {
	FbxScene scene;
	if (load_scene(scene, mesh, name)) return 1;
	mesh.clear();
	return 0;
}

int MeshFileFBX::load_scene(FbxScene &scene, Mesh &mesh, const char *name) {
	if (!scene.initialize(name)) {
		Log::error("MeshFileFBX::load(): can't initialize \"%s\" file\n%s\n", name, scene.getErrorString());
		if (scene.getStatusCode() == FbxScene::eInvalidFileVersion) {
			int major, minor, revision, file_major, file_minor, file_revision;
			FbxScene::getFileFormatVersion(major, minor, revision);
			scene.getFileVersion(file_major, file_minor, file_revision);
			Log::error("MeshFileFBX::load(): SDK version is %d.%d.%d file version is %d.%d.%d\n", major, minor, revision,
				file_major, file_minor, file_revision);
		}
		return 0;
	}
	if (!scene.import()) {
		// note: ends with a newline, unlike the kit's text, so that the next message starts a line
		Log::error("MeshFileFBX::load(): can't import \"%s\" file\n%s\n", name, scene.getErrorString());
		return 0;
	}
	up_axis = scene.getUpAxis();
	scale = (float)scene.getScaleFactor();
	if (scene.getRootNode()) load_node(scene.getRootNode(), -1);
	int64_t not_simple = 0;
	if (!triangulate_polygons(name, not_simple)) return 0;

	// The bone list, each bone's inverse bind matrix, and for every node record its bone or -1.
	InlineVector<int, 128> bones;
	InlineVector<mat4, 128> inverse_binds;
	Vector<int> bone_of_node;
	bone_of_node.resize(nodes.size());
	for (int &b : bone_of_node) b = -1;
	auto add_bone = [&](int node, const mat4 &inverse_bind) {
		bone_of_node[node] = bones.size();
		bones.append(node);
		inverse_binds.append(inverse_bind);
	};

	for (Geometry &g : geometries) {
		InlineVector<int, 128> bone_map;
		for (int j = 0; j < g.links.size(); j++) {
			int node = find_node(g.links[j]);
			// a skin bound to a bone outside the scene can't be converted whole
			if (node < 0) {
				Log::error("MeshFileFBX::load(): can't find \"%s\" joint in \"%s\" file\n", g.links[j]->getName(), name);
				return 0;
			}
			// a .mesh holds one bind pose per bone: a second skin's must be the first's
			if (bone_of_node[node] < 0) {
				add_bone(node, g.inverse_bind[j]);
			} else if (!FbxCluster::samePose(dmat4x3(inverse_binds[bone_of_node[node]]), dmat4x3(g.inverse_bind[j]))) {
				Log::error("MeshFileFBX::load(): skins bind bone \"%s\" at two poses in \"%s\" file\n", g.links[j]->getName(), name);
				return 0;
			}
			bone_map.append(bone_of_node[node]);
		}
		load_surfaces(mesh, g, bone_map);
	}
	// A scene of nodes only: every node is a bone, posed as the scene stands.
	if (geometries.size() == 0) {
		for (int i = 0; i < nodes.size(); i++) add_bone(i, inverse(nodes[i].transform));
	}
	if (bones.size() > MaxBones) {
		Log::error("MeshFileFBX::load(): %d bones are more than %d in \"%s\" file\n", bones.size(), MaxBones, name);
		return 0;
	}
	for (int i = 0; i < bones.size(); i++) {
		const Node &record = nodes[bones[i]];
		const int parent = record.parent >= 0 ? bone_of_node[record.parent] : -1;
		mesh.bones.append(Mesh::Bone());
		Mesh::Bone &bone = mesh.bones[mesh.bones.size() - 1];
		bone.name = record.name;
		bone.parent = (int16_t)parent;
		mat4 m = inverse(inverse_binds[i]);
		if (parent >= 0) m = inverse_binds[parent] * m;
		decomposeTransform(convert_transform(m), bone.position, bone.rotation, bone.scale);
	}
	if (bones.size() > 0) {
		// Only the bones are sampled; their transforms depend on their ancestors, which the scene
		// evaluates with them.
		Vector<char> evaluated;
		evaluated.resize(nodes.size());
		for (char &e : evaluated) e = 0;
		int evaluated_count = 0;
		for (int b : bones) {
			for (int i = b; i >= 0 && !evaluated[i]; i = nodes[i].parent) {
				evaluated[i] = 1;
				evaluated_count++;
			}
		}
		scene.setCurrentAnimationStack(nullptr);
		// Every stack is sampled whole, or the load fails: a stack's length takes no bytes of the
		// file, so the frames of the stacks so far are weighed before each is made.
		// note: stacks are taken by their place, not looked up by name as the kit's steps do, so
		// that stacks of one name are each sampled as themselves
		const double most = mostSampledFrames(bones.size(), evaluated_count);
		double samples = 0.0;
		// and the mesh they make must fit what the import process hands back
		// note: the surfaces count as they stand before the weld; the whole mesh is weighed again
		// when it is handed back
		double handed_back = (double)meshPackedBytes(mesh);
		for (int s = 0; s < scene.getAnimStackCount(); s++) {
			FbxAnimStack *stack = scene.getAnimStack(s);
			if (!stack) continue;
			scene.setCurrentAnimationStack(stack);
			// the frames are Assimp's reading of the stack's layers as one: it must be the kit's blend
			String blend;
			for (int i = 0; i < nodes.size(); i++) {
				if (!evaluated[i] || scene.checkLayerBlend(stack, nodes[i].node, blend)) continue;
				Log::error("MeshFileFBX::load(): can't blend the layers of animation \"%s\" in \"%s\" file: %s\n",
					stack->getName(), name, blend.get());
				return 0;
			}
			for (int i = 0; i < nodes.size(); i++) {
				if (!evaluated[i] || scene.checkRotation(nodes[i].node, blend)) continue;
				Log::error("MeshFileFBX::load(): can't sample animation \"%s\" in \"%s\" file: %s\n", stack->getName(), name,
					blend.get());
				return 0;
			}
			const float start = (float)stack->getLocalStart();
			const float duration = (float)stack->getLocalStop() - start;
			// note: a stack that ends before it starts, or of a length that is no number, gets one
			// frame at its start
			const double count = duration * 30.0 + 0.5;
			const double frames = count >= 1.0 ? std::floor(count) : 0.0;
			samples += frames + 1.0;
			if (samples > most) {
				Log::error("MeshFileFBX::load(): animation \"%s\" of %.0f frames is too long for %d bones on %d nodes (at "
						   "most %.0f frames in all) in \"%s\" file\n",
					stack->getName(), frames + 1.0, bones.size(), evaluated_count, most, name);
				return 0;
			}
			mesh.animations.append(Mesh::Animation());
			Mesh::Animation &animation = mesh.animations[mesh.animations.size() - 1];
			animation.name = stack->getName();
			animation.bones.resize(bones.size());
			for (int i = 0; i < bones.size(); i++) animation.bones[i] = (int16_t)i;
			handed_back += meshPackedAnimationBytes(animation, frames + 1.0);
			if (handed_back > (double)INT_MAX) {
				Log::error("MeshFileFBX::load(): animation \"%s\" of %.0f frames makes the mesh of \"%s\" file larger than 2 "
						   "GiB\n",
					stack->getName(), frames + 1.0, name);
				return 0;
			}
			animation.setFrames((int)frames + 1, bones.size(), 1, 1, 1);
			for (int f = 0; f <= (int)frames; f++) {
				Mesh::Frame &frame = animation.frames[f];
				const float time = frames > 0 ? start + (float)f * (duration / (float)frames) : start;
				for (int b : bones) nodes[b].transform = get_transform(nodes[b].node->evaluateGlobalTransform((double)time));
				for (int i = 0; i < bones.size(); i++) {
					const Node &record = nodes[bones[i]];
					mat4 m = record.transform;
					if (record.parent >= 0 && bone_of_node[record.parent] >= 0) m = inverse(nodes[record.parent].transform) * m;
					decomposeTransform(convert_transform(m), frame.xyz[i], frame.rot[i], frame.scale[i]);
				}
			}
		}
	}

	mesh.createIndices(-1);
	mesh.createBounds(-1);
	if (!MeshFile::checkLoaded(mesh, "MeshFileFBX::load()", name)) return 0;
	// Every value as the layer gave it: the steps above may have hidden one that is not finite
	// (a tangent frame or colour byte made of it, a weight dropped from a sum, a NaN merged into a
	// number by the weld). One they passed on is named by the check above, as the file holds it
	// or as the steps made it.
	InlineString reason;
	if (!check_scene_values(scene, reason)) {
		Log::error("MeshFileFBX::load(): %s in \"%s\" file\n", reason.get(), name);
		mesh.clear();
		return 0;
	}
	if (not_simple > 0) PolygonTriangulator::warnNotSimple("MeshFileFBX::load()", name, not_simple);
	warn_not_held(scene, name);
	return 1;
}

// What the file holds and the .mesh does not: one warning each, with how many.
void MeshFileFBX::warn_not_held(const FbxScene &scene, const char *name) {
	const FbxScene::NotHeld &held = scene.getNotHeld();
	const struct {
		int count;
		const char *one, *many; // the file's name; the count, then the name
	} said[] = {
		{scene.getBlendShapeCount(), "MeshFileFBX::load(): 1 blend shape in \"%s\" file is left out\n",
			"MeshFileFBX::load(): %d blend shapes in \"%s\" file are left out\n"},
		{held.animated_meshes, "MeshFileFBX::load(): 1 mesh in \"%s\" file, moved by animation without a skin, keeps its default pose\n",
			"MeshFileFBX::load(): %d meshes in \"%s\" file, moved by animation without a skin, keep their default pose\n"},
		{held.nurbs_surfaces, "MeshFileFBX::load(): 1 NURBS or patch surface in \"%s\" file is left out\n",
			"MeshFileFBX::load(): %d NURBS or patch surfaces in \"%s\" file are left out\n"},
		{held.vertex_caches, "MeshFileFBX::load(): 1 vertex cache in \"%s\" file is left out\n",
			"MeshFileFBX::load(): %d vertex caches in \"%s\" file are left out\n"},
		{held.subdivided_meshes, "MeshFileFBX::load(): 1 mesh in \"%s\" file is converted as its cage, without its subdivision levels\n",
			"MeshFileFBX::load(): %d meshes in \"%s\" file are converted as their cages, without their subdivision levels\n"},
		{held.dual_quaternion_skins, "MeshFileFBX::load(): 1 dual-quaternion skin in \"%s\" file is converted for linear blending\n",
			"MeshFileFBX::load(): %d dual-quaternion skins in \"%s\" file are converted for linear blending\n"},
	};
	for (const auto &s : said) {
		if (s.count == 1) Log::warning(s.one, name);
		else if (s.count > 1) Log::warning(s.many, s.count, name);
	}
}

double MeshFileFBX::mostSampledFrames(int bones, int nodes) const {
	const double bytes = std::floor((double)limits.animation_bytes / sampledFrameBytes(bones));
	const double evaluations = std::floor((double)limits.node_evaluations / std::max(nodes, 1));
	return std::min({mostFormatFrames(bones), bytes, evaluations});
}

// -- The node walk

void MeshFileFBX::load_node(FbxNode *node, int parent) {
	const mat4 transform = get_transform(node->evaluateGlobalTransform(FbxScene::TimeInfinite));
	if (FbxMesh *mesh = node->getMesh()) load_mesh(node, mesh);
	const int index = nodes.size();
	nodes.append(Node());
	Node &record = nodes[index];
	record.name = node->getName();
	record.node = node;
	record.transform = transform;
	record.parent = parent;
	for (int i = 0; i < node->getChildCount(); i++) {
		if (FbxNode *child = node->getChild(i)) load_node(child, index);
	}
}

namespace {

// The layer rule: an element mapped by control point or by polygon vertex, direct or through its
// index array, gives one value per polygon vertex; any other element gives none. A value whose
// index falls outside its arrays reads as the type's zero.
template <class T, class Convert>
void read_layer(const FbxMesh *mesh, const FbxLayerElementTemplate<T> *element, Vector<T> &out, Convert convert) {
	out.clear();
	if (!element) return;
	const int mapping = element->getMappingMode(), reference = element->getReferenceMode();
	if (mapping != FbxLayerElement::eByControlPoint && mapping != FbxLayerElement::eByPolygonVertex) return;
	if (reference != FbxLayerElement::eDirect && reference != FbxLayerElement::eIndexToDirect) return;
	const Vector<T> &direct = element->getDirectArray();
	const Vector<int> &index_array = element->getIndexArray();
	out.reserve(mesh->getPolygonVertexCount());
	int counter = 0;
	for (int p = 0; p < mesh->getPolygonCount(); p++) {
		const int size = mesh->getPolygonSize(p);
		for (int v = 0; v < size; v++, counter++) {
			int index = mapping == FbxLayerElement::eByControlPoint ? mesh->getPolygonVertex(p, v) : counter;
			if (reference == FbxLayerElement::eIndexToDirect) {
				index = index >= 0 && index < index_array.size() ? index_array[index] : -1;
			}
			out.append(index >= 0 && index < direct.size() ? convert(direct[index]) : T());
		}
	}
}

} // namespace

void MeshFileFBX::load_mesh(FbxNode *node, FbxMesh *mesh) {
	geometries.append(Geometry());
	Geometry &g = geometries[geometries.size() - 1];
	g.name = mesh->getName();
	if (g.name.size() == 0) g.name = node->getName();
	g.transform = get_transform(node->evaluateGlobalTransform(FbxScene::TimeInfinite) * node->getGeometricTransform());

	g.positions.resize(mesh->getControlPointsCount());
	const vec3 *points = mesh->getControlPoints();
	for (int k = 0; k < g.positions.size(); k++) g.positions[k] = vec3(points[k].x, points[k].y, points[k].z);

	// note: a polygon vertex without a normal (Assimp makes none for points and lines) gets a zero
	// one, so that every later normal stays at its own polygon vertex
	int any_normal = 0;
	g.normals.reserve(mesh->getPolygonVertexCount());
	for (int p = 0; p < mesh->getPolygonCount(); p++) {
		for (int v = 0; v < mesh->getPolygonSize(p); v++) {
			vec3 n(0.0f, 0.0f, 0.0f);
			if (mesh->getPolygonVertexNormal(p, v, n)) any_normal = 1;
			g.normals.append(vec3(n.x, n.y, n.z));
		}
	}
	if (!any_normal) g.normals.clear();

	auto same = [](const auto &value) { return value; };
	if (mesh->getElementUVCount() > 0) read_layer(mesh, mesh->getElementUV(0), g.texcoords_0, same);
	if (mesh->getElementUVCount() > 1) read_layer(mesh, mesh->getElementUV(1), g.texcoords_1, same);
	if (mesh->getElementTangentCount() > 0) read_layer(mesh, mesh->getElementTangent(0), g.tangents, same);
	if (mesh->getElementVertexColorCount() > 0) {
		read_layer(mesh, mesh->getElementVertexColor(0), g.colors, [](const vec4 &c) {
			return c == vec4(0.0f, 0.0f, 0.0f, 0.0f) ? vec4(1.0f, 1.0f, 1.0f, 1.0f) : c;
		});
	}

	for (int i = 0; i < mesh->getSkinCount(); i++) {
		FbxSkin *skin = mesh->getSkin(i);
		if (skin && skin->getClusterCount() != 0) load_skin(g, skin);
	}
	for (Weight &w : g.weights) {
		float sum = 0.0f;
		for (int k = 0; k < w.count; k++) sum += w.weights[k];
		if (w.count > 0 && sum > 0.0f) {
			const float k = 1.0f / sum;
			for (int j = 0; j < w.count; j++) w.weights[j] *= k;
		} else {
			w.count = 0;
		}
	}

	// Triangles by material: each material layer claims polygons into the surface of their
	// material; the polygons no layer claimed go to the surface of material -1. Each polygon is
	// fanned here, and triangulated again where the fan does not cover it once, when the budget of
	// the whole file is known (triangulate_polygons).
	Vector<int> claims;
	claims.resize(mesh->getPolygonCount());
	for (int &c : claims) c = 0;
	const int *vertices = mesh->getPolygonVertices();
	auto triangulate = [&](Surface &s, int p) {
		const int size = mesh->getPolygonSize(p), start = mesh->getPolygonVertexIndex(p);
		if (size > 2) s.sizes.append(size);
		for (int k = 0; k + 2 < size; k++) {
			for (int corner : {start, start + k + 1, start + k + 2}) {
				s.cindices.append(vertices[corner]);
				s.indices.append(corner);
			}
		}
	};
	for (int t = 0; t < mesh->getElementMaterialCount(); t++) {
		const FbxLayerElement *element = mesh->getElementMaterial(t);
		const Vector<int> &index = element->getIndexArray();
		const int mapping = element->getMappingMode();
		if (mapping != FbxLayerElement::eAllSame && mapping != FbxLayerElement::eByPolygon) continue;
		for (int p = 0; p < claims.size(); p++) {
			const int i = mapping == FbxLayerElement::eAllSame ? 0 : p;
			const int material = i < index.size() ? index[i] : -1;
			Surface &s = get_surface(g, material);
			if (const char *material_name = node->getMaterialName(material)) s.name = material_name;
			triangulate(s, p);
			claims[p]++;
		}
	}
	for (int p = 0; p < claims.size(); p++) {
		if (claims[p] == 0) triangulate(get_surface(g, -1), p);
	}

	for (const Surface &s : g.surfaces) {
		if (s.cindices.size() > 0) return;
	}
	geometries.resize(geometries.size() - 1);
}

void MeshFileFBX::load_skin(Geometry &g, FbxSkin *skin) {
	if (g.weights.size() == 0) {
		g.weights.resize(g.positions.size());
		for (Weight &w : g.weights) w = Weight{0, {0, 0, 0, 0}, {0.0f, 0.0f, 0.0f, 0.0f}};
	}
	for (int i = 0; i < skin->getClusterCount(); i++) {
		const FbxCluster *cluster = skin->getCluster(i);
		FbxNode *link = cluster->getLink();
		if (!link) continue;
		FbxNode **found = g.links.find(link);
		int bone = (int)(found - g.links.begin());
		if (found == g.links.end()) {
			dmat4x3 m;
			cluster->getTransformLinkMatrix(m);
			g.inverse_bind.append(get_transform(inverse(m)));
			g.links.append(link);
			bone = g.links.size() - 1;
		}
		const int *indices = cluster->getControlPointIndices();
		const double *weights = cluster->getControlPointWeights();
		for (int k = 0; k < cluster->getControlPointIndicesCount(); k++) {
			const float w = (float)weights[k];
			if (w < MinWeight) continue;
			// note: a control point the mesh does not have is passed over
			if (indices[k] < 0 || indices[k] >= g.weights.size()) continue;
			Weight &record = g.weights[indices[k]];
			int j = 0;
			while (j < record.count && record.bones[j] != bone) j++;
			if (j < record.count) {
				record.weights[j] += w;
			} else if (record.count < 4) {
				record.bones[record.count] = bone;
				record.weights[record.count] = w;
				record.count++;
			} else {
				int smallest = 0;
				for (int s = 1; s < 4; s++) {
					if (record.weights[s] < record.weights[smallest]) smallest = s;
				}
				if (record.weights[smallest] < w) {
					record.bones[smallest] = bone;
					record.weights[smallest] = w;
				}
			}
		}
	}
}

// -- Polygons

// Each polygon whose fan does not cover it once is triangulated again in place, from the corners
// its fan holds. Every corner keeps its control point and polygon vertex, and so its position, weights, normal, texture
// coordinates and colour. The control points are taken in the mesh's own coordinates: the node's
// transform, the turn to Z up and the unit move every point alike, and keep which triangles cover
// a polygon once.
int MeshFileFBX::triangulate_polygons(const char *name, int64_t &not_simple) {
	int64_t corners = 0;
	for (const Geometry &g : geometries) {
		for (const Surface &s : g.surfaces) corners += s.cindices.size();
	}
	int64_t budget = PolygonTriangulator::budget(corners);
	PolygonTriangulator triangulator;
	Vector<vec3> points;
	Vector<int> cindices, indices;
	for (Geometry &g : geometries) {
		for (Surface &s : g.surfaces) {
			int *fan_cindices = s.cindices.get(), *fan_indices = s.indices.get();
			for (int n : s.sizes) {
				const int fan = 3 * (n - 2);
				if (n > 3) {
					points.resize(n);
					cindices.resize(n);
					indices.resize(n);
					for (int k = 0; k < n; k++) {
						const int j = PolygonTriangulator::fanPlace(k);
						cindices[k] = fan_cindices[j];
						indices[k] = fan_indices[j];
						points[k] = g.positions[cindices[k]];
					}
					const PolygonTriangulator::Result result = triangulator.triangulate(points.get(), n, budget);
					if (result == PolygonTriangulator::OverBudget) {
						PolygonTriangulator::failOverBudget("MeshFileFBX::load()", name);
						return 0;
					}
					not_simple += result == PolygonTriangulator::NotSimple;
					if (result == PolygonTriangulator::Clipped) {
						const int *triangles = triangulator.triangles();
						for (int j = 0; j < fan; j++) {
							fan_cindices[j] = cindices[triangles[j]];
							fan_indices[j] = indices[triangles[j]];
						}
					}
				}
				fan_cindices += fan;
				fan_indices += fan;
			}
		}
	}
	return 1;
}

// -- Surfaces

void MeshFileFBX::load_surfaces(Mesh &mesh, const Geometry &g, const Vector<int> &bone_map) {
	const mat4 &m = g.transform;
	const mat3 n(m);
	for (const Surface &s : g.surfaces) {
		// note: a surface without a triangle (its polygons were points or lines) is left out: the
		// mesh's index and bounds building take it for damaged
		const int corners = s.cindices.size();
		if (corners == 0) continue;
		const int index = mesh.surfaces.size();
		mesh.surfaces.append(Mesh::Surface());
		Mesh::Surface &surface = mesh.surfaces[index];
		surface.name = g.surfaces.size() == 1 && g.name.size() > 0 ? g.name : s.name;
		surface.targets.append(Mesh::Target());
		Mesh::Target &target = surface.targets[0];
		target.vertices.resize(corners);
		for (int k = 0; k < corners; k++) {
			vec4 p = convert_vector(vec4(m * g.positions[s.cindices[k]], 0.0f));
			target.vertices[k] = vec3(p.x * scale, p.y * scale, p.z * scale);
		}
		if (g.normals.size() > 0) {
			if (g.tangents.size() > 0) {
				target.tangents.resize(corners);
				for (int k = 0; k < corners; k++) {
					const int i = s.indices[k];
					vec4 normal = convert_vector(vec4(n * g.normals[i], 0.0f));
					vec4 tangent = convert_vector(vec4(n * vec3(g.tangents[i]), 0.0f));
					tangent.w = g.tangents[i].w;
					target.tangents[k] = tangentQuat(tangent, vec3(normal));
				}
			} else {
				target.normals.resize(corners);
				for (int k = 0; k < corners; k++) {
					vec4 normal = convert_vector(vec4(n * g.normals[s.indices[k]], 0.0f));
					target.normals[k] = normalize(vec3(normal));
				}
			}
		}
		if (g.weights.size() > 0) {
			surface.weights.resize(corners);
			for (int k = 0; k < corners; k++) {
				const Weight &w = g.weights[s.cindices[k]];
				Mesh::Weight &out = surface.weights[k];
				out = Mesh::Weight();
				out.count = w.count;
				for (int j = 0; j < w.count; j++) {
					out.bones[j] = (int16_t)(w.bones[j] < bone_map.size() ? bone_map[w.bones[j]] : 0);
					out.weights[j] = w.weights[j];
				}
			}
		}
		const Vector<vec2> *texcoords[2] = {&g.texcoords_0, &g.texcoords_1};
		Vector<vec2> *outs[2] = {&surface.texcoords_0, &surface.texcoords_1};
		for (int set = 0; set < 2; set++) {
			if (texcoords[set]->size() == 0) continue;
			outs[set]->resize(corners);
			for (int k = 0; k < corners; k++) {
				const vec2 &t = (*texcoords[set])[s.indices[k]];
				(*outs[set])[k] = vec2(t.x, 1.0f - t.y);
			}
		}
		if (g.colors.size() > 0) {
			for (int k = 0; k < corners; k++) mesh.addColor(g.colors[s.indices[k]], index);
		}
	}
}

// -- Values as read

namespace {

int matrix_finite(const dmat4x3 &m) {
	return MeshFile::findNotFinite(m.m, 12) < 0;
}

// The first value of one mesh that is not finite, in reason.
int check_mesh_values(FbxMesh *mesh, InlineString &reason) {
	const char *name = mesh->getName();
	auto bad = [&](int found, const char *what, int set = -1) {
		if (found < 0) return 0;
		if (set < 0) reason.printf("mesh \"%s\": %s %d is not finite", name, what, found);
		else reason.printf("mesh \"%s\": %s %d of set %d is not finite", name, what, found, set);
		return 1;
	};
	if (bad(MeshFile::findNotFinite(mesh->getControlPoints(), mesh->getControlPointsCount()), "control point")) return 0;
	for (int i = 0; i < mesh->normals.size() && i < mesh->has_normal.size(); i++) {
		if (mesh->has_normal[i] && MeshFile::findNotFinite(&mesh->normals[i], 1) >= 0) return !bad(i, "normal");
	}
	for (int i = 0; i < mesh->getElementUVCount(); i++) {
		const Vector<vec2> &uvs = mesh->getElementUV(i)->getDirectArray();
		if (bad(MeshFile::findNotFinite(uvs.get(), uvs.size()), "texture coordinate", i)) return 0;
	}
	for (int i = 0; i < mesh->getElementTangentCount(); i++) {
		const Vector<vec4> &tangents = mesh->getElementTangent(i)->getDirectArray();
		if (bad(MeshFile::findNotFinite(tangents.get(), tangents.size()), "tangent", i)) return 0;
	}
	for (int i = 0; i < mesh->getElementVertexColorCount(); i++) {
		const Vector<vec4> &colors = mesh->getElementVertexColor(i)->getDirectArray();
		if (bad(MeshFile::findNotFinite(colors.get(), colors.size()), "colour", i)) return 0;
	}
	for (int i = 0; i < mesh->getSkinCount(); i++) {
		FbxSkin *skin = mesh->getSkin(i);
		for (int j = 0; j < skin->getClusterCount(); j++) {
			const FbxCluster *cluster = skin->getCluster(j);
			const int found = MeshFile::findNotFinite(cluster->getControlPointWeights(), cluster->getControlPointIndicesCount());
			dmat4x3 link;
			cluster->getTransformLinkMatrix(link);
			if (found < 0 && matrix_finite(link)) continue;
			if (found >= 0) {
				reason.printf("mesh \"%s\": weight %d of bone \"%s\" is not finite", name, found, cluster->link_name.get());
			} else {
				reason.printf("mesh \"%s\": bind transform of bone \"%s\" is not finite", name, cluster->link_name.get());
			}
			return 0;
		}
	}
	return 1;
}

} // namespace

// note: the values of animation curves are not in the layer: a frame sampled from one that is not
// finite is found by the value check of the mesh
int MeshFileFBX::check_scene_values(FbxScene &scene, InlineString &reason) {
	const double unit = scene.getScaleFactor();
	if (MeshFile::findNotFinite(&unit, 1) >= 0) {
		reason = "unit scale factor is not finite";
		return 0;
	}
	Vector<FbxNode *> pending;
	if (scene.getRootNode()) pending.append(scene.getRootNode());
	while (pending.size() > 0) {
		FbxNode *node = pending[pending.size() - 1];
		pending.resize(pending.size() - 1);
		if (!matrix_finite(node->evaluateGlobalTransform(FbxScene::TimeInfinite)) || !matrix_finite(node->getGeometricTransform())) {
			reason.printf("node \"%s\": transform is not finite", node->getName());
			return 0;
		}
		if (node->getMesh() && !check_mesh_values(node->getMesh(), reason)) return 0;
		for (int i = node->getChildCount(); i-- > 0;) {
			if (FbxNode *child = node->getChild(i)) pending.append(child);
		}
	}
	return 1;
}

// -- Helpers

mat4 MeshFileFBX::get_transform(const dmat4x3 &m) {
	return mat4(m);
}

int MeshFileFBX::find_node(const FbxNode *node) const {
	for (int i = 0; i < nodes.size(); i++) {
		if (nodes[i].node == node) return i;
	}
	return -1;
}

MeshFileFBX::Surface &MeshFileFBX::get_surface(Geometry &g, int material) {
	for (Surface &s : g.surfaces) {
		if (s.material == material) return s;
	}
	g.surfaces.append(Surface());
	Surface &s = g.surfaces[g.surfaces.size() - 1];
	s.material = material;
	return s;
}

vec4 MeshFileFBX::convert_vector(const vec4 &v) const {
	if (up_axis == 1) return vec4(-v.z, v.y, v.x, 0.0f);
	if (up_axis == 2) return vec4(v.x, -v.z, v.y, 0.0f);
	return v;
}

mat4 MeshFileFBX::convert_transform(const mat4 &m) const {
	mat4 ret = m;
	if (up_axis == 1 || up_axis == 2) {
		const mat4 r = up_axis == 1 ? rotateY(-90.0f) : rotateX(90.0f);
		ret = r * m * inverse(r);
	}
	ret.m[12] *= scale;
	ret.m[13] *= scale;
	ret.m[14] *= scale;
	return ret;
}
