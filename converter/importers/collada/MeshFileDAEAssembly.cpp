// COLLADA mesh assembly: the surfaces of every node's geometry with their morph targets and skin
// weights, the bone list of the skins' joints, and the bones with their bind pose, all turned to
// Z up and scaled.
#include "converter/importers/collada/MeshFileDAE.h"

#include "converter/importers/MeshFile.h"
#include "converter/importers/PolygonTriangulator.h"
#include "core/Log.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Whether a morph target's primitive can stand beside the base's: the same corners over sources
// of the same sizes.
int same_layout(const MeshFileDAE::Primitive &a, const MeshFileDAE::Primitive &b) {
	return a.source_positions == b.source_positions && a.source_normals == b.source_normals &&
		a.source_tangents == b.source_tangents && a.source_binormals == b.source_binormals &&
		a.vertices.size() == b.vertices.size();
}

// The corner of the target's primitive that stands at each corner of the base's, where a polygon
// lies in other triangles in the two (one clipped, or both clipped apart): a morph target keeps
// its base's triangles. Empty where all lie alike. Polygons are matched by their first corner;
// one of another corner count in the two (a target of polygons other than its base's) stays as
// it is.
std::vector<int> base_corners(const MeshFileDAE::Primitive &base, const MeshFileDAE::Primitive &target) {
	const Vector<int> &b = base.clipped, &t = target.clipped;
	if (b.size() == t.size() && std::equal(b.begin(), b.end(), t.begin())) return std::vector<int>();
	std::vector<int> map((size_t)base.vertices.size());
	for (size_t c = 0; c < map.size(); c++) map[c] = (int)c;
	std::vector<int> holder; // where each corner of the polygon lies among the target's corners
	// the corner of the polygon at place q of its triangles, clipped or fanned
	auto corner = [](const int *clipped, int q) { return clipped ? clipped[2 + q] : PolygonTriangulator::fanCorner(q); };
	int i = 0, k = 0;
	while (i < b.size() || k < t.size()) {
		const int first = std::min(i < b.size() ? b[i] : INT32_MAX, k < t.size() ? t[k] : INT32_MAX);
		const int *in_base = i < b.size() && b[i] == first ? &b[i] : nullptr;
		const int *in_target = k < t.size() && t[k] == first ? &t[k] : nullptr;
		const int n = in_base ? in_base[1] : in_target[1];
		if (in_base) i += 2 + 3 * (n - 2);
		if (in_target) k += 2 + 3 * (in_target[1] - 2);
		if (in_base && in_target && in_target[1] != n) continue;
		holder.assign((size_t)n, first);
		for (int q = 0; q < 3 * (n - 2); q++) holder[(size_t)corner(in_target, q)] = first + q;
		for (int q = 0; q < 3 * (n - 2); q++) map[(size_t)(first + q)] = holder[(size_t)corner(in_base, q)];
	}
	return map;
}

// Whether a morph target of vertices alone can stand beside the base's primitive: a position for
// each vertex of the base's, and a normal for each or none.
int fits_vertices(const MeshFileDAE::Primitive &base, const MeshFileDAE::Geometry &target) {
	const int vertices = target.vertex_positions.size();
	return vertices == base.source_positions && (target.vertex_normals.size() == 0 || target.vertex_normals.size() == vertices);
}

template <class T>
const T &element_or(const Vector<T> &array, int index, const T &fallback) {
	return index >= 0 ? array[index] : fallback;
}

vec2 flip_texcoord(const vec2 &t) {
	return vec2(t.x, 1.0f - t.y);
}

// Whether a surface is its base shape with positions, normals and the first texture coordinates
// at most: then it is welded straight from the primitive's arrays.
int plain_surface(const MeshFileDAE::Primitive &p, int targets, int skinned) {
	const int tangents = p.tangents.size() > 0 && p.binormals.size() > 0;
	return targets == 1 && !skinned && p.normals.size() > 0 && !tangents && p.texcoords_1.size() == 0 &&
		p.colors.size() == 0;
}

