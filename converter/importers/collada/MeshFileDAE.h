// MeshFileDAE: the COLLADA importer. The document is read into records (scene nodes with their
// transform elements, geometries of triangle corners, skins and morphs), which keep every name
// and address they need, so the document can go before the mesh is assembled from them. The
// mesh is turned to Z up (Y-up sources by a quarter turn about x, X-up ones about y) and lengths
// are scaled to centimetres by the asset's unit.
//
// Nothing in a file is trusted: counts, strides, offsets and indices are checked against the text
// and arrays they address, and instancing is bounded. What a load makes is bounded far beyond any
// real scene: a nesting deeper than MaxNodeDepth, more than MaxInstancedNodes nodes or
// MaxInstancedElements elements made by instancing, surfaces of more than MaxSurfaceBytes, or an
// animation that needs more than MaxAnimationBytes or MaxSampleWork, or more frames than the .mesh
// format holds, or polygons that take more than the triangulation's budget, fails the load with one
// message naming the file, rather than give a mesh cut short; so do more bones than the mesh's
// 16-bit bone indices hold, and a part of the scene that would be left out or made up: a number in
// an element's text that is not wholly one, or is NaN or an infinity (read as 0, it would convert
// as some other value), a lookat or skew that gives its node no frame, a placed geometry that can't
// be read whole (a "p" or an input that can't be read, indices outside their arrays, polygons with
// holes), an instance_node cycle or an endless controller chain, a skin or morph whose joints, bind
// matrices or targets can't all be read or that can't deform its geometry, a joint that is no node,
// influences that can't be read, a channel of a bone that can't be sampled whole (its sampler can't
// be read, keys out of order, an unknown interpolation, a param or index its transform has no place
// for, values outside its sources, a lookat or skew sampled into no frame), a matrix channel of
// fewer than 16 values a key, and a value that is not finite where the mesh would not show it (a
// colour, a tangent frame, a skin weight). What the .mesh can't hold (lines, the bind shape's
// influences) is left out with a message; never a read out of bounds or an allocation that neither
// its text nor the mesh made of it backs.
//
// The steps are public so that they can be driven, and tested, one by one; load runs them all:
//
//   document.load, then import_document:
//   parse_collada (asset, animations, geometries,          ->  records
//                  controllers, scene)
//   update_transforms (0, identity)                        ->  world matrices
//   create_surfaces, create_bones                          ->  Mesh surfaces, bones; bone list
//   create_animation                                       ->  one Mesh animation at 30 frames
//                                                              per second over the bone list
#pragma once

#include "converter/importers/SampledAnimation.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Vector.h"
#include "core/Xml.h"
#include "math/MathLib.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class Mesh;

class MeshFileDAE {
public:
	// -- Records of the scene graph

	// One transform element of a node. Its values are the element's floats as the text lists
	// them (a channel addresses them by index), but for a matrix, whose elements stay in matrix.
	class Transform {
	public:
		enum { Matrix = 0, Translate, Rotate, Scale, Lookat, Skew, NumTypes };
		enum { MaxValues = 9 };
		// The element of each type: "matrix", "translate" and so on.
		static const char *const names[NumTypes];

		int32_t type = Matrix;
		// translate, scale: x, y, z; rotate: the axis and the angle in degrees; lookat: the eye,
		// the interest point and up; skew: the angle in degrees, the rotation axis and the
		// translation axis
		float values[MaxValues] = {};
		String sid;
		mat4 matrix; // the element as a matrix

		// The floats of the element: 16 for a matrix.
		int value_count() const;
		// Rebuilds matrix from values, for every type but a matrix. Null, or, with matrix left as it
		// was, why a lookat or skew of finite values has no matrix: a lookat whose eye is its
		// interest point or whose up lies along its line of sight, a skew with a zero axis or an
		// angle its axes can't reach (a turn of the rotation axis towards the translation axis
		// that reaches it, or turns away past its opposite).
		const char *build();
	};

	// One scene node; node 0 stands for the scene itself. A node carries at most one geometry,
	// with the skin and morph that deform it. Nodes are appended depth first, so a node's subtree
	// is the run of nodes from it to the last descendant of its last child.
	class Node {
	public:
		String id;
		String sid;
		String name;
		String type;                  // "JOINT" for skeleton joints
		String skin;                  // address ('#' and id) of the instanced skin, or empty
		String morph;                 // address of the instanced morph, or empty
		String geometry;              // address of the instanced geometry, or empty
		Vector<String> skeletons;     // the skin's skeleton roots (addresses), as instanced
		Vector<int> children;         // indices into nodes, each larger than the node's own
		Vector<Transform> transforms; // in document order
		mat4 world;
		int32_t parent = -1;
	};

