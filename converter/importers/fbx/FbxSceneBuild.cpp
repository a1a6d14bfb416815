// FbxScene's building: the node tree in pre-order with Assimp's helper nodes folded into the
// transform chain of the node they belong to, the scene's up axis and unit, the static global
// transforms, every node's mesh, the skin clusters linked to their bone nodes, and the stacks.
#include "converter/importers/fbx/FbxSceneData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

using namespace fbx_detail;

namespace {

// Assimp's helper nodes are named "<Name>" + HelperMark + "<Kind>".
const char HelperMark[] = "_$AssimpFbx$_";

enum HelperKind { NotHelper, ChainHelper, GeometricHelper, GeometricInverseHelper };

// The steps of a node's transform chain in Assimp's fixed order, from the parent down. A step that
// is the identity in the file has a helper node only when the last animation stack animates it;
// Translation, Rotation and Scaling are the steps a stack animates.
const char *const ChainSteps[] = {"Translation", "RotationOffset", "RotationPivot", "PreRotation", "Rotation",
	"PostRotation", "RotationPivotInverse", "ScalingOffset", "ScalingPivot", "Scaling", "ScalingPivotInverse"};
const int ChainStepCount = (int)(sizeof(ChainSteps) / sizeof(ChainSteps[0]));
const int AnimatedSteps[] = {0, 4, 9};

// The place of a step in ChainSteps; -1 for one it does not name.
int chain_step(const char *step) {
	for (int i = 0; i < ChainStepCount; i++) {
		if (strcmp(step, ChainSteps[i]) == 0) return i;
	}
	return -1;
}

// The step a helper node stands for: the text after the mark; null for a node of the file.
const char *helper_step(const char *name) {
	const char *mark = strstr(name, HelperMark);
	return mark ? mark + sizeof(HelperMark) - 1 : nullptr;
}

HelperKind helper_kind(const char *name) {
	const char *kind = helper_step(name);
	if (!kind) return NotHelper;
	if (strncmp(kind, "Geometric", 9) != 0) return ChainHelper;
	size_t length = strlen(kind);
	if (length > 7 && strcmp(kind + length - 7, "Inverse") == 0) return GeometricInverseHelper;
	return GeometricHelper;
}

// What each step moves.
const FbxScene::Data::Part ChainParts[] = {FbxScene::Data::Translates, FbxScene::Data::Translates,
	FbxScene::Data::Translates, FbxScene::Data::Rotates, FbxScene::Data::Rotates, FbxScene::Data::Rotates,
	FbxScene::Data::Translates, FbxScene::Data::Translates, FbxScene::Data::Translates, FbxScene::Data::Scales,
	FbxScene::Data::Translates};
static_assert(sizeof(ChainParts) / sizeof(ChainParts[0]) == ChainStepCount, "one part a step");

FbxScene::Data::Part chain_part(int step) {
	return step >= 0 ? ChainParts[step] : FbxScene::Data::Translates;
}

// A number of the metadata of a scene or a node, int or floating; 0 when absent.
int read_metadata(const aiMetadata *meta, const char *key, double &value) {
	if (!meta) return 0;
	for (unsigned i = 0; i < meta->mNumProperties; i++) {
		if (strcmp(meta->mKeys[i].C_Str(), key) != 0 || !meta->mValues[i].mData) continue;
		const aiMetadataEntry &e = meta->mValues[i];
		switch (e.mType) {
			case AI_INT32: value = *static_cast<const int32_t *>(e.mData); return 1;
			case AI_UINT64: value = (double)*static_cast<const uint64_t *>(e.mData); return 1;
			case AI_FLOAT: value = *static_cast<const float *>(e.mData); return 1;
			case AI_DOUBLE: value = *static_cast<const double *>(e.mData); return 1;
			default: return 0;
		}
	}
	return 0;
}

// An inherit type the kit knows: 0 RrSs, 1 RSrs, 2 Rrs.
int known_inherit(double value) {
	return value == 0.0 || value == 1.0 || value == 2.0;
}

} // namespace

