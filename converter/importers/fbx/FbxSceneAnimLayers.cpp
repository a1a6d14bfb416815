// FbxScene's reading of the animation layers of the file's stacks, from its own node tree
// (FbxDocument), beside Assimp's. Assimp reads the layers of a stack as one (5.2.5): each axis of
// a node's translation, rotation or scaling takes the curve of the last layer that has one, at
// full weight, whatever the layers' weights, blend modes, mute and solo say. The kit blends the
// layers from the first: that agrees with Assimp's reading of a node only where one layer moves
// it, the stack's first, and the kit takes that layer whole: at a weight of 100 that no curve
// moves, not muted, and not silenced by another layer's solo (every blend mode then gives the
// layer's own values). Any other node a layer moves is noted with the reason, and refuses the
// stack where the importer evaluates that node.
//
// A layer moves a node where a curve node of the layer (connected to it as an object) is
// connected to the node's Lcl Translation, Lcl Rotation or Lcl Scaling, with curves or without
// (the kit then blends the curve node's own values). Nodes are known by name, as Assimp keeps
// one channel per name; Assimp's animations are the file's stacks by name, in the file's order.
#include "converter/importers/fbx/FbxSceneData.h"

#include "converter/importers/fbx/FbxDocument.h"

#include <cstring>
#include <set>
#include <unordered_set>
#include <utility>

using namespace fbx_detail;

namespace {

const char *const MovingProperties[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};

// A layer as the kit weighs it.
struct Layer {
	int64_t id = 0;
	std::string name;
	double weight = 100.0;
	int weight_animated = 0, mute = 0, solo = 0;
};

class StackLayers {
public:
	explicit StackLayers(const FbxDocument &doc) : doc(doc) {}

	void read();
	// The verdict on Assimp's animations of a name: the file's stacks of that name.
	void judge(const std::string &animation, FbxScene::Data::LayerBlend &blend) const;

private:
	// A property of a layer: its own, else the template's of the file, else the kit's default.
	double layer_property(int layer, const char *name, double fallback) const;
	void judge_stack(int64_t stack, FbxScene::Data::LayerBlend &blend) const;

