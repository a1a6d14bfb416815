// What the FbxScene*.cpp files share, and nothing else includes: Assimp's entry points and the
// stages that call them (loading the library, reading a file, judging the lines it logs by the
// file's own layer elements, building a node's mesh), and the scene's data behind FbxScene, with
// the evaluation of its transforms at a time.
#pragma once

#include "converter/importers/fbx/FbxDocument.h"
#include "converter/importers/fbx/FbxScene.h"

#include <assimp/cimport.h>
#include <assimp/scene.h>

#include <climits>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fbx_detail {

// The C entry points this layer calls. Everything else of Assimp it uses (the scene's structs and
// their math) is in its headers.
struct AssimpApi {
	decltype(&aiCreatePropertyStore) createPropertyStore = nullptr;
	decltype(&aiSetImportPropertyInteger) setImportPropertyInteger = nullptr;
	decltype(&aiReleasePropertyStore) releasePropertyStore = nullptr;
	decltype(&aiImportFileFromMemoryWithProperties) importFileFromMemory = nullptr;
	decltype(&aiApplyPostProcessing) applyPostProcessing = nullptr;
	decltype(&aiReleaseImport) releaseImport = nullptr;
	decltype(&aiGetErrorString) getErrorString = nullptr;
	decltype(&aiGetMaterialString) getMaterialString = nullptr;
	decltype(&aiEnableVerboseLogging) enableVerboseLogging = nullptr;
	decltype(&aiAttachLogStream) attachLogStream = nullptr;
	decltype(&aiDetachLogStream) detachLogStream = nullptr;
};

// Assimp's entry points, loading the library the first time; 0 with error set when it can't be
// loaded. The library is never unloaded: scenes it read may outlive any one caller.
int load_assimp(AssimpApi &assimp, String &error);

// Every corner of every mesh of the scene counts in int.
const long long MaxCount = INT_MAX / 2;

inline dmat4x3 to_dmat(const aiMatrix4x4 &m) {
	return dmat4x3(&m.a1, 1); // row-major a1 a2 a3 a4, b1 ...
}

inline quat to_quat(const aiQuaternion &q) {
	return quat(vec4(q.x, q.y, q.z, q.w));
}

inline vec3 to_vec3(const aiVector3D &v) {
	return vec3(v.x, v.y, v.z);
}

// The 3x3 part, without the translation.
inline dmat4x3 linear_part(const dmat4x3 &m) {
	dmat4x3 ret = m;
	ret.setColumn3(3, dvec3(0.0, 0.0, 0.0));
	return ret;
}

} // namespace fbx_detail

// -- Scene data

struct FbxScene::Data {
	// What a step of a chain moves: a translation (also the pivots and offsets), the local
	// rotation (pre-, post- and the rotation), the local scaling, or all of them (the node itself).
	enum Part { Translates, Rotates, Scales, Whole };
	// One step of a node's transform chain: an Assimp helper node, the node itself, or a step that
	// an earlier stack animates and Assimp made no helper for (no node; the identity unless a
	// channel of the current stack moves it).
	struct Component {
		const aiNode *node = nullptr;
		int geometric = 0;
		String name; // the channel name of a step without a node
		Part part = Whole;
		// the step is the translation or the rotation offset: what an Rrs node takes before it
		// leaves out its parent's scaling (Maya's joints leave it out before their joint orient,
		// the pre-rotation, and the rotation pivot cancels around the rotation in its frame)
		int head = 0;
		// the step is the node's rotation: a channel of it is turned to XYZ where the node's turn
		// says
		int turned = 0;
		// the static transform: Assimp's, or ours where the kit's rule differs
		dmat4x3 transform;
	};
	struct NodeData {
		int parent = -1;
		int first = 0; // components [first, end) without the geometric ones; the node itself last
		int end = 0;
		// Assimp bakes the pre- and post-rotation into a channel on the node itself, un-inverted:
		// pre x rotation x post, where the chain has pre x rotation x inverse(post) (the channel's
		// rotation times post_fix, inverse(post) twice).
		quat pre, pre_inverse, post_inverse, post_fix;
		int post_rotated = 0;
		// Rotation order, pre- and post-rotation apply (RotationActive 1 and
		// RotationSpaceForLimitOnly 0); otherwise the rotation is XYZ and neither applies.
		int active = 1;
		// The kit's order (1 XZY to 5 ZYX) in which Assimp composed a rotation the kit takes in
		// XYZ: channels' rotations are turned; 0 for none.
		int turn = 0;
		int rrs_parent = 0; // a child takes its scale as Rrs
		// the node's own transform (the last step) as rotation x scale(scaling)
		dmat4x3 own_rotation;
		dvec3 own_scaling = dvec3(1.0, 1.0, 1.0);
	};
	// A node's local rotation and scaling, whose product is the 3x3 part of its local transform,
	// and the local transform split in two, head x tail: the translation with the rotation offset, and the rest.
	struct Parts {
		dmat4x3 rotation;
		dvec3 scaling = dvec3(1.0, 1.0, 1.0);
		dmat4x3 head, tail;
	};
	// A node's global transform and, for a node with an Rrs child, its local scaling (what the
	// child leaves out) and the 3x3 part of its global without that scaling.
	struct Placed {
		dmat4x3 global;
		dvec3 scaling;
		dmat4x3 unscaled;
	};
	// What the file's own node tree says of a node's rotation where Assimp's reading is not the
	// kit's: whether order, pre- and post-rotation apply, the order, and the angles of its
	// rotation and geometric rotation (the kit composes the latter in XYZ whatever the order).
	struct Rotation {
		int active = 1;
		int order = 0;
		int known = 0; // order and angles read from the tree
		dvec3 angles, geometric;
	};
	// A channel of the current stack, its key times in seconds.
	struct Channel {
		const aiNodeAnim *anim = nullptr;
		Vector<double> positions, rotations, scalings;
	};

