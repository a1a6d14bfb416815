// FbxScene's animation: the stacks, the channels of the current one with their key times, and
// the global transform of a node at a time, sampled from its chain's channels and static steps.
#include "converter/importers/fbx/FbxSceneData.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

using namespace fbx_detail;

namespace {

// Key times in seconds, and the keys' values at a time: held before the first key and after the
// last, linear (spherical for rotations) in between, as Assimp's own channels mean them.
template <class Key>
void key_seconds(const Key *keys, unsigned count, double ticks_per_second, Vector<double> &times) {
	times.resize((int)count);
	for (unsigned i = 0; i < count; i++) times[(int)i] = keys[i].mTime / ticks_per_second;
}

// The segment [i, i + 1] around t and the fraction along it; i = -1 before the first key.
int find_segment(const Vector<double> &times, double t, double &k) {
	int lo = 0, hi = times.size() - 1;
	k = 0.0;
	if (hi < 0 || !(t > times[0])) return 0;
	if (!(t < times[hi])) return hi;
	while (hi - lo > 1) {
		int mid = lo + (hi - lo) / 2;
		if (times[mid] <= t) lo = mid;
		else hi = mid;
	}
	double span = times[hi] - times[lo];
	k = span > 0.0 ? (t - times[lo]) / span : 0.0;
	return lo;
}

vec3 sample(const aiVectorKey *keys, const Vector<double> &times, double t, const vec3 &fallback) {
	if (times.size() == 0) return fallback;
	double k;
	int i = find_segment(times, t, k);
	if (k <= 0.0 || i + 1 >= times.size()) return to_vec3(keys[i].mValue);
	return lerp(to_vec3(keys[i].mValue), to_vec3(keys[i + 1].mValue), (float)k);
}

quat sample(const aiQuatKey *keys, const Vector<double> &times, double t) {
	if (times.size() == 0) return quat_identity;
	double k;
	int i = find_segment(times, t, k);
	if (k <= 0.0 || i + 1 >= times.size()) return to_quat(keys[i].mValue);
	quat q = slerp(to_quat(keys[i].mValue), to_quat(keys[i + 1].mValue), (float)k);
	return q * normalizeFactor(dot(q, q));
}

void channel_position_scaling(const FbxScene::Data::Channel &c, double t, vec3 &position, vec3 &scaling) {
	position = sample(c.anim->mPositionKeys, c.positions, t, vec3(0.0f, 0.0f, 0.0f));
	scaling = sample(c.anim->mScalingKeys, c.scalings, t, vec3(1.0f, 1.0f, 1.0f));
}

// The kit's order as the math library names the product, from the left: the kit's XYZ, x first,
// is Rz x Ry x Rx, the library's ZYX.
vec3 decompose_kit(const mat4 &m, int order) {
	switch (order) {
		case EulerXZY: return decomposeRotationYZX(m);
		case EulerYZX: return decomposeRotationXZY(m);
		case EulerYXZ: return decomposeRotationZXY(m);
		case EulerZXY: return decomposeRotationYXZ(m);
		case EulerZYX: return decomposeRotationXYZ(m);
		default: return decomposeRotationZYX(m);
	}
}

} // namespace

namespace fbx_detail {

dmat4x3 euler_rotation(int order, const dvec3 &a) {
	const dmat4x3 x = rotateX(a.x), y = rotateY(a.y), z = rotateZ(a.z);
	switch (order) {
		case EulerXZY: return y * z * x;
		case EulerYZX: return x * z * y;
		case EulerYXZ: return z * x * y;
		case EulerZXY: return y * x * z;
		case EulerZYX: return x * y * z;
		default: return z * y * x;
	}
}

quat turn_to_xyz(const quat &q, int order) {
	return quat(composeRotationZYX(decompose_kit(mat4(q), order)));
}

int at_gimbal_lock(const quat &q, int order) {
	// the middle axis of the order
	static const int middle[] = {1, 2, 2, 0, 0, 1};
	if (order <= EulerXYZ || order > EulerZYX) return 0;
	const vec3 angles = decompose_kit(mat4(q), order);
	const float angle = middle[order] == 0 ? angles.x : middle[order] == 1 ? angles.y : angles.z;
	return !(std::fabs(std::fabs(angle) - 90.0f) > 0.1f);
}

} // namespace fbx_detail

