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
const int RotationOffsetStep = 1, PreRotationStep = 3, RotationStep = 4, PostRotationStep = 5;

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

// An inherit type the kit knows: 0 RrSs, 1 RSrs, 2 Rrs.
int known_inherit(double value) {
	return value == 0.0 || value == 1.0 || value == 2.0;
}

// Whether a node's 3x3 part is a scaling alone (positive, along its axes): no rotation for the
// order to compose.
int plain_scaling(const aiMatrix4x4 &m) {
	return m.a2 == 0.0f && m.a3 == 0.0f && m.b1 == 0.0f && m.b3 == 0.0f && m.c1 == 0.0f && m.c2 == 0.0f && m.a1 > 0.0f &&
		m.b2 > 0.0f && m.c3 > 0.0f;
}

// Within the rounding of Assimp's float matrices: the test of poses that cluster links take.
int same_rotation(const dmat4x3 &a, const dmat4x3 &b) {
	return FbxCluster::samePose(a, b);
}

// What the file's own node tree says of the nodes' rotations: the template for nodes, and the
// models by the names Assimp gives them, read when first needed.
class TreeRotations {
public:
	TreeRotations(FileTree &tree) : tree(tree) {}

	// The tree, or null with error set for the node that needs it.
	const FbxDocument *get(const aiNode *a, String &error) {
		const FbxDocument *doc = tree.get();
		if (!doc) {
			error.printf("the file's own node tree can't be read to tell the rotation of node \"%s\": %s", a->mName.C_Str(),
				tree.getError());
			return nullptr;
		}
		if (node_template == -2) {
			node_template = find_template(*doc, "Model", "FbxNode");
			Vector<FbxDocument::Object> objects;
			doc->getObjects(objects);
			for (const FbxDocument::Object &o : objects) {
				if (doc->getName(o.node) == "Model") models[assimp_name(*doc, o.node, {"Model::"})].push_back(o.node);
			}
		}
		return doc;
	}
	// A number of a model's property: its own, else the template's, else fallback.
	double number(const FbxDocument &doc, int model, const char *name, int i, double fallback) const {
		double value;
		for (int owner : {model, node_template}) {
			const int p = find_property(doc, owner, name);
			if (p >= 0) return doc.getNumber(p, 4 + i, value) ? value : fallback;
		}
		return fallback;
	}
	dvec3 vector(const FbxDocument &doc, int model, const char *name, double fallback) const {
		return dvec3(number(doc, model, name, 0, fallback), number(doc, model, name, 1, fallback), number(doc, model, name, 2, fallback));
	}
	const std::vector<int> *named(const char *name) const {
		auto found = models.find(name);
		return found != models.end() ? &found->second : nullptr;
	}

private:
	FileTree &tree;
	int node_template = -2; // -2 not read yet, -1 none
	std::unordered_map<std::string, std::vector<int>> models;
};

} // namespace

