// COLLADA import: the order of a load; the document with the asset's axis and unit, addressing
// by id and sid, scene nodes with their transform elements and world matrices, and the turn to
// Z up.
#include "converter/importers/collada/MeshFileDAE.h"

#include "converter/importers/MeshFile.h"
#include "converter/importers/PolygonTriangulator.h"
#include "core/Log.h"
#include "core/Sort.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>

namespace {

const char *const BLANKS = " \t\n\r";

// The length factor of a unit of meter metres, to centimetres. Some exporters write the meter
// with a decimal comma ("0,0254"). A meter that is still not a positive number, or a factor past
// the floats, would collapse or blow up every length: such a unit is taken as 1 metre, COLLADA's
// default, with a warning.
float unit_scale(const char *meter) {
	const int comma = strchr(meter, ',') != nullptr && strchr(meter, '.') == nullptr;
	const float scale = (comma ? String::atof(String::replace(meter, ',', '.').get()) : String::atof(meter)) * 100.0f;
	if (scale > 0.0f && std::isfinite(scale)) return scale;
	Log::warning("MeshFileDAE::parse_asset(): bad unit meter \"%s\", taken as 1\n", meter);
	return 100.0f;
}

// The type of a transform element; -1 for any other element.
int transform_type(const String &name) {
	for (int type = 0; type < MeshFileDAE::Transform::NumTypes; type++) {
		if (name == MeshFileDAE::Transform::names[type]) return type;
	}
	return -1;
}

// The shear of RenderMan's skew, which COLLADA takes: points move along the translation axis b,
// in proportion to their component along e, the unit part of the rotation axis a perpendicular to
// b, so that a turns by angle towards b. With alpha the angle between a and b, a turned by theta
// makes the angle alpha - theta with b, which needs k (p . e) b added to p, k = cot (alpha - theta)
// - cot alpha = sin theta / (sin (alpha - theta) sin alpha). M = I + k b e^T; e is perpendicular
// to b, so its determinant is 1 and volumes stay.
const char *skew_matrix(const float *values, mat4 &out) {
	double a[3] = {values[1], values[2], values[3]}, b[3] = {values[4], values[5], values[6]};
	const double a2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2], b2 = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
	if (a2 < 1e-18 || b2 < 1e-18) return "has a zero axis";
	const double theta = values[0] * (M_PI / 180.0);
	if (theta == 0.0) {
		out = mat4();
		return nullptr;
	}
	for (int i = 0; i < 3; i++) {
		a[i] /= std::sqrt(a2);
		b[i] /= std::sqrt(b2);
	}
	// a = cos alpha b + sin alpha e: across, the part of a perpendicular to b, is sin alpha e
	const double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
	const double across[3] = {a[0] - c * b[0], a[1] - c * b[1], a[2] - c * b[2]};
	const double sine = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
	// The turned axis stays in the half plane of b and e: it can't reach b, nor pass -b, and an
	// axis along b does not turn at all.
	const double rest = std::atan2(sine, c) - theta;
	if (sine < 1e-6 || rest <= 0.0 || rest >= M_PI) return "turns by an angle its axes can't reach";
	// k b e^T = k / sin alpha b across^T
	const double k = std::sin(theta) / (std::sin(rest) * sine * sine);
	mat4 m;
	for (int column = 0; column < 3; column++) {
		for (int row = 0; row < 3; row++) m.m[column * 4 + row] += (float)(k * b[row] * across[column]);
	}
	out = m;
	return nullptr;
}

