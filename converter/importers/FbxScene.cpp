// FbxScene over Assimp: the file is read once into memory, checked, handed to Assimp's FBX reader,
// and the scene Assimp builds is folded into the kit's shape. Assimp is loaded on the first import,
// through its C interface: only FBX needs it, and every other run starts without its libraries.
#include "converter/importers/FbxScene.h"

#include "core/File.h"
#include "core/platform/SharedLibrary.h"

#include <assimp/cimport.h>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifndef Q_ASSIMP_LIBRARY
#error "Q_ASSIMP_LIBRARY must name Assimp's shared library (its soname, found by CMake)"
#endif

const double FbxScene::TimeInfinite = std::numeric_limits<double>::infinity();

namespace {

// -- Assimp, loaded on demand

// The C entry points this layer calls. Everything else of Assimp it uses (the scene's structs and
// their math) is in its headers.
struct AssimpApi {
	decltype(&aiCreatePropertyStore) createPropertyStore = nullptr;
	decltype(&aiSetImportPropertyInteger) setImportPropertyInteger = nullptr;
	decltype(&aiReleasePropertyStore) releasePropertyStore = nullptr;
	decltype(&aiImportFileFromMemoryWithProperties) importFileFromMemory = nullptr;
	decltype(&aiApplyPostProcessing) applyPostProcessing = nullptr;
	decltype(&aiReleaseImport) releaseImport = nullptr;
	decltype(&aiGetErrorString) getErrorString = nullptr;
	decltype(&aiGetMaterialString) getMaterialString = nullptr;
	decltype(&aiEnableVerboseLogging) enableVerboseLogging = nullptr;
	decltype(&aiAttachLogStream) attachLogStream = nullptr;
	decltype(&aiDetachLogStream) detachLogStream = nullptr;
};

struct AssimpLoader {
	std::mutex mutex;
	String name = Q_ASSIMP_LIBRARY;
	AssimpApi api;
	int loaded = 0;
};

AssimpLoader &assimp_loader() {
	static AssimpLoader loader;
	return loader;
}

template <class Function>
int find_symbol(SharedLibrary &library, const char *symbol, Function &function) {
	function = reinterpret_cast<Function>(library.find(symbol));
	return function != nullptr;
}

// Assimp's entry points, loading the library the first time; 0 with error set when it can't be
// loaded. The library is never unloaded: scenes it read may outlive any one caller.
int load_assimp(AssimpApi &assimp, String &error) {
	AssimpLoader &loader = assimp_loader();
	std::lock_guard<std::mutex> lock(loader.mutex);
	if (!loader.loaded) {
		SharedLibrary library;
		AssimpApi &api = loader.api;
		int found = library.open(loader.name.get()) &&
			find_symbol(library, "aiCreatePropertyStore", api.createPropertyStore) &&
			find_symbol(library, "aiSetImportPropertyInteger", api.setImportPropertyInteger) &&
			find_symbol(library, "aiReleasePropertyStore", api.releasePropertyStore) &&
			find_symbol(library, "aiImportFileFromMemoryWithProperties", api.importFileFromMemory) &&
			find_symbol(library, "aiApplyPostProcessing", api.applyPostProcessing) &&
			find_symbol(library, "aiReleaseImport", api.releaseImport) &&
			find_symbol(library, "aiGetErrorString", api.getErrorString) &&
			find_symbol(library, "aiGetMaterialString", api.getMaterialString) &&
			find_symbol(library, "aiEnableVerboseLogging", api.enableVerboseLogging) &&
			find_symbol(library, "aiAttachLogStream", api.attachLogStream) &&
			find_symbol(library, "aiDetachLogStream", api.detachLogStream);
		if (!found) {
			error.printf("can't load Assimp, which reads FBX files: %s", library.getError());
			return 0;
		}
		loader.loaded = 1;
	}
	// a copy: a scene releases itself through the library that read it
	assimp = loader.api;
	return 1;
}

const char BinarySignature[] = "Kaydara FBX Binary  "; // with its NUL, then 0x1a 0x00 and the version
const int BinaryHeaderBytes = 27;
const char AsciiHeader[] = "; FBX";
// An ASCII file may also lack that comment line and start with its first node.
const char AsciiFirstNode[] = "FBXHeaderExtension";

// Assimp refuses files older than FBX 2011 (7.1) and names FBX 2013 (7.4) as the newest it
// supports; newer files it reads as far as they agree.
const int OldestVersion = 7100;
const int NewestVersion = 7400;

// What Assimp calls the material it gives a mesh of no material.
const char DefaultMaterial[] = "DefaultMaterial";

// Assimp's helper nodes are named "<Name>" + HelperMark + "<Kind>".
const char HelperMark[] = "_$AssimpFbx$_";

// Every corner of every mesh of the scene counts in int.
const long long MaxCount = INT_MAX / 2;

// The steps every read runs: the file's own normals and tangents are kept and only missing ones
// made, as the kit's GenerateNormals (false, ...) and GenerateTangentsData (0, false) do. Nothing
// that would change units, axes, winding, corners or weights.
const unsigned PostProcess = aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace;

enum HelperKind { NotHelper, ChainHelper, GeometricHelper, GeometricInverseHelper };

// The steps of a node's transform chain in Assimp's fixed order, from the parent down. A step that
// is the identity in the file has a helper node only when the last animation stack animates it;
// Translation, Rotation and Scaling are the steps a stack animates.
const char *const ChainSteps[] = {"Translation", "RotationOffset", "RotationPivot", "PreRotation", "Rotation",
	"PostRotation", "RotationPivotInverse", "ScalingOffset", "ScalingPivot", "Scaling", "ScalingPivotInverse"};
const int ChainStepCount = (int)(sizeof(ChainSteps) / sizeof(ChainSteps[0]));
const int AnimatedSteps[] = {0, 4, 9};

// The place of a step in ChainSteps; -1 for one it does not name.
int chain_step(const char *step) {
	for (int i = 0; i < ChainStepCount; i++) {
		if (strcmp(step, ChainSteps[i]) == 0) return i;
	}
	return -1;
}

// The step a helper node stands for: the text after the mark; null for a node of the file.
const char *helper_step(const char *name) {
	const char *mark = strstr(name, HelperMark);
	return mark ? mark + sizeof(HelperMark) - 1 : nullptr;
}

HelperKind helper_kind(const char *name) {
	const char *kind = helper_step(name);
	if (!kind) return NotHelper;
	if (strncmp(kind, "Geometric", 9) != 0) return ChainHelper;
	size_t length = strlen(kind);
	if (length > 7 && strcmp(kind + length - 7, "Inverse") == 0) return GeometricInverseHelper;
	return GeometricHelper;
}

dmat4x3 to_dmat(const aiMatrix4x4 &m) {
	return dmat4x3(&m.a1, 1); // row-major a1 a2 a3 a4, b1 ...
}

quat to_quat(const aiQuaternion &q) {
	return quat(vec4(q.x, q.y, q.z, q.w));
}

vec3 to_vec3(const aiVector3D &v) {
	return vec3(v.x, v.y, v.z);
}

// A number of the scene's metadata, int or floating; 0 when absent.
int read_metadata(const aiScene *scene, const char *key, double &value) {
	const aiMetadata *meta = scene->mMetaData;
	if (!meta) return 0;
	for (unsigned i = 0; i < meta->mNumProperties; i++) {
		if (strcmp(meta->mKeys[i].C_Str(), key) != 0 || !meta->mValues[i].mData) continue;
		const aiMetadataEntry &e = meta->mValues[i];
		switch (e.mType) {
			case AI_INT32: value = *static_cast<const int32_t *>(e.mData); return 1;
			case AI_UINT64: value = (double)*static_cast<const uint64_t *>(e.mData); return 1;
			case AI_FLOAT: value = *static_cast<const float *>(e.mData); return 1;
			case AI_DOUBLE: value = *static_cast<const double *>(e.mData); return 1;
			default: return 0;
		}
	}
	return 0;
}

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

// -- Scene data

struct FbxScene::Data {
	// One step of a node's transform chain: an Assimp helper node, the node itself, or a step that
	// an earlier stack animates and Assimp made no helper for (no node; the identity unless a
	// channel of the current stack moves it).
	struct Component {
		const aiNode *node = nullptr;
		int geometric = 0;
		String name; // the channel name of a step without a node
	};
	struct NodeData {
		int parent = -1;
		int first = 0; // components [first, end) without the geometric ones; the node itself last
		int end = 0;
		// Assimp bakes the post-rotation into a channel on the node itself un-inverted, rotation x
		// post where the chain has rotation x inverse(post): the channel's rotation times
		// post_fix, inverse(post) twice, is the chain's.
		int post_rotated = 0;
		quat post_fix;
	};
	// A channel of the current stack, its key times in seconds.
	struct Channel {
		const aiNodeAnim *anim = nullptr;
		Vector<double> positions, rotations, scalings;
	};