// -- Transforms at a time

quat FbxScene::Data::channel_rotation(int channel, double t, const NodeData &d, int turned, int whole) const {
	const Channel &c = channels[channel];
	quat q = sample(c.anim->mRotationKeys, c.rotations, t);
	if (!whole) return turned && d.turn ? turn_to_xyz(q, d.turn) : q;
	if (d.active && !d.turn) return d.post_rotated ? q * d.post_fix : q;
	// the node's own rotation without Assimp's pre x ... x post
	q = d.pre_inverse * q * d.post_inverse;
	if (d.turn) q = turn_to_xyz(q, d.turn);
	return d.active ? d.pre * q * d.post_inverse : q;
}

dmat4x3 FbxScene::Data::local(int node, double t, Parts *parts) const {
	const NodeData &d = node_data[node];
	if (d.end > d.first && channel_of[d.end - 1] >= 0) {
		const int channel = channel_of[d.end - 1];
		const Channel &c = channels[channel];
		vec3 position, scaling;
		channel_position_scaling(c, t, position, scaling);
		const quat rotation = channel_rotation(channel, t, d, 1, 1);
		if (parts) {
			parts->rotation = dmat4x3(rotation);
			parts->scaling = dvec3(scaling);
			parts->head = translate(dvec3(position));
			parts->tail = composeTransform(dvec3(0.0, 0.0, 0.0), rotation, scaling);
		}
		return composeTransform(dvec3(position), rotation, scaling);
	}
	dmat4x3 m;
	for (int c = d.first; c < d.end; c++) {
		if (channel_of[c] < 0 && !components[c].node) continue;
		dmat4x3 step = components[c].transform;
		if (channel_of[c] >= 0) {
			vec3 position, scaling;
			channel_position_scaling(channels[channel_of[c]], t, position, scaling);
			step = composeTransform(dvec3(position), channel_rotation(channel_of[c], t, d, components[c].turned, 0), scaling);
		}
		m = m * step;
		if (!parts) continue;
		if (components[c].head) {
			parts->head = parts->head * step;
		} else if (components[c].part == Whole) {
			// T x R x S of a node without helpers; the identity of one with them
			parts->head = parts->head * translate(step.getColumn3(3));
			parts->tail = parts->tail * linear_part(step);
		} else {
			parts->tail = parts->tail * step;
		}
		switch (components[c].part) {
			case Rotates: parts->rotation = parts->rotation * rotation(step); break;
			case Scales: parts->scaling = parts->scaling * dvec3(step.m[0], step.m[4], step.m[8]); break;
			case Whole:
				parts->rotation = parts->rotation * d.own_rotation;
				parts->scaling = parts->scaling * d.own_scaling;
				break;
			case Translates: break;
		}
	}
	return m;
}

namespace {

// Whether the 3x3 part is a rotation times one positive scale, within 1e-6: columns of one
// length, at right angles, turning the right way. A parent's scale then reaches a child alike in
// every inherit type.
int conformal(const dmat4x3 &m) {
	const double *x = m.m, *y = m.m + 3, *z = m.m + 6;
	const double xx = x[0] * x[0] + x[1] * x[1] + x[2] * x[2], yy = y[0] * y[0] + y[1] * y[1] + y[2] * y[2],
				 zz = z[0] * z[0] + z[1] * z[1] + z[2] * z[2];
	const double xy = x[0] * y[0] + x[1] * y[1] + x[2] * y[2], yz = y[0] * z[0] + y[1] * z[1] + y[2] * z[2],
				 zx = z[0] * x[0] + z[1] * x[1] + z[2] * x[2];
	const double mean = (xx + yy + zz) / 3.0, tolerance = 2e-6 * mean;
	const double turn = (x[1] * y[2] - x[2] * y[1]) * z[0] + (x[2] * y[0] - x[0] * y[2]) * z[1] + (x[0] * y[1] - x[1] * y[0]) * z[2];
	return std::fabs(xx - mean) <= tolerance && std::fabs(yy - mean) <= tolerance && std::fabs(zz - mean) <= tolerance &&
		std::fabs(xy) <= tolerance && std::fabs(yz) <= tolerance && std::fabs(zx) <= tolerance && turn > 0.0;
}

// The rotation frame of the 3x3 part, as decomposeLinear takes it (column 0's direction, then
// column 1's in the plane of both), in double where that is a rotation.
dmat4x3 rotation_frame(const dmat4x3 &m) {
	const dmat4x3 frame = orthonormalize(rotation(m));
	if (determinant(frame) > 0.5) return frame;
	mat3 r;
	vec3 unused;
	decomposeLinear(mat3(m), r, unused);
	return dmat4x3(r);
}

} // namespace

