// Mesh: the in-memory mesh that every reader fills and every writer reads: a skeleton of bones,
// skeletal animations, and surfaces of morph targets with skin weights, two texture-coordinate
// sets, colours and two corner-index lists. Records are plain classes held by value in Vectors;
// readers fill them directly and end with createIndices() and a check().
//
// A surface has two vertex spaces; triangle corner k uses one vertex of each:
//
//   space       arrays (each empty, or one entry per vertex)       addressed by
//   coordinate  targets[t].vertices, weights                      cindices[k]
//   attribute   targets[t].normals, targets[t].tangents,           tindices[k]
//               texcoords_0, texcoords_1, colors
//
// Every target has the layout of target 0. Both index lists empty is the unindexed form: every
// array then holds one entry per corner, in corner order.
#pragma once

#include "core/String.h"
#include "core/Vector.h"
#include "math/BoundingBox.h"
#include "math/BoundingSphere.h"
#include "math/MathLib.h"

#include <cstdint>

class File;

class Mesh {
public:
	// -- Records

	class Bone {
	public:
		Bone();

		String name;
		int16_t parent;        // index in bones, -1 for a root
		vec3 position;         // bind pose relative to the parent
		quat rotation;
		vec3 scale;
	};

	// One frame of an animation. Each channel is empty (not animated) or holds one entry per
	// entry of the animation's bones.
	class Frame {
	public:
		Vector<vec3> xyz;
		Vector<quat> rot;
		Vector<vec3> scale;
	};

	// An animation's frames may keep their channels in one block per channel that the animation
	// owns, each frame's channel a Vector lent its slice: the readers fill frames this way
	// (setFrames), copies are made this way, and packFrames gathers frames filled any other way.
	// Frame records are still read, written and resized as plain Vectors: a channel that must
	// grow past its slice moves to a heap buffer of its own.
	class Animation {
	public:
		Animation() {}
		Animation(const Animation &a);
		Animation &operator=(const Animation &a);

		// Sizes frames to num, each with num_bones entries of the element defaults (position and
		// scale zero, rotation identity) in every channel asked for and none in the others.
		void setFrames(int num, int num_bones, int xyz, int rot, int scale);
		// Gives every frame whose channel is empty num_bones entries of the channel's default
		// (position zero, rotation identity, scale one) in each channel asked for.
		void addChannels(int num_bones, int xyz, int rot, int scale);
		// Moves the entries of every frame's channels into one block per channel; counts and
		// values stay.
		void packFrames();
		// Bytes of the blocks the frames' channels may lean on.
		int64_t getBlockBytes() const;

		String name;
		Vector<int16_t> bones; // animated bones, in the order of every frame's channels
		Vector<Frame> frames;

	private:
		template <class T>
		void pack(Vector<T> Frame::*channel, Vector<T> &block, const Vector<Frame> &from, int fill, const T &value);

		Vector<vec3> xyz_block;
		Vector<quat> rot_block;
		Vector<vec3> scale_block;
	};

	// The skin weights of one coordinate vertex. Only the first count slots carry meaning; a new
	// weight is all zero.
	struct Weight {
		int16_t bones[4] = {0, 0, 0, 0};
		float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
		int32_t count = 0; // 0 to 4
	};

	// A morph target; target 0 is the base shape.
	class Target {
	public:
		String name;
		Vector<vec3> vertices; // coordinate space
		Vector<vec3> normals;  // attribute space, or empty
		Vector<quat> tangents; // attribute space tangent frames, or empty
	};

	// A node of a surface's triangle tree: children left and right (-1 for a leaf), and the
	// leaf's range [begin, end) in intersection_triangles.
	class Node {
	public:
		BoundingBox bound_box;
		int32_t left = -1;
		int32_t right = -1;
		int32_t begin = 0;
		int32_t end = 0;
	};

	class Surface {
	public:
		// No targets, or none of its vertices in target 0: nothing to move, bound or shade.
		int isEmpty() const { return targets.size() == 0 || targets[0].vertices.size() == 0; }

