// FbxScene: an FBX file as the FBX importer walks it, in the shape of the FBX kit's calls: a scene
// with its up axis and unit, a tree of nodes with their global transforms at a time, meshes with
// polygons and layer elements, skin clusters and animation stacks. Assimp reads the file; this
// layer (FbxScene*.cpp) is the one place that calls Assimp, and loads it on the first import.
//
// What Assimp gives, and so what this layer gives (each pinned by a test on a hand-written file):
// - No unit or axis conversion: coordinates are the file's; getUpAxis and getScaleFactor report
//   the file's settings for the importer to apply.
// - Polygons stay n-gons, but with one control point per polygon corner: the file's sharing of
//   control points is lost. Every layer element is therefore mapped by control point, direct.
// - Pivots, offsets, pre- and post-rotations and geometric transforms come as Assimp helper nodes
//   ("<Name>_$AssimpFbx$_<Kind>"), folded here into the node they belong to. Assimp makes a helper
//   for a translation, rotation or scaling of the identity only when the last animation stack
//   animates it; where an earlier stack animates it, the layer puts that step in its place.
// - A mesh is split by material in Assimp; the pieces are joined again here, polygons grouped by
//   material in the order the materials are first used, so a polygon has one material only.
// - Normals and tangents missing from the file are made by Assimp's generators (tangents only
//   with a first UV set); the file's own are kept unnormalised. Normals the file stores by
//   polygon, which Assimp leaves out, are given back: every corner of a polygon takes the
//   polygon's normal (its Newell normal where the file's array is empty).
// - Curves are resampled by Assimp, within the stack's range (a key outside it can be dropped; a
//   stack without a range spans its keys): exact at their keys, and between them along linear
//   curves of translation and scaling; rotations become quaternion keys, which the layer
//   interpolates on the sphere.
//   Animation stacks without curves do not reach the layer.
// - Assimp composes every node with its parent as a plain product (RSrs) and keeps the node's own
//   InheritType in its metadata: the layer evaluates each node by it, RrSs as the kit does and Rrs
//   as Maya does. A node without its own takes the file's template's, read from the file's own
//   node tree.
// - Assimp composes a node's rotation in its RotationOrder between its pre- and post-rotation,
//   and its geometric rotation in that order too, whatever RotationActive and
//   RotationSpaceForLimitOnly say. The kit takes the order, pre- and post-rotation only with
//   RotationActive 1 and RotationSpaceForLimitOnly 0 (otherwise the rotation in XYZ alone), and
//   the geometric rotation always in XYZ: the layer reads the flags from Assimp's metadata (else
//   the file's template), and where they or the geometric rotation part from Assimp's reading,
//   the node's order and angles from the file's own node tree, and puts the kit's rotations in
//   place. Animated rotations of such a node are turned key by key (checkRotation).
// - A channel on a node itself stands for the node's whole chain, with the post-rotation baked in
//   un-inverted by Assimp: the layer inverts it again, so that a curve at its rest value gives
//   the static transform.
// - Assimp links skin clusters to their bones by name, and keeps one animation channel per name
//   (with the curves of every node of that name): where several nodes bear a bone's name, the
//   layer links the one that stands at the cluster's bind matrix, and import refuses a file where
//   none or several stand there.
// - Assimp reads the animation layers of a stack as one: each axis of a node's translation,
//   rotation or scaling takes the curve of the last layer that has one, at full weight, whatever
//   the layers' weights, blend modes, mute and solo. The kit blends them, and gives that only
//   where one layer moves the node: the stack's first, at a weight of 100 that no curve moves,
//   neither muted nor silenced by another layer's solo. checkLayerBlend tells, from the file's
//   own layers (FbxSceneAnimLayers.cpp).
// - What the .mesh does not hold, which Assimp drops or does not read (NURBS and patch surfaces,
//   cache deformers, subdivision levels, a skin's type), and the meshes that curves move without
//   a skin, are counted from the file's own node tree for the importer to warn of
//   (FbxSceneNotHeld.cpp).
// - Two skin clusters of one mesh that link one bone reach Assimp's scene as one bone with the
//   first cluster's weights only: import refuses such a file rather than lose the second's.
// - An object or a connection Assimp cannot read or place (a compressed array that does not
//   inflate, a polygon index out of range, a connection to an object the file lacks, two objects
//   of one id) is dropped, and said only in Assimp's log, as an error or as a warning: import
//   hears the log while the file is read and refuses a file of which Assimp logged that it lost
//   something the .mesh holds. What else it logs (a mesh without material gets its default one; a
//   second normal, tangent or binormal layer, a ninth UV or colour set is passed over; a blend
//   shape saved without normals is dropped, where the layer gives no blend shape) refuses
//   nothing. FbxSceneReading.cpp lists what Assimp's reader logs, judged one by one. A few lines
//   do not say what made them (a layer that lists an element the geometry lacks, an array of the
//   wrong length, an element mapped as Assimp does not read, a material index out of bounds):
//   they are judged by what the file holds, read from its own node tree (FbxDocument,
//   FbxSceneLayers.cpp), and refuse a file only where the .mesh would lose something.
//
//   kit                                   here
//   FbxImporter::Initialize / Import      FbxScene::initialize / import
//   FbxNode::EvaluateGlobalTransform      FbxNode::evaluateGlobalTransform (seconds, or TimeInfinite)
//   FbxNode::GetGeometric* (as G)         FbxNode::getGeometricTransform
//   FbxLayerElementTemplate<T>            FbxLayerElementTemplate<T>
//   FbxSkin, FbxCluster                   FbxSkin, FbxCluster
//   FbxAnimStack LocalStart / LocalStop   FbxAnimStack::getLocalStart / getLocalStop (seconds)
//   GetSrcObject<FbxAnimStack> (i)        FbxScene::getAnimStack (i)
#pragma once

