// COLLADA mesh assembly: the surfaces of every node's geometry with their morph targets and skin
// weights, the bone list of the skins' joints, and the bones with their bind pose, all turned to
// Z up and scaled.
#include "converter/importers/MeshFileDAE.h"

#include "core/Log.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <cstdint>

namespace {

// Whether a morph target's primitive can stand beside the base's: the same corners over arrays
// of the same sizes.
int same_layout(const MeshFileDAE::Primitive &a, const MeshFileDAE::Primitive &b) {
	// Only sizes are compared, not values: a target with matching array lengths passes even if its
	// corners index differently.
	return a.positions.size() == b.positions.size() && a.normals.size() == b.normals.size() &&
		a.tangents.size() == b.tangents.size() && a.binormals.size() == b.binormals.size() &&
		a.vertices.size() == b.vertices.size();
}

// A negative index, which parse_primitive stores for an absent input or one outside its array,
// gives the fallback instead of an element.
template <class T>
const T &element_or(const Vector<T> &array, int index, const T &fallback) {
	return index >= 0 ? array[index] : fallback;
}

} // namespace

// Resets the bone list, then sizes node_bones to the nodes with -1 meaning "not a bone yet";
// add_bone fills it as skins name joints.
void MeshFileDAE::create_surfaces(Mesh &mesh) {
	bones.clear();
	inverse_binds.clear();
	node_bones.resize(nodes.size());
	for (int i = 0; i < node_bones.size(); i++) node_bones[i] = -1;

	// Instancing repeats geometry: the corners assembled are bounded by those read.
	int64_t read = 0;
	// Every corner read from every primitive is summed once, whether or not any node instances
	// that geometry.
	for (int i = 0; i < geometries.size(); i++) {
		for (int k = 0; k < geometries[i].primitives.size(); k++) read += geometries[i].primitives[k].vertices.size();
	}
	// The budget is the larger of MinCornerBudget and MaxCornerFactor times the corners read;
	// create_node_surfaces spends it per surface.
	corner_budget = std::max<int64_t>(MinCornerBudget, read * MaxCornerFactor);

	int64_t surfaces = 0;
	for (int i = 0; i < nodes.size(); i++) {
		const int g = find_geometry(nodes[i].geometry.get());
		if (g >= 0) surfaces += geometries[g].primitives.size();
	}
	// Each surface costs at least SurfaceCorners of the budget, so budget / SurfaceCorners bounds
	// how many can be made; the INT32_MAX / 2 cap keeps the reserve within int.
	mesh.surfaces.reserve(mesh.surfaces.size() + (int)std::min({surfaces, corner_budget / SurfaceCorners, (int64_t)INT32_MAX / 2}));

	for (int i = 0; i < nodes.size(); i++) {
		// A node returns 0 only when the budget runs out, and then no later node gets surfaces
		// either.
		if (!create_node_surfaces(mesh, i)) break;
	}
}