		String name;
		BoundingBox bound_box;
		BoundingSphere bound_sphere;
		Vector<Target> targets;
		Vector<Weight> weights;     // coordinate space, or empty
		Vector<vec2> texcoords_0;   // attribute space, or empty
		Vector<vec2> texcoords_1;   // attribute space, or empty
		Vector<bvec4> colors;       // attribute space RGBA bytes, or empty
		Vector<int> cindices;       // per corner: coordinate vertex
		Vector<int> tindices;       // per corner: attribute vertex
		Vector<Node> intersection_nodes;
		Vector<int> intersection_triangles;
	};

	// -- Lifecycle

	Mesh();
	Mesh(const Mesh &mesh);
	Mesh &operator=(const Mesh &mesh) = default;
	~Mesh();

	// Counts of bones, animations and surfaces to 0, keeping their storage and records for reuse;
	// box and sphere empty.
	void clear();

	// Bytes held: the Mesh record plus capacity x element size of every vector reachable from it
	// (records visited up to their counts). Names are not counted.
	int64_t getMemoryUsage() const;

	// -- File operations
	// The format is chosen by the name's extension, lower-cased: "mesh" and "anim" are the
	// engine's own formats; every other extension, and an engine file its own reader or writer
	// could not handle (an older .mesh), goes to MeshFile. Each failure logs
	// "Mesh::<operation>(): unknown format of \"%s\" file\n" after the messages of the readers or
	// writers tried.

	// An empty mesh, then load(name); a failure leaves the mesh empty or partly filled.
	explicit Mesh(const char *name);
	// Clears the mesh and reads only the header of a .mesh or .anim file: records and names,
	// bounds, and every surface and target array empty. No other format has a header form.
	int info(const char *name);
	// Clears the mesh and reads the whole file; 1 or 0.
	int load(const char *name);
	// Writes the mesh in the format of the name's extension ("mesh", "anim", "obj"); 1 or 0.
	// With a path, the file written is path, while name still picks the format and is the name
	// every message gives (a file written under a temporary name to replace name).
	int save(const char *name, const char *path = nullptr) const;

	// -- Accessors
	// Every index argument is checked: a bad surface, target or element index logs
	// "Mesh::<operation>(): bad index\n" and leaves the mesh unchanged; getters then return 0,
	// (0, 0, 0), (0, 0, 0, 1) for tangents, (0, 0, 0, 0) for colours, -1 for indices, bones -1
	// and factors 0 for weights, an empty name or -1 for look-ups. A negative count logs
	// "Mesh::<operation>(): bad count\n". Counts reserve exactly, and raising a count within the
	// capacity shows the old entries.

	void setNumVertices(int num, int surface, int target);
	int getNumVertices(int surface, int target) const;
	void addVertex(const vec3 &v, int surface, int target);
	void setVertex(int num, const vec3 &v, int surface, int target);
	vec3 getVertex(int num, int surface, int target) const;

	void setNumNormals(int num, int surface, int target);
	int getNumNormals(int surface, int target) const;
	void addNormal(const vec3 &n, int surface, int target);
	void setNormal(int num, const vec3 &n, int surface, int target);
	vec3 getNormal(int num, int surface, int target) const;

	void setNumTangents(int num, int surface, int target);
	int getNumTangents(int surface, int target) const;
	void addTangent(const quat &t, int surface, int target);
	void setTangent(int num, const quat &t, int surface, int target);
	quat getTangent(int num, int surface, int target) const;

	void setNumTexCoords0(int num, int surface);
	int getNumTexCoords0(int surface) const;
	void addTexCoord0(const vec2 &t, int surface);
	void setTexCoord0(int num, const vec2 &t, int surface);
	vec2 getTexCoord0(int num, int surface) const;

	void setNumTexCoords1(int num, int surface);
	int getNumTexCoords1(int surface) const;
	void addTexCoord1(const vec2 &t, int surface);
	void setTexCoord1(int num, const vec2 &t, int surface);
	vec2 getTexCoord1(int num, int surface) const;