// Whether each of the three floats from v is finite.
int finite3(const vec3 &v) {
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The frame of a lookat: local -z looks from the eye to the interest point, local +y towards up,
// and the origin is at the eye. An eye apart from its interest point, with an up off the line of
// sight, gives one however far or near the interest point and however long up: the directions are
// made unit (scaled first where a square would leave the floats) before they are compared, and
// the tolerance is on the sine of their angle alone. Ordinary frames are made as lookAtTransform
// makes them, to the bit.
const char *lookat_matrix(const float *values, mat4 &out) {
	const vec3 eye(values[0], values[1], values[2]), target(values[3], values[4], values[5]);
	const vec3 up(values[6], values[7], values[8]);
	if (!finite3(eye) || !finite3(target) || !finite3(up)) {
		// note: not finite, the node's matrix is refused where the mesh holds what it places
		out = lookAtTransform(eye, target, up);
		return nullptr;
	}
	vec3 sight = eye - target;
	// finite points further apart than the floats reach: halves lie as far apart, and inside them
	if (!finite3(sight)) sight = eye * 0.5f - target * 0.5f;
	const vec3 z = unitVector(sight);
	if (length2(z) == 0.0f) return "has its eye at its interest point";
	// up at an angle whose sine is below the tolerance of 1e-6 to the line of sight gives no side
	if (length2(cross(unitVector(up), z)) <= 1e-12f) return "has its up along its line of sight";
	const float up2 = length2(up);
	const vec3 across = cross(up2 >= NORMALIZE_THRESHOLD && up2 <= FLT_MAX ? up : unitVector(up), z);
	const vec3 x = unitVector(across);
	const vec3 y = normalize(cross(z, x));
	out = mat4(vec4(x, 0.0f), vec4(y, 0.0f), vec4(z, 0.0f), vec4(eye, 1.0f));
	return nullptr;
}

} // namespace

// -- Transforms

const char *const MeshFileDAE::Transform::names[NumTypes] = {"matrix", "translate", "rotate", "scale", "lookat", "skew"};

int MeshFileDAE::Transform::value_count() const {
	static const int counts[NumTypes] = {16, 3, 4, 3, 9, 7};
	return counts[type];
}

const char *MeshFileDAE::Transform::build() {
	const float *v = values;
	switch (type) {
	case Translate: matrix = translate(v[0], v[1], v[2]); return nullptr;
	case Rotate: matrix = rotate(v[0], v[1], v[2], v[3]); return nullptr;
	case Scale: matrix = ::scale(v[0], v[1], v[2]); return nullptr;
	case Lookat: return lookat_matrix(v, matrix);
	case Skew: return skew_matrix(v, matrix);
	default: return nullptr;
	}
}

// -- Import

int MeshFileDAE::load(Mesh &mesh, const char *name) {
	if (!document.load(name)) {
		Log::error("MeshFileDAE::load(): can't open \"%s\" file\n", name);
		return 0;
	}
	return import_document(mesh, name);
}

int MeshFileDAE::import_document(Mesh &mesh, const char *name) {
	if (document.getName() != "COLLADA") {
		Log::error("MeshFileDAE::load(): bad COLLADA file \"%s\"\n", name);
		document.clear();
		return 0;
	}
	up_axis = 1;
	scale = 1.0f;
	time_min = 1e9f;
	time_max = -1e9f;
	read_corners = triangulation_steps = not_simple = 0;
	over_budget = over_budget_first = 0;
	not_finite.clear();
	bad_values = 0;
	nodes.append(Node());
	parse_collada(&document);
	// The records keep every name and address the later steps need.
	document.clear();
	// A scene beyond a bound of ours, or with a part that can't be converted, is refused whole:
	// converted in part, it would replace its file as if it were all of it.
	auto fail = [&]() {
		Log::error("MeshFileDAE::load(): %s in \"%s\" file\n", refusal.get(), name);
		mesh.clear();
		return 0;
	};
	if (over_budget_first) {
		PolygonTriangulator::failOverBudget("MeshFileDAE::load()", name);
		mesh.clear();
		return 0;
	}
	if (refusal.size() > 0) return fail();
	update_transforms(0, mat4());
	if (!create_surfaces(mesh)) return fail();
	if (!create_bones(mesh)) return fail();
	if (!create_animation(mesh, name)) return fail();
	// The values before the weld, which could merge a NaN away. Surfaces welded by
	// create_surfaces are indexed already.
	if (!MeshFile::checkRead(mesh, "MeshFileDAE::load()", name)) return 0;
	if (not_finite.size() > 0) {
		refusal = not_finite;
		return fail();
	}
	for (int i = 0; i < mesh.surfaces.size(); i++) {
		if (mesh.surfaces[i].cindices.size() == 0 && !mesh.createIndices(i)) {
			mesh.clear();
			return 0;
		}
	}
	if (!mesh.createBounds(-1)) {
		mesh.clear();
		return 0;
	}
	if (!MeshFile::checkLoaded(mesh, "MeshFileDAE::load()", name)) return 0;
	if (not_simple > 0) PolygonTriangulator::warnNotSimple("MeshFileDAE::load()", name, not_simple);
	return 1;
}

