// COLLADA animations: the channels of "library_animations" as records of their sampler's sources,
// their value at a time, and the sampling of every bone's local transform at 30 frames per second
// over the time range of all animated channels.
#include "converter/importers/collada/MeshFileDAE.h"

#include "core/Log.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

// A channel is sampled only when its key times are given by one "TIME" param.
int is_keyed(const MeshFileDAE::Animation &animation) {
	const MeshFileDAE::Source &input = animation.input;
	return input.values.size() > 0 && input.params.size() == 1 && input.params[0].name == "TIME";
}

// A "float4x4" param reads 16 values of a key: fewer would give a matrix that collapses its node.
int fills_its_matrices(const MeshFileDAE::Source &output) {
	for (int p = 0; p < output.params.size(); p++) {
		if (output.params[p].type == "float4x4" && output.stride < 16) return 0;
	}
	return 1;
}

int is_animated(const MeshFileDAE::Animation &animation) {
	return is_keyed(animation) && fills_its_matrices(animation.output);
}

enum { Step, Linear, Bezier, Hermite, Unknown };

int interpolation_type(const String &name) {
	if (name == "STEP") return Step;
	if (name == "LINEAR") return Linear;
	if (name == "BEZIER") return Bezier;
	if (name == "HERMITE") return Hermite;
	return Unknown;
}

// The components a channel's params read: param p reads value p, a "float4x4" param the first 16.
int values_read(const MeshFileDAE::Source &output) {
	int count = output.params.size();
	for (int p = 0; p < output.params.size(); p++) {
		if (output.params[p].type == "float4x4") count = std::max(count, 16);
	}
	return count;
}

} // namespace

// -- Reading

void MeshFileDAE::parse_animations(Xml *library) {
	// Filled in place, with room made first: a record's sources and children are never copied.
	int count = 0;
	for (int i = 0; i < library->getNumChildren(); i++) count += library->getChild(i)->getName() == "animation";
	animations.reserve(animations.size() + count);
	for (int i = 0; i < library->getNumChildren(); i++) {
		Xml *element = library->getChild(i);
		if (element->getName() != "animation") continue;
		animations.append(Animation());
		Animation &animation = animations[animations.size() - 1];
		animation.id = element->getArg("id", String::emptyString);
		animation.name = element->getArg("name", String::emptyString);
		parse_animation(element, element, animation);
	}
}

void MeshFileDAE::parse_animation(Xml *top, Xml *element, Animation &out) {
	int children = 0, channels = 0;
	for (int i = 0; i < element->getNumChildren(); i++) {
		const String &name = element->getChild(i)->getName();
		children += name == "animation";
		channels += name == "channel";
	}
	out.children.reserve(out.children.size() + children + std::max(channels - 1, 0));
	channels = 0;
	for (int i = 0; i < element->getNumChildren(); i++) {
		Xml *child = element->getChild(i);
		const String &name = child->getName();
		if (name == "animation") {
			out.children.append(Animation());
			Animation &nested = out.children[out.children.size() - 1];
			nested.id = child->getArg("id", String::emptyString);
			nested.name = child->getArg("name", String::emptyString);
			parse_animation(top, child, nested);
		} else if (name == "channel") {
			// A record holds one channel: a further channel of the element gets a record of its
			// own, so that it animates too.
			if (channels++ == 0) {
				parse_channel(top, child, out);
				continue;
			}
			out.children.append(Animation());
			Animation &extra = out.children[out.children.size() - 1];
			extra.id = out.id;
			extra.name = out.name;
			parse_channel(top, child, extra);
		}
	}
}