	// Colours are stored as bytes: each component is trunc(c x 255) clamped to [0, 255] (NaN
	// gives 0) and read back as byte / 255.
	void setNumColors(int num, int surface);
	int getNumColors(int surface) const;
	void addColor(const vec4 &c, int surface);
	void setColor(int num, const vec4 &c, int surface);
	vec4 getColor(int num, int surface) const;

	void setNumCIndices(int num, int surface);
	int getNumCIndices(int surface) const;
	void addCIndex(int index, int surface);
	void setCIndex(int num, int index, int surface);
	int getCIndex(int num, int surface) const;

	void setNumTIndices(int num, int surface);
	int getNumTIndices(int surface) const;
	void addTIndex(int index, int surface);
	void setTIndex(int num, int index, int surface);
	int getTIndex(int num, int surface) const;

	// Both index lists at once. getNumIndices is the count of cindices; setIndex needs num
	// within both lists; getIndex returns the cindex and logs "Mesh::getIndex(): bad indices\n"
	// first when the tindex at num differs (or is missing).
	void setNumIndices(int num, int surface);
	int getNumIndices(int surface) const;
	void addIndex(int index, int surface);
	void setIndex(int num, int index, int surface);
	int getIndex(int num, int surface) const;

	void setNumWeights(int num, int surface);
	int getNumWeights(int surface) const;
	void setWeightCount(int num, int count, int surface);
	int getWeightCount(int num, int surface) const;
	// All four slots as they stand. Bones are stored as the low 16 bits of each value and read
	// back sign-extended.
	void setWeightBones(int num, const ivec4 &bones, int surface);
	ivec4 getWeightBones(int num, int surface) const;
	void setWeightWeights(int num, const vec4 &weights, int surface);
	vec4 getWeightWeights(int num, int surface) const;

	void setNumSurfaceTargets(int surface, int num);
	int getNumSurfaceTargets(int surface) const;
	void setSurfaceTargetName(int surface, int target, const char *name);
	const char *getSurfaceTargetName(int surface, int target) const;
	// Index of the first target with that name, or -1.
	int findSurfaceTarget(int surface, const char *name) const;

	// Index of the first record with that name, or -1.
	int findBone(const char *name) const;
	int findAnimation(const char *name) const;
	int findSurface(const char *name) const;

	// Reorder the records by name (byte order); records with equal names end in the order the
	// sort leaves them. Every array moves with its record.
	void sortAnimations();
	void sortSurfaces();

	// max(weights, target 0's vertices): the coordinate-vertex count.
	int getNumCVertex(int surface) const;
	// max(target 0's normals, tangents and vertices, texcoords_0, texcoords_1, colors): the
	// attribute-vertex count.
	int getNumTVertex(int surface) const;
	// Sizes out to getNumTVertex() and sets, for every attribute vertex, the coordinate vertex
	// of the last corner that uses it (0 when none does). Returns 0 with a message, out empty,
	// when the index lists differ in length or a tindex is not below the attribute-vertex count.
	int getCIndexMap(Vector<int> &out, int surface) const;

	// -- Flip, transforms and bone transforms
	// The surface operations take a surface index, or -1 for the skeleton, every animation and
	// then every surface. Everything is checked before anything changes: a failure logs one
	// message and returns 0 with the mesh as it was. A surface named by its index must not be
	// empty (isEmpty: "surface is empty"); the -1 forms pass over empty surfaces, which have
	// nothing to move, and need a sound skeleton (checkBones) and setSurfaceTransform,
	// which may reorder corners, sound surfaces (checkSurface), or fail with the check's reason.
	// Moved surfaces get their bounds rebuilt, and the mesh's bounds become the union of the
	// surfaces' (createBounds).
	//
	// Root bones carry the whole skeleton: their local transforms change, children keep theirs
	// (up to rounding where setSurfaceTransform takes them apart again). An animation channel that
	// is empty stands for its default in every frame (position zero, rotation identity, scale
	// one); when a bone's new value leaves the default, the channel is created in every frame of
	// that animation, filled with the default, rather than dropped.