// -- Document

void MeshFileDAE::parse_collada(Xml *root) {
	build_id_index();
	for (int i = 0; i < root->getNumChildren(); i++) {
		Xml *child = root->getChild(i);
		const String &name = child->getName();
		if (name == "asset") parse_asset(child);
		else if (name == "library_animations") parse_animations(child);
		else if (name == "library_geometries") parse_geometries(child);
		else if (name == "library_controllers") parse_controllers(child);
		else if (name == "scene") parse_scene(child);
	}
	parse_skeletons();
	ids.clear();
	descendants.clear();
	ids_built = 0;
	parsed_sources.clear();
}

void MeshFileDAE::parse_asset(Xml *asset) {
	for (int i = 0; i < asset->getNumChildren(); i++) {
		Xml *child = asset->getChild(i);
		const String &name = child->getName();
		if (name == "up_axis") {
			// note: exporters may wrap the text in blanks; the axis is the text between them
			InlineString axis = String::trim(child->getData().get(), BLANKS);
			if (axis == "X_UP") up_axis = 0;
			else if (axis == "Y_UP") up_axis = 1;
			else if (axis == "Z_UP") up_axis = 2;
			else Log::error("MeshFileDAE::parse_asset(): unknown up axis \"%s\"\n", axis.get());
		} else if (name == "unit" && child->isArg("meter")) {
			scale = unit_scale(child->getArg("meter").get());
		}
	}
}

// -- Numbers

int MeshFileDAE::read_floats(Xml *element, float *values, int count) {
	String bad;
	if (element->getFloatArrayDataChecked(values, count, bad) >= 0) return 1;
	refuse_number(element, bad, 1);
	return 0;
}

