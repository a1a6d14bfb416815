// FbxScene's count of what a file shows that the .mesh does not hold, from the file's own node
// tree (FbxDocument): none of it reaches Assimp's scene, which drops NURBS and patch surfaces and
// cache deformers and reads neither subdivision levels nor a skin's type, and the importer samples
// the animation of bones alone. The importer warns of each, so that nothing goes without a word.
//
//   what                          in the file
//   mesh moved without a skin     a Model whose Mesh geometry has no Skin with a Cluster, where an
//                                 AnimationCurveNode with an AnimationCurve moves the Lcl
//                                 Translation, Rotation or Scaling of it or of a Model above it
//   NURBS or patch surface        a Geometry "NurbsSurface", "TrimNurbsSurface", "Nurb" or "Patch"
//                                 of a Model (NURBS curves, a rig's controls, are no surface)
//   vertex cache                  a Deformer "VertexCacheDeformer" of a geometry
//   subdivision levels            a Mesh geometry of a Model with a Smoothness of 2 or 3 (the
//                                 kit's medium and fine: smoothing shown) and a
//                                 PreviewDivisionLevels or RenderDivisionLevels above 0
//   dual-quaternion skin          a Skin of a geometry whose SkinningType is "DualQuaternion" or
//                                 "Blend" (dual quaternions blended with linear)
#include "converter/importers/fbx/FbxSceneData.h"

#include "converter/importers/fbx/FbxDocument.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace fbx_detail;