void MeshFileDAE::parse_channel(Xml *top, Xml *channel, Animation &out) {
	// A channel whose keys can't all be read would be left out, or sampled from part of them.
	out.target = channel->getArg("target");
	Xml *sampler = get_node_id(top, channel->getArg("source").get());
	if (sampler == nullptr) {
		out.fault = String::format("can't read the sampler of \"%s\" channel", out.target.get());
		return;
	}
	for (int i = 0; i < sampler->getNumChildren(); i++) {
		Xml *input = sampler->getChild(i);
		if (input->getName() != "input") continue;
		const String &semantic = input->getArg("semantic", String::emptyString);
		Xml *source = get_node_id(top, input->getArg("source").get());
		if (source == nullptr) {
			if (out.fault.size() == 0) {
				out.fault = String::format("can't read \"%s\" input of \"%s\" channel", semantic.get(), out.target.get());
			}
			continue;
		}
		if (semantic == "INPUT") parse_source(source, out.input);
		else if (semantic == "OUTPUT") parse_source(source, out.output);
		else if (semantic == "IN_TANGENT") parse_source(source, out.in_tangent);
		else if (semantic == "OUT_TANGENT") parse_source(source, out.out_tangent);
		else if (semantic == "INTERPOLATION") parse_source(source, out.interpolation);
		else Log::error("MeshFileDAE::parse_animation(): unknown input semantic \"%s\"\n", semantic.get());
	}
	if (!is_keyed(out)) return;
	if (!fills_its_matrices(out.output)) {
		// note: not sampled, the channel would leave its node unmoved; the load fails instead
		refuse("\"%s\" matrix of %d values per key", out.target.get(), out.output.stride);
		return;
	}
	// Keys are sampled as ascending: keys out of order (a NaN among them), each taken for another,
	// would lose their values between the samples.
	const Vector<float> &times = out.input.values;
	for (int k = 0; k < times.size() && out.fault.size() == 0; k++) {
		if (times[k] != times[k] || (k > 0 && times[k - 1] > times[k])) {
			out.fault = String::format("keys of \"%s\" channel out of order at key %d", out.target.get(), k);
		}
	}
	if (times[0] < time_min) time_min = times[0];
	if (times[times.size() - 1] > time_max) time_max = times[times.size() - 1];
}

// -- Evaluation

void MeshFileDAE::log_error(const char *format, ...) const {
	// Every sample may fail alike in every value it reads: past a number of messages, the rest
	// of the sampling is left out without the cost of formatting them.
	if (sampling_messages != nullptr && ++sampling_logged > MaxSamplingMessages) {
		if (sampling_logged == MaxSamplingMessages + 1) Log::error("MeshFileDAE::load(): further animation messages left out\n");
		return;
	}
	va_list args;
	va_start(args, format);
	InlineString text = String::vformat(format, args);
	va_end(args);
	if (sampling_messages != nullptr) {
		const int before = sampling_messages->size();
		sampling_messages->insert(text);
		if (sampling_messages->size() == before) return;
	}
	Log::error("%s", text.get());
}

void MeshFileDAE::count_repeat() const {
	if (sampling_messages != nullptr && ++sampling_logged == MaxSamplingMessages + 1) {
		Log::error("MeshFileDAE::load(): further animation messages left out\n");
	}
}

int MeshFileDAE::get_animation(const Animation &animation, float time, float *values, int count) const {
	return evaluate(animation, nullptr, time, values, count);
}

int MeshFileDAE::evaluate(const Animation &animation, Channel *channel, float time, float *values, int count) const {
	for (int c = 0; c < count; c++) values[c] = 0.0f;
	const Vector<float> &t = animation.input.values;
	const int n = t.size();
	if (n == 0) return 0;

	// upper is the first key not below time, lower the one before it; -1 for none. Keys are
	// taken as ascending; unsorted ones give some segment, never an index outside them.
	int lower, upper;
	if (time < t[0]) {
		lower = -1;
		upper = 0;
	} else if (time > t[n - 1]) {
		lower = n - 1;
		upper = -1;
	} else {
		int low = 0, high = n - 1;
		while (low < high) {
			const int middle = low + (high - low) / 2;
			if (t[middle] < time) low = middle + 1;
			else high = middle;
		}
		upper = low;
		lower = low - 1;
	}

	const Source &output = animation.output;
	const int components = std::min(count, output.stride);
	if (lower < 0 || upper < 0) {
		const int key = lower < 0 ? upper : lower;
		for (int c = 0; c < components; c++) values[c] = get_value(output, key, c);
		return 1;
	}

	// Keys beyond the names step, as a channel without names does.
	const Vector<String> &names = animation.interpolation.names;
	int type = Step;
	if (channel != nullptr) {
		if (lower < (int)channel->steps.size()) type = channel->steps[lower];
	} else if (lower < names.size()) {
		type = interpolation_type(names[lower]);
	}
	if (type == Unknown) {
		uint8_t *reported = channel != nullptr ? &channel->reported[channel->actions.size() + lower] : nullptr;
		if (reported != nullptr && *reported) {
			count_repeat();
		} else {
			log_error("MeshFileDAE::get_animation(): unknown interpolation type \"%s\"\n", names[lower].get());
			if (reported != nullptr) *reported = 1;
		}
		return 0;
	}
	const float t0 = t[lower], t1 = t[upper];
	for (int c = 0; c < components; c++) {
		const float y0 = get_value(output, lower, c);
		const float y1 = get_value(output, upper, c);
		if (type == Step) {
			// the last key holds from its own time on
			values[c] = time >= t[n - 1] ? get_value(output, n - 1, c) : y0;
		} else if (type == Linear) {
			const float s = (time - t0) / (t1 - t0);
			values[c] = (y1 - y0) * s + y0;
		} else {
			const float out_time = get_value(animation.out_tangent, lower, 2 * c);
			const float out_value = get_value(animation.out_tangent, lower, 2 * c + 1);
			const float in_time = get_value(animation.in_tangent, upper, 2 * c);
			const float in_value = get_value(animation.in_tangent, upper, 2 * c + 1);
			if (type == Bezier) {
				const float x[4] = {t0, out_time, in_time, t1};
				const float y[4] = {y0, out_value, in_value, y1};
				values[c] = bezier(x, y, time);
			} else {
				// note: the in-tangent is added, not subtracted, as stored assets expect
				const float k = 0.33333334f;
				const float x[4] = {t0, t0 + out_time * k, t1 + in_time * k, t1};
				const float y[4] = {y0, y0 + out_value * k, y1 + in_value * k, y1};
				values[c] = bezier(x, y, time);
			}
		}
	}
	return 1;
}