	// -- Records of sources and geometry

	class Param {
	public:
		String name;
		String type;
	};

	// The accessor of a source: element k starts at index offset + k * stride of its array.
	// After parse_source, count, offset >= 0 and stride >= 1.
	class Accessor {
	public:
		int32_t input_offset = 0; // slot in a primitive's index tuple
		int32_t count = 0;
		int32_t offset = 0;
		int32_t stride = 1;
		Vector<Param> params;
	};

	// A number source ("float_array").
	class Source : public Accessor {
	public:
		Vector<float> values;
	};

	// A name source ("Name_array" or "IDREF_array").
	class NameSource : public Accessor {
	public:
		Vector<String> names;
	};

	// One triangle corner: indices into the primitive's arrays, each valid or -1 for none.
	struct Vertex {
		int32_t position;
		int32_t normal;
		int32_t tangent;
		int32_t binormal;
		int32_t texcoord_0;
		int32_t texcoord_1;
		int32_t color;
	};

	// One "triangles", "polygons", "polylist", "tristrips" or "trifans" element as plain arrays and
	// three corners per triangle. A kept primitive has positions and at least one triangle. Each array holds the
	// elements of its source that the corners use, in source order (one when the source has
	// elements but none is used), so primitives that share large sources don't each copy them;
	// the source_ counts are the sizes of the whole sources. A polygon of the tuples t0 to t(n-1)
	// lies in 3 (n - 2) corners in a row: the fan (t0, t(k-1), tk) for k from 2 on, or, where the
	// fan would not cover it once, the triangles that PolygonTriangulator clipped, listed in
	// clipped:
	//
	//   clipped: | first corner | n | 3 (n - 2) corner numbers of the polygon, 0 to n - 1 | ...
	//
	// A strip or fan of the tuples t0 to t(n-1) lies in 3 (n - 2) corners in a row too: triangle k
	// of a strip is (tk, t(k+1), t(k+2)), every second one (odd k) turned to (t(k+1), tk, t(k+2)) so
	// that the strip keeps one facing; of a fan, (t0, t(k+1), t(k+2)).
	class Primitive {
	public:
		String name;
		String material;
		Vector<vec3> positions;
		Vector<vec3> normals; // read, or generated per position
		Vector<vec3> tangents;
		Vector<vec3> binormals;
		Vector<vec2> texcoords_0;
		Vector<vec2> texcoords_1;
		Vector<vec4> colors; // components 0 to 1
		Vector<Vertex> vertices;
		Vector<int> position_indices; // each position's index in its source, as skin weights count
		Vector<int> clipped;          // the polygons that are not fans, in corner order
		String fault; // what of the element can't be read (empty when all can), for the load to fail with
		int32_t source_positions = 0;
		int32_t source_normals = 0; // for generated normals, one per source position
		int32_t source_tangents = 0;
		int32_t source_binormals = 0;
	};

	class Geometry {
	public:
		String id;
		String name;
		// At least one, unless its vertices alone are kept or fault tells what could not be read.
		Vector<Primitive> primitives;
		// Of a geometry without primitives, the positions, and normals where they hold them, of
		// its "vertices" in order: a morph target that takes its base's triangles.
		Vector<vec3> vertex_positions;
		Vector<vec3> vertex_normals;
		String fault; // the first fault of its primitives, with the geometry's id; empty when none
	};

	// -- Records of controllers

	// The influences on one vertex: count 0 to 4, bones index the skin's joints, weights sum to
	// 1 when count > 0 and all are finite; slots at and beyond count are 0.
	struct Weight {
		int32_t count;
		int32_t bones[4];
		float weights[4];
	};

	class Skin {
	public:
		String id;
		String kind;                // "skin"
		String source;              // address of the skinned geometry or morph
		Vector<String> joints;      // names, in the order the weights index them
		Vector<Weight> weights;     // one per vertex of the skinned geometry
		Vector<mat4> inverse_bind;  // one per joint
		mat4 bind_shape;
	};