namespace {

const char *const MovingProperties[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
const char *const SurfaceClasses[] = {"NurbsSurface", "TrimNurbsSurface", "Nurb", "Patch"};

template <size_t N>
int one_of(std::string_view s, const char *const (&names)[N]) {
	for (const char *name : names) {
		if (s == name) return 1;
	}
	return 0;
}

class NotHeldCount {
public:
	explicit NotHeldCount(const FbxDocument &doc) : doc(doc) {}
	void count(FbxScene::NotHeld &out);

private:
	std::string_view kind(int64_t id) const {
		auto found = node_of.find(id);
		return found != node_of.end() ? doc.getName(found->second) : std::string_view();
	}
	std::string_view subclass(int64_t id) const {
		auto found = node_of.find(id);
		return found != node_of.end() ? doc.getObjectSubclass(found->second) : std::string_view();
	}
	int64_t child_integer(int64_t id, const char *name) const {
		int64_t value = 0;
		return doc.getInteger(doc.findChild(node_of.at(id), name), 0, value) ? value : 0;
	}
	// Whether curves move the model or a model above it.
	int moved(int64_t model);
	int subdivided(int64_t geometry) const;

	const FbxDocument &doc;
	std::unordered_map<int64_t, int> node_of; // the last object of an id, as Assimp keeps it
	std::unordered_map<int64_t, int64_t> parent_of; // a model's parent model
	std::unordered_multimap<int64_t, int64_t> models_of; // a geometry's models
	std::unordered_multimap<int64_t, int64_t> deformers_of; // a geometry's deformers
	std::unordered_set<int64_t> skins_with_clusters, curved, moved_models;
	std::unordered_map<int64_t, char> moved_of; // the models walked so far
	std::vector<int64_t> path;
};

int NotHeldCount::moved(int64_t model) {
	// Each model's answer is kept, so that the meshes of a long chain of models take one walk up
	// it. A model is marked unmoved while walked: a cycle of parents (a damaged file's) moves
	// nothing that is not moved on it.
	path.clear();
	int answer = 0;
	for (;;) {
		auto known = moved_of.find(model);
		if (known != moved_of.end()) {
			answer = known->second;
			break;
		}
		path.push_back(model);
		if (moved_models.count(model)) {
			answer = 1;
			break;
		}
		moved_of[model] = 0;
		auto parent = parent_of.find(model);
		if (parent == parent_of.end()) break;
		model = parent->second;
	}
	for (int64_t walked : path) moved_of[walked] = (char)answer;
	return answer;
}

int NotHeldCount::subdivided(int64_t geometry) const {
	const int64_t smoothness = child_integer(geometry, "Smoothness");
	return (smoothness == 2 || smoothness == 3) &&
		(child_integer(geometry, "PreviewDivisionLevels") > 0 || child_integer(geometry, "RenderDivisionLevels") > 0);
}

void NotHeldCount::count(FbxScene::NotHeld &out) {
	Vector<FbxDocument::Object> objects;
	Vector<FbxDocument::Connection> connections;
	doc.getObjects(objects);
	doc.getConnections(connections);
	for (const FbxDocument::Object &o : objects) node_of[o.id] = o.node;
	std::unordered_multimap<int64_t, int64_t> curve_nodes; // a model's moving curve nodes
	for (const FbxDocument::Connection &c : connections) {
		// as Assimp reads them: "PP" links properties, and only "OP" names one
		if (c.type == "PP") continue;
		const std::string_view source = kind(c.source), destination = kind(c.destination);
		const std::string_view property = c.type == "OP" ? c.property : std::string_view();
		if (source == "Geometry" && destination == "Model" && property.empty()) models_of.emplace(c.source, c.destination);
		if (source == "Model" && destination == "Model" && property.empty()) parent_of[c.source] = c.destination;
		if (source == "Deformer" && destination == "Geometry" && property.empty()) deformers_of.emplace(c.destination, c.source);
		if (source == "Deformer" && destination == "Deformer" && subclass(c.source) == "Cluster") skins_with_clusters.insert(c.destination);
		if (source == "AnimationCurve" && destination == "AnimationCurveNode") curved.insert(c.destination);
		if (source == "AnimationCurveNode" && destination == "Model" && one_of(property, MovingProperties)) {
			curve_nodes.emplace(c.destination, c.source);
		}
	}
	for (const auto &entry : curve_nodes) {
		if (curved.count(entry.second)) moved_models.insert(entry.first);
	}

	std::unordered_set<int64_t> counted_models, counted_deformers;
	for (const auto &entry : node_of) {
		const int64_t geometry = entry.first;
		if (doc.getName(entry.second) != "Geometry" || models_of.count(geometry) == 0) continue;
		const std::string_view type = doc.getObjectSubclass(entry.second);
		if (one_of(type, SurfaceClasses)) out.nurbs_surfaces++;
		if (type != "Mesh") continue;
		out.subdivided_meshes += subdivided(geometry);
		int skinned = 0;
		const auto deformers = deformers_of.equal_range(geometry);
		for (auto d = deformers.first; d != deformers.second; ++d) {
			const int64_t deformer = d->second;
			const std::string_view deformer_type = subclass(deformer);
			skinned |= deformer_type == "Skin" && skins_with_clusters.count(deformer) > 0;
			if (!counted_deformers.insert(deformer).second) continue;
			if (deformer_type == "VertexCacheDeformer") out.vertex_caches++;
			std::string_view skinning;
			if (deformer_type == "Skin" && doc.getString(doc.findChild(node_of.at(deformer), "SkinningType"), 0, skinning) &&
				(skinning == "DualQuaternion" || skinning == "Blend")) {
				out.dual_quaternion_skins++;
			}
		}
		if (skinned) continue;
		const auto models = models_of.equal_range(geometry);
		for (auto m = models.first; m != models.second; ++m) {
			if (moved(m->second) && counted_models.insert(m->second).second) out.animated_meshes++;
		}
	}
}

} // namespace

namespace fbx_detail {

void count_not_held(FileTree &tree, FbxScene::NotHeld &out) {
	out = FbxScene::NotHeld();
	if (const FbxDocument *doc = tree.get()) NotHeldCount(*doc).count(out);
}

} // namespace fbx_detail

const FbxScene::NotHeld &FbxScene::getNotHeld() const {
	return data->not_held;
}