void FbxScene::Data::place(int node, double t, const Placed *parent, Placed &out) const {
	const FbxNode::EInheritType inherit = nodes[(size_t)node]->inherit;
	// The plain product unless the node takes a scale of the parent's that is not uniform, or
	// leaves out (Rrs) a local scaling of the parent's that is not one.
	int plain = 1;
	if (parent && inherit == FbxNode::eInheritRrSs) plain = conformal(parent->global);
	if (parent && inherit == FbxNode::eInheritRrs) plain = parent->scaling == dvec3(1.0, 1.0, 1.0);
	const int rrs_parent = node_data[node].rrs_parent;
	if (plain && !rrs_parent) {
		if (parent) mul(out.global, parent->global, local(node, t));
		else out.global = local(node, t);
		return;
	}
	Parts parts;
	const dmat4x3 l = local(node, t, &parts);
	out.scaling = parts.scaling;
	if (plain) {
		out.global = parent ? parent->global * l : l;
		if (rrs_parent) out.unscaled = parent ? parent->global * parts.rotation : parts.rotation;
		return;
	}
	const dmat4x3 &pg = parent->global;
	if (inherit == FbxNode::eInheritRrs) {
		// Maya's segment scale compensate: parent global x T x inverse(parent's local scaling) x
		// the rest of the local transform, T the translation and rotation offset. The first three
		// are the parent's global without its scaling, moved to the node's translation: nothing is divided, so a parent scaled to 0
		// along an axis (a rig's way to hide a part) leaves its Rrs children defined.
		dmat4x3 m = parent->unscaled;
		m.setColumn3(3, pg * parts.head.getColumn3(3));
		out.global = m * parts.tail;
		if (rrs_parent) out.unscaled = m * parts.rotation;
		return;
	}
	// RrSs: the parent's global rotation R, and its scale S in the parent's rotated frame, taken
	// after the node's rotation
	const dmat4x3 r = rotation_frame(pg);
	dmat4x3 r_inverse = r;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) r_inverse.m[3 * i + j] = r.m[3 * j + i];
	}
	dmat4x3 global = r * parts.rotation * r_inverse * rotation(pg);
	global.setColumn3(3, pg * l.getColumn3(3));
	if (rrs_parent) out.unscaled = global;
	out.global = global * scale(parts.scaling);
}

void FbxScene::Data::forget_globals() const {
	if (++stamp == 0) {
		for (unsigned &s : globals_stamp) s = 0;
		stamp = 1;
	}
}

const dmat4x3 &FbxScene::Data::global(int node, double t) const {
	if (!(globals_time == t)) {
		forget_globals();
		globals_time = t;
	}
	path.clear();
	for (int i = node; i >= 0 && globals_stamp[i] != stamp; i = node_data[i].parent) path.append(i);
	for (int k = path.size() - 1; k >= 0; k--) {
		const int i = path[k], parent = node_data[i].parent;
		place(i, t, parent >= 0 ? &globals[parent] : nullptr, globals[i]);
		globals_stamp[i] = stamp;
	}
	return globals[node].global;
}

// -- Animation stacks and evaluation

int FbxScene::getAnimStackCount() const {
	return (int)data->stacks.size();
}