// Bytes one corner of the primitive builds in its surface, the most it may hold until welded:
// for each shape a position, a normal and, with tangents and binormals, a tangent frame; a weight
// when skinned; its texture coordinates and colour; and its two indices.
double corner_bytes(const MeshFileDAE::Primitive &p, double shapes, int skinned) {
	const int tangents = p.tangents.size() > 0 && p.binormals.size() > 0;
	const size_t shape = sizeof(vec3) + (p.normals.size() > 0 ? sizeof(vec3) : 0) + (tangents ? sizeof(quat) : 0);
	return shapes * shape + (skinned ? sizeof(Mesh::Weight) : 0) + (p.texcoords_0.size() > 0 ? sizeof(vec2) : 0) +
		(p.texcoords_1.size() > 0 ? sizeof(vec2) : 0) + (p.colors.size() > 0 ? sizeof(bvec4) : 0) + 2 * sizeof(int);
}

} // namespace

// -- Corner values: a corner's value is that of its array element, or of the default element for
// an absent index, so the elements may be turned once and shared by their corners.

vec3 MeshFileDAE::turn_position(const mat4 &local, const vec3 &position) const {
	const vec4 v = convert_vector(vec4(local * position, 0.0f));
	return vec3(v.x * scale, v.y * scale, v.z * scale);
}

vec3 MeshFileDAE::turn_direction(const mat3 &normal_matrix, const vec3 &direction) const {
	return vec3(convert_vector(vec4(normalize(normal_matrix * direction), 0.0f)));
}

int MeshFileDAE::create_surfaces(Mesh &mesh) {
	bones.clear();
	inverse_binds.clear();
	morph_targets.clear();
	skin_joints.clear();
	rooted_lookups = 0;
	lost_roots.clear();
	node_bones.resize(nodes.size());
	for (int i = 0; i < node_bones.size(); i++) node_bones[i] = -1;

	// Every placement is assembled, however many there are; but instancing can repeat a small
	// file's geometry without end, so the bytes its surfaces build are counted before any is made
	// (a morph with all its targets, accepted or not), and a scene of more fails.
	// note: in double, since a morph of many targets times many corners passes any integer
	double bytes = 0.0;
	int64_t surfaces = 0;
	for (int i = 0; i < nodes.size(); i++) {
		const int g = find_geometry(nodes[i].geometry.get());
		if (g < 0) continue;
		const int morph = find_morph(nodes[i].morph.get());
		const int64_t shapes = 1 + (morph >= 0 ? morphs[morph].targets.size() : 0);
		const int skinned = find_skin(nodes[i].skin.get()) >= 0;
		for (const Primitive &p : geometries[g].primitives) {
			bytes += (double)p.vertices.size() * corner_bytes(p, (double)shapes, skinned) + SurfaceBytes +
				(double)shapes * sizeof(Mesh::Target);
			if (bytes > (double)limits.surface_bytes) {
				refuse("more than %lld bytes of surfaces", (long long)limits.surface_bytes);
				return 0;
			}
		}
		surfaces += geometries[g].primitives.size();
	}
	mesh.surfaces.reserve(mesh.surfaces.size() + (int)std::min<int64_t>(surfaces, INT32_MAX / 2));

	for (int i = 0; i < nodes.size() && refusal.size() == 0; i++) create_node_surfaces(mesh, i);
	return refusal.size() == 0;
}