#include "core/String.h"
#include "core/Vector.h"
#include "math/MathLib.h"

#include <memory>
#include <vector>

class FbxScene;
class FbxNode;

// How a layer element maps its values to a mesh, with the kit's numbers.
class FbxLayerElement {
public:
	enum MappingMode { eNone = 0, eByControlPoint = 1, eByPolygonVertex = 2, eByPolygon = 3, eByEdge = 4, eAllSame = 5 };
	enum ReferenceMode { eDirect = 0, eIndex = 1, eIndexToDirect = 2 };

	int getMappingMode() const { return mapping; }
	int getReferenceMode() const { return reference; }
	// The index array (materials keep only this one).
	const Vector<int> &getIndexArray() const { return index; }

	int mapping = eNone;
	int reference = eDirect;
	Vector<int> index;
};

template <class T>
class FbxLayerElementTemplate : public FbxLayerElement {
public:
	const Vector<T> &getDirectArray() const { return direct; }

	Vector<T> direct;
};

// A skin cluster: the bone node it moves (its link), the link's global transform when the mesh was
// bound, and the weighted control points.
class FbxCluster {
public:
	// Null when the bone node is unknown.
	FbxNode *getLink() const { return link; }
	// The link's bind transform, worked out from Assimp's offset matrix and the mesh node's
	// transform: exact when the file's mesh node still stands where it was bound.
	void getTransformLinkMatrix(dmat4x3 &m) const { m = transform_link; }
	// Whether two transforms stand for one pose within the rounding of Assimp's float offset
	// matrix, from which link transforms are worked out: no element differs by more than 1e-4
	// of the largest element (or of 1).
	static int samePose(const dmat4x3 &a, const dmat4x3 &b);
	int getControlPointIndicesCount() const { return indices.size(); }
	const int *getControlPointIndices() const { return indices.get(); }
	// Raw weights: neither normalised nor limited in number per control point.
	const double *getControlPointWeights() const { return weights.get(); }

	FbxNode *link = nullptr;
	String link_name; // the bone's name: Assimp links a cluster to its bone by name only
	dmat4x3 transform_link;
	Vector<int> indices;
	Vector<double> weights;
};

class FbxSkin {
public:
	int getClusterCount() const { return clusters.size(); }
	FbxCluster *getCluster(int i) { return i >= 0 && i < clusters.size() ? &clusters[i] : nullptr; }