	Vector<char> file;
	AssimpApi assimp; // set with scene
	const aiScene *scene = nullptr;

	std::vector<std::unique_ptr<FbxNode>> nodes;
	std::vector<std::unique_ptr<FbxNode>> detached; // bones the tree does not reach
	std::vector<std::unique_ptr<FbxMesh>> meshes;
	std::vector<std::unique_ptr<FbxAnimStack>> stacks;
	Vector<NodeData> node_data;
	Vector<Component> components;
	Vector<dmat4x3> static_globals;

	const aiAnimation *animation = nullptr;
	Vector<Channel> channels;
	Vector<int> channel_of; // per component: its channel in the current stack, or -1
	// The global transforms at one time, each worked out when first asked for (with the ancestors
	// it needs), kept while the importer asks for nodes at that time.
	mutable Vector<dmat4x3> globals;
	mutable Vector<unsigned> globals_stamp; // per node: globals holds it when equal to stamp
	mutable unsigned stamp = 1;
	mutable double globals_time = std::numeric_limits<double>::quiet_NaN();
	mutable Vector<int> path;

	// The channel's transform at t, its rotation times fix when given.
	dmat4x3 channel_transform(int channel, double t, const quat *fix = nullptr) const {
		const Channel &c = channels[channel];
		vec3 position = sample(c.anim->mPositionKeys, c.positions, t, vec3(0.0f, 0.0f, 0.0f));
		quat rotation = sample(c.anim->mRotationKeys, c.rotations, t);
		if (fix) rotation = rotation * *fix;
		vec3 scaling = sample(c.anim->mScalingKeys, c.scalings, t, vec3(1.0f, 1.0f, 1.0f));
		return composeTransform(dvec3(position), rotation, scaling);
	}