// -- Channels

namespace {

// What a param writes into its transform: value k of it (k >= 0; for a matrix, element k as its
// text lists them), the whole matrix, or nothing, having no place there.
enum { SetMatrix = -1, NoPlace = -2 };

// A target's member, "X" or "ANGLE" after a '.', or its index, "(n)" or "(i)(j)" after the sid:
// the value index of one index, i * 4 + j of two (a matrix's row i and column j, as its text lists
// them row after row); -1 for neither, NoPlace for indices that can't be read.
struct Member {
	const char *name = "";
	int index = -1;
	int pair = 0; // two indices
};

// Reads "(n)" or "(i)(j)" and nothing after them; digits alone, far below int's range.
Member read_indices(const char *text) {
	Member member;
	int indices[2], n = 0;
	while (*text == '(' && n < 2) {
		int value = 0, digits = 0;
		for (text++; *text >= '0' && *text <= '9' && digits < 6; text++, digits++) value = value * 10 + (*text - '0');
		if (digits == 0 || *text != ')') {
			member.index = NoPlace;
			return member;
		}
		indices[n++] = value;
		text++;
	}
	if (*text != 0) member.index = NoPlace;
	else if (n == 1) member.index = indices[0];
	else if (indices[0] < 4 && indices[1] < 4) member.index = indices[0] * 4 + indices[1];
	else member.index = NoPlace;
	member.pair = n == 2;
	return member;
}

int param_action(const MeshFileDAE::Transform &transform, const MeshFileDAE::Param &param, const Member &member) {
	const int is_float = param.type == "float";
	if (member.index != -1) {
		// An index names the one value it sets: a named float writes it; a pair of indices
		// addresses a matrix only.
		const int fits = member.index >= 0 && member.index < transform.value_count() &&
			(!member.pair || transform.type == MeshFileDAE::Transform::Matrix);
		return fits && is_float && param.name.size() > 0 ? member.index : NoPlace;
	}
	switch (transform.type) {
	case MeshFileDAE::Transform::Translate:
	case MeshFileDAE::Transform::Scale: {
		const char *axis = param.name == "VALUE" ? member.name : param.name.get();
		if (is_float && strcmp(axis, "X") == 0) return 0;
		if (is_float && strcmp(axis, "Y") == 0) return 1;
		if (is_float && strcmp(axis, "Z") == 0) return 2;
		return NoPlace;
	}
	case MeshFileDAE::Transform::Rotate:
		if (is_float && (param.name == "ANGLE" || (param.name == "VALUE" && strcmp(member.name, "ANGLE") == 0))) return 3;
		return NoPlace;
	case MeshFileDAE::Transform::Matrix:
		return param.type == "float4x4" ? SetMatrix : NoPlace;
	default:
		// a lookat or skew has values by index alone
		return NoPlace;
	}
}

} // namespace