namespace fbx_detail {

int read_node_inherit(FileTree &tree, FbxScene::Data &data, String &error) {
	// Only a node without its own value takes the template's: most files give every node its own.
	const aiNode *without = nullptr;
	std::vector<const aiNode *> pending = {data.scene ? data.scene->mRootNode : nullptr};
	double value;
	while (!pending.empty() && !without) {
		const aiNode *a = pending.back();
		pending.pop_back();
		if (!a) continue;
		if (a != data.scene->mRootNode && helper_kind(a->mName.C_Str()) == NotHelper &&
			!read_metadata(a->mMetaData, "InheritType", value)) {
			without = a;
		}
		for (unsigned i = 0; i < a->mNumChildren; i++) pending.push_back(a->mChildren[i]);
	}
	if (!without) return 1;
	const FbxDocument *doc = tree.get();
	if (!doc) {
		error.printf("the file's own node tree can't be read to tell the inherit type of node \"%s\": %s", without->mName.C_Str(),
			tree.getError());
		return 0;
	}
	const int t = find_template(*doc, "Model", "FbxNode");
	const int p = t < 0 ? -1 : find_property(*doc, t, "InheritType");
	if (p < 0) return 1;
	if (!doc->getNumber(p, 4, value) || !known_inherit(value)) {
		error = "the file's template for nodes has an inherit type none of 0 (RrSs), 1 (RSrs) and 2 (Rrs)";
		return 0;
	}
	data.node_inherit = (FbxNode::EInheritType)(int)value;
	return 1;
}

} // namespace fbx_detail

int FbxCluster::samePose(const dmat4x3 &a, const dmat4x3 &b) {
	double size = 1.0;
	for (int i = 0; i < 12; i++) size = std::max(size, std::max(std::fabs(a.m[i]), std::fabs(b.m[i])));
	for (int i = 0; i < 12; i++) {
		if (!(std::fabs(a.m[i] - b.m[i]) <= 1e-4 * size)) return 0;
	}
	return 1;
}

// Of the nodes that bear a cluster's bone name, the one that stands at the cluster's bind matrix;
// -1 where none or several do.
int FbxScene::pick_link(const std::vector<int> &named, const FbxCluster &cluster) const {
	if (named.size() == 1) return named[0];
	int picked = -1, standing = 0;
	for (int node : named) {
		// a node stands at the cluster's bind matrix
		if (!FbxCluster::samePose(data->static_global(node), cluster.transform_link)) continue;
		if (standing++ == 0) picked = node;
	}
	return standing == 1 ? picked : -1;
}