	// Turns a Y-up mesh Z-up: (x, y, z) becomes (x, -z, y), a quarter turn about x, for the
	// positions and rotations of root bones and their frames, and for the vertices, normals and
	// tangent frames of every target (frames keep their handedness).
	int flipYZ(int surface);
	// (x, -z, y) with w 0.
	static vec3 flipVectorYZ(const vec3 &v);
	// Negates every tangent quaternion of every target, flipping each frame's handedness. Twice
	// restores the tangents bit for bit. Checks only for an empty surface.
	int flipTangent(int surface);
	// Applies the affine m to the targets of a surface (target -1 for all): vertices as points;
	// normals turned and made unit; tangent frames kept unit quaternions (w >= 0.001 in magnitude,
	// not renormalised after raising it). A rotation with a uniform scale turns normals by m and
	// frames by m's rotation, and moves the skeleton (surface -1) as its world matrices m x world
	// taken back apart, every child against its moved parent (as setBoneTransforms: a child of a
	// parent of scale zero keeps its local transform). Any other linear part turns normals by the
	// inverse transpose and rebuilds each frame from its turned tangent and normal, and moves only
	// the root bones (m x local, children exact). A mirror (negative determinant)
	// reverses the winding of every triangle (corners 1 and 2 swap in both index lists, or in
	// every per-corner array of an unindexed surface) and flips the frames' handedness, so the
	// faces stay outside out. Scales far from 1 (1e-39 to 1e30 and beyond) keep every direction:
	// they are brought near 1 by powers of two before anything is turned.
	// note: the winding is shared by the targets; a mirror of one target of several keeps it.
	// Posed vertices move exactly as m moves them (a transform with shear cannot be stored in
	// bone channels and is approximated by their decomposition).
	int setSurfaceTransform(const mat4 &m, int surface, int target);

	// One world matrix per bone (parent world x local) for the bind pose (animation -1, frame
	// ignored) or for one frame. Bones listed in the animation take the frame's channels, with the
	// channel default where one is empty; other bones keep their bind pose. Returns 1, or 0 with
	// a message and out empty for a bad animation or frame index or an unsound skeleton.
	int getBoneTransforms(Vector<mat4> &out, int animation, int frame) const;
	// Takes world matrices (one per bone) apart into the local bind pose (animation -1) or into
	// the frame's channels for every bone the animation lists; a missing channel is created when
	// a value leaves its default by more than rounding. A bone whose parent's world matrix can't be
	// inverted (a scale of zero) keeps its local values: that matrix does not place it. Returns 0
	// with a message, changing nothing, for a count other than the bone count, a bad index or an
	// unsound skeleton.
	int setBoneTransforms(const Vector<mat4> &world, int animation, int frame);

	// Skeleton and frame accessors. A bad bone, animation or frame index logs
	// "Mesh::<operation>(): bad index\n" and changes nothing; getters then return -1 for a
	// parent, the identity for a matrix, 0 for a count and empty vectors.

	// Stores the low 16 bits of parent.
	void setBoneParent(int bone, int parent);
	int getBoneParent(int bone) const;
	// The bind pose as one local matrix (decomposed into position, rotation and scale).
	void setBoneTransform(int bone, const mat4 &transform);
	mat4 getBoneTransform(int bone) const;
	void setAnimationBones(int animation, const Vector<int16_t> &list);
	void getAnimationBones(int animation, Vector<int16_t> &list) const;
	// New frames in new storage have empty channels; raising the count within the capacity shows
	// the old frames. A negative count logs "bad count".
	void setNumAnimationFrames(int animation, int num);
	int getNumAnimationFrames(int animation) const;
	// Sizes all three channels to the matrix count and decomposes matrix i into entry i of each.
	void setAnimationFrame(int animation, int frame, const Vector<mat4> &transforms);
	// One matrix per entry of the longest channel, a shorter or empty channel giving its default.
	void getAnimationFrame(int animation, int frame, Vector<mat4> &transforms) const;
	// Each channel becomes a copy of its array; an empty array leaves the channel empty.
	void setAnimationFrame(int animation, int frame, const Vector<vec3> &xyz, const Vector<quat> &rot,
		const Vector<vec3> &scale);
	void getAnimationFrame(int animation, int frame, Vector<vec3> &xyz, Vector<quat> &rot, Vector<vec3> &scale) const;