	Vector<char> file;
	fbx_detail::AssimpApi assimp; // set with scene
	const aiScene *scene = nullptr;
	// What a node without an InheritType of its own takes: the file's template for nodes, else the
	// kit's default.
	FbxNode::EInheritType node_inherit = FbxNode::eInheritRrSs;
	int blend_shapes = 0; // of the scene's meshes, with those Assimp dropped as it read the file
	FbxScene::NotHeld not_held;

	std::vector<std::unique_ptr<FbxNode>> nodes;
	std::vector<std::unique_ptr<FbxNode>> detached; // bones the tree does not reach
	std::vector<std::unique_ptr<FbxMesh>> meshes;
	std::vector<std::unique_ptr<FbxAnimStack>> stacks;
	// By the name of Assimp's animations, what the file's own layers of the stacks of that name say
	// (FbxSceneAnimLayers.cpp): the nodes, by name, that Assimp's channels move otherwise than the
	// kit blends the layers, each with the reason; or why the layers can't be told, for every node.
	struct LayerBlend {
		String unknown;
		std::unordered_map<std::string, String> differs;
	};
	std::unordered_map<std::string, LayerBlend> layer_blends;
	// Of the nodes Assimp composes otherwise than the kit (read_node_rotations); every other node
	// Assimp composes as the kit does.
	std::unordered_map<const aiNode *, Rotation> rotations;
	Vector<NodeData> node_data;
	Vector<Component> components;
	Vector<Placed> statics;

	const aiAnimation *animation = nullptr;
	Vector<Channel> channels;
	Vector<int> channel_of; // per component: its channel in the current stack, or -1
	// The global transforms at one time, each worked out when first asked for (with the ancestors
	// it needs), kept while the importer asks for nodes at that time.
	mutable Vector<Placed> globals;
	mutable Vector<unsigned> globals_stamp; // per node: globals holds it when equal to stamp
	mutable unsigned stamp = 1;
	mutable double globals_time = std::numeric_limits<double>::quiet_NaN();
	mutable Vector<int> path;

	// The rotation of a component's channel at t, as the kit takes it: turned to XYZ for a turned
	// step; for the node itself (whole) without Assimp's baked pre- and post-rotation, turned, and
	// with the kit's own where they apply.
	quat channel_rotation(int channel, double t, const NodeData &d, int turned, int whole) const;
	// The node's local transform at t, and its parts when given. A channel on the node itself
	// stands for its whole chain (Assimp bakes pre- and post-rotations into it); otherwise each
	// step takes its channel, or its static transform.
	dmat4x3 local(int node, double t, Parts *parts = nullptr) const;
	// Places the node at t under its parent's place (null for a root), as its inherit type takes
	// the parent's scale.
	void place(int node, double t, const Placed *parent, Placed &out) const;
	// Forgets every global transform worked out so far.
	void forget_globals() const;
	// The node's global transform at t, working out those of its ancestors not yet known at t.
	const dmat4x3 &global(int node, double t) const;
	// The node's static global transform.
	const dmat4x3 &static_global(int node) const { return statics[node].global; }
};