void MeshFileDAE::resolve_channels(const Animation &animation, std::vector<Channel> &out) const {
	if (is_animated(animation) || animation.fault.size() > 0) {
		out.emplace_back();
		Channel &channel = out.back();
		channel.animation = &animation;
		channel.count = values_read(animation.output);
		// The target is node/sid.member, node/sid(n) or node/sid(i)(j); a target without '/' is
		// all node.
		const char *target = animation.target.get();
		const char *slash = strchr(target, '/');
		InlineString node_name, sid;
		Member member;
		if (slash == nullptr) {
			node_name = target;
		} else {
			node_name = String::substr(target, 0, (int)(slash - target));
			const char *end = slash + 1 + strcspn(slash + 1, ".(");
			sid = String::substr(slash + 1, 0, (int)(end - slash - 1));
			if (*end == '.') member.name = end + 1;
			else if (*end == '(') member = read_indices(end);
		}
		const Vector<Param> &params = animation.output.params;
		channel.node = find_node(node_name.get());
		if (channel.node >= 0) channel.transform = find_transform(channel.node, sid.get());
		if (channel.node >= 0 && channel.transform < 0 && member.index == -1) {
			// A whole-node matrix: every such param reads the same values, so one applies them all.
			for (int p = 0; p < params.size() && !channel.whole; p++) {
				channel.whole = params[p].name == "TRANSFORM" && params[p].type == "float4x4";
			}
		} else if (channel.transform >= 0) {
			const Transform &transform = nodes[channel.node].transforms[channel.transform];
			for (int p = 0; p < params.size() && p < channel.count; p++) {
				channel.actions.push_back((int8_t)param_action(transform, params[p], member));
			}
		}
		const Vector<String> &names = animation.interpolation.names;
		const int keys = std::min(names.size(), animation.input.values.size());
		channel.steps.resize(keys);
		for (int k = 0; k < keys; k++) channel.steps[k] = (int8_t)interpolation_type(names[k]);
		channel.reported.assign(channel.actions.size() + keys, 0);
	}
	for (int i = 0; i < animation.children.size(); i++) resolve_channels(animation.children[i], out);
}

int64_t MeshFileDAE::channel_work(const Channel &channel) const {
	int64_t work = 1 + channel.count + channel.animation->output.params.size();
	if (channel.whole) work += nodes[channel.node].transforms.size();
	return work;
}

void MeshFileDAE::set_animation(const Animation &animation, float time) {
	std::vector<Channel> channels;
	resolve_channels(animation, channels);
	for (Channel &channel : channels) apply_channel(channel, time);
}

void MeshFileDAE::apply_channel(Channel &channel, float time) {
	// The buffer holds what the params read; components the output lacks read 0.
	InlineVector<float, 16> buffer;
	buffer.resize(channel.count);
	const float *values = buffer.get();
	// A sample that computes nothing, or reads 0 for a value its sources lack, would give its
	// bones a pose the file does not hold.
	const int64_t bad_before = bad_values;
	const int computed = evaluate(*channel.animation, &channel, time, buffer.get(), channel.count);
	const char *target = channel.animation->target.get();
	if (channel.moves && !computed) refuse("unknown interpolation of \"%s\" channel", target);
	if (channel.moves && bad_values != bad_before) refuse("\"%s\" channel reads values outside its sources", target);
	if (!computed || channel.node < 0) return;

	Vector<Transform> &transforms = nodes[channel.node].transforms;
	if (channel.transform < 0) {
		// A whole-node matrix: the first transform takes it, the others stand aside.
		if (transforms.size() == 0 || !channel.whole) return;
		transforms[0].matrix = mat4(values, 1);
		for (int i = 1; i < transforms.size(); i++) transforms[i].matrix = mat4();
		return;
	}

	const Vector<Param> &params = channel.animation->output.params;
	Transform &transform = transforms[channel.transform];
	for (int p = 0; p < (int)channel.actions.size(); p++) {
		const int action = channel.actions[p];
		if (action >= 0 && transform.type == Transform::Matrix) {
			// element k of the text, row after row, is row k / 4 and column k % 4
			transform.matrix.m[(action % 4) * 4 + action / 4] = values[p];
			continue;
		}
		if (action >= 0) {
			transform.values[action] = values[p];
			continue;
		}
		if (action == SetMatrix) {
			transform.matrix = mat4(values, 1);
			continue;
		}
		// a param that the transform has no place for leaves its values out
		if (channel.moves) refuse("unknown parameters of \"%s\" channel", target);
		if (channel.reported[p]) {
			count_repeat();
			continue;
		}
		channel.reported[p] = 1;
		const char *name = params[p].name.get(), *type = params[p].type.get();
		if (transform.type == Transform::Matrix) {
			log_error("MeshFileDAE::set_animation(): unknown matrix parameter \"%s\"\n", type);
		} else {
			log_error("MeshFileDAE::set_animation(): unknown %s parameter \"%s:%s\"\n", Transform::names[transform.type], name,
				type);
		}
	}
	// A lookat or skew whose values at this time give no frame keeps the sample before's.
	const char *fault = transform.build();
	if (fault != nullptr && channel.moves) {
		refuse("%s of \"%s\" node %s at %g s", Transform::names[transform.type], node_label(channel.node), fault, time);
	}
}