	class Morph {
	public:
		String id;
		String kind;             // "morph"
		Vector<String> targets;  // ids of the target geometries
	};

	// -- Records of animations

	// One channel: its target address (node/sid.member) and its sampler's sources. Further
	// channels of the same "animation" element, and the nested elements, are children.
	class Animation {
	public:
		String id;
		String name;
		String target;
		Source input;  // key times, one "TIME" param for an animated channel
		Source output; // key values, stride components per key
		Source in_tangent;  // two values (time, value) per component and key
		Source out_tangent;
		NameSource interpolation; // one name per key
		Vector<Animation> children;
		// What of the channel can't be read, or sampled as it stands (its sampler or an input of
		// it can't be found, keys out of order), empty when nothing: the load fails with it when
		// the channel moves a bone.
		String fault;
	};

	enum {
		// Deepest nesting of scene nodes, instanced ones included.
		MaxNodeDepth = 1024,
		// Most nodes made by instancing (each instance of a node is a node); the document
		// bounds the others. A forest or a building that places a component of a few nodes
		// tens of thousands of times stays far within it. Nodes are made as they are parsed, so
		// a small file reaches the bound at its cost: some 630 bytes a node, and a chain that
		// would make 2^24 copies stops within 0.7 GB and one or two seconds.
		MaxInstancedNodes = 1 << 20,
		// Most child elements visited inside instanced nodes: an instance repeats the transforms
		// of its node and the walk over its children. Four a node at the node bound, for the
		// transforms and instances of exported components; transform elements instanced up to
		// it take some 0.9 GB and three seconds.
		MaxInstancedElements = 1 << 22,
		// Bone indices of the mesh are 16-bit.
		MaxBones = 32767,
		// Bytes a surface record with its arrays holds beside its corners' values.
		SurfaceBytes = 1024,
		// Most messages the sampling formats; the others are left out with a message.
		MaxSamplingMessages = 1 << 16,
		// Most joint lookups under skeleton roots: every list of roots that a skin is instanced
		// with looks all its joints up again. Past it the load fails: found in the whole scene
		// instead, the joints could be another character's of the same names.
		MaxRootedJointLookups = 1 << 20,
	};
	// Most sampling work: samples times the animated records (with the values and params they
	// read, and the transforms a whole-node matrix resets), nodes, transforms and bones that each
	// sample visits; a record's node and transform are found once, before the first sample.
	// Exporters' skeletons take 20 to 80 steps a bone and frame, and this allows some 95 over
	// MaxAnimationBytes, so it bounds the time of a sampling that makes few bytes (many channels
	// on a node of many transforms) to about that of the largest clip.
	static constexpr int64_t MaxSampleWork = (int64_t)1 << 33;
	// Most bytes the surfaces of an assembly build before they are welded: each corner's position,
	// normal and tangent frame for every shape (each morph target repeats its surface's corners),
	// its weight, texture coordinates and colour, and its two indices, and SurfaceBytes a surface:
	// some 100 million corners of positions and normals, 60 million skinned, which no scene for
	// the engine needs, while instancing could repeat a small file's geometry without end. A
	// conversion within it peaks near 4 GiB.
	static constexpr int64_t MaxSurfaceBytes = (int64_t)1 << 32;

	// The bounds a load keeps to: the constants above, lowered only by the fuzz target, whose
	// every input must stay within a smaller memory and time, and by tests that show a bound met
	// without paying for a scene of its size.
	struct Limits {
		int64_t instanced_nodes = MaxInstancedNodes;
		int64_t instanced_elements = MaxInstancedElements;
		int64_t surface_bytes = MaxSurfaceBytes;
		int64_t animation_bytes = MaxAnimationBytes;
		int64_t sample_work = MaxSampleWork;
	};
	Limits limits;

	// -- Import (MeshFileDAE.cpp)

	// Reads the file and imports it into mesh (cleared by the caller). 1, even when nothing in it
	// became a surface, a bone or an animation; 0 after a message, with the mesh empty, when the
	// file can't be read, is not COLLADA, exceeds a bound of ours, or the mesh made of it is
	// unsound.
	int load(Mesh &mesh, const char *name);
	// The steps of load after the document is read into `document`; name names the animation.
	int import_document(Mesh &mesh, const char *name);

	// -- Document and scene graph (MeshFileDAE.cpp)

