// FbxScene's animation: the stacks, the channels of the current one with their key times, and
// the global transform of a node at a time, sampled from its chain's channels and static steps.
#include "converter/importers/FbxSceneData.h"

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

} // namespace

// -- Transforms at a time

dmat4x3 FbxScene::Data::channel_transform(int channel, double t, const quat *fix, Local *local) const {
	const Channel &c = channels[channel];
	vec3 position = sample(c.anim->mPositionKeys, c.positions, t, vec3(0.0f, 0.0f, 0.0f));
	quat rotation = sample(c.anim->mRotationKeys, c.rotations, t);
	if (fix) rotation = rotation * *fix;
	vec3 scaling = sample(c.anim->mScalingKeys, c.scalings, t, vec3(1.0f, 1.0f, 1.0f));
	if (local) {
		local->rotation = dmat4x3(rotation);
		local->scaling = dvec3(scaling);
	}
	return composeTransform(dvec3(position), rotation, scaling);
}

FbxScene::Data::Local FbxScene::Data::local(int node, double t, int parts) const {
	const NodeData &d = node_data[node];
	Local l;
	if (d.end > d.first && channel_of[d.end - 1] >= 0) {
		l.matrix = channel_transform(channel_of[d.end - 1], t, d.post_rotated ? &d.post_fix : nullptr, &l);
		return l;
	}
	for (int c = d.first; c < d.end; c++) {
		dmat4x3 m;
		if (channel_of[c] >= 0) m = channel_transform(channel_of[c], t);
		else if (components[c].node) m = to_dmat(components[c].node->mTransformation);
		else continue;
		l.matrix = l.matrix * m;
		if (!parts) continue;
		switch (components[c].part) {
			case Rotates: l.rotation = l.rotation * rotation(m); break;
			case Scales: l.scaling = l.scaling * dvec3(m.m[0], m.m[4], m.m[8]); break;
			case Whole: {
				// note: T x R x S of a node without helpers; a node with helpers is the identity
				mat3 r;
				vec3 s;
				decomposeLinear(mat3(m), r, s);
				l.rotation = l.rotation * dmat4x3(r);
				l.scaling = l.scaling * dvec3(s);
				break;
			}
			case Translates: break;
		}
	}
	return l;
}

namespace {

// Whether the 3x3 part is a rotation times one positive scale, within 1e-6: columns of one
// length, at right angles, turning the right way. A parent's scale then reaches a child alike in
// every inherit type.
int conformal(const dmat4x3 &m) {
	const dvec3 x = m.getColumn3(0), y = m.getColumn3(1), z = m.getColumn3(2);
	const double xx = dot(x, x), yy = dot(y, y), zz = dot(z, z), mean = (xx + yy + zz) / 3.0;
	const double tolerance = 2e-6 * mean;
	return std::fabs(xx - mean) <= tolerance && std::fabs(yy - mean) <= tolerance && std::fabs(zz - mean) <= tolerance &&
		std::fabs(dot(x, y)) <= tolerance && std::fabs(dot(y, z)) <= tolerance && std::fabs(dot(z, x)) <= tolerance &&
		dot(cross(x, y), z) > 0.0;
}

} // namespace

FbxScene::Data::Placed FbxScene::Data::place(int node, double t, const Placed *parent) const {
	const FbxNode::EInheritType inherit = nodes[(size_t)node]->inherit;
	// The plain product unless the node takes a scale of the parent's that is not uniform; an Rrs
	// node takes none of the parent's local scaling.
	int plain = 1;
	if (parent && inherit == FbxNode::eInheritRrSs) plain = conformal(parent->global);
	if (parent && inherit == FbxNode::eInheritRrs) plain = parent->scaling == dvec3(1.0, 1.0, 1.0) && conformal(parent->global);
	const int rrs_parent = node_data[node].rrs_parent;
	const Local l = local(node, t, !plain || rrs_parent);
	Placed p;
	p.scaling = l.scaling;
	if (!plain) {
		// The parent's global rotation R, and the scale the node takes in the parent's rotated
		// frame: S (RrSs), or S without the parent's local scaling (Rrs).
		const dmat4x3 &pg = parent->global;
		mat3 r;
		vec3 unused;
		decomposeLinear(mat3(pg), r, unused);
		const dmat4x3 taken = dmat4x3(transpose(r)) * rotation(inherit == FbxNode::eInheritRrs ? parent->unscaled : pg);
		p.unscaled = dmat4x3(r) * l.rotation * taken;
		p.unscaled.setColumn3(3, pg * l.matrix.getColumn3(3));
		p.global = p.unscaled * scale(l.scaling);
		return p;
	}
	p.global = parent ? parent->global * l.matrix : l.matrix;
	if (rrs_parent) {
		p.unscaled = parent ? rotation(parent->global) * l.rotation : l.rotation;
		p.unscaled.setColumn3(3, p.global.getColumn3(3));
	}
	return p;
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
		globals[i] = place(i, t, parent >= 0 ? &globals[parent] : nullptr);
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

dmat4x3 FbxScene::evaluate(int node, double time) const {
	const Data &d = *data;
	if (node < 0 || node >= nodes.size()) return dmat4x3();
	if (std::isinf(time) || !d.animation) return d.static_global(node);
	return d.global(node, time);
}

dmat4x3 FbxNode::evaluateGlobalTransform(double time) const {
	return scene ? scene->evaluate(index, time) : dmat4x3();
}