	Vector<FbxCluster> clusters;
};

// The mesh of a node: control points, polygons and layer elements. Polygon vertices count the
// corners of all polygons in polygon order; with one control point per corner the two numbers
// agree, and every element maps by control point.
class FbxMesh {
public:
	const char *getName() const { return name.get(); }

	int getControlPointsCount() const { return control_points.size(); }
	const vec3 *getControlPoints() const { return control_points.get(); }

	int getPolygonCount() const { return polygon_starts.size() > 0 ? polygon_starts.size() - 1 : 0; }
	// -1 for a polygon out of range.
	int getPolygonSize(int polygon) const;
	// The first polygon vertex of the polygon, or -1.
	int getPolygonVertexIndex(int polygon) const;
	// The control point of the polygon's vertex, or -1 when either is out of range.
	int getPolygonVertex(int polygon, int vertex) const;
	// The control point of every polygon vertex, in polygon order.
	const int *getPolygonVertices() const { return polygon_vertices.get(); }
	int getPolygonVertexCount() const { return polygon_vertices.size(); }
	// The normal of a polygon vertex; 0 when the vertex is out of range or Assimp made no normal
	// for it (it does not for points and lines).
	int getPolygonVertexNormal(int polygon, int vertex, vec3 &normal) const;

	int getElementUVCount() const { return uvs.size(); }
	const FbxLayerElementTemplate<vec2> *getElementUV(int i) const { return i >= 0 && i < uvs.size() ? &uvs[i] : nullptr; }
	// Tangents with the handedness in w: +1 when normal . (tangent x bitangent) >= 0, else -1
	// (Assimp keeps no w of its own).
	int getElementTangentCount() const { return tangents.size(); }
	const FbxLayerElementTemplate<vec4> *getElementTangent(int i) const {
		return i >= 0 && i < tangents.size() ? &tangents[i] : nullptr;
	}
	int getElementVertexColorCount() const { return colors.size(); }
	const FbxLayerElementTemplate<vec4> *getElementVertexColor(int i) const {
		return i >= 0 && i < colors.size() ? &colors[i] : nullptr;
	}
	// At most one material element: eAllSame for one material, eByPolygon for several, none when
	// Assimp gave only its "DefaultMaterial" (the file has none). Indices are those of the node's
	// materials, -1 for polygons without one.
	int getElementMaterialCount() const { return materials.size(); }
	const FbxLayerElement *getElementMaterial(int i) const {
		return i >= 0 && i < materials.size() ? &materials[i] : nullptr;
	}

	// The skin deformers (FbxGeometry::GetDeformerCount and GetDeformer for eSkin).
	int getSkinCount() const { return skins.size(); }
	FbxSkin *getSkin(int i) { return i >= 0 && i < skins.size() ? &skins[i] : nullptr; }

	String name;
	Vector<vec3> control_points;
	Vector<int> polygon_starts; // polygon p's vertices are [starts[p], starts[p + 1])
	Vector<int> polygon_vertices;
	Vector<vec3> normals;     // per control point
	Vector<char> has_normal;  // per control point
	Vector<FbxLayerElementTemplate<vec2>> uvs;
	Vector<FbxLayerElementTemplate<vec4>> tangents;
	Vector<FbxLayerElementTemplate<vec4>> colors;
	Vector<FbxLayerElement> materials;
	Vector<FbxSkin> skins;
};

class FbxNode {
public:
	// How the node takes its parent's scale (FbxTransform::EInheritType), with R and S the
	// parent's global rotation and scale-shear, r and s the node's local rotation (pre-rotation x
	// rotation x inverse(post-rotation)) and scaling: RrSs applies the parent's scale after the
	// node's rotation, RSrs before it (the plain product of the transforms), and Rrs leaves out
	// the parent's local scaling (Maya's segment scale compensate). Only the node's own value is
	// seen through Assimp: a node without one takes the file's template's, else RrSs, the kit's
	// default and the value the templates of the kit's writers give.
	enum EInheritType { eInheritRrSs = 0, eInheritRSrs = 1, eInheritRrs = 2 };