FbxAnimStack *FbxScene::getAnimStack(int i) const {
	return i >= 0 && i < getAnimStackCount() ? data->stacks[(size_t)i].get() : nullptr;
}

void FbxScene::fillAnimStackNameArray(Vector<String> &names) const {
	names.clear();
	for (const auto &stack : data->stacks) names.append(stack->name);
}

FbxAnimStack *FbxScene::findAnimStack(const char *name) const {
	for (const auto &stack : data->stacks) {
		if (strcmp(stack->name.get(), name) == 0) return stack.get();
	}
	return nullptr;
}

void FbxScene::setCurrentAnimationStack(FbxAnimStack *stack) {
	Data &d = *data;
	d.animation = nullptr;
	d.channels.clear();
	for (int &c : d.channel_of) c = -1;
	d.forget_globals();
	if (!stack || stack->animation < 0 || !d.scene || (unsigned)stack->animation >= d.scene->mNumAnimations) return;
	const aiAnimation *anim = d.scene->mAnimations[stack->animation];
	d.animation = anim;
	const double tps = anim->mTicksPerSecond != 0.0 ? anim->mTicksPerSecond : 1.0;
	std::unordered_map<std::string, int> by_name;
	for (unsigned i = 0; i < anim->mNumChannels; i++) {
		const aiNodeAnim *a = anim->mChannels[i];
		if (!a || by_name.count(a->mNodeName.C_Str())) continue;
		by_name.emplace(a->mNodeName.C_Str(), d.channels.size());
		d.channels.append(Data::Channel());
		Data::Channel &c = d.channels[d.channels.size() - 1];
		c.anim = a;
		key_seconds(a->mPositionKeys, a->mNumPositionKeys, tps, c.positions);
		key_seconds(a->mRotationKeys, a->mNumRotationKeys, tps, c.rotations);
		key_seconds(a->mScalingKeys, a->mNumScalingKeys, tps, c.scalings);
	}
	for (int i = 0; i < d.components.size(); i++) {
		const Data::Component &c = d.components[i];
		auto found = by_name.find(c.node ? c.node->mName.C_Str() : c.name.get());
		if (found != by_name.end()) d.channel_of[i] = found->second;
	}
}

int FbxScene::checkRotation(const FbxNode *node, String &reason) const {
	static const char *const OrderNames[] = {"XYZ", "XZY", "YZX", "YXZ", "ZXY", "ZYX"};
	const Data &d = *data;
	if (!node || node->scene != this || node->index < 0 || node->index >= nodes.size()) return 1;
	const Data::NodeData &nd = d.node_data[node->index];
	if (!nd.turn) return 1;
	// the channel on the node itself, which stands for the whole chain, else its rotation step's
	int channel = d.channel_of[nd.end - 1];
	const int whole = channel >= 0;
	for (int c = nd.first; c < nd.end && channel < 0; c++) {
		if (d.components[c].turned) channel = d.channel_of[c];
	}
	if (channel < 0) return 1;
	const Data::Channel &keys = d.channels[channel];
	for (unsigned k = 0; k < keys.anim->mNumRotationKeys; k++) {
		quat q = to_quat(keys.anim->mRotationKeys[k].mValue);
		if (whole) q = nd.pre_inverse * q * nd.post_inverse;
		if (!at_gimbal_lock(q, nd.turn)) continue;
		reason.printf("node \"%s\" of rotation order %s without RotationActive turns 90 degrees about its middle axis at %g "
					  "s, where the angles Assimp composed in that order can't be told apart to be taken in XYZ",
			node->getName(), OrderNames[nd.turn], keys.rotations[(int)k]);
		return 0;
	}
	return 1;
}

dmat4x3 FbxScene::evaluate(int node, double time) const {
	const Data &d = *data;
	if (node < 0 || node >= nodes.size()) return dmat4x3();
	if (std::isinf(time) || !d.animation) return d.static_global(node);
	return d.global(node, time);
}

dmat4x3 FbxNode::evaluateGlobalTransform(double time) const {
	return scene ? scene->evaluate(index, time) : dmat4x3();
}