// Returns 1 for a node without geometry and for one fully built; 0 only when the corner budget is
// exceeded.
int MeshFileDAE::create_node_surfaces(Mesh &mesh, int index) {
	const Node &node = nodes[index];
	const int g = find_geometry(node.geometry.get());
	if (g < 0) return 1;
	const Geometry &geometry = geometries[g];
	mat4 local = node.world;
	InlineVector<int, 128> list; // the geometry, then its morph targets
	list.append(g);

	int skin = find_skin(node.skin.get());
	if (skin >= 0) {
		const Skin &s = skins[skin];
		// A skinned geometry is placed by the skin's bind shape matrix instead of the node's world
		// matrix.
		local = s.bind_shape;
		// On either mismatch the geometry is still built, just without weights, since skin becomes
		// -1.
		if (s.joints.size() != s.inverse_bind.size()) {
			Log::error("MeshFileDAE::load(): bad number of transformations %d %d\n", s.joints.size(), s.inverse_bind.size());
			skin = -1;
		} else {
			for (int k = 0; k < geometry.primitives.size(); k++) {
				// The skin holds one weight entry per position, so every primitive must have
				// exactly that many positions.
				if (s.weights.size() != geometry.primitives[k].positions.size()) {
					Log::error("MeshFileDAE::load(): bad number of weights %d %d\n", s.weights.size(),
						geometry.primitives[k].positions.size());
					skin = -1;
					break;
				}
			}
		}
	}

	const int morph = find_morph(node.morph.get());
	if (morph >= 0) {
		const Vector<String> &targets = morphs[morph].targets;
		for (int i = 0; i < targets.size(); i++) {
			const int t = find_geometry(targets[i].get());
			if (t < 0) {
				Log::error("MeshFileDAE::load(): can't find \"%s\" geometry\n", targets[i].get());
				continue;
			}
			const Geometry &target = geometries[t];
			// A target is skipped with a message unless it has as many primitives as the base and
			// each pairs up under same_layout.
			if (target.primitives.size() != geometry.primitives.size()) {
				Log::error("MeshFileDAE::load(): bad number of \"%s\" morph target surfaces\n", targets[i].get());
				continue;
			}
			int k = 0;
			while (k < geometry.primitives.size() && same_layout(geometry.primitives[k], target.primitives[k])) k++;
			if (k < geometry.primitives.size()) {
				Log::error("MeshFileDAE::load(): bad number of \"%s\" morph target arrays\n", targets[i].get());
				continue;
			}
			list.append(t);
		}
	}

	// The skin's joints join the bone list; a bone keeps the inverse bind matrix of the first
	// skin that names it.
	InlineVector<int, 128> joint_map;
	if (skin >= 0) {
		const Skin &s = skins[skin];
		// joint_map turns a skin's joint index into an index of the bone list; add_bone returns
		// the existing index for a node that is already a bone.
		for (int j = 0; j < s.joints.size(); j++) {
			const int n = find_node(s.joints[j].get());
			if (n < 0) {
				Log::error("MeshFileDAE::load(): can't find \"%s\" joint\n", s.joints[j].get());
				// Dropping the skin here leaves the bones already added by earlier joints in the
				// list.
				skin = -1;
				break;
			}
			const int bone = add_bone(n, s.inverse_bind[j]);
			if (bone < 0) {
				skin = -1;
				break;
			}
			joint_map.append(bone);
		}
	}

	// The upper 3x3 of local turns the directions; the results are normalised because it may carry
	// a scale.
	const mat3 normal_matrix(local);
	const vec3 zero;
	for (int k = 0; k < geometry.primitives.size(); k++) {
		const Primitive &base = geometry.primitives[k];
		const int corners = base.vertices.size();
		// Example: 300 corners with two morph targets cost (300 + SurfaceCorners) * 3; list always
		// holds the base, so the cost is never zero.
		const int64_t cost = ((int64_t)corners + SurfaceCorners) * list.size();
		if (cost > corner_budget) {
			Log::error("MeshFileDAE::load(): too many instanced triangles, further surfaces skipped\n");
			// Surfaces already appended stay in the mesh; only this and later ones are skipped.
			return 0;
		}
		corner_budget -= cost;

		const int surface = mesh.surfaces.size();
		mesh.surfaces.append(Mesh::Surface());
		Mesh::Surface &s = mesh.surfaces[surface];
		// The geometry's name is used only when it has a single primitive, then the primitive's
		// name, then its material.
		if (geometry.primitives.size() == 1) s.name = geometry.name;
		if (s.name.size() == 0) s.name = base.name;
		if (s.name.size() == 0) s.name = base.material;

		// Positions and directions, per corner, of the base shape and of each morph target.
		s.targets.resize(list.size());
		for (int t = 0; t < list.size(); t++) {
			const Primitive &p = geometries[list[t]].primitives[k];
			Mesh::Target &target = s.targets[t];
			if (list.size() > 1) target.name = geometries[list[t]].name;
			target.vertices.resize(corners);
			for (int c = 0; c < corners; c++) {
				const vec3 position = local * element_or(p.positions, p.vertices[c].position, zero);
				// A w of 0 hands convert_vector a direction, so only the axis change applies
				// before the uniform scale.
				const vec4 v = convert_vector(vec4(position, 0.0f));
				target.vertices[c] = vec3(v.x * scale, v.y * scale, v.z * scale);
			}
			if (p.normals.size() == 0) continue;
			// Tangent frames are built only when both tangents and binormals exist; otherwise only
			// normals are kept.
			const int tangents = p.tangents.size() > 0 && p.binormals.size() > 0;
			target.normals.resize(corners);
			if (tangents) target.tangents.resize(corners);
			for (int c = 0; c < corners; c++) {
				const Vertex &v = p.vertices[c];
				const vec3 n = vec3(convert_vector(vec4(normalize(normal_matrix * element_or(p.normals, v.normal, zero)), 0.0f)));
				if (tangents) {
					const vec3 tangent = normalize(normal_matrix * element_or(p.tangents, v.tangent, zero));
					const vec3 binormal = normalize(normal_matrix * element_or(p.binormals, v.binormal, zero));
					target.tangents[c] = tangentQuat(vec3(convert_vector(vec4(tangent, 0.0f))),
						vec3(convert_vector(vec4(binormal, 0.0f))), n);
				}
				target.normals[c] = n;
			}
		}

		if (skin >= 0) {
			const Skin &sk = skins[skin];
			s.weights.resize(corners);
			for (int c = 0; c < corners; c++) {
				Mesh::Weight weight;
				// Weights are looked up by the corner's position index, so a corner with no
				// position gets a default Weight.
				const int position = base.vertices[c].position;
				if (position >= 0) {
					const Weight &w = sk.weights[position];
					weight.count = w.count;
					for (int i = 0; i < w.count; i++) {
						weight.bones[i] = (int16_t)joint_map[w.bones[i]];
						weight.weights[i] = w.weights[i];
					}
				}
				s.weights[c] = weight;
			}
		}

		if (base.texcoords_0.size() > 0) {
			s.texcoords_0.resize(corners);
			for (int c = 0; c < corners; c++) {
				const vec2 t = element_or(base.texcoords_0, base.vertices[c].texcoord_0, vec2());
				// V is flipped: 0.25 becomes 0.75.
				s.texcoords_0[c] = vec2(t.x, 1.0f - t.y);
			}
		}
		if (base.texcoords_1.size() > 0) {
			s.texcoords_1.resize(corners);
			for (int c = 0; c < corners; c++) {
				const vec2 t = element_or(base.texcoords_1, base.vertices[c].texcoord_1, vec2());
				s.texcoords_1[c] = vec2(t.x, 1.0f - t.y);
			}
		}
		if (base.colors.size() > 0) {
			s.colors.reserve(corners);
			const vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
			// A corner without a colour index gets white, the same default fill_array gives
			// missing colour components.
			for (int c = 0; c < corners; c++) mesh.addColor(element_or(base.colors, base.vertices[c].color, white), surface);
		}
	}
	return 1;
}