	// Dispatches the children of the COLLADA root: asset, animations, geometries, controllers and
	// scene, in document order; other children are ignored.
	void parse_collada(Xml *root);
	// up_axis from "up_axis" ("X_UP", "Y_UP", "Z_UP"; anything else is logged), scale from the
	// "meter" of "unit" times 100. A decimal comma in the meter reads as a point; a meter that
	// gives no positive finite scale is warned about and taken as 1.
	void parse_asset(Xml *asset);
	// The element whose id is the address after its '#', searched below node first, then in the
	// whole document; NULL with a message when the address lacks '#' or nothing has that id.
	// While parse_collada runs, an index of the document's ids answers without a search.
	Xml *get_node_id(Xml *node, const char *address);
	// The element whose id is id, as get_node_id finds it; NULL, without a message, for none.
	Xml *find_id(Xml *node, const char *id);
	// The element below node whose sid is sid; NULL with a message.
	Xml *get_node_sid(Xml *node, const char *sid);
	// Appends, below node 0, the nodes of every instanced visual scene; a scene instanced again
	// is bounded as instancing is.
	void parse_scene(Xml *scene);
	// Appends a node for element, below parent (-1 for none), and recursively its sub-nodes,
	// instanced nodes and the geometry of its instances; its matrix, translate, rotate, scale,
	// lookat and skew elements are its transforms, in document order. An instance of a node being
	// parsed (a cycle), a controller chain that never reaches a geometry, or a lookat or skew that
	// gives no frame, fails the load.
	void parse_node(Xml *element, int parent);
	// After the scenes: reads, below node 0, the tree of each skin's skeleton root that names no
	// node of the scene but a node the scene does not place (one kept in library_nodes), from the
	// outermost node above it, placing none of its geometries; bounded as instancing is.
	void parse_skeletons();
	// Index of the first node whose id or sid is name; -1 when none or for an empty name. The
	// search runs on a sorted index of the names, rebuilt whenever nodes were added.
	int find_node(const char *name) const;
	// Index of the node's first transform whose sid is sid; -1 when none.
	int find_transform(int node, const char *sid) const;
	// world = parent_world x the node's transforms in document order, then the same for its
	// subtree.
	void update_transforms(int node, const mat4 &parent_world);
	// v turned from the file's up axis to Z up (w 0, except for a Z-up file).
	vec4 convert_vector(const vec4 &v) const;
	// R m R^-1 for the turn R of convert_vector, its translation then times scale.
	mat4 convert_transform(const mat4 &m) const;

	// -- Sources and geometry (MeshFileDAEGeometry.cpp)

	// Reads the source's "float_array" and accessor into out (reset first). The array keeps at
	// most its "count" values, and only those its text holds; a count that differs from the text
	// is logged. An accessor with a negative count or offset or a stride below 1 is logged and
	// leaves out empty.
	void parse_source(Xml *source, Source &out);
	// The same for a "Name_array" or "IDREF_array", whose names are separated by blanks or
	// commas.
	void parse_source(Xml *source, NameSource &out);
	// values[index * stride + offset + component], or 0 with a message, counted in bad_values,
	// when that lies outside.
	float get_value(const Source &source, int index, int component) const;
	// Appends each "geometry" of the library that gives at least one primitive, or, without
	// primitives, the positions of its vertices, or whose primitives or vertices hold a fault.
	void parse_geometries(Xml *library);
	// Fills the primitive from its inputs and "p" elements, and its fault from the first of: an
	// input or a "p" that can't be read, a "ph" (a polygon with holes), corners without positions,
	// indices outside their arrays (which become -1). Polygons, strips and fans are laid out as the
	// class comment of Primitive draws, polygons within the triangulation budget of the file so
	// far (past it the load fails); a primitive whose corners would take more than limits allow
	// for surfaces fails the load before they are made. A primitive without a normal input gets
	// normals per position, averaged from its triangles.
	void parse_primitive(Xml *mesh, Xml *element, Primitive &primitive);
	// The positions and normals of the mesh's "vertices" into the geometry; an input that can't be
	// found is its fault.
	void parse_vertices(Xml *mesh, Geometry &geometry);
	// A morph target of vertices alone (vertex_positions the base's source_positions in number, its
	// normals none or as many) as a primitive that repeats the base: the base's corners over the
	// target's vertices, its normals per vertex, or made from the base's triangles as
	// generate_normals makes them.
	static void lay_out_target(const Geometry &target, const Primitive &base, Primitive &out);
	// Normals per position, the normalised sum of the normals of the triangles that use it, and the
	// normal index of each corner its position index.
	static void generate_normals(Primitive &primitive);
	// Index of the first geometry whose id is the address without one leading '#'; -1 when none
	// or for an empty address.
	int find_geometry(const char *address) const;