	// -- Index building and vertex welding
	// surface -1 runs every surface in order and stops at the first failure. Index values and
	// array sizes are checked before anything is read: a failure logs one message and returns 0.

	// Welds the corners into shared vertices: corners whose positions (within 1e-6) and weights
	// agree share a coordinate vertex; those whose position, normal, texture coordinates,
	// colour, weights and tangent direction (less than 90 degrees apart, same handedness) agree
	// share an attribute vertex. A welded vertex keeps the exact values, morph targets included,
	// of the first corner of its group in the weld's sort order. Arrays absent before stay
	// absent, also where a further target lacks the normals or tangents of target 0; a further
	// target's normals or tangents are dropped where target 0 has none. A size or index failure
	// in the attribute arrays is found after the coordinate weld, which then stays done.
	int createIndices(int surface);
	// Expands every array to one entry per corner, in corner order, and empties both index lists.
	int removeIndices(int surface);
	// Lays the coordinate vertices out in attribute-vertex order (through getCIndexMap), so that
	// cindices becomes a copy of tindices.
	int remapCVertex(int surface);

	// -- Welding a surface given as lists
	// The form of text formats such as OBJ: lists of positions, normals and texture coordinates,
	// and for every triangle corner an index into each list.

	struct ListCorner {
		int32_t position;
		int32_t normal;
		int32_t texcoord; // ignored without texture coordinates
		int32_t corner;   // work space of the weld
	};

	// Fills surface (its arrays replaced, one target kept or made) with exactly what createIndices
	// makes of the corners laid out per corner (positions[corner.position] and so on): the same
	// vertices, normals, texture coordinates and index lists, bit for bit and in the same order,
	// without the per-corner arrays. texcoords is null for none; num is a multiple of 3 and every
	// index lies in its list. corners is work space: what it holds is lost.
	void weldCorners(int surface, const vec3 *positions, const vec3 *normals, const vec2 *texcoords,
		ListCorner *corners, int num);

	// -- Normals and tangents
	// surface -1 runs every surface in order, passing over empty ones (isEmpty), and target -1
	// every target of a surface from target 0; the first failure stops the walk. The surface must
	// be indexed and pass checkSurface(): anything else logs one message ("Mesh::createNormals(): damaged surface \"<reason>\"\n" for
	// a failed check) and returns 0 before a change.
	//
	// A face normal is triangleNormal() of the target's positions. A vertex sums the distinct face
	// normals around it (a normal equal to an earlier one within 1e-6 in x, y and z counts once, so
	// coplanar triangles count once) without weights, in triangle order, and normalises the sum
	// (a zero sum stays zero). With an angle, a vertex of at least ANGLE_INDEX_VALENCE corners (the
	// corners whose cindex is the vertex, those of degenerate triangles too) sums the very same
	// normals for each corner in double, through a tree of its distinct normals, and normalises in
	// double before rounding once: at least as accurate as the float sum, not always its bits.
	static constexpr int ANGLE_INDEX_VALENCE = 1024;