int FbxScene::build() {
	Data &d = *data;
	const aiScene *scene = d.scene;
	if (!scene->mRootNode) {
		error = "Assimp gave no root node";
		return 0;
	}

	double value;
	up_axis = 2;
	if (read_metadata(scene->mMetaData, "UpAxis", value) && value >= 0.0 && value <= 2.0) up_axis = (int)value + 1;
	scale_factor = read_metadata(scene->mMetaData, "UnitScaleFactor", value) ? value : 1.0;

	// The tree, in pre-order. Helper nodes join the chain of the node they stand above; the
	// inverse geometric ones below a node only carry its children.
	struct Visit {
		const aiNode *node;
		int parent;
		Vector<Data::Component> chain;
	};
	std::vector<Visit> pending;
	pending.push_back(Visit{scene->mRootNode, -1, Vector<Data::Component>()});
	std::unordered_map<std::string, std::vector<int>> by_name;
	std::vector<std::pair<const aiNode *, int>> mesh_nodes;
	while (!pending.empty()) {
		Visit visit = std::move(pending.back());
		pending.pop_back();
		const aiNode *a = visit.node;
		HelperKind kind = helper_kind(a->mName.C_Str());
		int parent = visit.parent;
		if (kind == ChainHelper || kind == GeometricHelper) {
			visit.chain.append(Data::Component{a, kind == GeometricHelper, String()});
		} else if (kind == NotHelper) {
			if ((long long)d.nodes.size() >= MaxCount) {
				error = "the scene has too many nodes";
				return 0;
			}
			const int index = (int)d.nodes.size();
			d.nodes.emplace_back(new FbxNode);
			FbxNode &node = *d.nodes.back();
			node.name = a->mName.C_Str();
			node.scene = this;
			node.index = index;
			// Assimp keeps the property, which it does not apply, in the metadata of the node
			// itself, below its helpers
			if (read_metadata(a->mMetaData, "InheritType", value)) {
				if (!known_inherit(value)) {
					error.printf("node \"%s\" has inherit type %g, none of 0 (RrSs), 1 (RSrs) and 2 (Rrs)", a->mName.C_Str(),
						value);
					return 0;
				}
				node.inherit = (FbxNode::EInheritType)(int)value;
			} else {
				node.inherit = d.node_inherit;
			}
			by_name[a->mName.C_Str()].push_back(index);
			Data::NodeData nd;
			nd.parent = parent;
			nd.first = d.components.size();
			// The chain's steps in order, with a step of no node for each animated one that has no
			// helper, where a node has helpers: its stacks move helpers, not the node itself.
			int present[ChainStepCount] = {}, helpers = 0, next = 0;
			for (const Data::Component &c : visit.chain) {
				const int step = c.geometric ? -1 : chain_step(helper_step(c.node->mName.C_Str()));
				if (step >= 0) present[step] = 1;
				helpers += !c.geometric;
			}
			auto add_missing = [&](int before) {
				for (; next < (int)(sizeof(AnimatedSteps) / sizeof(AnimatedSteps[0])) && AnimatedSteps[next] < before; next++) {
					const int step = AnimatedSteps[next];
					if (present[step] || helpers == 0) continue;
					Data::Component missing;
					missing.name.printf("%s%s%s", a->mName.C_Str(), HelperMark, ChainSteps[step]);
					missing.part = chain_part(step);
					d.components.append(missing);
				}
			};
			for (const Data::Component &c : visit.chain) {
				if (c.geometric) {
					node.geometric = node.geometric * to_dmat(c.node->mTransformation);
					continue;
				}
				const int step = chain_step(helper_step(c.node->mName.C_Str()));
				if (step >= 0) add_missing(step);
				d.components.append(c);
				d.components[d.components.size() - 1].part = chain_part(step);
				if (step == chain_step("PostRotation")) {
					// the helper holds inverse(post)
					nd.post_rotated = 1;
					nd.post_fix = quat(to_dmat(c.node->mTransformation));
					nd.post_fix = nd.post_fix * nd.post_fix;
				}
			}
			add_missing(ChainStepCount);
			d.components.append(Data::Component{a, 0, String(), Data::Whole});
			nd.end = d.components.size();
			d.node_data.append(nd);
			if (parent >= 0) d.nodes[(size_t)parent]->children.append(&node);
			if (a->mNumMeshes > 0) mesh_nodes.emplace_back(a, index);
			parent = index;
			visit.chain.clear();
		}
		for (unsigned i = a->mNumChildren; i-- > 0;) {
			if (a->mChildren[i]) pending.push_back(Visit{a->mChildren[i], parent, visit.chain});
		}
	}
	nodes.resize((int)d.nodes.size());
	for (size_t i = 0; i < d.nodes.size(); i++) nodes[(int)i] = d.nodes[i].get();

	for (int i = 0; i < nodes.size(); i++) {
		Data::NodeData &nd = d.node_data[i];
		if (nd.parent >= 0 && nodes[i]->inherit == FbxNode::eInheritRrs) d.node_data[nd.parent].rrs_parent = 1;
		// note: T x R x S of a node without helpers; a node with helpers is the identity
		mat3 r;
		vec3 s;
		decomposeLinear(mat3(to_dmat(d.components[nd.end - 1].node->mTransformation)), r, s);
		nd.own_rotation = dmat4x3(r);
		nd.own_scaling = dvec3(s);
	}
	d.statics.resize(nodes.size());
	d.globals.resize(nodes.size());
	d.globals_stamp.resize(nodes.size());
	for (unsigned &stamp : d.globals_stamp) stamp = 0;
	d.channel_of.resize(d.components.size());
	for (int &c : d.channel_of) c = -1;
	for (int i = 0; i < nodes.size(); i++) {
		const int parent = d.node_data[i].parent;
		d.place(i, TimeInfinite, parent >= 0 ? &d.statics[parent] : nullptr, d.statics[i]);
	}

	// Every piece of a mesh that Assimp split by material carries all its shapes.
	std::unordered_set<unsigned> counted;
	for (const auto &entry : mesh_nodes) {
		const aiNode *a = entry.first;
		if (!counted.insert(a->mMeshes[0]).second) continue;
		unsigned shapes = 0;
		for (unsigned k = 0; k < a->mNumMeshes; k++) {
			if (a->mMeshes[k] < scene->mNumMeshes) shapes = std::max(shapes, scene->mMeshes[a->mMeshes[k]]->mNumAnimMeshes);
		}
		d.blend_shapes += (int)std::min(shapes, (unsigned)(INT_MAX - d.blend_shapes));
	}
	for (const auto &entry : mesh_nodes) {
		FbxNode &node = *d.nodes[(size_t)entry.second];
		d.meshes.emplace_back(new FbxMesh);
		FbxMesh &mesh = *d.meshes.back();
		if (!build_mesh(d.assimp, scene, entry.first, mesh, node, error)) return 0;
		node.mesh = &mesh;
		// The cluster's link transform is meshBind x inverse(offset): Assimp's offset matrix is
		// the file's Transform of the cluster, the mesh's bind transform in the link's space.
		const dmat4x3 &bind = d.static_global(node.index);
		for (FbxSkin &skin : mesh.skins) {
			for (FbxCluster &cluster : skin.clusters) cluster.transform_link = bind * inverse(cluster.transform_link);
		}
	}
	// Links by name; a bone outside the tree gets a node of its own that the tree does not hold.
	std::unordered_map<std::string, FbxNode *> outside;
	for (const auto &mesh : d.meshes) {
		for (FbxSkin &skin : mesh->skins) {
			for (FbxCluster &cluster : skin.clusters) {
				const std::string name = cluster.link_name.get();
				auto found = by_name.find(name);
				if (found != by_name.end()) {
					// note: a guess would move the skin with the wrong node, and that node's channel
					// (Assimp keeps one per name) with both nodes' curves
					const int node = pick_link(found->second, cluster);
					if (node < 0) {
						error.printf("several nodes are named \"%s\" and the bind pose does not tell which one a skin "
									 "cluster links",
							name.c_str());
						return 0;
					}
					cluster.link = d.nodes[(size_t)node].get();
					continue;
				}
				FbxNode *&node = outside[name];
				if (!node) {
					d.detached.emplace_back(new FbxNode);
					node = d.detached.back().get();
					node->name = cluster.link_name;
				}
				cluster.link = node;
			}
		}
	}

	for (unsigned i = 0; i < scene->mNumAnimations; i++) {
		const aiAnimation *anim = scene->mAnimations[i];
		if (!anim) continue;
		double tps = anim->mTicksPerSecond != 0.0 ? anim->mTicksPerSecond : 1.0;
		d.stacks.emplace_back(new FbxAnimStack);
		FbxAnimStack &stack = *d.stacks.back();
		stack.name = anim->mName.C_Str();
		// note: a custom time mode without a rate gives -1 ticks per second (times are then negated
		// seconds), and a stack's length in ticks, (stop - start) x -1, of exactly -1 Assimp takes
		// for an unknown one and replaces by the span of the keys. A positive length there is that
		// one-second stack (or one that ends before it starts, which then reads as one second).
		stack.stop = tps < 0.0 && anim->mDuration > 0.0 ? -1.0 / tps : anim->mDuration / tps;
		stack.animation = (int)i;
	}
	return 1;
}

int FbxScene::getBlendShapeCount() const {
	return data->blend_shapes;
}