	// -- Controllers (MeshFileDAEControllers.cpp)

	// Appends each skin, and each morph that gives targets.
	void parse_controllers(Xml *library);
	// Joint names and inverse bind matrices; fewer than their accessors count fail the load.
	void parse_joints(Xml *skin, Xml *joints, Skin &out);
	// One weight record per vertex: finite influences below 0.001 dropped, at most the four
	// largest kept, normalised; a weight that is not finite is kept as it is, and never dropped
	// for a larger one, for the value check to name. Influences of joint -1 (the bind shape, which
	// the mesh doesn't hold) are dropped with a warning; one of a joint the skin does not list,
	// or whose weight or joint index can't be read, fails the load.
	void parse_weights(Xml *skin, Xml *vertex_weights, Skin &out);
	// The ids of the "MORPH_TARGET" source; a source that can't be found, or fewer ids than its
	// accessor counts, fail the load.
	void parse_targets(Xml *morph, Xml *targets, Morph &out);
	// Indices of the first skin or morph whose id is the address without one leading '#'.
	int find_skin(const char *address) const;
	int find_morph(const char *address) const;

	// -- Animations (MeshFileDAEAnimations.cpp)

	// Appends one record per top-level "animation" of the library.
	void parse_animations(Xml *library);
	// Fills out from element: its first channel, a child record for each further channel and for
	// each nested "animation". Addresses are searched below top, the top-level element, first.
	// Every animated channel widens the time range; one whose matrices would have fewer than 16
	// values per key fails the load. A sampler or a sampler input that can't be found, or key times
	// out of order (or NaN), are the channel's fault.
	void parse_animation(Xml *top, Xml *element, Animation &out);
	// The output's components at time, for the first count of them (at most its stride) into
	// values, the rest of count zeroed. 1, or 0 when nothing was computed: no keys, or an
	// unknown interpolation name (logged). A key equal to time ends the segment before it, but
	// for a step to the last key, which holds from its own time on.
	int get_animation(const Animation &animation, float time, float *values, int count) const;
	// Applies the animation and its children to the node transforms they target: a member by its
	// name (node/sid.X, node/sid.ANGLE), a whole matrix, or a value by its index among the
	// element's floats (node/sid(n); node/sid(i)(j), a matrix's row i and column j as its text
	// lists them).
	void set_animation(const Animation &animation, float time);
	// After create_bones: when the time range holds a frame, appends one animation named after
	// the file's base name, with every bone of the bone list sampled at 30 frames per second over
	// the whole range, the last sample at its end. 0, with nothing appended, when the animation
	// would hold more frames than the .mesh format, or need more than limits allow, or when a
	// channel that moves a bone holds a fault; with it, when a sample of such a channel computes
	// nothing (an unknown interpolation), reads values outside its sources, meets a param or
	// index that does not fit its transform, or gives a lookat or skew no frame, which ends the
	// sampling.
	int create_animation(Mesh &mesh, const char *name);

	// -- Mesh assembly (MeshFileDAEAssembly.cpp), after update_transforms

	// Appends one surface per primitive of every node's geometry, in node order, with a target
	// per accepted morph target and weights from the node's skin; the joints of the skins fill
	// the bone list, each the first node of its name under the node's skeleton roots, else in
	// the scene (a root that is no node is warned about). Every array of a surface holds one
	// entry per corner, in corner order; an absent index takes its array's default. Each morph
	// target keeps its base's triangles, whatever its own triangulation made of its polygons. A
	// surface of positions, normals and the first texture coordinates alone is indexed already,
	// as createIndices would index it. 0 when the surfaces would build more bytes than limits
	// allow, with nothing appended; or, with part of the surfaces, when the skins' joints are more than
	// MaxBones or their lookups under roots more than MaxRootedJointLookups, a geometry or morph
	// target holds a fault, or a skin or morph target can't deform its geometry (joints that are
	// no node, counts that differ). A colour, tangent or binormal that is not finite is kept in
	// not_finite, for the load to fail with after the value check.
	int create_surfaces(Mesh &mesh);
	// Appends one bone per entry of the bone list (when nothing was assembled before, the
	// "JOINT" nodes), with its bind pose relative to its parent bone. 0, with nothing appended,
	// when the "JOINT" nodes are more than MaxBones.
	int create_bones(Mesh &mesh);