	// Recomputes normals from positions. Without an angle each coordinate vertex gets the sum of
	// all faces around it. With a smoothing angle in degrees each corner sums only the faces around
	// its vertex whose normal dotted with its own face's exceeds cos(angle) - 1e-6, its own face
	// always included. Target 0's normals go to every target and the surface is welded again, so
	// hard edges split attribute vertices; a failing weld leaves the surface unindexed with the new
	// normals. Another target's normals (sized to the attribute vertices the tindices address,
	// tindex_span()) are written in place through tindices, the last corner of an attribute
	// vertex winning.
	int createNormals(int surface, int target);
	int createNormals(float angle, int surface, int target);
	// Builds one tangent frame per normal of the target: the unit quaternion of the columns
	// tangent, bitangent, normal, with w >= 0.001 and the whole quaternion negated for a mirrored
	// texture mapping. Face tangents (from texcoords_0, or perpendicular to the face without them)
	// are summed over the corners of each attribute vertex. A target without normals first gets
	// smooth ones (createNormals() without an angle, written through tindices without a weld). A
	// finite, non-zero normal whose squared length is more than 1e-4 from 1, or so long that the
	// float products of the frame's axes overflow (up to FLT_MAX), is made unit first
	// (unitVector), so its frame keeps its direction.
	int createTangents(int surface, int target);
	// Tangents over several surfaces at once, continuous across their seams: the surfaces' target
	// positions and texcoords_0 are merged per target level into one surface that is welded, given
	// normals with the smoothing angle and tangents; each surface then takes back its corners'
	// tangents and is welded again, keeping its own normals. A failure after the listed surfaces
	// were expanded to one entry per corner leaves them so. Bad or damaged listed surfaces are
	// refused before any change; a listed surface without vertices fails its removeIndices().
	int createTangents(float angle, const Vector<int> &list);

private:
	// The checks both make before a change, for one surface and a target or -1.
	int check_geometry(int surface, int target, const char *method) const;
	// The attribute vertices the corners of a surface address: its attribute arrays' count, or for
	// a surface without any, num_tvertex or as many as its tindices name (they are names only
	// there, and a shape stripped of its arrays names more than it has coordinate vertices).
	static int attribute_span(const Surface &s, int num_tvertex);
	// The size of an attribute array written through the surface's tindices: attribute_span()
	// from getNumTVertex(). Names of a surface without attribute arrays that reach past both its
	// vertices and its corners are first renumbered in their order, so that no file makes the
	// array larger than the surface.
	int tindex_span(int surface);
	int create_normals(int surface, int target, int with_angle, float angle);
	int write_normals(int surface, int target, int with_angle, float angle);
	int create_tangents(int surface, int target);
	int write_tangents(int surface, int target);
	// The no-angle normal of every coordinate vertex of the target into normals.
	static void vertex_normals(const Surface &s, int target, vec3 *normals);

public:
	// -- The .mesh and .anim formats
	// The engine's own files: little-endian values, compressed counts, length-prefixed names and
	// the magic ("ms11" or "an10") at the start, after the header and at the end. The readers
	// bound every count by the bytes left and end with check() (checkBones() and
	// checkBoneValues() for .anim): a damaged or cut file logs one message, clears the mesh and
	// gives 0. The writers refuse, before writing, a mesh that their reader would reject, and
	// remove their partial file when a write or the close fails.

	// Reads the header of an open .mesh file (bounds; bone names and parents; animation names;
	// surface names, bounds and target names, every array count 0); magic gets the first int32.
	// A first magic other than "ms11" gives 0 without a message: the file may be an older
	// format that another reader reports on.
	int info_mesh(File &file, int32_t &magic);
	// Opens the file, reads its header and closes it; clears the mesh on failure.
	int info_mesh(const char *name);
	// Reads the whole file into the mesh without clearing it first; clears it on failure.
	int load_mesh(const char *name);
	int save_mesh(const char *name, const char *path = nullptr) const;

	// The same for .anim files: the bones and animations of a mesh, without surfaces. Every
	// failure is logged, a first magic other than "an10" too.
	int info_anim(File &file, int32_t &magic);
	int info_anim(const char *name);
	int load_anim(const char *name);
	int save_anim(const char *name, const char *path = nullptr) const;

	// -- Bounds and the triangle tree
	// surface -1 runs every surface in order and stops at the first failure; a failure logs one
	// message and returns 0.
	//
	// Tree layout (per surface), depth first: a node's left child follows it, its right child
	// follows the whole left subtree. A leaf (left = right = -1) owns intersection_triangles
	// [begin, end), whose entries are first-corner indices into cindices (3 x triangle number),
	// grouped by leaf from left to right; inner nodes carry begin = end = 0.
	//   node: 0 root   1 left   2 left-left (leaf)   3 left-right (leaf)   4 right ...