	// The node's local transform at t. A channel on the node itself stands for its whole chain
	// (Assimp bakes pre- and post-rotations into it); otherwise each step takes its channel, or
	// its static transform.
	dmat4x3 local(int node, double t) const {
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

	// Forgets every global transform worked out so far.
	void forget_globals() const {
		if (++stamp == 0) {
			for (unsigned &s : globals_stamp) s = 0;
			stamp = 1;
		}
	}

	// The node's global transform at t, working out those of its ancestors not yet known at t.
	const dmat4x3 &global(int node, double t) const {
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
};

FbxScene::FbxScene() : data(new Data) {}

FbxScene::~FbxScene() {
	if (data->scene) data->assimp.releaseImport(data->scene);
}

void FbxScene::setAssimpLibrary(const char *name) {
	AssimpLoader &loader = assimp_loader();
	std::lock_guard<std::mutex> lock(loader.mutex);
	loader.name = name ? name : Q_ASSIMP_LIBRARY;
	loader.loaded = 0;
}

String FbxScene::getAssimpLibrary() {
	AssimpLoader &loader = assimp_loader();
	std::lock_guard<std::mutex> lock(loader.mutex);
	return loader.name;
}

int FbxScene::loadAssimp() {
	AssimpApi api;
	String error;
	return load_assimp(api, error);
}

// -- Initialize and import

int FbxScene::initialize(const char *name) {
	status = eFailure;
	version = 0;
	File file;
	if (!file.open(name, "rb")) {
		error = "can't open the file";
		return 0;
	}
	int64_t size = file.getSize();
	if (size < 0 || size > INT_MAX) {
		error = size < 0 ? "can't read the file" : "the file is larger than 2 GiB";
		file.close();
		return 0;
	}
	Vector<char> &bytes = data->file;
	bytes.resize((int)size);
	int whole = size == 0 || file.read(bytes.get(), 1, (size_t)size) == (size_t)size;
	file.close();
	if (!whole) {
		error = "can't read the file";
		return 0;
	}

	// An ASCII file's text may start after blank lines and spaces, as Assimp's reader allows.
	const char *text = bytes.get();
	int64_t blank = 0;
	while (blank < size && (text[blank] == ' ' || text[blank] == '\t' || text[blank] == '\r' || text[blank] == '\n')) blank++;
	const char *ascii = text + blank;
	const int64_t ascii_size = size - blank;
	auto ascii_starts = [&](const char *start, size_t length) {
		return ascii_size >= (int64_t)length && memcmp(ascii, start, length) == 0;
	};
	int known = 0;
	if (size >= BinaryHeaderBytes && memcmp(text, BinarySignature, sizeof(BinarySignature)) == 0) {
		uint32_t v;
		memcpy(&v, text + 23, sizeof(v));
		version = v > (uint32_t)INT_MAX ? INT_MAX : (int)v;
		known = 1;
	} else if (ascii_starts(AsciiHeader, sizeof(AsciiHeader) - 1)) {
		// "; FBX 7.4.0 project file"
		char line[64] = {};
		memcpy(line, ascii, ascii_size < (int64_t)sizeof(line) - 1 ? (size_t)ascii_size : sizeof(line) - 1);
		int major = 0, minor = 0, revision = 0;
		if (sscanf(line, "; FBX %d.%d.%d", &major, &minor, &revision) == 3 && major >= 0 && major < 100 && minor >= 0 &&
			minor < 10 && revision >= 0 && revision < 100) {
			version = major * 1000 + minor * 100 + revision;
			known = 1;
		}
	} else if (!ascii_starts(AsciiFirstNode, sizeof(AsciiFirstNode) - 1)) {
		error = "not an FBX file: it starts with neither the binary FBX signature nor \"; FBX\" or \"FBXHeaderExtension\"";
		return 0;
	}
	if (known && version < OldestVersion) {
		status = eInvalidFileVersion;
		error = "the file is older than Assimp reads (FBX 7.1 and later)";
		return 0;
	}
	status = eSuccess;
	error.clear();
	return 1;
}

void FbxScene::getFileVersion(int &major, int &minor, int &revision) const {
	major = version / 1000;
	minor = version / 100 % 10;
	revision = version % 100;
}

void FbxScene::getFileFormatVersion(int &major, int &minor, int &revision) {
	major = NewestVersion / 1000;
	minor = NewestVersion / 100 % 10;
	revision = NewestVersion % 100;
}

namespace {

// Two skin clusters of one mesh that link one bone come from Assimp as one bone listed twice, with
// the weights of the first cluster only; its scene would then free that bone twice. The later
// entries are taken out of the scene, and the bone's name is given back (empty when no bone is
// listed twice): the second cluster's weights are lost, so such a file can't be read whole.
void forget_repeated_bones(const aiScene *scene, String &repeated) {
	std::unordered_set<const aiBone *> seen;
	for (unsigned m = 0; m < scene->mNumMeshes; m++) {
		aiMesh *mesh = scene->mMeshes[m];
		if (!mesh || !mesh->mBones) continue;
		for (unsigned b = 0; b < mesh->mNumBones; b++) {
			if (!mesh->mBones[b] || seen.insert(mesh->mBones[b]).second) continue;
			if (repeated.size() == 0) repeated = mesh->mBones[b]->mName.C_Str();
			mesh->mBones[b] = nullptr;
		}
	}
}

// -- What Assimp logs while it reads a file

// Assimp's FBX reader drops what it cannot read or place and goes on, saying so only in its log,
// as an error or as a mere warning; at both levels it also logs what it passes over. Every line
// its reader (5.2.5) can log is judged here by whether the file then loses something the .mesh
// holds: such a line fails the import, the others fail nothing. A line not named here fails the
// import when it is an error (the text of an object Assimp failed to read is one), not when it is
// a warning. A text is what follows Assimp's "FBX: ", "FBX-DOM: " or "FBX-DOM (<token>) ", with a
// '*' for the values it ends with (String::match).
enum LogLevel { LogWarning, LogError };
struct LogLine {
	LogLevel level;
	const char *text;
	int loses;
};
const LogLine ReaderLog[] = {
	// a mesh without material gets Assimp's default one, which the layer leaves out again
	{LogError, "no material assigned to mesh, setting default material", 0},
	// the .mesh holds one tangent frame per corner (the first layers'), two UV sets (Assimp
	// keeps eight) and one colour set (Assimp keeps eight)
	{LogError, "ignoring additional normal layer", 0},
	{LogError, "ignoring additional tangent layer", 0},
	{LogError, "ignoring additional binormal layer", 0},
	{LogError, "ignoring UV layer, maximum number of UV channels exceeded: *", 0},
	{LogError, "ignoring vertex color layer, maximum number of color sets exceeded: *", 0},
	// the kit's steps read every material layer: a second one's polygons land in its surfaces too
	{LogError, "ignoring additional material layer", 1},
	// a node and its subtree, a rotation, the inverse of a geometric scaling
	{LogError, "failed to convert source object for Model link", 1},
	{LogError, "Unsupported RotationMode: SphericXYZ", 1},
	{LogError, "cannot invert geometric scaling matrix with a 0.0 scale component", 1},
	// a layer element, or the materials of the polygons
	{LogError, "failed to resolve vertex layer element: *", 1},
	{LogError, "length of input data unexpected for *", 1},
	{LogError, "ignoring vertex data channel, access type not implemented: *", 1},
	{LogError, "expected material index, ignoring", 1},
	{LogError, "ignoring material assignments, access type not implemented: *", 1},
	{LogError, "material index out of bounds, setting default material", 1},

	// the source of a connection whose destination is missing loses its place: a node its parent
	// (and the node its subtree), a skin its mesh
	{LogWarning, "destination object for connection does not exist", 1},
	{LogWarning, "encountered duplicate object id, ignoring first occurrence", 1},
	// a link of a skin, a cluster or a bone
	{LogWarning, "expected incoming * link to be an object-object connection, ignoring", 1},
	{LogWarning, "failed to read AnimationStack object", 1},
	// a property's value, or the defaults of a class of objects
	{LogWarning, "could not read property name", 1},
	{LogWarning, "duplicate property name, will hide previous value: *", 1},
	{LogWarning, "expected nested scope in ObjectType, ignoring", 1},
	{LogWarning, "expected name for ObjectType element, ignoring", 1},
	{LogWarning, "expected nested scope in PropertyTemplate, ignoring", 1},
	{LogWarning, "expected name for PropertyTemplate element, ignoring", 1},
	// layers past the first, when Assimp is told to read only that one (not here)
	{LogWarning, "ignoring additional geometry layers", 1},

	// a connection from an object the file does not have brings nothing (phong_cube.fbx of
	// Assimp's own test files has one)
	{LogWarning, "source object for connection does not exist", 0},
	// an object of a class Assimp does not read (a NURBS geometry, a skeleton root's attribute),
	// which the kit's steps, that read meshes only, pass over too; one it failed to read has
	// logged an error
	{LogWarning, "failed to read source object for * link, ignoring", 0},
	{LogWarning, "failed to read destination object for AnimationCurveNode->Model link, ignoring", 0},
	{LogWarning, "source object for model link is neither Material, NodeAttribute nor Geometry, ignoring", 0},
	{LogWarning, "ignoring unrecognized geometry: *", 0},
	{LogWarning, "skipping null geometry", 0},
	// links between animation objects of the wrong kinds, and curves that move no node's
	// translation, rotation or scaling
	{LogWarning, "source object for ->AnimationCurveNode link is not an AnimationCurve", 0},
	{LogWarning, "source object for ->AnimationLayer link is not an AnimationCurveNode", 0},
	{LogWarning, "source object for ->AnimationStack link is not an AnimationLayer", 0},
	{LogWarning, "failed to resolve target Model/NodeAttribute/Constraint for AnimationCurveNode", 0},
	{LogWarning, "target property for animation curve not set: *", 0},
	{LogWarning, "no animation curves assigned to AnimationCurveNode: *", 0},
	{LogWarning, "ignoring node animation, did not find any transformation key frames", 0},
	{LogWarning, "ignoring scale animation curve, did not recognize target component", 0},
	{LogWarning, "Node target is nullptr type.", 0},
	// meshes without polygons, which leave no geometry in the kit's steps either
	{LogWarning, "encountered mesh with no vertices", 0},
	{LogWarning, "encountered mesh with no faces", 0},
	{LogWarning, "ignoring empty geometry: *", 0},
	{LogWarning, "ignoring empty line: *", 0},
	// material layers of no material, and entries that no polygon takes or the kit's steps pass
	// over too (those after the first of a layer of one material for all)
	{LogWarning, "ignoring dummy material layer (all entries -1)", 0},
	{LogWarning, "expected only a single material index, ignoring all except the first one", 0},
	{LogWarning, "trimming length of input array for ByPolygonVertex mapping: *", 0},
	// a newer file read all the same, and settings left at their defaults
	{LogWarning, "unsupported, newer format version, *", 0},
	{LogWarning, "no GlobalSettings dictionary found", 0},
	{LogWarning, "no Definitions dictionary found", 0},
	{LogWarning, "property table (Properties70) not found", 0},
	{LogWarning, "expected only P elements in property table", 0},
	// shading, textures and lights, which the .mesh does not hold
	{LogWarning, "shading mode not specified, assuming phong", 0},
	{LogWarning, "shading mode not recognized: *", 0},
	{LogWarning, "source object for texture link is not a texture or layered texture, ignoring", 0},
	{LogWarning, "duplicate layered texture link: *", 0},
	{LogWarning, "duplicate texture link: *", 0},
	{LogWarning, "video content is not raw binary data, ignoring", 0},
	{LogWarning, "did not find UV channel named *", 0},
	{LogWarning, "the UV channel named *", 0},
	{LogWarning, "failed to resolve UV channel *", 0},
	{LogWarning, "A 3dsMax Pbr Material must have *", 0},
	{LogWarning, "cannot represent area light, set to UNDEFINED", 0},
	{LogWarning, "cannot represent volume light, set to UNDEFINED", 0},
	{LogWarning, "cannot represent cubic attenuation, set to Quadratic", 0},
};

// Whether a line of the reader loses something the .mesh holds.
int log_line_loses(LogLevel level, const char *text) {
	if (strncmp(text, "FBX: ", 5) == 0) {
		text += 5;
	} else if (strncmp(text, "FBX-DOM: ", 9) == 0) {
		text += 9;
	} else if (strncmp(text, "FBX-DOM (", 9) == 0) {
		if (const char *token_end = strstr(text, ") ")) text = token_end + 2;
	}
	for (const LogLine &line : ReaderLog) {
		if (line.level == level && String::match(line.text, text)) return line.loses;
	}
	return level == LogError;
}

// Assimp's log lines begin with their level and the thread: "Error, T0: ", "Warn,  T0: ".
const char ErrorLevel[] = "Error, ";
const char WarningLevel[] = "Warn,  ";
static_assert(sizeof(ErrorLevel) == sizeof(WarningLevel), "the levels take one width");
// The lines of a read that a message repeats, one each; the rest are only counted.
const int MaxLostLines = 3;

// The lines Assimp logs while it reads a file that say it lost something the .mesh holds.
struct ReadLog {
	int count = 0;
	String first; // the first MaxLostLines, one line each, without level and thread

	static void take(const char *message, char *user) {
		LogLevel level;
		if (strncmp(message, ErrorLevel, sizeof(ErrorLevel) - 1) == 0) level = LogError;
		else if (strncmp(message, WarningLevel, sizeof(WarningLevel) - 1) == 0) level = LogWarning;
		else return;
		const char *text = message + sizeof(ErrorLevel) - 1;
		if (text[0] == 'T') {
			const char *digits = text + 1;
			while (*digits >= '0' && *digits <= '9') digits++;
			if (digits > text + 1 && digits[0] == ':' && digits[1] == ' ') text = digits + 2;
		}
		size_t length = strlen(text);
		while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) length--;
		String line;
		for (size_t i = 0; i < length; i++) line += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
		if (!log_line_loses(level, line.get())) return;
		ReadLog &log = *reinterpret_cast<ReadLog *>(user);
		if (log.count++ >= MaxLostLines) return;
		if (log.first.size() > 0) log.first += '\n';
		log.first += line;
	}
};

// Has Assimp read the file; null with Assimp's error text, or the first lines it logged while
// reading that say it lost something. Assimp keeps boolean properties as integers, 1 and 0.
const aiScene *read_file(const AssimpApi &assimp, const Vector<char> &file, String &error, String &repeated_bone) {
	aiPropertyStore *properties = assimp.createPropertyStore();
	assimp.setImportPropertyInteger(properties, AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 1);
	assimp.setImportPropertyInteger(properties, AI_CONFIG_IMPORT_FBX_OPTIMIZE_EMPTY_ANIMATION_CURVES, 0);
	assimp.setImportPropertyInteger(properties, AI_CONFIG_IMPORT_FBX_STRICT_MODE, 0);
	// The log is heard while the file is read only: the steps after it log what they can't make
	// (no tangents without texture coordinates), which is no damage of the file.
	ReadLog lost;
	aiLogStream stream = {&ReadLog::take, reinterpret_cast<char *>(&lost)};
	assimp.enableVerboseLogging(AI_FALSE);
	assimp.attachLogStream(&stream);
	// the hint makes Assimp's FBX reader the only one to see the bytes; initialize keeps the size
	// within 2 GiB and above the header's
	const aiScene *scene = assimp.importFileFromMemory(file.get(), (unsigned)file.size(), 0, "fbx", properties);
	assimp.detachLogStream(&stream);
	assimp.releasePropertyStore(properties);
	if (!scene) {
		error = assimp.getErrorString();
		return nullptr;
	}
	if (lost.count > 0) {
		error = lost.first;
		assimp.releaseImport(scene);
		return nullptr;
	}
	// note: a scene whose steps fail is released by Assimp
	scene = assimp.applyPostProcessing(scene, PostProcess);
	if (!scene) {
		error = "Assimp could not make the file's missing normals and tangents";
		return nullptr;
	}
	forget_repeated_bones(scene, repeated_bone);
	return scene;
}

// What a new import process reads before its file is known: a skinned, textured, animated quad,
// which takes Assimp through the code and the heap that a file's import needs.
const char WarmUpScene[] = R"(; FBX 7.4.0 project file
FBXHeaderExtension: {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings: {
	Version: 1000
	Properties70: {
		P: "UpAxis", "int", "Integer", "",1
	}
}
Objects: {
	Geometry: 10, "Geometry::Quad", "Mesh" {
		Vertices: *12 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0
		}
		PolygonVertexIndex: *6 {
			a: 0,1,-3,0,2,-4
		}
		LayerElementNormal: 0 {
			Version: 101
			MappingInformationType: "ByVertice"
			ReferenceInformationType: "Direct"
			Normals: *12 {
				a: 0,0,1,0,0,1,0,0,1,0,0,1
			}
		}
		LayerElementUV: 0 {
			Version: 101
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *8 {
				a: 0,0,1,0,1,1,0,1
			}
			UVIndex: *6 {
				a: 0,1,2,0,2,3
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement: {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
			LayerElement: {
				Type: "LayerElementUV"
				TypedIndex: 0
			}
		}
	}
	Model: 20, "Model::Body", "Mesh" {
		Version: 232
	}
	Material: 30, "Material::Surface", "" {
		Version: 102
	}
	Model: 40, "Model::Bone", "LimbNode" {
		Version: 232
		Properties70: {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,0,0
		}
	}
	Deformer: 50, "Deformer::", "Skin" {
		Version: 101
	}
	Deformer: 51, "SubDeformer::", "Cluster" {
		Version: 100
		Indexes: *4 {
			a: 0,1,2,3
		}
		Weights: *4 {
			a: 1,1,1,1
		}
		Transform: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,-1,0,0,1
		}
		TransformLink: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,1,0,0,1
		}
	}
	AnimationStack: 100, "AnimStack::Take", "" {
		Properties70: {
			P: "LocalStart", "KTime", "Time", "",0
			P: "LocalStop", "KTime", "Time", "",46186158000
		}
	}
	AnimationLayer: 110, "AnimLayer::BaseLayer", "" {
	}
	AnimationCurveNode: 120, "AnimCurveNode::R", "" {
		Properties70: {
			P: "d|X", "Number", "", "A",0
			P: "d|Y", "Number", "", "A",0
			P: "d|Z", "Number", "", "A",0
		}
	}
	AnimationCurve: 130, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4009
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 0,90
		}
		KeyAttrFlags: *1 {
			a: 24836
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,218434821,0
		}
		KeyAttrRefCount: *1 {
			a: 2
		}
	}
}
Connections: {
	C: "OO",20,0
	C: "OO",10,20
	C: "OO",30,20
	C: "OO",40,0
	C: "OO",50,10
	C: "OO",51,50
	C: "OO",40,51
	C: "OO",110,100
	C: "OO",120,110
	C: "OP",120,40, "Lcl Rotation"
	C: "OP",130,120, "d|Z"
}
)";