	// -- The importer's records

	Xml document;
	int32_t up_axis = 1; // 0 X_UP, 1 Y_UP, 2 Z_UP
	float scale = 1.0f;  // applied to every position and translation
	float time_min = 1e9f;  // the animated channels' first key time, seconds
	float time_max = -1e9f; // their last key time
	Vector<Skin> skins;
	Vector<Morph> morphs;
	Vector<Geometry> geometries;
	Vector<Animation> animations;
	Vector<Node> nodes;

	// The assembly's bone list: node indices in bone order, and one inverse bind matrix each.
	// Filled by create_surfaces and create_bones; animations are sampled over it.
	InlineVector<int, 128> bones;
	InlineVector<mat4, 128> inverse_binds;

private:
	// Record indices sorted by the records' ids and then by index; rebuilt when the list has
	// changed size, so a lookup never meets an index outside the list.
	struct IdIndex {
		Vector<int> order;
		int built = -1;
	};
	mutable IdIndex geometry_ids, skin_ids, morph_ids;
	// Index of the first record whose id is the address without one leading '#'; -1 when none or
	// for an empty id. Every node looks up its geometry, skin and morph, so the search runs on
	// the sorted index.
	template <class T>
	static int find_by_id(const Vector<T> &records, IdIndex &index, const char *address) {
		if (address == nullptr) return -1;
		if (address[0] == '#') address++;
		if (address[0] == 0) return -1;
		if (index.built != records.size()) {
			index.order.resize(records.size());
			for (int i = 0; i < records.size(); i++) index.order[i] = i;
			std::sort(index.order.begin(), index.order.end(), [&](int a, int b) {
				const int c = strcmp(records[a].id.get(), records[b].id.get());
				return c < 0 || (c == 0 && a < b);
			});
			index.built = records.size();
		}
		int low = 0, high = index.order.size();
		while (low < high) {
			const int middle = low + (high - low) / 2;
			if (strcmp(records[index.order[middle]].id.get(), address) < 0) low = middle + 1;
			else high = middle;
		}
		return low < index.order.size() && records[index.order[low]].id == address ? index.order[low] : -1;
	}
	// Exactly count integers of the element's data into out; 0 with a message when the text
	// can't hold them (checked before anything is allocated) or doesn't give them, or after a
	// refusal when one is not wholly an integer.
	int read_int_array(Xml *element, int64_t count, Vector<int> &out, const char *method);
	// Every integer of the element's data into out; 0 after a refusal when one is not wholly one.
	int read_int_array(Xml *element, Vector<int> &out);
	// Up to count floats of the element's data over the defaults in values (a shortage or excess
	// is logged by Xml, and the defaults stay); 0 after a refusal when one is not wholly a number.
	int read_floats(Xml *element, float *values, int count);
	// A 4x4 matrix as its text lists it, row after row; floats the text lacks keep the identity's.
	mat4 read_matrix(Xml *element);
	// Fails the load for bad, the text in element at which a checked Xml getter stopped: as a
	// number that is not finite for a NaN or an infinity among floats (in xs:float's words or C's),
	// else as a bad number. The element is named by its id, else by the nearest id above it.
	void refuse_number(Xml *element, const String &bad, int floats);
	// The "offset" of an input, widening stride (indices per tuple) to hold it; -1 with a
	// message for a negative one.
	static int read_input_offset(Xml *input, int64_t &stride, const char *method);
	// The "vcount" below element: count polygons, none negative, and their sum; 0 after a message.
	int read_vertex_counts(Xml *element, int count, Vector<int> &counts, int64_t &sum, const char *method);
	// The "vcount" below element, then stride indices per polygon corner from the indices
	// element; 0 after a message.
	int read_polygons(Xml *element, Xml *indices, int count, int64_t stride, Vector<int> &counts,
		Vector<int> &out, const char *method);
	// Replaces the fan of each of the polygons (first corner in the primitive's vertices and
	// corner count, n > 3) that it does not cover once by the triangles that do, with positions
	// from the source, taking the steps from the budget of the corners read so far. Polygons whose
	// edges cross keep the fan and are counted in not_simple; past the budget the load fails.
	void triangulate_polygons(Primitive &primitive, const Source &positions, const Vector<int> &polygons);
	// Counts a child element visited inside an instance; 0 (logged once) when too many were.
	int count_instanced_element();
	// Appends a node below parent (-1 for none); -1 when instancing has made too many.
	int add_node(int parent);
	// Index of the first node from first to last whose id or sid is name; -1 when none or for an
	// empty name.
	int find_node_in(int first, int last, const char *name) const;
	// What messages call the node: its id, else its name, else its sid.
	const char *node_label(int node) const;
	// The last node of the subtree of node: node itself when it has no children.
	int last_descendant(int node) const;
	// Places a geometry with the skin (and its skeleton roots) and morph that deform it on the
	// node, or on a further child node when the node has a geometry already.
	void add_geometry(int node, const String &geometry, const String &skin, const Vector<String> &skeletons,
		const String &morph);
	// Follows an "instance_controller" from skin to morph to geometry; the geometry address or
	// empty.
	void follow_controllers(Xml *element, const char *url, String &geometry, String &skin, String &morph);
	// The bone index of node, appending it with its inverse bind matrix; -1 when the bone list
	// is full, which the scene then exceeds.
	int add_bone(int node, const mat4 &inverse_bind);
	// Appends the surfaces of one node.
	void create_node_surfaces(Mesh &mesh, int node);
	struct JointMap;
	// The bones of the skin's joints as instanced with those skeleton roots, found and reported
	// once for each list of roots.
	const JointMap &find_joints(int skin, const Vector<String> &skeletons);
	// A position or direction of the geometry as the mesh holds it: under the node's or the bind
	// shape's matrix, turned to Z up, a position scaled.
	vec3 turn_position(const mat4 &local, const vec3 &position) const;
	vec3 turn_direction(const mat3 &normal_matrix, const vec3 &direction) const;
	// Fills an appended surface from a primitive with nothing but positions, normals and the first
	// texture coordinates, welded from its arrays as the weld of its corners would be. 0, the
	// surface untouched, when a value turned is one the weld could merge away
	// (MeshFile::findWeldHidden): the surface is then laid out per corner for the value check
	// before the weld.
	int weld_plain_surface(Mesh &mesh, int surface, const Primitive &p, const mat4 &local, const mat3 &normal_matrix);
	// Reads the sampler of one channel into out and widens the time range by it.
	void parse_channel(Xml *top, Xml *channel, Animation &out);
	// An animated record with what its target and params resolve to among the nodes, which
	// sampling does not change: each sample then writes its values without a search or a compare
	// of names. Messages that a sample repeats are only counted.
	struct Channel {
		const Animation *animation;
		int node = -1;      // the target node, -1 for none: the values are computed, not applied
		int transform = -1; // the target transform, -1 for the whole node
		int count = 0;      // values the params read
		int whole = 0;      // for the whole node: a "TRANSFORM" "float4x4" param gives its matrix
		// It moves a bone, or a node above one, so that what it can't give is lost from the frames:
		// a fault or a failed sample of it fails the load. Set by create_animation.
		int moves = 0;
		std::vector<int8_t> actions;      // per param, with a transform: what it writes
		std::vector<int8_t> steps;        // per key with an interpolation name: its type
		std::vector<uint8_t> reported;    // per param, then per key: its message logged already
	};
	// Appends a channel for each animated record (or record with a fault) of the animation and its
	// children, in the order set_animation applies them.
	void resolve_channels(const Animation &animation, std::vector<Channel> &out) const;
	// get_animation on a resolved channel (null: the record's names are read at each call).
	int evaluate(const Animation &animation, Channel *channel, float time, float *values, int count) const;
	// Samples the channel at time into the transform it targets.
	void apply_channel(Channel &channel, float time);
	// The sampling work of one sample of the channel: the record, its values and params, and the
	// transforms a whole-node matrix resets.
	int64_t channel_work(const Channel &channel) const;
	// Counts a message that a sample repeats, as log_error would, without formatting it again.
	void count_repeat() const;
	// Log::error of the formatted text; while the animation is sampled, a text logged before is
	// left out, so that a damaged channel is reported once and not at every sample.
	void log_error(const char *format, ...) const __attribute__((format(printf, 2, 3)));
	// Keeps the formatted text as why the load fails (a bound of ours the scene exceeds, or a
	// part of it that can't be converted), when nothing did before: no refusal, and the polygons'
	// triangulation within its budget.
	void refuse(const char *format, ...) __attribute__((format(printf, 2, 3)));