	const char *getName() const { return name.get(); }
	int getChildCount() const { return children.size(); }
	FbxNode *getChild(int i) const { return i >= 0 && i < children.size() ? children[i] : nullptr; }
	// The node's mesh, when its attribute is one (GetNodeAttribute and eMesh); else null.
	FbxMesh *getMesh() const { return mesh; }
	// The name of the node's material i, or null (GetMaterial and GetName).
	const char *getMaterialName(int i) const { return i >= 0 && i < materials.size() ? materials[i].get() : nullptr; }

	// GetTransformationInheritType.
	EInheritType getTransformationInheritType() const { return inherit; }

	// The global transform without the geometric one at a time in seconds: at
	// FbxScene::TimeInfinite the file's static values, otherwise the values of the current
	// animation stack at that time (static values where it has no curves). Each node takes its
	// parent's as its inherit type says:
	// - RrSs as the kit evaluates it: global translation = parent global x the local translation
	//   (with pivots and offsets), global rotation-scale = R x r x S x s, with r x s the 3x3 part
	//   of the local transform, R the rotation frame of the parent's global 3x3 as decomposeLinear
	//   takes it (column 0's direction, then column 1's in their plane) and S what is left of it;
	// - RSrs, the plain product: parent global x local;
	// - Rrs as Maya evaluates segment scale compensate: parent global x T x inverse(parent's
	//   local scaling) x R', with T the translation and rotation offset and R' the rest of the
	//   local transform (rotation pivot, pre-rotation (Maya's joint orient), rotation,
	//   post-rotation, scaling); a parent's scaling of 0 along an axis leaves the node defined, as
	//   the limit of the product.
	// Where the parent's global 3x3 is a rotation times one scale within 1e-6 (RrSs), or its local
	// scaling is one (Rrs), the node's global is the plain product.
	dmat4x3 evaluateGlobalTransform(double time) const;
	// The geometric transform G (translation, rotation in XYZ whatever the node's order,
	// scaling): it moves the node's mesh only, not its children.
	dmat4x3 getGeometricTransform() const { return geometric; }

	String name;
	Vector<FbxNode *> children;
	FbxMesh *mesh = nullptr;
	Vector<String> materials;
	dmat4x3 geometric;
	EInheritType inherit = eInheritRrSs;

private:
	friend class FbxScene;
	FbxScene *scene = nullptr;
	int index = -1; // in the scene's pre-order; -1 for a node outside the tree
};

class FbxAnimStack {
public:
	const char *getName() const { return name.get(); }
	// Seconds. Assimp counts every stack from its start, so the start is 0 and the stop is the
	// stack's length.
	double getLocalStart() const { return 0.0; }
	double getLocalStop() const { return stop; }

	String name;
	double stop = 0.0;

private:
	friend class FbxScene;
	int animation = -1;
};

class FbxScene {
public:
	// FbxStatus codes the importer tells apart.
	enum StatusCode { eSuccess = 0, eFailure = 1, eInvalidFileVersion = 6 };

	// FBXSDK_TIME_INFINITE: evaluate the static values.
	static const double TimeInfinite;

	FbxScene();
	~FbxScene();
	FbxScene(const FbxScene &) = delete;
	FbxScene &operator=(const FbxScene &) = delete;

	// Reads the file into memory and checks its header: it must start with the binary FBX
	// signature, of little-endian numbers (Assimp reads no other), or, after any blank lines and
	// spaces, the ASCII "; FBX" line, of version 7.1 or later (Assimp refuses older ones), or an
	// ASCII file's first node "FBXHeaderExtension" (its version then unknown, 0.0.0, and left to
	// Assimp). 0 with the status set otherwise.
	int initialize(const char *name);
	int getStatusCode() const { return status; }
	const char *getErrorString() const { return error.get(); }
	// The file's version from its header (7.4.0 for 7400), 0.0.0 when unknown.
	void getFileVersion(int &major, int &minor, int &revision) const;
	// The newest version Assimp names as supported: 7.4.0 (FBX 2013).
	static void getFileFormatVersion(int &major, int &minor, int &revision);