// Each node becomes a bone at most once; a later skin naming it gets the first index and its own
// inverse bind is dropped.
int MeshFileDAE::add_bone(int node, const mat4 &inverse_bind) {
	if (node_bones[node] >= 0) return node_bones[node];
	// At MaxBones the bone is refused with -1, which makes the calling skin be dropped.
	if (bones.size() >= MaxBones) {
		Log::error("MeshFileDAE::load(): more than %d bones\n", (int)MaxBones);
		return -1;
	}
	node_bones[node] = bones.size();
	bones.append(node);
	inverse_binds.append(inverse_bind);
	return node_bones[node];
}

void MeshFileDAE::create_bones(Mesh &mesh) {
	// node_bones is rebuilt from bones when create_surfaces has not sized it for the current
	// nodes.
	if (node_bones.size() != nodes.size()) {
		node_bones.resize(nodes.size());
		for (int i = 0; i < node_bones.size(); i++) node_bones[i] = -1;
		for (int i = 0; i < bones.size(); i++) node_bones[bones[i]] = i;
	}
	// A skeleton without skinned geometry: every joint node, bound where it stands.
	if (mesh.surfaces.size() == 0 && bones.size() == 0) {
		for (int i = 0; i < nodes.size(); i++) {
			// The inverse of the world matrix is used as the inverse bind, so these bones are
			// bound where they stand.
			if (nodes[i].type == "JOINT" && add_bone(i, inverse(nodes[i].world)) < 0) break;
		}
	}

	mesh.bones.reserve(mesh.bones.size() + bones.size());
	for (int i = 0; i < bones.size(); i++) {
		const Node &node = nodes[bones[i]];
		Mesh::Bone bone;
		// joints found by sid may have no id
		bone.name = node.id.size() > 0 ? node.id : node.sid.size() > 0 ? node.sid : node.name;
		// Only a parent node that is itself a bone becomes the parent; otherwise the bone is a
		// root.
		const int parent = node.parent >= 0 ? node_bones[node.parent] : -1;
		bone.parent = (int16_t)parent;
		// The bind matrix B is the inverse of the stored inverse bind; with a parent whose bind is
		// P, the local pose is P⁻¹ B, since inverse_binds[parent] already holds P⁻¹.
		mat4 m = inverse(inverse_binds[i]);
		if (parent >= 0) m = inverse_binds[parent] * m;
		// The pose is converted to Z up before decomposition, so position, rotation and scale are
		// in the mesh's axes.
		decomposeTransform(convert_transform(m), bone.position, bone.rotation, bone.scale);
		mesh.bones.append(bone);
	}
}