namespace fbx_detail {

int read_metadata(const aiMetadata *meta, const char *key, double &value) {
	if (!meta) return 0;
	for (unsigned i = 0; i < meta->mNumProperties; i++) {
		if (strcmp(meta->mKeys[i].C_Str(), key) != 0 || !meta->mValues[i].mData) continue;
		const aiMetadataEntry &e = meta->mValues[i];
		switch (e.mType) {
			case AI_BOOL: value = *static_cast<const bool *>(e.mData) ? 1.0 : 0.0; return 1;
			case AI_INT32: value = *static_cast<const int32_t *>(e.mData); return 1;
			case AI_UINT64: value = (double)*static_cast<const uint64_t *>(e.mData); return 1;
			case AI_FLOAT: value = *static_cast<const float *>(e.mData); return 1;
			case AI_DOUBLE: value = *static_cast<const double *>(e.mData); return 1;
			default: return 0;
		}
	}
	return 0;
}

int read_node_rotations(FileTree &tree, FbxScene::Data &data, String &error) {
	data.rotations.clear();
	const aiScene *scene = data.scene;
	if (!scene || !scene->mRootNode) return 1;
	// the channels of every stack by name
	std::unordered_map<std::string, std::vector<const aiNodeAnim *>> channels;
	for (unsigned i = 0; i < scene->mNumAnimations; i++) {
		const aiAnimation *anim = scene->mAnimations[i];
		for (unsigned c = 0; anim && c < anim->mNumChannels; c++) {
			if (anim->mChannels[c]) channels[anim->mChannels[c]->mNodeName.C_Str()].push_back(anim->mChannels[c]);
		}
	}
	// Whether a channel of that name turns from rest, a rotation of angles (0, 0, 0) (Assimp gives
	// every channel rotation keys): in any order then so does the XYZ rotation of the same angles.
	auto turns = [&](const std::string &name, const quat &rest) {
		auto found = channels.find(name);
		if (found == channels.end()) return 0;
		for (const aiNodeAnim *channel : found->second) {
			for (unsigned k = 0; k < channel->mNumRotationKeys; k++) {
				if (!(std::fabs(dot(to_quat(channel->mRotationKeys[k].mValue), rest)) > 1.0f - 1e-6f)) return 1;
			}
		}
		return 0;
	};
	TreeRotations file(tree);
	std::vector<const aiNode *> pending = {scene->mRootNode};
	while (!pending.empty()) {
		const aiNode *a = pending.back();
		pending.pop_back();
		for (unsigned i = 0; i < a->mNumChildren; i++) {
			if (a->mChildren[i]) pending.push_back(a->mChildren[i]);
		}
		if (a == scene->mRootNode || helper_kind(a->mName.C_Str()) != NotHelper) continue;
		// the node's chain: the helpers right above it
		const aiNode *rotation_step = nullptr, *geometric_step = nullptr;
		int helpers = 0, pre_post = 0;
		quat pre, post; // Assimp bakes pre x rotation x post into a channel on the node itself
		for (const aiNode *h = a->mParent; h; h = h->mParent) {
			const HelperKind kind = helper_kind(h->mName.C_Str());
			if (kind != ChainHelper && kind != GeometricHelper) break;
			helpers++;
			const char *step = helper_step(h->mName.C_Str());
			if (strcmp(step, "Rotation") == 0) rotation_step = h;
			if (strcmp(step, "PreRotation") == 0) pre = quat(to_dmat(h->mTransformation));
			if (strcmp(step, "PostRotation") == 0) post = inverse(quat(to_dmat(h->mTransformation)));
			pre_post |= strcmp(step, "PreRotation") == 0 || strcmp(step, "PostRotation") == 0;
			if (strcmp(step, "GeometricRotation") == 0) geometric_step = h;
		}
		const std::string name = a->mName.C_Str();
		const int rotated = rotation_step || (helpers == 0 && !plain_scaling(a->mTransformation)) || turns(name, pre * post) ||
			turns(name + HelperMark + "Rotation", quat_identity);
		if (!pre_post && !rotated && !geometric_step) continue;

		FbxScene::Data::Rotation rotation;
		double active = 0.0, limit_only = 0.0;
		const int own_active = read_metadata(a->mMetaData, "RotationActive", active);
		// RotationActive 0 needs no more
		const int own_limit = read_metadata(a->mMetaData, "RotationSpaceForLimitOnly", limit_only) || (own_active && active == 0.0);
		const FbxDocument *doc = nullptr;
		if (!own_active || !own_limit) {
			if (!(doc = file.get(a, error))) return 0;
			if (!own_active) active = file.number(*doc, -1, "RotationActive", 0, 0.0);
			if (!own_limit) limit_only = file.number(*doc, -1, "RotationSpaceForLimitOnly", 0, 0.0);
		}
		rotation.active = active != 0.0 && limit_only == 0.0;
		if (!geometric_step) {
			if (rotation.active) continue;
			// only the pre- and post-rotation to leave out
			if (!rotated) {
				data.rotations[a] = rotation;
				continue;
			}
		}

		// The order and angles of the model Assimp read as this node: of the models of its name,
		// the one whose rotations, composed in its order as Assimp does, are Assimp's.
		if (!doc && !(doc = file.get(a, error))) return 0;
		const std::vector<int> *models = file.named(a->mName.C_Str());
		int standing = 0;
		for (size_t k = 0; models && k < models->size(); k++) {
			const int model = (*models)[k];
			FbxScene::Data::Rotation r = rotation;
			r.known = 1;
			// an order Assimp does not compose (SphericXYZ, or none the kit knows) stands for no rotation
			const double order = file.number(*doc, model, "RotationOrder", 0, 0.0);
			if (!(order >= EulerXYZ && order <= EulerZYX)) continue;
			r.order = (int)order;
			r.angles = file.vector(*doc, model, "Lcl Rotation", 0.0);
			r.geometric = file.vector(*doc, model, "GeometricRotation", 0.0);
			const dmat4x3 composed = euler_rotation(r.order, r.angles);
			// a node without helpers is T x R x S
			const dmat4x3 scaling = helpers == 0 ? scale(file.vector(*doc, model, "Lcl Scaling", 1.0)) : dmat4x3();
			dmat4x3 assimp;
			if (rotation_step) assimp = linear_part(to_dmat(rotation_step->mTransformation));
			else if (helpers == 0) assimp = linear_part(to_dmat(a->mTransformation));
			if (!same_rotation(composed * scaling, assimp)) continue;
			const dmat4x3 geometric = geometric_step ? linear_part(to_dmat(geometric_step->mTransformation)) : dmat4x3();
			if (!same_rotation(euler_rotation(r.order, r.geometric), geometric)) continue;
			if (standing++ > 0) {
				const FbxScene::Data::Rotation &first = data.rotations[a];
				if (same_rotation(euler_rotation(EulerXYZ, first.angles), euler_rotation(EulerXYZ, r.angles)) &&
					same_rotation(euler_rotation(EulerXYZ, first.geometric), euler_rotation(EulerXYZ, r.geometric))) {
					continue;
				}
				error.printf("several nodes are named \"%s\" and their rotations do not tell which one Assimp read", a->mName.C_Str());
				return 0;
			}
			data.rotations[a] = r;
		}
		if (standing == 0) {
			error.printf("the file's own node tree holds no node \"%s\" of the rotation Assimp read", a->mName.C_Str());
			return 0;
		}
	}
	return 1;
}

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
			Data::Component step;
			step.node = a;
			step.geometric = kind == GeometricHelper;
			visit.chain.append(step);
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
			// Where the kit takes the rotation otherwise than Assimp composed it: in XYZ without
			// pre- and post-rotation (inactive), and the geometric rotation in XYZ.
			const auto found_rotation = d.rotations.find(a);
			const Data::Rotation rotation = found_rotation != d.rotations.end() ? found_rotation->second : Data::Rotation();
			const int reordered = rotation.known && rotation.order != EulerXYZ;
			nd.active = rotation.active;
			if (!rotation.active && reordered) nd.turn = rotation.order;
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
					missing.head = step <= RotationOffsetStep;
					missing.turned = step == RotationStep;
					d.components.append(missing);
				}
			};
			for (const Data::Component &c : visit.chain) {
				const dmat4x3 transform = to_dmat(c.node->mTransformation);
				if (c.geometric) {
					const int turned = reordered && strcmp(helper_step(c.node->mName.C_Str()), "GeometricRotation") == 0;
					node.geometric = node.geometric * (turned ? euler_rotation(EulerXYZ, rotation.geometric) : transform);
					continue;
				}
				const int step = chain_step(helper_step(c.node->mName.C_Str()));
				if (step >= 0) add_missing(step);
				d.components.append(c);
				Data::Component &added = d.components[d.components.size() - 1];
				added.part = chain_part(step);
				added.head = step >= 0 && step <= RotationOffsetStep;
				added.turned = step == RotationStep;
				added.transform = transform;
				if (step == RotationStep && nd.turn) added.transform = euler_rotation(EulerXYZ, rotation.angles);
				if (step == PreRotationStep) {
					nd.pre = quat(transform);
					nd.pre_inverse = inverse(nd.pre);
				}
				if (step == PostRotationStep) {
					// the helper holds inverse(post)
					nd.post_rotated = 1;
					nd.post_inverse = quat(transform);
					nd.post_fix = nd.post_inverse * nd.post_inverse;
				}
				if (!rotation.active && (step == PreRotationStep || step == PostRotationStep)) {
					// left out: the identity, under its channel name
					added.name = c.node->mName.C_Str();
					added.node = nullptr;
					added.transform = dmat4x3();
				}
			}
			add_missing(ChainStepCount);
			Data::Component self;
			self.node = a;
			self.transform = to_dmat(a->mTransformation);
			if (nd.turn && helpers == 0) {
				// T x R x S: R composed in XYZ in place of the node's order
				const dmat4x3 turned = euler_rotation(EulerXYZ, rotation.angles) * inverse(euler_rotation(rotation.order, rotation.angles));
				const dvec3 t = self.transform.getColumn3(3);
				self.transform = turned * linear_part(self.transform);
				self.transform.setColumn3(3, t);
			}
			d.components.append(self);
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
		decomposeLinear(mat3(d.components[nd.end - 1].transform), r, s);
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