namespace fbx_detail {

// The file's own node tree, read once, when first asked for, from bytes that the caller holds
// meanwhile: the reading of the log, the animation layers and the nodes' template share it.
class FileTree {
public:
	explicit FileTree(const Vector<char> &file) : file(file) {}
	// The tree, or null where it can't be read (getError says why).
	const FbxDocument *get();
	const char *getError() const { return doc.getError(); }

private:
	const Vector<char> &file;
	FbxDocument doc;
	int state = 0; // 1 read, -1 can't be read, 0 not asked for yet
};

// The P record of that name in the node's Properties70, or -1.
int find_property(const FbxDocument &doc, int node, std::string_view name);
// The file's first PropertyTemplate of that name under an ObjectType of that type (the defaults of
// a class of objects, in Definitions), or -1.
int find_template(const FbxDocument &doc, std::string_view type, std::string_view name);

// Loads Assimp and has it read the scene's file into data.scene; 0 with error set.
int read_scene(FbxScene::Data &data, FileTree &tree, String &error, String &repeated_bone);

// The lines of Assimp's log a failed read gives as its reason, one each; the rest are counted.
const int MaxLostLines = 3;

// The text of a line of Assimp's FBX reader without its "FBX: ", "FBX-DOM: " or
// "FBX-DOM (<token>) ".
const char *reader_text(const char *line);

// Normals of Assimp's meshes that the file stores by polygon and Assimp leaves out: for each such
// mesh, the normal of every corner the file gives one (FbxSceneLayers.cpp).
struct PolygonNormals {
	struct Mesh {
		unsigned index = 0; // in the scene's meshes
		Vector<aiVector3D> normals;
		Vector<char> given;
	};
	Vector<Mesh> meshes;
};

// Judges the lines of Assimp's log (distinct, whole) that only the file's own structure tells
// apart by what the file holds (FbxSceneLayers.cpp), and finds the normals by polygon that
// Assimp left out of the scene it read; to run before the scene's post-processing. 0 with error
// set: the lines that lose something, or why the file can't tell.
int judge_layer_lines(FileTree &tree, const aiScene *scene, const Vector<String> &judged, PolygonNormals &normals,
	String &error);
// Gives the meshes those normals, over the ones Assimp made for them.
void apply_polygon_normals(const PolygonNormals &normals, const aiScene *scene);

// Fills the mesh of a node from the Assimp meshes it holds (one per material, in the order the
// materials are first used). Cluster links are left for the caller. 0 with error set when Assimp
// gave something inconsistent.
int build_mesh(const AssimpApi &assimp, const aiScene *scene, const aiNode *a, FbxMesh &mesh, FbxNode &node,
	String &error);

// Reads the animation layers of the file's stacks from its own node tree, for each of the
// scene's animations, where it has any.
void read_layer_blends(FileTree &tree, const aiScene *scene, std::unordered_map<std::string, FbxScene::Data::LayerBlend> &blends);

// Counts what the file shows that the .mesh does not hold (FbxSceneNotHeld.cpp); all 0 where its
// tree can't be read.
void count_not_held(FileTree &tree, FbxScene::NotHeld &out);

// Where a node of the scene has no InheritType of its own, reads what the file's template for
// nodes gives them into data.node_inherit; 0 with error set where the template can't be read or
// names no inherit type.
int read_node_inherit(FileTree &tree, FbxScene::Data &data, String &error);

// -- Rotations (euler_rotation, turn_to_xyz and at_gimbal_lock in FbxSceneAnimation.cpp)

// The kit's Euler orders: the first axis turns first (XYZ is Rz x Ry x Rx).
enum RotationOrder { EulerXYZ, EulerXZY, EulerYZX, EulerYXZ, EulerZXY, EulerZYX };
// The rotation of angles in degrees (x, y, z) in the kit's order.
dmat4x3 euler_rotation(int order, const dvec3 &angles);
// A rotation Assimp composed in the kit's order, composed in XYZ of the same angles.
quat turn_to_xyz(const quat &q, int order);
// Whether the middle angle of a rotation in the kit's order is within 0.1 degree of +-90: its
// gimbal lock, where the angles about the first and last axes can't be told apart, and so nor the
// XYZ rotation of the same angles.
int at_gimbal_lock(const quat &q, int order);

// A number of the metadata of a scene or a node, int, floating or boolean; 0 when absent.
int read_metadata(const aiMetadata *meta, const char *key, double &value);
// An object's name as Assimp's objects give it: a binary "Name\0\1Class" reads as "Class::Name";
// then without the first of the prefixes it starts with.
std::string assimp_name(const FbxDocument &doc, int object, std::initializer_list<const char *> prefixes);

// Reads into data.rotations, for each node whose rotation Assimp composes otherwise than the kit,
// what the kit takes: where RotationActive is 0 or RotationSpaceForLimitOnly 1 (the node's own,
// from Assimp's metadata, else the file's template's, else the kit's 0 and 0), the rotation in XYZ
// without pre- and post-rotation, and for every node its geometric rotation in XYZ; their order
// and angles from the file's own node tree. 0 with error set where the tree is needed and can't
// be read, or does not tell the node's rotation.
int read_node_rotations(FileTree &tree, FbxScene::Data &data, String &error);

} // namespace fbx_detail