// Loads Assimp and has it read the scene's file into data.scene; 0 with error set.
int read_scene(FbxScene::Data &data, String &error, String &repeated_bone) {
	if (!load_assimp(data.assimp, error)) return 0;
	data.scene = read_file(data.assimp, data.file, error, repeated_bone);
	return data.scene != nullptr;
}

} // namespace

int FbxScene::import() {
	if (status != eSuccess || data->scene) {
		status = eFailure;
		error = "the file was not initialized";
		return 0;
	}
	String repeated_bone;
	const int read = read_scene(*data, error, repeated_bone);
	data->file = Vector<char>();
	if (!read) {
		status = eFailure;
		return 0;
	}
	if (repeated_bone.size() > 0) {
		status = eFailure;
		error.printf("two skin clusters of one mesh link bone \"%s\", which Assimp reads as one with the weights of "
					 "only the first",
			repeated_bone.get());
		return 0;
	}
	if (!build()) {
		status = eFailure;
		nodes.clear();
		return 0;
	}
	return 1;
}

int FbxScene::warmUp() {
	AssimpApi assimp;
	String error, repeated_bone;
	if (!load_assimp(assimp, error)) return 0;
	Vector<char> file;
	file.resize((int)sizeof(WarmUpScene) - 1);
	memcpy(file.get(), WarmUpScene, sizeof(WarmUpScene) - 1);
	const aiScene *scene = read_file(assimp, file, error, repeated_bone);
	if (scene) assimp.releaseImport(scene);
	return scene != nullptr;
}