	// The source element read as numbers, once for all the primitives of a geometry that use it.
	const Source &parsed_source(Xml *source);
	// Indexes the id of every element below the document's root, sorted by id and then by the
	// order in which a search from the root meets the elements, and the ranks of every element's
	// descendants in that order.
	void build_id_index();

	// An element of the document with its id (the value of its first "id" argument).
	struct IdEntry {
		const char *id;
		Xml *element;
		int rank; // in the order a search from the root meets the elements
	};
	// The run of ranks of an element's descendants: begin <= rank < end.
	struct Descendants {
		const Xml *element;
		int begin;
		int end;
	};
	// The document's ids while parse_collada runs, and the descendants of each element with
	// children, sorted by the element's address.
	Vector<IdEntry> ids;
	Vector<Descendants> descendants;
	int ids_built = 0;
	// The sources read for the geometry being parsed, by their elements; their addresses stay
	// while it is.
	std::unordered_map<const Xml *, Source> parsed_sources;
	// Elements of the nodes being parsed, outermost first: an instance of one of them is a cycle.
	Vector<Xml *> node_path;
	int instance_depth = 0;  // instance_node elements being expanded
	int placing = 1;         // 0 while a skeleton the scene does not place is read
	int instanced_nodes = 0; // nodes made inside them
	int instanced_elements = 0; // child elements visited inside them
	// The first bound of ours the scene exceeds ("more than ... instanced nodes"), or the first
	// part of it that can't be converted ("can't find ... joint"), empty while none: the load
	// then fails with it.
	String refusal;
	// The triangulation of the file's polygons: the corners read so far, whose budget the steps
	// taken are drawn from, and the polygons that cross themselves. Past the budget, triangulating
	// stops, and the load fails with the triangulator's message when nothing was refused before.
	int64_t read_corners = 0;
	int64_t triangulation_steps = 0;
	int64_t not_simple = 0;
	int over_budget = 0;       // the budget ran out
	int over_budget_first = 0; // before any refusal: the load fails with that
	// The first value that is not finite where the mesh would not show it (a colour turned into
	// bytes, a tangent frame of a tangent or binormal), in the value check's words: the load fails
	// with it after the value check, which names what is not finite in the mesh first.
	String not_finite;
	// Values that get_value found outside their source.
	mutable int64_t bad_values = 0;
	// Bone index of every node, -1 for none, sized with the nodes by create_surfaces.
	Vector<int> node_bones;
	// Every id and sid with its node, sorted by name and then node, for find_node.
	struct NodeName {
		const char *name;
		int node;
	};
	mutable Vector<NodeName> node_names;
	mutable int node_names_built = -1; // the node count node_names was built for
	// The accepted targets of each morph for each geometry it deforms (key: morph << 32 | geometry),
	// and for each target and primitive (target-major) the target's primitive and its corner at
	// each corner of the base, where their triangles differ (empty where they don't). The
	// primitives that targets of vertices alone are laid out as are made here.
	struct MorphTargets {
		std::vector<int> geometries;
		std::vector<const Primitive *> primitives;
		std::vector<std::vector<int>> corners;
		std::vector<std::unique_ptr<Primitive>> made;
	};
	std::map<int64_t, MorphTargets> morph_targets;
	// The bone of each joint of each skin in use, under each list of skeleton roots (key: the skin
	// and the roots' nodes); not usable when a joint is missing or the bone list was full.
	struct JointMap {
		int usable = 1;
		std::vector<int> bones;
	};
	std::map<std::pair<int, std::vector<int>>, JointMap> skin_joints;
	int64_t rooted_lookups = 0; // joint lookups under skeleton roots so far
	std::set<std::string> lost_roots; // skeleton roots that are no node, each warned about once
	// The messages logged by the sampling under way, else null.
	Set<String> *sampling_messages = nullptr;
	mutable int64_t sampling_logged = 0; // the messages it has logged or left out
};