void MeshFileDAE::create_node_surfaces(Mesh &mesh, int index) {
	const Node &node = nodes[index];
	const int g = find_geometry(node.geometry.get());
	if (g < 0) return;
	const Geometry &geometry = geometries[g];
	if (geometry.fault.size() > 0) {
		refuse("%s", geometry.fault.get());
		return;
	}
	// vertices alone make no surface
	if (geometry.primitives.size() == 0) return;
	mat4 local = node.world;
	InlineVector<int, 128> list; // the geometry, then its morph targets
	list.append(g);
	const MorphTargets *morph_layout = nullptr;

	// A skin, or a morph target, that can't deform the geometry would leave the mesh without it:
	// the load fails instead.
	const int skin = find_skin(node.skin.get());
	if (skin >= 0) {
		const Skin &s = skins[skin];
		local = s.bind_shape;
		if (s.joints.size() != s.inverse_bind.size()) {
			refuse("bad number of transformations %d %d", s.joints.size(), s.inverse_bind.size());
			return;
		}
		for (int k = 0; k < geometry.primitives.size(); k++) {
			if (s.weights.size() != geometry.primitives[k].source_positions) {
				refuse("bad number of weights %d %d", s.weights.size(), geometry.primitives[k].source_positions);
				return;
			}
		}
	}

	const int morph = find_morph(node.morph.get());
	if (morph >= 0) {
		// Many nodes may instance one morph: its targets are checked, and reported, once for each
		// geometry it deforms.
		const int64_t key = (int64_t)morph << 32 | (int64_t)g;
		auto checked = morph_targets.find(key);
		if (checked == morph_targets.end()) {
			MorphTargets accepted;
			const Vector<String> &targets = morphs[morph].targets;
			for (int i = 0; i < targets.size(); i++) {
				const int t = find_geometry(targets[i].get());
				if (t < 0) {
					refuse("can't find \"%s\" geometry", targets[i].get());
					return;
				}
				const Geometry &target = geometries[t];
				if (target.fault.size() > 0) {
					refuse("%s", target.fault.get());
					return;
				}
				const int vertices_alone = target.primitives.size() == 0;
				if (!vertices_alone && target.primitives.size() != geometry.primitives.size()) {
					refuse("bad number of \"%s\" morph target surfaces", targets[i].get());
					return;
				}
				int k = 0;
				while (k < geometry.primitives.size() &&
					(vertices_alone ? fits_vertices(geometry.primitives[k], target)
									: same_layout(geometry.primitives[k], target.primitives[k]))) {
					k++;
				}
				if (k < geometry.primitives.size()) {
					refuse("bad number of \"%s\" morph target arrays", targets[i].get());
					return;
				}
				accepted.geometries.push_back(t);
				for (k = 0; k < geometry.primitives.size(); k++) {
					const Primitive &base = geometry.primitives[k];
					if (vertices_alone) {
						accepted.made.emplace_back(new Primitive());
						lay_out_target(target, base, *accepted.made.back());
						accepted.primitives.push_back(accepted.made.back().get());
						accepted.corners.emplace_back();
					} else {
						accepted.primitives.push_back(&target.primitives[k]);
						accepted.corners.push_back(base_corners(base, target.primitives[k]));
					}
				}
			}
			checked = morph_targets.emplace(key, std::move(accepted)).first;
		}
		morph_layout = &checked->second;
		for (int t : morph_layout->geometries) list.append(t);
	}

	// The skin's joints join the bone list; a bone keeps the inverse bind matrix of the first
	// skin that names it.
	const std::vector<int> *joint_map = nullptr;
	if (skin >= 0) {
		const JointMap &map = find_joints(skin, node.skeletons);
		if (!map.usable) return;
		joint_map = &map.bones;
	}

	const mat3 normal_matrix(local);
	const vec3 zero;
	for (int k = 0; k < geometry.primitives.size(); k++) {
		const Primitive &base = geometry.primitives[k];
		const int corners = base.vertices.size();

		const int surface = mesh.surfaces.size();
		mesh.surfaces.append(Mesh::Surface());
		Mesh::Surface &s = mesh.surfaces[surface];
		if (geometry.primitives.size() == 1) s.name = geometry.name;
		if (s.name.size() == 0) s.name = base.name;
		if (s.name.size() == 0) s.name = base.material;

		if (plain_surface(base, list.size(), skin >= 0) && weld_plain_surface(mesh, surface, base, local, normal_matrix)) {
			continue;
		}

		// Positions and directions, per corner, of the base shape and of each morph target; a
		// target's corners follow its base's triangles.
		s.targets.resize(list.size());
		for (int t = 0; t < list.size(); t++) {
			const size_t at = (size_t)(t - 1) * geometry.primitives.size() + k;
			const Primitive &p = t > 0 ? *morph_layout->primitives[at] : base;
			const std::vector<int> *layout = t > 0 ? &morph_layout->corners[at] : nullptr;
			auto vertex = [&](int c) -> const Vertex & {
				return p.vertices[layout == nullptr || layout->empty() ? c : (*layout)[(size_t)c]];
			};
			Mesh::Target &target = s.targets[t];
			if (list.size() > 1) target.name = geometries[list[t]].name;
			target.vertices.resize(corners);
			for (int c = 0; c < corners; c++) {
				target.vertices[c] = turn_position(local, element_or(p.positions, vertex(c).position, zero));
			}
			if (p.normals.size() == 0) continue;
			const int tangents = p.tangents.size() > 0 && p.binormals.size() > 0;
			target.normals.resize(corners);
			if (tangents) target.tangents.resize(corners);
			for (int c = 0; c < corners; c++) {
				const Vertex &v = vertex(c);
				const vec3 n = turn_direction(normal_matrix, element_or(p.normals, v.normal, zero));
				if (tangents) {
					const vec3 tangent = turn_direction(normal_matrix, element_or(p.tangents, v.tangent, zero));
					const vec3 binormal = turn_direction(normal_matrix, element_or(p.binormals, v.binormal, zero));
					// note: a frame is made around the normal whatever the tangent, so one that is not
					// finite would pass the value check as a finite frame
					if ((MeshFile::findNotFinite(&tangent, 1) >= 0 || MeshFile::findNotFinite(&binormal, 1) >= 0) &&
						not_finite.size() == 0) {
						not_finite = String::format("surface %d: target %d tangent %d is not finite", surface, t, c);
					}
					target.tangents[c] = tangentQuat(tangent, binormal, n);
				}
				target.normals[c] = n;
			}
		}

		if (skin >= 0) {
			const Skin &sk = skins[skin];
			s.weights.resize(corners);
			for (int c = 0; c < corners; c++) {
				Mesh::Weight weight;
				const int position = base.vertices[c].position;
				if (position >= 0) {
					const Weight &w = sk.weights[base.position_indices[position]];
					weight.count = w.count;
					for (int i = 0; i < w.count; i++) {
						weight.bones[i] = (int16_t)(*joint_map)[w.bones[i]];
						weight.weights[i] = w.weights[i];
					}
				}
				s.weights[c] = weight;
			}
		}

		if (base.texcoords_0.size() > 0) {
			s.texcoords_0.resize(corners);
			for (int c = 0; c < corners; c++) {
				s.texcoords_0[c] = flip_texcoord(element_or(base.texcoords_0, base.vertices[c].texcoord_0, vec2()));
			}
		}
		if (base.texcoords_1.size() > 0) {
			s.texcoords_1.resize(corners);
			for (int c = 0; c < corners; c++) {
				s.texcoords_1[c] = flip_texcoord(element_or(base.texcoords_1, base.vertices[c].texcoord_1, vec2()));
			}
		}
		if (base.colors.size() > 0) {
			s.colors.reserve(corners);
			const vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
			for (int c = 0; c < corners; c++) {
				const vec4 &color = element_or(base.colors, base.vertices[c].color, white);
				// note: the bytes of a colour that is not finite would pass the value check
				if (MeshFile::findNotFinite(&color, 1) >= 0 && not_finite.size() == 0) {
					not_finite = String::format("surface %d: color %d is not finite", surface, c);
				}
				mesh.addColor(color, surface);
			}
		}
	}
}