int FbxScene::readOnly(const char *name) {
	FbxScene scene;
	if (!scene.initialize(name)) return 0;
	String error, repeated_bone;
	return read_scene(*scene.data, error, repeated_bone);
}

// -- Building the scene

namespace {

// The bind matrix of a cluster comes from Assimp's float offset matrix: a node stands there when
// no element differs by more than 1e-4 of the largest element.
int same_place(const dmat4x3 &a, const dmat4x3 &b) {
	double size = 1.0;
	for (int i = 0; i < 12; i++) size = std::max(size, std::max(std::fabs(a.m[i]), std::fabs(b.m[i])));
	for (int i = 0; i < 12; i++) {
		if (!(std::fabs(a.m[i] - b.m[i]) <= 1e-4 * size)) return 0;
	}
	return 1;
}

// Fills the mesh of a node from the Assimp meshes it holds (one per material, in the order the
// materials are first used). Cluster links are left for the caller. 0 with error set when Assimp
// gave something inconsistent.
int build_mesh(const AssimpApi &assimp, const aiScene *scene, const aiNode *a, FbxMesh &mesh, FbxNode &node,
	String &error) {
	long long points = 0, corners = 0, polygons = 0;
	for (unsigned k = 0; k < a->mNumMeshes; k++) {
		if (a->mMeshes[k] >= scene->mNumMeshes) {
			error = "Assimp gave a node a mesh it does not have";
			return 0;
		}
		const aiMesh *m = scene->mMeshes[a->mMeshes[k]];
		points += m->mNumVertices;
		polygons += m->mNumFaces;
		for (unsigned f = 0; f < m->mNumFaces; f++) corners += m->mFaces[f].mNumIndices;
		if (points > MaxCount || polygons > MaxCount || corners > MaxCount) {
			error = "the mesh has too many vertices";
			return 0;
		}
	}
	const aiMesh *first = scene->mMeshes[a->mMeshes[0]];
	mesh.name = first->mName.C_Str();
	mesh.control_points.resize((int)points);
	mesh.normals.resize((int)points);
	mesh.has_normal.resize((int)points);
	mesh.polygon_starts.reserve((int)polygons + 1);
	mesh.polygon_vertices.reserve((int)corners);

	int uv_sets = 0, has_tangents = 0, has_colors = 0, has_bones = 0;
	for (unsigned k = 0; k < a->mNumMeshes; k++) {
		const aiMesh *m = scene->mMeshes[a->mMeshes[k]];
		for (int set = 0; set < 2; set++) {
			if (m->mTextureCoords[set] && set + 1 > uv_sets) uv_sets = set + 1;
		}
		has_tangents |= m->mTangents != nullptr;
		has_colors |= m->mColors[0] != nullptr;
		has_bones |= m->mNumBones > 0;
	}
	// A second set alone still counts as set 1, as it does in the file.
	mesh.uvs.resize(uv_sets);
	mesh.tangents.resize(has_tangents);
	mesh.colors.resize(has_colors);
	auto per_point = [&](FbxLayerElement &e) {
		e.mapping = FbxLayerElement::eByControlPoint;
		e.reference = FbxLayerElement::eDirect;
	};
	for (FbxLayerElementTemplate<vec2> &e : mesh.uvs) {
		per_point(e);
		e.direct.resize((int)points);
	}
	for (FbxLayerElementTemplate<vec4> &e : mesh.tangents) {
		per_point(e);
		e.direct.resize((int)points);
	}
	for (FbxLayerElementTemplate<vec4> &e : mesh.colors) {
		per_point(e);
		e.direct.resize((int)points);
	}

	// Materials: the node's list in first-use order; -1 for Assimp's default one.
	Vector<int> mesh_material;
	mesh_material.resize((int)a->mNumMeshes);
	Vector<unsigned> used;
	for (unsigned k = 0; k < a->mNumMeshes; k++) {
		const aiMesh *m = scene->mMeshes[a->mMeshes[k]];
		mesh_material[(int)k] = -1;
		if (m->mMaterialIndex >= scene->mNumMaterials) continue;
		aiString name;
		assimp.getMaterialString(scene->mMaterials[m->mMaterialIndex], AI_MATKEY_NAME, &name);
		if (strcmp(name.C_Str(), DefaultMaterial) == 0) continue;
		const unsigned *known = used.find(m->mMaterialIndex);
		if (known == used.end()) {
			used.append(m->mMaterialIndex);
			node.materials.append(String(name.C_Str()));
			known = used.end() - 1;
		}
		mesh_material[(int)k] = (int)(known - used.begin());
	}
	if (used.size() > 0) {
		mesh.materials.resize(1);
		FbxLayerElement &e = mesh.materials[0];
		e.reference = FbxLayerElement::eIndexToDirect;
		if (a->mNumMeshes == 1) {
			e.mapping = FbxLayerElement::eAllSame;
			e.index.append(mesh_material[0]);
		} else {
			e.mapping = FbxLayerElement::eByPolygon;
			e.index.reserve((int)polygons);
		}
	}

	// Skin clusters by bone name, in first-seen order over the pieces.
	std::unordered_map<std::string, int> cluster_of;
	if (has_bones) mesh.skins.resize(1);

	int base = 0;
	for (unsigned k = 0; k < a->mNumMeshes; k++) {
		const aiMesh *m = scene->mMeshes[a->mMeshes[k]];
		const int count = (int)m->mNumVertices;
		for (int v = 0; v < count; v++) {
			mesh.control_points[base + v] = to_vec3(m->mVertices[v]);
			mesh.normals[base + v] = m->mNormals ? to_vec3(m->mNormals[v]) : vec3(0.0f, 0.0f, 0.0f);
			mesh.has_normal[base + v] = m->mNormals != nullptr;
			for (int set = 0; set < uv_sets; set++) {
				const aiVector3D *uv = m->mTextureCoords[set];
				mesh.uvs[set].direct[base + v] = uv ? vec2(uv[v].x, uv[v].y) : vec2(0.0f, 0.0f);
			}
			if (has_tangents) {
				vec4 t(0.0f, 0.0f, 0.0f, 1.0f);
				if (m->mTangents) {
					vec3 tangent = to_vec3(m->mTangents[v]);
					// Assimp keeps no handedness: it is the side the bitangent lies on
					float w = 1.0f;
					if (m->mBitangents && m->mNormals) {
						w = dot(to_vec3(m->mNormals[v]), cross(tangent, to_vec3(m->mBitangents[v]))) < 0.0f ? -1.0f : 1.0f;
					}
					t = vec4(tangent.x, tangent.y, tangent.z, w);
				}
				mesh.tangents[0].direct[base + v] = t;
			}
			if (has_colors) {
				const aiColor4D *c = m->mColors[0];
				mesh.colors[0].direct[base + v] = c ? vec4(c[v].r, c[v].g, c[v].b, c[v].a) : vec4(0.0f, 0.0f, 0.0f, 0.0f);
			}
		}
		for (unsigned f = 0; f < m->mNumFaces; f++) {
			const aiFace &face = m->mFaces[f];
			mesh.polygon_starts.append(mesh.polygon_vertices.size());
			for (unsigned i = 0; i < face.mNumIndices; i++) {
				if (face.mIndices[i] >= m->mNumVertices) {
					error = "Assimp gave a polygon a vertex it does not have";
					return 0;
				}
				mesh.polygon_vertices.append(base + (int)face.mIndices[i]);
			}
			if (mesh.materials.size() > 0 && a->mNumMeshes > 1) mesh.materials[0].index.append(mesh_material[(int)k]);
		}
		for (unsigned b = 0; b < m->mNumBones; b++) {
			const aiBone *bone = m->mBones[b];
			if (!bone) continue;
			auto found = cluster_of.find(bone->mName.C_Str());
			int index;
			if (found == cluster_of.end()) {
				index = mesh.skins[0].clusters.size();
				cluster_of.emplace(bone->mName.C_Str(), index);
				mesh.skins[0].clusters.resize(index + 1);
				mesh.skins[0].clusters[index].link_name = bone->mName.C_Str();
				// The link's bind transform for now holds the offset matrix, Assimp's stored form
				// of the cluster's Transform; the caller makes the link transform of it.
				mesh.skins[0].clusters[index].transform_link = to_dmat(bone->mOffsetMatrix);
			} else {
				index = found->second;
			}
			FbxCluster &cluster = mesh.skins[0].clusters[index];
			for (unsigned w = 0; w < bone->mNumWeights; w++) {
				if (bone->mWeights[w].mVertexId >= m->mNumVertices) continue;
				cluster.indices.append(base + (int)bone->mWeights[w].mVertexId);
				cluster.weights.append(bone->mWeights[w].mWeight);
			}
		}
		base += count;
	}
	mesh.polygon_starts.append(mesh.polygon_vertices.size());
	return 1;
}

} // namespace

