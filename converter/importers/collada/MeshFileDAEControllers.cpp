// COLLADA controllers: skins (joints, inverse bind matrices, bind shape, up to four weights per
// vertex) and morphs (the ids of their target geometries).
#include "converter/importers/collada/MeshFileDAE.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Appends names[k * stride + offset] for k below the accessor's count; 0 when the names end
// first.
int append_names(const MeshFileDAE::NameSource &source, Vector<String> &out) {
	for (int64_t k = 0; k < source.count; k++) {
		const int64_t i = k * source.stride + source.offset;
		if (i >= source.names.size()) return 0;
		out.append(source.names[(int)i]);
	}
	return 1;
}

// A weight that is not finite ranks above any other, so that it is kept for the value check to
// name.
float rank(float weight) {
	return std::isfinite(weight) ? weight : INFINITY;
}

// Keeps the four largest influences: a fifth replaces the smallest stored weight (the first of
// equal ones) when it is larger.
void add_influence(MeshFileDAE::Weight &weight, int joint, float value) {
	if (weight.count < 4) {
		weight.bones[weight.count] = joint;
		weight.weights[weight.count] = value;
		weight.count++;
		return;
	}
	int smallest = 0;
	for (int s = 1; s < 4; s++) {
		if (rank(weight.weights[s]) < rank(weight.weights[smallest])) smallest = s;
	}
	if (rank(weight.weights[smallest]) < rank(value)) {
		weight.bones[smallest] = joint;
		weight.weights[smallest] = value;
	}
}

// Weights that are not all finite are left as read: made to sum to 1, or dropped for a sum that
// is not above 0, an infinite weight would pass the value check as a finite one.
void normalize_influences(MeshFileDAE::Weight &weight) {
	if (weight.count == 0) return;
	float sum = 0.0f;
	for (int s = 0; s < weight.count; s++) {
		if (!std::isfinite(weight.weights[s])) return;
		sum += weight.weights[s];
	}
	if (sum > 0.0f) {
		const float k = 1.0f / sum;
		for (int s = 0; s < weight.count; s++) weight.weights[s] *= k;
	} else {
		weight.count = 0;
	}
}

} // namespace

void MeshFileDAE::parse_controllers(Xml *library) {
	for (int i = 0; i < library->getNumChildren(); i++) {
		Xml *controller = library->getChild(i);
		if (controller->getName() != "controller") continue;
		InlineString id;
		id = controller->getArg("id", String::emptyString);
		for (int j = 0; j < controller->getNumChildren(); j++) {
			Xml *element = controller->getChild(j);
			if (element->getName() == "skin") {
				skins.append(Skin());
				Skin &skin = skins[skins.size() - 1];
				skin.id = id;
				skin.kind = "skin";
				skin.source = element->getArg("source");
				// The joints come first, so that every weight's joint can be checked against them.
				for (int pass = 0; pass < 2; pass++) {
					for (int k = 0; k < element->getNumChildren(); k++) {
						Xml *child = element->getChild(k);
						const String &name = child->getName();
						if (pass == 0 && name == "bind_shape_matrix") {
							skin.bind_shape = read_matrix(child);
						} else if (pass == 0 && name == "joints") {
							parse_joints(element, child, skin);
						} else if (pass == 1 && name == "vertex_weights") {
							parse_weights(element, child, skin);
						}
					}
				}
				// note: a skin without weights is kept, so that a node instancing it fails the load
				// (its weights can't be counted for its positions) rather than lose its skin
			} else if (element->getName() == "morph") {
				morphs.append(Morph());
				Morph &morph = morphs[morphs.size() - 1];
				morph.id = id;
				morph.kind = "morph";
				for (int k = 0; k < element->getNumChildren(); k++) {
					Xml *child = element->getChild(k);
					if (child->getName() == "targets") parse_targets(element, child, morph);
				}
				if (morph.targets.size() == 0) morphs.resize(morphs.size() - 1);
			}
		}
	}
}

void MeshFileDAE::parse_joints(Xml *skin, Xml *joints, Skin &out) {
	for (int i = 0; i < joints->getNumChildren(); i++) {
		Xml *input = joints->getChild(i);
		if (input->getName() != "input") continue;
		Xml *source = get_node_id(skin, input->getArg("source").get());
		if (source == nullptr || source->getName() != "source") continue;
		const String &semantic = input->getArg("semantic", String::emptyString);
		if (semantic == "JOINT") {
			NameSource names;
			parse_source(source, names);
			if (!append_names(names, out.joints)) refuse("can't read %d joints", names.count);
		} else if (semantic == "INV_BIND_MATRIX") {
			Source matrices;
			parse_source(source, matrices);
			if (matrices.stride != 16) {
				Log::error("MeshFileDAE::parse_joints(): unknown bind matrix stride %d\n", matrices.stride);
				continue;
			}
			for (int64_t k = 0; k < matrices.count; k++) {
				const int64_t first = matrices.offset + 16 * k;
				if (first + 16 > matrices.values.size()) {
					refuse("can't read %d bind matrices", matrices.count);
					break;
				}
				out.inverse_bind.append(mat4(&matrices.values[(int)first], 1));
			}
		}
	}
}