const MeshFileDAE::JointMap &MeshFileDAE::find_joints(int skin, const Vector<String> &skeletons) {
	// Many nodes may instance one skin: its joints are found, and reported, once for each list of
	// roots. Characters whose joints share names are told apart by their roots: a joint is
	// looked for under them first, in order, then in the whole scene.
	std::pair<int, std::vector<int>> key(skin, std::vector<int>());
	for (const String &address : skeletons) {
		const int root = find_node(address.get()[0] == '#' ? address.get() + 1 : address.get());
		if (root >= 0) {
			key.second.push_back(root);
		} else if (lost_roots.insert(address.get()).second) {
			Log::warning("MeshFileDAE::load(): can't find \"%s\" skeleton\n", address.get());
		}
	}
	auto found = skin_joints.find(key);
	if (found != skin_joints.end()) return found->second;
	const Skin &s = skins[skin];
	JointMap &map = skin_joints[key];
	if (key.second.size() > 0) {
		// Found in the whole scene instead, the joints could be another character's of the same
		// names: past the bound the load fails.
		const int64_t lookups = (int64_t)s.joints.size() * (int64_t)key.second.size();
		if (rooted_lookups + lookups > MaxRootedJointLookups) {
			refuse("more than %d joint lookups under skeleton roots", (int)MaxRootedJointLookups);
			map.usable = 0;
			return map;
		}
		rooted_lookups += lookups;
	}

	InlineVector<int, 16> lasts;
	for (int root : key.second) lasts.append(last_descendant(root));
	for (int j = 0; j < s.joints.size() && map.usable; j++) {
		const char *joint = s.joints[j].get();
		int n = -1;
		for (int r = 0; r < lasts.size() && n < 0; r++) n = find_node_in(key.second[r], lasts[r], joint);
		if (n < 0) n = find_node(joint);
		if (n < 0) refuse("can't find \"%s\" joint", joint);
		const int bone = n < 0 ? -1 : add_bone(n, s.inverse_bind[j]);
		if (bone < 0) map.usable = 0;
		else map.bones.push_back(bone);
	}
	return map;
}

