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

dmat4x3 FbxScene::Data::channel_transform(int channel, double t, const quat *fix) const {
	const Channel &c = channels[channel];
	vec3 position = sample(c.anim->mPositionKeys, c.positions, t, vec3(0.0f, 0.0f, 0.0f));
	quat rotation = sample(c.anim->mRotationKeys, c.rotations, t);
	if (fix) rotation = rotation * *fix;
	vec3 scaling = sample(c.anim->mScalingKeys, c.scalings, t, vec3(1.0f, 1.0f, 1.0f));
	return composeTransform(dvec3(position), rotation, scaling);
}

dmat4x3 FbxScene::Data::local(int node, double t) const {
	const NodeData &d = node_data[node];
	if (d.end > d.first && channel_of[d.end - 1] >= 0) {
		return channel_transform(channel_of[d.end - 1], t, d.post_rotated ? &d.post_fix : nullptr);
	}
	dmat4x3 m;
	for (int c = d.first; c < d.end; c++) {
		if (channel_of[c] >= 0) m = m * channel_transform(channel_of[c], t);
		else if (components[c].node) m = m * to_dmat(components[c].node->mTransformation);
	}
	return m;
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
		const dmat4x3 m = local(i, t);
		globals[i] = parent >= 0 ? globals[parent] * m : m;
		globals_stamp[i] = stamp;
	}
	return globals[node];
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
	if (std::isinf(time) || !d.animation) return d.static_globals[node];
	return d.global(node, time);
}

dmat4x3 FbxNode::evaluateGlobalTransform(double time) const {
	return scene ? scene->evaluate(index, time) : dmat4x3();
}