	const FbxDocument &doc;
	std::unordered_map<int64_t, int> object_of;
	int layer_template = -1; // the PropertyTemplate "FbxAnimLayer" of the file's Definitions
	std::unordered_map<std::string, std::vector<int64_t>> stacks;  // by Assimp's name, in file order
	std::unordered_map<int64_t, std::vector<int64_t>> layers_of;  // a stack's, in order, once each
	std::unordered_map<int64_t, std::vector<int64_t>> members_of; // a layer's curve nodes
	std::unordered_map<int64_t, std::vector<int64_t>> moved_by;   // the nodes a curve node moves
	std::unordered_set<int64_t> weighted;                         // layers whose weight a curve moves
};

void StackLayers::read() {
	Vector<FbxDocument::Object> objects;
	doc.getObjects(objects);
	for (const FbxDocument::Object &o : objects) {
		object_of[o.id] = o.node;
		if (doc.getName(o.node) == "AnimationStack") {
			stacks[assimp_name(doc, o.node, {"AnimationStack::", "AnimStack::"})].push_back(o.id);
		}
	}
	layer_template = find_template(doc, "AnimationLayer", "FbxAnimLayer");

	Vector<FbxDocument::Connection> connections;
	doc.getConnections(connections);
	auto class_of = [&](int64_t id) {
		auto found = object_of.find(id);
		return found != object_of.end() ? doc.getName(found->second) : std::string_view();
	};
	std::set<std::pair<int64_t, int64_t>> listed;
	for (const FbxDocument::Connection &c : connections) {
		// as Assimp reads them: "PP" links properties, and only "OP" names one
		if (c.type == "PP") continue;
		const std::string_view property = c.type == "OP" ? c.property : std::string_view();
		const std::string_view source = class_of(c.source), destination = class_of(c.destination);
		if (source == "AnimationLayer" && destination == "AnimationStack" && property.empty() &&
			listed.emplace(c.destination, c.source).second) {
			layers_of[c.destination].push_back(c.source);
		}
		if (source != "AnimationCurveNode") continue;
		if (destination == "AnimationLayer" && property.empty()) members_of[c.destination].push_back(c.source);
		if (destination == "AnimationLayer" && property == "Weight") weighted.insert(c.destination);
		if (destination == "Model") {
			for (const char *moving : MovingProperties) {
				if (property == moving) moved_by[c.source].push_back(c.destination);
			}
		}
	}
}

double StackLayers::layer_property(int layer, const char *name, double fallback) const {
	double value;
	for (int owner : {layer, layer_template}) {
		const int p = find_property(doc, owner, name);
		if (p >= 0) return doc.getNumber(p, 4, value) ? value : fallback;
	}
	return fallback;
}

void StackLayers::judge_stack(int64_t stack, FbxScene::Data::LayerBlend &blend) const {
	auto listed = layers_of.find(stack);
	if (listed == layers_of.end()) return;
	std::vector<Layer> layers;
	int solo = -1;
	for (int64_t id : listed->second) {
		Layer l;
		const int node = object_of.at(id);
		l.id = id;
		l.name = std::string(doc.getObjectName(node));
		l.weight = layer_property(node, "Weight", 100.0);
		l.weight_animated = weighted.count(id) > 0;
		l.mute = layer_property(node, "Mute", 0.0) != 0.0;
		l.solo = layer_property(node, "Solo", 0.0) != 0.0;
		if (l.solo && solo < 0) solo = (int)layers.size();
		layers.push_back(l);
	}
	// The layers that move each node, in stack order.
	std::unordered_map<std::string, std::vector<int>> movers;
	for (int k = 0; k < (int)layers.size(); k++) {
		auto members = members_of.find(layers[k].id);
		if (members == members_of.end()) continue;
		for (int64_t curve_node : members->second) {
			auto moved = moved_by.find(curve_node);
			if (moved == moved_by.end()) continue;
			for (int64_t model : moved->second) {
				std::vector<int> &by = movers[assimp_name(doc, object_of.at(model), {"Model::"})];
				if (by.empty() || by.back() != k) by.push_back(k);
			}
		}
	}
	for (const auto &entry : movers) {
		const std::vector<int> &by = entry.second;
		const char *node = entry.first.c_str();
		const Layer &first = layers[(size_t)by[0]];
		String reason;
		if (by.size() > 1) {
			reason.printf("layers \"%s\" and \"%s\" both move node \"%s\"", first.name.c_str(),
				layers[(size_t)by[1]].name.c_str(), node);
		} else if (by[0] > 0) {
			reason.printf("layer \"%s\", not its first, moves node \"%s\"", first.name.c_str(), node);
		} else if (first.mute) {
			reason.printf("layer \"%s\", which moves node \"%s\", is muted", first.name.c_str(), node);
		} else if (solo >= 0 && !first.solo) {
			reason.printf("layer \"%s\" moves node \"%s\" while layer \"%s\" is solo", first.name.c_str(), node,
				layers[(size_t)solo].name.c_str());
		} else if (first.weight_animated) {
			reason.printf("layer \"%s\" moves node \"%s\" at a weight that a curve moves", first.name.c_str(), node);
		} else if (!(first.weight == 100.0)) {
			reason.printf("layer \"%s\" moves node \"%s\" at a weight of %g", first.name.c_str(), node, first.weight);
		} else {
			continue;
		}
		blend.differs.emplace(entry.first, reason);
	}
}

void StackLayers::judge(const std::string &animation, FbxScene::Data::LayerBlend &blend) const {
	auto found = stacks.find(animation);
	if (found == stacks.end()) {
		blend.unknown = "the file's own node tree has no stack of its name";
		return;
	}
	for (int64_t stack : found->second) judge_stack(stack, blend);
}

} // namespace

namespace fbx_detail {

std::string assimp_name(const FbxDocument &doc, int object, std::initializer_list<const char *> prefixes) {
	std::string_view raw;
	if (!doc.getString(object, 1, raw)) return std::string();
	std::string name(raw);
	if (doc.isBinary()) {
		const size_t mark = name.find(std::string("\0\1", 2));
		if (mark != std::string::npos) name = name.substr(mark + 2) + "::" + name.substr(0, mark);
	}
	for (const char *prefix : prefixes) {
		if (name.compare(0, strlen(prefix), prefix) == 0) return name.substr(strlen(prefix));
	}
	return name;
}

void read_layer_blends(FileTree &tree, const aiScene *scene, std::unordered_map<std::string, FbxScene::Data::LayerBlend> &blends) {
	blends.clear();
	if (!scene || scene->mNumAnimations == 0) return;
	const FbxDocument *doc = tree.get();
	std::unique_ptr<StackLayers> layers;
	if (doc) {
		layers.reset(new StackLayers(*doc));
		layers->read();
	}
	for (unsigned i = 0; i < scene->mNumAnimations; i++) {
		if (!scene->mAnimations[i]) continue;
		auto added = blends.emplace(scene->mAnimations[i]->mName.C_Str(), FbxScene::Data::LayerBlend());
		if (!added.second) continue;
		if (layers) layers->judge(added.first->first, added.first->second);
		else added.first->second.unknown.printf("the file's own node tree can't be read: %s", tree.getError());
	}
}

} // namespace fbx_detail

int FbxScene::checkLayerBlend(const FbxAnimStack *stack, const FbxNode *node, String &reason) const {
	if (!stack || !node) return 1;
	auto judged = data->layer_blends.find(stack->getName());
	if (judged == data->layer_blends.end()) return 1;
	const Data::LayerBlend &blend = judged->second;
	if (blend.unknown.size() > 0) {
		reason = blend.unknown;
		return 0;
	}
	auto found = blend.differs.find(node->getName());
	if (found == blend.differs.end()) return 1;
	reason = found->second;
	return 0;
}