int MeshFileDAE::weld_plain_surface(Mesh &mesh, int surface, const Primitive &p, const mat4 &local,
	const mat3 &normal_matrix) {
	// Each list ends with the default element, which the corners without an index take.
	const vec3 zero;
	Vector<vec3> positions, normals;
	Vector<vec2> texcoords;
	positions.resize(p.positions.size() + 1);
	for (int i = 0; i < p.positions.size(); i++) positions[i] = turn_position(local, p.positions[i]);
	positions[p.positions.size()] = turn_position(local, zero);
	normals.resize(p.normals.size() + 1);
	for (int i = 0; i < p.normals.size(); i++) normals[i] = turn_direction(normal_matrix, p.normals[i]);
	normals[p.normals.size()] = turn_direction(normal_matrix, zero);
	const int has_texcoords = p.texcoords_0.size() > 0;
	if (has_texcoords) {
		texcoords.resize(p.texcoords_0.size() + 1);
		for (int i = 0; i < p.texcoords_0.size(); i++) texcoords[i] = flip_texcoord(p.texcoords_0[i]);
		texcoords[p.texcoords_0.size()] = flip_texcoord(vec2());
	}
	if (MeshFile::findWeldHidden(positions.get(), positions.size()) >= 0 ||
		MeshFile::findWeldHidden(normals.get(), normals.size()) >= 0 ||
		MeshFile::findWeldHidden(texcoords.get(), texcoords.size()) >= 0) {
		return 0;
	}

	const int num = p.vertices.size();
	std::unique_ptr<Mesh::ListCorner[]> corners(new Mesh::ListCorner[(size_t)num]);
	for (int c = 0; c < num; c++) {
		const Vertex &v = p.vertices[c];
		corners[c].position = v.position >= 0 ? v.position : p.positions.size();
		corners[c].normal = v.normal >= 0 ? v.normal : p.normals.size();
		corners[c].texcoord = v.texcoord_0 >= 0 ? v.texcoord_0 : p.texcoords_0.size();
	}
	mesh.weldCorners(surface, positions.get(), normals.get(), has_texcoords ? texcoords.get() : nullptr, corners.get(), num);
	return 1;
}

int MeshFileDAE::add_bone(int node, const mat4 &inverse_bind) {
	if (node_bones[node] >= 0) return node_bones[node];
	if (bones.size() >= MaxBones) {
		refuse("more than %d bones", (int)MaxBones);
		return -1;
	}
	node_bones[node] = bones.size();
	bones.append(node);
	inverse_binds.append(inverse_bind);
	return node_bones[node];
}

int MeshFileDAE::create_bones(Mesh &mesh) {
	if (node_bones.size() != nodes.size()) {
		node_bones.resize(nodes.size());
		for (int i = 0; i < node_bones.size(); i++) node_bones[i] = -1;
		for (int i = 0; i < bones.size(); i++) node_bones[bones[i]] = i;
	}
	// A skeleton without skinned geometry: every joint node, bound where it stands.
	if (mesh.surfaces.size() == 0 && bones.size() == 0) {
		for (int i = 0; i < nodes.size(); i++) {
			if (nodes[i].type == "JOINT" && add_bone(i, inverse(nodes[i].world)) < 0) return 0;
		}
	}

	mesh.bones.reserve(mesh.bones.size() + bones.size());
	for (int i = 0; i < bones.size(); i++) {
		const Node &node = nodes[bones[i]];
		Mesh::Bone bone;
		// joints found by sid may have no id
		bone.name = node.id.size() > 0 ? node.id : node.sid.size() > 0 ? node.sid : node.name;
		const int parent = node.parent >= 0 ? node_bones[node.parent] : -1;
		bone.parent = (int16_t)parent;
		mat4 m = inverse(inverse_binds[i]);
		if (parent >= 0) m = inverse_binds[parent] * m;
		decomposeTransform(convert_transform(m), bone.position, bone.rotation, bone.scale);
		mesh.bones.append(bone);
	}
	return 1;
}