	// Each surface's box over the vertices of all its targets and its sphere around the box
	// centre (radius: the farthest vertex of any target); the mesh bounds grow by them. Surface
	// -1 first empties the mesh bounds, so they become the union of the surfaces', and gives an
	// empty surface (isEmpty) empty bounds. Fails on an empty surface named by its index.
	int createBounds(int surface);
	// Rebuilds the surface's tree over its cindices / 3 triangles. Each node's box encloses its
	// triangles in every target. A list of more than 3 triangles is split at its box centre, on
	// the axis that divides the target-summed centroids most evenly (x before y before z on a
	// tie), keeping list order; a list no axis divides stays one leaf. Fails, changing nothing,
	// when the surface has no targets, the index lists are empty or differ in length, targets
	// differ in vertex count or a cindex is out of range.
	int createIntersection(int surface);
	// Whether the segment from p0 to p1 hits a triangle of the surface's tree in the given
	// target's positions (from either side; a segment parallel to a triangle's plane never hits
	// it). With point null it answers 1 at the first hit found and writes nothing. Otherwise it
	// finds the nearest hit (the last one found among equally near ones) and writes the point,
	// the unit face normal (b - a) x (c - a) and the triangle's first-corner index, each when
	// asked. Returns 1 exactly when it reports a hit; outputs are written only then. A bad
	// surface or target, or a surface without a tree, answers 0 silently; a tree that no longer
	// fits the surface's arrays answers 0 with a message.
	// note: boxes are tested against the open segment, so a contact exactly at p0 or p1 counts
	// only where the node boxes reach beyond it.
	int getIntersection(const vec3 &p0, const vec3 &p1, vec3 *point, vec3 *normal, int *triangle, int surface,
		int target) const;

	// -- Checks
	// Each returns 1 for a sound mesh, or 0 with a short reason such as
	// "surface 2: cindex 17 is out of 8 vertices" for a reader to put into its one message.

	// Array sizes against the two vertex spaces, index lists of one length and whole triangles,
	// every index in range, weight counts 0 to 4 with their bones in the skeleton.
	int checkSurface(int surface, InlineString &reason) const;
	// Bone parents in range and free of cycles; animation bones in range; frame channels empty or
	// one entry per animated bone.
	int checkBones(InlineString &reason) const;
	// No infinity or NaN, which no file can hold, in a vertex, normal, tangent, texture coordinate
	// or used weight factor of the surface ("surface 0: target 1 normal 5 is not finite"). Long
	// arrays are checked on several threads.
	int checkSurfaceValues(int surface, InlineString &reason) const;
	// No infinity or NaN in a bind pose or a frame ("animation 0 frame 7: rotation 2 is not
	// finite"). Long animations are checked on several threads.
	int checkBoneValues(InlineString &reason) const;
	// checkBones() and checkBoneValues(), then checkSurface() and checkSurfaceValues() of every
	// surface. The geometry operations ask only for the structure: they take any values.
	int check(InlineString &reason) const;

	// -- Surface building
	// Surfaces copied or appended from another mesh (which may be this one) translate the bone
	// indices of their skin weights by bone name, unless both skeletons have the same bone names
	// in the same order. A bone this mesh lacks logs
	// "Mesh::addMeshSurface(): can't find \"%s\" bone\n" once per bone index met and becomes
	// bone 0. A bad surface or target index logs "Mesh::<operation>(): bad index\n", a negative
	// count "bad count", and the operation returns -1 without a change.