// Of the nodes that bear a cluster's bone name, the one that stands at the cluster's bind matrix;
// -1 where none or several do.
int FbxScene::pick_link(const std::vector<int> &named, const FbxCluster &cluster) const {
	if (named.size() == 1) return named[0];
	int picked = -1, standing = 0;
	for (int node : named) {
		if (!same_place(data->static_globals[node], cluster.transform_link)) continue;
		if (standing++ == 0) picked = node;
	}
	return standing == 1 ? picked : -1;
}

int FbxScene::build() {
	Data &d = *data;
	const aiScene *scene = d.scene;
	if (!scene->mRootNode) {
		error = "Assimp gave no root node";
		return 0;
	}

	double value;
	up_axis = 2;
	if (read_metadata(scene, "UpAxis", value) && value >= 0.0 && value <= 2.0) up_axis = (int)value + 1;
	scale_factor = read_metadata(scene, "UnitScaleFactor", value) ? value : 1.0;

	// The tree, in pre-order. Helper nodes join the chain of the node they stand above; the
	// inverse geometric ones below a node only carry its children.
	struct Visit {
		const aiNode *node;
		int parent;
		Vector<Data::Component> chain;
	};
	std::vector<Visit> pending;
	pending.push_back(Visit{scene->mRootNode, -1, Vector<Data::Component>()});
	std::unordered_map<std::string, std::vector<int>> by_name;
	std::vector<std::pair<const aiNode *, int>> mesh_nodes;
	while (!pending.empty()) {
		Visit visit = std::move(pending.back());
		pending.pop_back();
		const aiNode *a = visit.node;
		HelperKind kind = helper_kind(a->mName.C_Str());
		int parent = visit.parent;
		if (kind == ChainHelper || kind == GeometricHelper) {
			visit.chain.append(Data::Component{a, kind == GeometricHelper, String()});
		} else if (kind == NotHelper) {
			if ((long long)d.nodes.size() >= MaxCount) {
				error = "the scene has too many nodes";
				return 0;
			}
			const int index = (int)d.nodes.size();
			d.nodes.emplace_back(new FbxNode);
			FbxNode &node = *d.nodes.back();
			node.name = a->mName.C_Str();
			node.scene = this;
			node.index = index;
			by_name[a->mName.C_Str()].push_back(index);
			Data::NodeData nd;
			nd.parent = parent;
			nd.first = d.components.size();
			// The chain's steps in order, with a step of no node for each animated one that has no
			// helper, where a node has helpers: its stacks move helpers, not the node itself.
			int present[ChainStepCount] = {}, helpers = 0, next = 0;
			for (const Data::Component &c : visit.chain) {
				const int step = c.geometric ? -1 : chain_step(helper_step(c.node->mName.C_Str()));
				if (step >= 0) present[step] = 1;
				helpers += !c.geometric;
			}
			auto add_missing = [&](int before) {
				for (; next < (int)(sizeof(AnimatedSteps) / sizeof(AnimatedSteps[0])) && AnimatedSteps[next] < before; next++) {
					const int step = AnimatedSteps[next];
					if (present[step] || helpers == 0) continue;
					Data::Component missing;
					missing.name.printf("%s%s%s", a->mName.C_Str(), HelperMark, ChainSteps[step]);
					d.components.append(missing);
				}
			};
			for (const Data::Component &c : visit.chain) {
				if (c.geometric) {
					node.geometric = node.geometric * to_dmat(c.node->mTransformation);
					continue;
				}
				const int step = chain_step(helper_step(c.node->mName.C_Str()));
				if (step >= 0) add_missing(step);
				d.components.append(c);
				if (step == chain_step("PostRotation")) {
					// the helper holds inverse(post)
					nd.post_rotated = 1;
					nd.post_fix = quat(to_dmat(c.node->mTransformation));
					nd.post_fix = nd.post_fix * nd.post_fix;
				}
			}
			add_missing(ChainStepCount);
			d.components.append(Data::Component{a, 0, String()});
			nd.end = d.components.size();
			d.node_data.append(nd);
			if (parent >= 0) d.nodes[(size_t)parent]->children.append(&node);
			if (a->mNumMeshes > 0) mesh_nodes.emplace_back(a, index);
			parent = index;
			visit.chain.clear();
		}
		for (unsigned i = a->mNumChildren; i-- > 0;) {
			if (a->mChildren[i]) pending.push_back(Visit{a->mChildren[i], parent, visit.chain});
		}
	}
	nodes.resize((int)d.nodes.size());
	for (size_t i = 0; i < d.nodes.size(); i++) nodes[(int)i] = d.nodes[i].get();

	d.static_globals.resize(nodes.size());
	d.globals.resize(nodes.size());
	d.globals_stamp.resize(nodes.size());
	for (unsigned &stamp : d.globals_stamp) stamp = 0;
	d.channel_of.resize(d.components.size());
	for (int &c : d.channel_of) c = -1;
	for (int i = 0; i < nodes.size(); i++) {
		const int parent = d.node_data[i].parent;
		dmat4x3 local = d.local(i, TimeInfinite);
		d.static_globals[i] = parent >= 0 ? d.static_globals[parent] * local : local;
	}

	for (const auto &entry : mesh_nodes) {
		FbxNode &node = *d.nodes[(size_t)entry.second];
		d.meshes.emplace_back(new FbxMesh);
		FbxMesh &mesh = *d.meshes.back();
		if (!build_mesh(d.assimp, scene, entry.first, mesh, node, error)) return 0;
		node.mesh = &mesh;
		// The cluster's link transform is meshBind x inverse(offset): Assimp's offset matrix is
		// the file's Transform of the cluster, the mesh's bind transform in the link's space.
		const dmat4x3 &bind = d.static_globals[node.index];
		for (FbxSkin &skin : mesh.skins) {
			for (FbxCluster &cluster : skin.clusters) cluster.transform_link = bind * inverse(cluster.transform_link);
		}
	}
	// Links by name; a bone outside the tree gets a node of its own that the tree does not hold.
	std::unordered_map<std::string, FbxNode *> outside;
	for (const auto &mesh : d.meshes) {
		for (FbxSkin &skin : mesh->skins) {
			for (FbxCluster &cluster : skin.clusters) {
				const std::string name = cluster.link_name.get();
				auto found = by_name.find(name);
				if (found != by_name.end()) {
					// note: a guess would move the skin with the wrong node, and that node's channel
					// (Assimp keeps one per name) with both nodes' curves
					const int node = pick_link(found->second, cluster);
					if (node < 0) {
						error.printf("several nodes are named \"%s\" and the bind pose does not tell which one a skin "
									 "cluster links",
							name.c_str());
						return 0;
					}
					cluster.link = d.nodes[(size_t)node].get();
					continue;
				}
				FbxNode *&node = outside[name];
				if (!node) {
					d.detached.emplace_back(new FbxNode);
					node = d.detached.back().get();
					node->name = cluster.link_name;
				}
				cluster.link = node;
			}
		}
	}

	for (unsigned i = 0; i < scene->mNumAnimations; i++) {
		const aiAnimation *anim = scene->mAnimations[i];
		if (!anim) continue;
		double tps = anim->mTicksPerSecond != 0.0 ? anim->mTicksPerSecond : 1.0;
		d.stacks.emplace_back(new FbxAnimStack);
		FbxAnimStack &stack = *d.stacks.back();
		stack.name = anim->mName.C_Str();
		// note: a custom time mode without a rate gives -1 ticks per second (times are then negated
		// seconds), and a stack's length in ticks, (stop - start) x -1, of exactly -1 Assimp takes
		// for an unknown one and replaces by the span of the keys. A positive length there is that
		// one-second stack (or one that ends before it starts, which then reads as one second).
		stack.stop = tps < 0.0 && anim->mDuration > 0.0 ? -1.0 / tps : anim->mDuration / tps;
		stack.animation = (int)i;
	}
	return 1;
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

// -- Mesh

int FbxMesh::getPolygonSize(int polygon) const {
	if (polygon < 0 || polygon >= getPolygonCount()) return -1;
	return polygon_starts[polygon + 1] - polygon_starts[polygon];
}

int FbxMesh::getPolygonVertexIndex(int polygon) const {
	if (polygon < 0 || polygon >= getPolygonCount()) return -1;
	return polygon_starts[polygon];
}

int FbxMesh::getPolygonVertex(int polygon, int vertex) const {
	int size = getPolygonSize(polygon);
	if (vertex < 0 || vertex >= size) return -1;
	return polygon_vertices[polygon_starts[polygon] + vertex];
}

int FbxMesh::getPolygonVertexNormal(int polygon, int vertex, vec3 &normal) const {
	int point = getPolygonVertex(polygon, vertex);
	if (point < 0 || point >= has_normal.size() || !has_normal[point]) return 0;
	normal = normals[point];
	return 1;
}