mat4 MeshFileDAE::read_matrix(Xml *element) {
	float values[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
	read_floats(element, values, 16);
	return mat4(values, 1);
}

void MeshFileDAE::refuse_number(Xml *element, const String &bad, int floats) {
	// The element by its id, else by the nearest one above it: a "p" by its geometry, a "translate"
	// by its node.
	InlineString where = String::format("\"%s\" element", element->getName().get());
	for (Xml *holder = element; holder != nullptr; holder = holder->getParent()) {
		const int id = holder->findArg("id");
		if (id < 0) continue;
		where.append(holder == element ? " \"" : " of \"");
		where.append(holder->getArgValue(id).get());
		where.append("\"");
		break;
	}
	// a word of any length may stand there: the message shows its start
	enum { Shown = 32 };
	InlineString shown = String::substr(bad, 0, std::min<int>(bad.size(), Shown));
	if (bad.size() > Shown) shown.append("...");
	// xs:float's "NaN", "INF" and "-INF", and C's spellings of them, are numbers, but none finite
	InlineString word;
	word = shown.get()[0] == '-' || shown.get()[0] == '+' ? shown.get() + 1 : shown.get();
	word.lower();
	const int not_finite = floats && (word == "nan" || word == "inf" || word == "infinity");
	if (not_finite) refuse("number \"%s\" of %s is not finite", shown.get(), where.get());
	else refuse("bad number \"%s\" of %s", shown.get(), where.get());
}

// -- Addressing

void MeshFileDAE::build_id_index() {
	ids.clear();
	descendants.clear();
	ids_built = 1;
	// Ranks follow the order in which a search meets the elements below the root: an element's
	// children, then the subtree of each child in turn. Below any element that is the order of a
	// search from it, so the first element of an id below a node is what a search from it finds.
	// An element's subtree is ranked before anything after it, so its descendants hold one run of
	// ranks, which a pending entry closes when the walk has left the subtree.
	struct Pending {
		Xml *element; // to rank the children of, or null
		int closes;   // else the entry of descendants that ends at the current rank
	};
	int rank = 0;
	InlineVector<Pending, 256> pending;
	pending.append(Pending{&document, -1});
	while (pending.size() > 0) {
		const Pending top = pending[pending.size() - 1];
		pending.resize(pending.size() - 1);
		if (top.element == nullptr) {
			descendants[top.closes].end = rank;
			continue;
		}
		Xml *element = top.element;
		const int n = element->getNumChildren();
		if (n == 0) continue;
		descendants.append(Descendants{element, rank, rank});
		pending.append(Pending{nullptr, descendants.size() - 1});
		for (int i = 0; i < n; i++, rank++) {
			Xml *child = element->getChild(i);
			const int arg = child->findArg("id");
			if (arg >= 0) ids.append(IdEntry{child->getArgValue(arg).get(), child, rank});
		}
		for (int i = n - 1; i >= 0; i--) pending.append(Pending{element->getChild(i), -1});
	}
	auto before = [](const IdEntry &a, const IdEntry &b) {
		const int c = strcmp(a.id, b.id);
		return c < 0 || (c == 0 && a.rank < b.rank);
	};
	quickSort(ids.get(), ids.size(), before, SortNoPayload());
	std::sort(descendants.begin(), descendants.end(),
		[](const Descendants &a, const Descendants &b) { return std::less<const Xml *>()(a.element, b.element); });
}

Xml *MeshFileDAE::get_node_id(Xml *node, const char *address) {
	if (address == nullptr || address[0] != '#') {
		Log::error("MeshFileDAE::get_node_id(): bad address \"%s\"\n", address ? address : "");
		return nullptr;
	}
	Xml *found = find_id(node, address + 1);
	if (found == nullptr) Log::error("MeshFileDAE::get_node_id(): can't find \"%s\" node\n", address);
	return found;
}

Xml *MeshFileDAE::find_id(Xml *node, const char *id) {
	// The index answers as the searches below would, without walking the document for each
	// address: the first element of the id below node, else the first in the document.
	if (ids_built) {
		const IdEntry *first = std::lower_bound(ids.begin(), ids.end(), id,
			[](const IdEntry &entry, const char *key) { return strcmp(entry.id, key) < 0; });
		const IdEntry *last = std::upper_bound(first, (const IdEntry *)ids.end(), id,
			[](const char *key, const IdEntry &entry) { return strcmp(key, entry.id) < 0; });
		if (first == last) return nullptr;
		// Of an id repeated many times, the first below node is found by its rank, not by a
		// walk over the others.
		const Descendants *range = std::lower_bound(descendants.begin(), descendants.end(), node,
			[](const Descendants &d, const Xml *key) { return std::less<const Xml *>()(d.element, key); });
		if (node != nullptr && range != descendants.end() && range->element == node) {
			const IdEntry *below = std::lower_bound(first, last, range->begin,
				[](const IdEntry &entry, int rank) { return entry.rank < rank; });
			if (below != last && below->rank < range->end) return below->element;
		}
		return first->element;
	}
	InlineString path = String::format("* id=\"%s\"", Xml::encode(id).get());
	Xml *found = node ? node->find(path.get()) : nullptr;
	if (found == nullptr) found = document.find(path.get());
	return found;
}

Xml *MeshFileDAE::get_node_sid(Xml *node, const char *sid) {
	InlineString path = String::format("* sid=\"%s\"", Xml::encode(sid).get());
	Xml *found = node ? node->find(path.get()) : nullptr;
	if (found == nullptr) Log::error("MeshFileDAE::get_node_sid(): can't find \"%s\" node\n", sid ? sid : "");
	return found;
}

// -- Scene

void MeshFileDAE::parse_scene(Xml *scene) {
	Set<const Xml *> read;
	for (int i = 0; i < scene->getNumChildren(); i++) {
		Xml *child = scene->getChild(i);
		if (child->getName() != "instance_visual_scene") continue;
		Xml *visual_scene = get_node_id(scene, child->getArg("url").get());
		if (visual_scene == nullptr) continue;
		// A scene read again repeats its nodes as an instanced node would, and is bounded alike.
		const int again = read.find(visual_scene) != nullptr;
		if (!again) read.insert(visual_scene);
		instance_depth += again;
		for (int j = 0; j < visual_scene->getNumChildren(); j++) {
			if (!count_instanced_element()) break;
			Xml *node = visual_scene->getChild(j);
			if (node->getName() == "node") parse_node(node, 0);
		}
		instance_depth -= again;
	}
}

void MeshFileDAE::parse_skeletons() {
	// A skeleton root is addressed by URI, and a node that the scene does not place, kept in
	// library_nodes, is addressable too: its tree, from the outermost node above it, is read below
	// the scene's root, so that its world matrices are the product of its library parents alone.
	// It places nothing: its geometries are no part of the scene. A root that names no node at all
	// is left for the joints' lookup to warn about.
	// The trees are found before any is read, so that the scene's names are indexed once.
	std::vector<Xml *> trees;
	std::set<const Xml *> found;
	for (int i = 0; i < nodes.size(); i++) {
		for (const String &address : nodes[i].skeletons) {
			const char *id = address.get()[0] == '#' ? address.get() + 1 : address.get();
			if (id[0] == 0 || find_node(id) >= 0) continue;
			Xml *top = find_id(nullptr, id);
			if (top == nullptr || top->getName() != "node") continue;
			while (top->getParent() != nullptr && top->getParent()->getName() == "node") top = top->getParent();
			if (found.insert(top).second) trees.push_back(top);
		}
	}
	placing = 0;
	instance_depth++;
	for (Xml *top : trees) parse_node(top, 0);
	instance_depth--;
	placing = 1;
}

void MeshFileDAE::parse_node(Xml *element, int parent) {
	// Instancing may repeat a subtree any number of times, and reach it again from inside: the
	// nesting and the node count are bounded, and an instance of a node being parsed is a cycle.
	if (node_path.size() >= MaxNodeDepth) {
		refuse("nodes nested deeper than %d levels", (int)MaxNodeDepth);
		return;
	}
	const int index = add_node(parent);
	if (index < 0) return;
	{
		Node &node = nodes[index];
		node.id = element->getArg("id", String::emptyString);
		node.sid = element->getArg("sid", String::emptyString);
		node.name = element->getArg("name", String::emptyString);
		node.type = element->getArg("type", String::emptyString);
	}

	node_path.append(element);
	for (int i = 0; i < element->getNumChildren(); i++) {
		if (!count_instanced_element()) break;
		Xml *child = element->getChild(i);
		const String &name = child->getName();
		Transform transform;
		transform.type = transform_type(name);
		if (name == "node") {
			parse_node(child, index);
			continue;
		} else if (transform.type == Transform::Matrix) {
			transform.matrix = read_matrix(child);
		} else if (transform.type >= 0) {
			if (!read_floats(child, transform.values, transform.value_count())) continue;
			// note: a node placed by a frame that does not exist would be placed nowhere
			if (const char *fault = transform.build()) refuse("%s of \"%s\" node %s", name.get(), node_label(index), fault);
		} else if (name == "instance_node") {
			const String &url = child->getArg("url");
			Xml *target = get_node_id(element, url.get());
			if (target == nullptr) continue;
			if (node_path.find(target) != node_path.end()) {
				// note: the instance would repeat its ancestor without end
				refuse("instance_node cycle at \"%s\"", url.get());
				continue;
			}
			instance_depth++;
			parse_node(target, index);
			instance_depth--;
			continue;
		} else if (!placing && (name == "instance_geometry" || name == "instance_controller")) {
			continue;
		} else if (name == "instance_geometry") {
			add_geometry(index, child->getArg("url"), String::emptyString, Vector<String>(), String::emptyString);
			continue;
		} else if (name == "instance_controller") {
			String geometry, skin, morph;
			follow_controllers(element, child->getArg("url").get(), geometry, skin, morph);
			// Characters whose joints share names tell their skeletons apart by these roots.
			Vector<String> skeletons;
			for (int j = 0; j < child->getNumChildren() && count_instanced_element(); j++) {
				Xml *skeleton = child->getChild(j);
				if (skeleton->getName() == "skeleton") skeletons.append(String::trim(skeleton->getData().get(), BLANKS));
			}
			if (geometry.size() > 0) {
				add_geometry(index, geometry, skin, skeletons, morph);
			} else {
				// a chain that ends without a geometry leaves what it met on the node
				if (skin.size() > 0) {
					nodes[index].skin = skin;
					nodes[index].skeletons = skeletons;
				}
				if (morph.size() > 0) nodes[index].morph = morph;
			}
			continue;
		} else {
			continue;
		}
		transform.sid = child->getArg("sid", String::emptyString);
		nodes[index].transforms.append(transform);
	}
	node_path.resize(node_path.size() - 1);
}

void MeshFileDAE::follow_controllers(Xml *element, const char *url, String &geometry, String &skin, String &morph) {
	enum { MaxChain = 16 };
	String address = url;
	Xml *found = get_node_id(element, url);
	InlineVector<Xml *, MaxChain> chain;
	while (found != nullptr && found->getName() != "geometry") {
		if (chain.size() == MaxChain || chain.find(found) != chain.end()) {
			refuse("endless controller chain at \"%s\"", url);
			skin.clear();
			morph.clear();
			return;
		}
		chain.append(found);
		Xml *controller = found->getChild("skin");
		if (controller != nullptr) {
			skin = address;
		} else if ((controller = found->getChild("morph")) != nullptr) {
			morph = address;
		} else {
			return;
		}
		address = controller->getArg("source");
		found = get_node_id(element, address.get());
	}
	if (found != nullptr) geometry = address;
}

void MeshFileDAE::add_geometry(int node, const String &geometry, const String &skin, const Vector<String> &skeletons,
	const String &morph) {
	if (nodes[node].geometry.size() == 0) {
		Node &n = nodes[node];
		n.geometry = geometry;
		if (skin.size() > 0) {
			n.skin = skin;
			n.skeletons = skeletons;
		}
		if (morph.size() > 0) n.morph = morph;
		return;
	}
	// A node carries one geometry: a further one goes to a child node of its own, together with
	// the skin and morph that deform it.
	const int index = add_node(node);
	if (index < 0) return;
	Node &n = nodes[index];
	n.geometry = geometry;
	n.skin = skin;
	n.skeletons = skeletons;
	n.morph = morph;
}

int MeshFileDAE::count_instanced_element() {
	if (instance_depth == 0) return 1;
	if (instanced_elements >= limits.instanced_elements) {
		refuse("more than %lld instanced elements", (long long)limits.instanced_elements);
		return 0;
	}
	instanced_elements++;
	return 1;
}

int MeshFileDAE::add_node(int parent) {
	if (instance_depth > 0) {
		if (instanced_nodes >= limits.instanced_nodes) {
			refuse("more than %lld instanced nodes", (long long)limits.instanced_nodes);
			return -1;
		}
		instanced_nodes++;
	}
	const int index = nodes.size();
	if (parent != -1) nodes[parent].children.append(index);
	nodes.append(Node());
	nodes[index].parent = parent;
	return index;
}

void MeshFileDAE::refuse(const char *format, ...) {
	if (refusal.size() > 0 || over_budget_first) return;
	va_list args;
	va_start(args, format);
	refusal = String::vformat(format, args);
	va_end(args);
}

namespace {

bool name_before(const char *a_name, int a_node, const char *b_name, int b_node) {
	const int c = strcmp(a_name, b_name);
	return c < 0 || (c == 0 && a_node < b_node);
}

} // namespace

int MeshFileDAE::find_node_in(int first, int last, const char *name) const {
	// note: an empty name would match every node without an id, the scene root first
	if (name == nullptr || name[0] == 0) return -1;
	// Skins name every joint and animations look up their targets at every sample: a sorted index
	// keeps that from growing with the product of names and nodes.
	if (node_names_built != nodes.size()) {
		node_names.clear();
		for (int i = 0; i < nodes.size(); i++) {
			if (nodes[i].id.size() > 0) node_names.append(NodeName{nodes[i].id.get(), i});
			if (nodes[i].sid.size() > 0 && nodes[i].sid != nodes[i].id) node_names.append(NodeName{nodes[i].sid.get(), i});
		}
		quickSort(node_names.get(), node_names.size(),
			[](const NodeName &a, const NodeName &b) { return name_before(a.name, a.node, b.name, b.node); },
			SortNoPayload());
		node_names_built = nodes.size();
	}
	// the first entry not before (name, first) is the lowest node of that name from first on
	const NodeName *found = std::lower_bound(node_names.begin(), node_names.end(), NodeName{name, first},
		[](const NodeName &a, const NodeName &b) { return name_before(a.name, a.node, b.name, b.node); });
	return found != node_names.end() && strcmp(found->name, name) == 0 && found->node <= last ? found->node : -1;
}

const char *MeshFileDAE::node_label(int node) const {
	const Node &n = nodes[node];
	return (n.id.size() > 0 ? n.id : n.name.size() > 0 ? n.name : n.sid).get();
}

int MeshFileDAE::find_node(const char *name) const {
	return find_node_in(0, nodes.size() - 1, name);
}

int MeshFileDAE::last_descendant(int node) const {
	// nodes are appended depth first: the subtree ends with the subtree of the last child
	while (nodes[node].children.size() > 0) node = nodes[node].children[nodes[node].children.size() - 1];
	return node;
}

int MeshFileDAE::find_transform(int node, const char *sid) const {
	const Vector<Transform> &transforms = nodes[node].transforms;
	for (int i = 0; i < transforms.size(); i++) {
		if (transforms[i].sid == sid) return i;
	}
	return -1;
}

void MeshFileDAE::update_transforms(int node, const mat4 &parent_world) {
	mat4 world = parent_world;
	const Vector<Transform> &transforms = nodes[node].transforms;
	for (int i = 0; i < transforms.size(); i++) world = world * transforms[i].matrix;
	nodes[node].world = world;
	const Vector<int> &children = nodes[node].children;
	for (int i = 0; i < children.size(); i++) update_transforms(children[i], world);
}

// -- Z up

vec4 MeshFileDAE::convert_vector(const vec4 &v) const {
	if (up_axis == 0) return vec4(-v.z, v.y, v.x, 0.0f);
	if (up_axis == 1) return vec4(v.x, -v.z, v.y, 0.0f);
	return v;
}

mat4 MeshFileDAE::convert_transform(const mat4 &m) const {
	mat4 ret = m;
	if (up_axis == 0) ret = rotateY(-90.0f) * m * rotateY(90.0f);
	else if (up_axis == 1) ret = rotateX(90.0f) * m * rotateX(-90.0f);
	ret.m[12] *= scale;
	ret.m[13] *= scale;
	ret.m[14] *= scale;
	return ret;
}