	// Appends a copy of the other mesh's surface under the name (null for none): every target, or
	// only the given one (-1 for all), with bounds copied as they stand and no triangle tree.
	// Returns the new surface's index.
	int addMeshSurface(const char *name, const Mesh &mesh, int other_surface, int target);
	// Appends the other mesh's surface to this one's surface: its targets (every one, or only the
	// given one) to the targets of the same index, which must exist, and its base shape (target 0)
	// to every other target, so the appended part stays at rest in those morphs; its corners
	// raised past this surface's vertices. An array only one side has is padded for the other
	// side's vertices: texture coordinates and normals with zeros, colours with white, tangents
	// with (0, 0, 0, 0), skin weights with no bone (createNormals() or createTangents() rebuild
	// normals and tangents whole). Every attribute array then spans this surface's attribute
	// vertices and the other's (a surface without attribute arrays spans as many as its tindices
	// name), so two surfaces that pass checkSurface() give one that does. Bounds and names stay.
	// Returns surface.
	int addMeshSurface(int surface, const Mesh &mesh, int other_surface, int target);
	// Appends a surface with one target of `vertices` zero vertices and both index lists sized to
	// `indices` entries, left for the caller to fill. Returns its index.
	int addEmptySurface(const char *name, int vertices, int indices);
	// Appends a target shaped like target 0: as many zero vertices and normals, and as many
	// (0, 0, 0, 0) tangents. Returns its index.
	int addSurfaceTarget(int surface, const char *name);

	// -- Vertex-cache ordering
	// Reorders the triangles of a surface (-1: every surface, stopping at the first failure); the
	// triangles themselves, their corner order and both index lists' pairing stay. Flags: 1 walks
	// fans around attribute vertices under a simulated 24-entry vertex cache and cuts the walk
	// into clusters (else every triangle is a cluster); then the clusters are sorted against
	// overdraw, farthest from the centre of the surface's bound_box first, or with flag 2 the
	// most inward-facing first. Returns 1, or 0 with one message and nothing changed for an empty
	// surface, index lists that are empty, differ in length or hold a partial triangle, or an
	// index outside its vertices.
	int optimizeIndices(int flags, int surface);

	// -- Generated shapes
	// Each appends one surface under the name, centred on the origin with Z up, its triangles
	// counter-clockwise seen from outside, with tangent frames and bounds, and returns its index.
	// Counts, steps, plane sizes and heights that would divide by zero, make no solid, turn the
	// shape inside out or need 2^31 corners or more are refused with one message and -1, adding
	// nothing.

	// A box of the given size: 8 coordinate and 24 attribute vertices, flat faces.
	int addBoxSurface(const char *name, const vec3 &size);
	// A grid in the XY plane facing +Z: ceil(size / step) cells each way (at least 1), texture
	// coordinates over the whole plane.
	int addPlaneSurface(const char *name, float width, float height, float step);
	// The flat-shaded regular polyhedra inscribed in a sphere of the radius.
	int addIcosahedronSurface(const char *name, float radius);
	int addDodecahedronSurface(const char *name, float radius);
	// The curved shapes are not welded: seam vertices repeat so that texture coordinates wrap.
	// A UV sphere of at least 2 stacks and 3 slices.
	int addSphereSurface(const char *name, float radius, int stacks, int slices);
	// The sphere with its halves pushed apart by height (not negative) along Z.
	int addCapsuleSurface(const char *name, float radius, float height, int stacks, int slices);
	// A capped cylinder of height above 0, at least 1 stack and 3 slices.
	int addCylinderSurface(const char *name, float radius, float height, int stacks, int slices);
	// A prism, or a frustum, between regular polygons of at least 3 sides with the given side
	// lengths; height above 0. Each side is flat, its normal horizontal.
	int addPrismSurface(const char *name, float top, float bottom, float height, int sides);

private:
	// Appends a copy of the empty surface under a copy of name (which may lie in this mesh), with
	// that many copies of the empty target; returns its index.
	int add_surface(const char *name, int targets);

public:
	Vector<Bone> bones;
	Vector<Animation> animations;
	Vector<Surface> surfaces;
	BoundingBox bound_box;
	BoundingSphere bound_sphere;

private:
	int create_indices(int surface);
	int remove_indices(int surface);
};