// -- Sampling

int MeshFileDAE::create_animation(Mesh &mesh, const char *name) {
	// note: without an animated channel the range is (1e9, -1e9): no frame
	const float length = time_max - time_min;
	const double wanted = (double)length * 30.0 + 0.5;

	// The whole range is sampled, or the load fails: a clip cut short would be lost. A time range
	// takes no bytes of the file, so what sampling it takes is weighed before a frame is made.
	const double frames_wanted = std::floor(wanted);
	const double samples = frames_wanted + 1.0;
	const int num_bones = bones.size();
	if (wanted >= 1.0 && samples > mostFormatFrames(num_bones)) {
		refuse("animation of %.0f frames is longer than the format holds", frames_wanted);
		return 0;
	}
	if (wanted >= 1.0 && samples * sampledFrameBytes(num_bones) > (double)limits.animation_bytes) {
		refuse("animation of %.0f frames of %d bones takes more than %lld bytes", frames_wanted, num_bones,
			(long long)limits.animation_bytes);
		return 0;
	}
	// The channels' nodes and transforms are found once: each sample then visits every animated
	// record with the values and params it reads, every node transform and bone. A faulty channel
	// fails the load even where the range holds no frame: its keys could have made one.
	std::vector<Channel> channels;
	for (int i = 0; i < animations.size(); i++) resolve_channels(animations[i], channels);
	// The frames hold the bones, moved by the nodes above them too: a channel that moves none of
	// them loses nothing of the frames, however damaged.
	std::vector<char> held((size_t)nodes.size(), 0);
	for (int i = 0; i < num_bones; i++) {
		for (int n = bones[i]; n >= 0 && !held[(size_t)n]; n = nodes[n].parent) held[(size_t)n] = 1;
	}
	for (Channel &channel : channels) {
		const int node = channel.node;
		channel.moves = node >= 0 && held[(size_t)node] &&
			(channel.transform >= 0 || (channel.whole && nodes[node].transforms.size() > 0) ||
				channel.animation->fault.size() > 0);
		if (channel.moves && channel.animation->fault.size() > 0) {
			refuse("%s", channel.animation->fault.get());
			return 0;
		}
	}
	if (!(wanted >= 1.0)) return 1;
	int64_t work = nodes.size() + bones.size();
	for (const Channel &channel : channels) work += channel_work(channel);
	for (int i = 0; i < nodes.size(); i++) work += nodes[i].transforms.size();
	if (samples * (double)work > (double)limits.sample_work) {
		refuse("animation of %.0f frames takes more than %lld steps to sample", frames_wanted, (long long)limits.sample_work);
		return 0;
	}
	const int frames = (int)frames_wanted;

	mesh.animations.append(Mesh::Animation());
	Mesh::Animation &animation = mesh.animations[mesh.animations.size() - 1];
	animation.name = String::basename(name);
	animation.bones.resize(num_bones);
	for (int i = 0; i < num_bones; i++) animation.bones[i] = (int16_t)i;
	animation.setFrames(frames + 1, num_bones, 1, 1, 1);
	const float step = 1.0f / (float)frames;
	// A damaged channel fails alike at every sample: each message is logged at its first.
	Set<String> messages;
	sampling_messages = &messages;
	sampling_logged = 0;
	for (int f = 0; f <= frames && refusal.size() == 0; f++) {
		// note: the steps may add up to an ulp short of the end, where the last keys are
		const float time = f == frames ? time_max : length * step * (float)f + time_min;
		for (Channel &channel : channels) apply_channel(channel, time);
		update_transforms(0, mat4());
		Mesh::Frame &frame = animation.frames[f];
		for (int i = 0; i < num_bones; i++) {
			const Node &node = nodes[bones[i]];
			mat4 m = node.world;
			if (node.parent >= 0 && node_bones[node.parent] >= 0) m = inverse(nodes[node.parent].world) * m;
			decomposeTransform(convert_transform(m), frame.xyz[i], frame.rot[i], frame.scale[i]);
		}
	}
	sampling_messages = nullptr;
	return refusal.size() == 0;
}