void MeshFileDAE::parse_weights(Xml *skin, Xml *vertex_weights, Skin &out) {
	int64_t stride = 1;
	Source weights;
	Vector<int> counts;
	Vector<int> indices;
	int v_nodes = 0;
	for (int i = 0; i < vertex_weights->getNumChildren(); i++) {
		Xml *child = vertex_weights->getChild(i);
		const String &name = child->getName();
		if (name == "input") {
			const int offset = read_input_offset(child, stride, "parse_weights");
			if (offset < 0) continue;
			if (child->getArg("semantic", String::emptyString) != "WEIGHT") continue;
			Xml *source = get_node_id(skin, child->getArg("source").get());
			if (source == nullptr || source->getName() != "source") continue;
			parse_source(source, weights);
			weights.input_offset = offset;
			continue;
		}
		if (name != "v") continue;
		// One "v" holds a record for every vertex: a further one would repeat them all without
		// text of its own to back them.
		if (v_nodes++ > 0) {
			if (v_nodes == 2) Log::error("MeshFileDAE::parse_weights(): more than one \"v\" node\n");
			continue;
		}

		const int count = vertex_weights->getIntArg("count");
		if (count <= 0) continue;
		if (!read_polygons(vertex_weights, child, count, stride, counts, indices, "parse_weights")) continue;
		// An influence is a (joint, weight) pair of indices in the first two slots of its tuple.
		const int weight_slot = weights.input_offset;
		const int usable = weights.values.size() > 0 && stride >= 2 && (weight_slot == 0 || weight_slot == 1);
		int bind_shape = 0, bad_joints = 0, bad_weights = 0;
		out.weights.reserve(out.weights.size() + count);
		int64_t tuple = 0;
		for (int v = 0; v < count; v++) {
			Weight weight = {0, {0, 0, 0, 0}, {0.0f, 0.0f, 0.0f, 0.0f}};
			for (int k = 0; k < counts[v]; k++, tuple++) {
				if (!usable) continue;
				const int *influence = indices.get() + tuple * stride;
				const int64_t w = (int64_t)influence[weight_slot] + weights.offset;
				const int joint = influence[1 - weight_slot];
				if (w < 0 || w >= weights.values.size()) {
					bad_weights++;
					continue;
				}
				if (joint < 0 || joint >= out.joints.size()) {
					// -1 gives the weight to the bind shape, which the engine's skins don't have
					if (joint == -1) bind_shape++;
					else bad_joints++;
					continue;
				}
				const float value = weights.values[(int)w];
				if (value >= 0.001f || !std::isfinite(value)) add_influence(weight, joint, value);
			}
			normalize_influences(weight);
			out.weights.append(weight);
		}
		if (bind_shape > 0) {
			Log::warning("MeshFileDAE::parse_weights(): %d influences of the bind shape (joint -1) dropped\n", bind_shape);
		}
		// Influences that can't be read would leave their vertices bound otherwise: the load fails.
		if (bad_joints > 0) refuse("%d influences of unknown joints", bad_joints);
		if (bad_weights > 0) refuse("%d weight indices outside their source", bad_weights);
		if (!usable && tuple > 0) refuse("influences without weight or joint indices");
	}
}

void MeshFileDAE::parse_targets(Xml *morph, Xml *targets, Morph &out) {
	for (int i = 0; i < targets->getNumChildren(); i++) {
		Xml *input = targets->getChild(i);
		if (input->getName() != "input") continue;
		// morph weights are not imported
		if (input->getArg("semantic", String::emptyString) != "MORPH_TARGET") continue;
		// Targets that can't be read would leave the morph's nodes without them: the load fails.
		Xml *source = get_node_id(morph, input->getArg("source").get());
		if (source == nullptr || source->getName() != "source") {
			refuse("can't read targets of \"%s\" morph", out.id.get());
			continue;
		}
		NameSource names;
		parse_source(source, names);
		if (!append_names(names, out.targets)) refuse("can't read %d targets", names.count);
	}
}

int MeshFileDAE::find_skin(const char *address) const {
	return find_by_id(skins, skin_ids, address);
}

int MeshFileDAE::find_morph(const char *address) const {
	return find_by_id(morphs, morph_ids, address);
}
