// MeshFileFBX: the FBX importer. It walks the scene of FbxScene (the kit-shaped layer over Assimp):
// every node with its global transform, every mesh into a geometry record with its triangles
// grouped by material, skin clusters into per-control-point weights and one bone list, and every
// animation stack sampled at 30 frames per second. The result is turned to Z up and scaled to
// centimetres by the scene's unit. A polygon becomes the fan around its first corner where that
// covers it once, else triangles that do (see PolygonTriangulator); one that crosses itself keeps
// the fan, and the load warns once of all such polygons. Blend shapes are not read: the surfaces
// hold the base shapes, and the load warns once of how many shapes it left out. So it does of
// what else the file shows that the .mesh does not hold: meshes that animation moves without a
// skin (they keep their default pose), NURBS and patch surfaces, vertex caches, subdivision
// levels (the cage is converted) and dual-quaternion skins (converted for linear blending).
//
// The file is read in a child process (load), so that Assimp crashing or aborting on a damaged
// file ends only that process: the mesh comes back through a pipe (MeshTransfer), and a death is
// reported as an import failure with the child's reason. From a run's second FBX file on, the
// children of the next files are forked, and read a small scene, while the files before them are
// converted, so that a run over many small files does not wait for what a new process's first
// import costs.
#pragma once

#include "converter/importers/SampledAnimation.h"
#include "core/String.h"
#include "core/Vector.h"
#include "math/MathLib.h"

#include <cstdint>

class Mesh;
class FbxScene;
class FbxNode;
class FbxMesh;
class FbxSkin;

class MeshFileFBX {
public:
	// Reads the file `name` into `mesh` (already cleared) in a child process. 1, or 0 after one
	// message with the mesh empty (a skin bound to a bone it can't find, a bone that two skins bind
	// at two poses, or polygons that take more steps to triangulate than the file may, fail it
	// too); the warnings of polygons that cross themselves and of what the .mesh does not hold are
	// passed on.
	int load(Mesh &mesh, const char *name);
	// The same import in this process, unguarded: what the child runs. For the fuzz target, which
	// first rules out the inputs that end Assimp's process.
	int loadInProcess(Mesh &mesh, const char *name);

	// Most evaluations of a node's global transform at a sample time, over all animation stacks:
	// each frame evaluates the bones and the nodes they hang from. An hour of 300 bones takes 33
	// million; a few bones under many nodes may take this many in 15 s (plain nodes) to 100 s
	// (nodes of every pivot), about the time of the largest clip the frame bytes allow.
	static constexpr int64_t MaxNodeEvaluations = (int64_t)1 << 28;

	// The bounds of the animation sampling: the constants, lowered only by the fuzz target, whose
	// every input must stay within a smaller memory and time.
	struct Limits {
		int64_t animation_bytes = MaxAnimationBytes;
		int64_t node_evaluations = MaxNodeEvaluations;
	};
	Limits limits;

	// The most frames the animation stacks of a scene may take together, sampled over `bones`
	// bones whose transforms evaluate `nodes` nodes a frame: frames of at most
	// limits.animation_bytes and limits.node_evaluations evaluations, and no more than the .mesh
	// format counts in one animation. A scene whose stacks take more fails the load with one
	// message, before the stack that passes the bound is sampled; so does one whose frames would
	// make the mesh more than the import process hands back (2 GiB).
	double mostSampledFrames(int bones, int nodes) const;

	// -- Records

	class Node {
	public:
		String name;
		FbxNode *node = nullptr;
		mat4 transform; // global: static after the walk, at the sample time while sampling
		int parent = -1; // index of the parent's record; -1 for the root
	};

	// The skin of one control point: up to four (link index, weight) pairs.
	struct Weight {
		int count;
		int bones[4];
		float weights[4];
	};

	class Surface {
	public:
		String name;     // the material's
		int material = -1; // the node's material index; -1 for polygons no material layer claimed
		Vector<int> cindices; // control point of each triangle corner
		Vector<int> indices;  // polygon vertex of each triangle corner
		Vector<int> sizes;    // corner count of each polygon of 3 or more, in the order of its triangles
	};

	class Geometry {
	public:
		String name;
		Vector<vec3> positions;  // per control point
		Vector<vec3> normals;    // per polygon vertex
		Vector<vec4> tangents;   // per polygon vertex, w the handedness
		Vector<vec2> texcoords_0; // per polygon vertex
		Vector<vec2> texcoords_1;
		Vector<vec4> colors;
		Vector<Weight> weights;  // per control point, or empty
		Vector<FbxNode *> links; // the clusters' bone nodes, first seen first
		Vector<mat4> inverse_bind; // per link
		Vector<Surface> surfaces;
		mat4 transform; // the node's global transform times its geometric one
	};

private:
	// What the import process runs: forked ahead, it warms up; then serves its request, the
	// importer's limits followed by the file's name with its NUL.
	static void warm_up();
	static int serve(const char *request, int size, Vector<char> &out);
	int load_scene(FbxScene &scene, Mesh &mesh, const char *name);
	void load_node(FbxNode *node, int parent);
	void load_mesh(FbxNode *node, FbxMesh *mesh);
	void load_skin(Geometry &geometry, FbxSkin *skin);
	void load_surfaces(Mesh &mesh, const Geometry &geometry, const Vector<int> &bone_map);
	int triangulate_polygons(const char *name, int64_t &not_simple);
	static void warn_not_held(const FbxScene &scene, const char *name);

	// Every value the layer gives, in node pre-order: the unit, each node's transforms, and each
	// mesh's control points, normals, texture coordinates, tangents, colours and clusters (weights
	// and bind transforms). 1, or 0 with the first that is not finite in reason.
	static int check_scene_values(FbxScene &scene, InlineString &reason);
	static mat4 get_transform(const dmat4x3 &m);
	int find_node(const FbxNode *node) const;
	static Surface &get_surface(Geometry &geometry, int material);
	vec4 convert_vector(const vec4 &v) const;
	mat4 convert_transform(const mat4 &m) const;

	int up_axis = 0;
	float scale = 1.0f;
	Vector<Node> nodes;
	Vector<Geometry> geometries;
};