	// Has Assimp read the file, and builds the scene. 0 with the status set, no nodes, and Assimp's
	// error text, or the first three lines it logged while reading that say it lost something (one
	// each, without their level and thread), or ours for a scene Assimp could not read whole.
	int import();

	// 1 X, 2 Y, 3 Z (the kit's FbxAxisSystem values); the sign is not kept.
	int getUpAxis() const { return up_axis; }
	// Centimetres per scene unit.
	double getScaleFactor() const { return scale_factor; }

	FbxNode *getRootNode() const { return nodes.size() > 0 ? nodes[0] : nullptr; }

	// The target shapes of the blend shape channels of the scene's meshes (a mesh placed twice
	// counts once), which the layer does not give (the kit's FbxBlendShape deformers): those
	// Assimp read (aiMesh::mAnimMeshes) and those it dropped, saved without normals.
	int getBlendShapeCount() const;

	// What else the file shows that the layer does not give and a .mesh does not hold, counted from
	// its own node tree (all 0 where the tree can't be read; FbxSceneNotHeld.cpp says how each is
	// told).
	struct NotHeld {
		int animated_meshes = 0; // mesh nodes without a skin that curves move, or move a node above
		int nurbs_surfaces = 0; // NURBS and patch surfaces of the scene's nodes
		int vertex_caches = 0; // cache deformers of the scene's meshes
		int subdivided_meshes = 0; // meshes whose subdivision levels the file shows
		int dual_quaternion_skins = 0; // skins of dual-quaternion (or blended) skinning
	};
	const NotHeld &getNotHeld() const;

	// The stacks in file order (GetSrcObjectCount and GetSrcObject for FbxAnimStack): each is
	// itself, also where names repeat.
	int getAnimStackCount() const;
	// Null for an index out of range.
	FbxAnimStack *getAnimStack(int i) const;
	// The stack names in file order; a name may repeat.
	void fillAnimStackNameArray(Vector<String> &names) const;
	// The first stack of that name, or null.
	FbxAnimStack *findAnimStack(const char *name) const;
	// The stack whose curves evaluateGlobalTransform reads at finite times; null for none.
	void setCurrentAnimationStack(FbxAnimStack *stack);
	// Whether the node moves in the stack as the kit blends the stack's animation layers (Assimp
	// reads them as one): 1, or 0 with the reason, which names the layers and the node.
	int checkLayerBlend(const FbxAnimStack *stack, const FbxNode *node, String &reason) const;
	// Whether the current stack's rotation of the node can be told as the kit takes it: a node
	// whose rotation the kit takes in XYZ where Assimp composed it in the node's order is turned
	// key by key, which a key at the gimbal lock of that order does not allow (the angles about
	// its first and last axes can't be told apart). 1, or 0 with the reason.
	int checkRotation(const FbxNode *node, String &reason) const;

	// Loads Assimp now unless it is loaded: a process that reads each file in a child of its own
	// loads it once, before the first child, which every child then starts with. 1, or 0 when it
	// can't be loaded (an import then says why).
	static int loadAssimp();

	// The shared library Assimp is loaded from by the next import: null for the soname found at
	// build time. Tests name a missing one; a library already loaded stays loaded.
	static void setAssimpLibrary(const char *name);
	// The name the next import loads Assimp by.
	static String getAssimpLibrary();

	// Has Assimp read a small scene held in memory, as import reads a file, and forgets it: a new
	// process's first import pays for its first touch of Assimp's code and of a heap, which a
	// process forked ahead of its file pays here instead. 0 where Assimp can't read it.
	static int warmUp();

	// For the fuzz target: has Assimp read the file, as import does, and builds nothing. Run in a
	// child process, it tells which inputs end the process inside Assimp itself.
	static int readOnly(const char *name);

	struct Data;

private:
	friend class FbxNode;
	dmat4x3 evaluate(int node, double time) const;
	int build();
	int pick_link(const std::vector<int> &named, const FbxCluster &cluster) const;

	std::unique_ptr<Data> data;
	int status = eSuccess;
	String error;
	int version = 0; // 7400 for 7.4.0
	int up_axis = 2;
	double scale_factor = 1.0;
	Vector<FbxNode *> nodes; // pre-order, root first
};
