// FbxScene's reading of a file: Assimp's FBX reader run over the file's bytes with the settings
// the layer needs, what it logs meanwhile judged line by line, the normals and tangents the file
// lacks made, and a small scene a new import process reads before its file is known.
#include "converter/importers/fbx/FbxSceneData.h"

#include <assimp/config.h>
#include <assimp/postprocess.h>

#include <cstring>
#include <string>
#include <unordered_set>

using namespace fbx_detail;

namespace {

// The steps every read runs: the file's own normals and tangents are kept and only missing ones
// made, as the kit's GenerateNormals (false, ...) and GenerateTangentsData (0, false) do. Nothing
// that would change units, axes, winding, corners or weights.
const unsigned PostProcess = aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace;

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
// holds: such a line fails the import, the others fail nothing, and a few that do not say which
// element made them are judged by what the file holds (FbxSceneLayers.cpp). A line not named here
// fails the import when it is an error (the text of an object Assimp failed to read is one), not
// when it is a warning. A text is what follows Assimp's "FBX: ", "FBX-DOM: ", "FBX-DOM (<token>) "
// or "FBX-Parser (<token>) ", with a '*' for the values it ends with (String::match). A line
// judged UnlessBlendShape waits for the next: it loses nothing when Assimp next drops the link of
// a blend shape to its channel (BlendShapeLink), as every blend shape is left out, and fails the
// import otherwise.
enum LogLevel { LogWarning, LogError };
const int AsTheFileShows = 2;
const int UnlessBlendShape = 3;
const char BlendShapeLink[] = "failed to read source object for incoming Shape -> BlendShapeChannel link, ignoring";
struct LogLine {
	LogLevel level;
	const char *text;
	int loses; // 1, 0, AsTheFileShows or UnlessBlendShape
};
const LogLine ReaderLog[] = {
	// a mesh without material gets Assimp's default one, which the layer leaves out again
	{LogError, "no material assigned to mesh, setting default material", 0},
	// a blend shape that Maya 2020 and later saves without normals, which Assimp drops
	{LogError, "did not find required element \"Normals\"", UnlessBlendShape},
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
	// the materials of the polygons
	{LogError, "expected material index, ignoring", 1},
	{LogError, "ignoring material assignments, access type not implemented: *", 1},
	// a layer that lists an element the geometry lacks (nothing to lose), an array of the wrong
	// length (empty, it holds nothing), an element mapped as Assimp does not read (normals by
	// polygon are given back; other elements are lost), a material index that names no material
	// of the model, or one Assimp can't see
	{LogError, "failed to resolve vertex layer element: *", AsTheFileShows},
	{LogError, "length of input data unexpected for *", AsTheFileShows},
	{LogError, "ignoring vertex data channel, access type not implemented: *", AsTheFileShows},
	{LogError, "material index out of bounds, setting default material", AsTheFileShows},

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

// Whether a text of the reader (after its prefix) loses something the .mesh holds: 1, 0,
// AsTheFileShows or UnlessBlendShape.
int log_line_loses(LogLevel level, const char *text) {
	for (const LogLine &known : ReaderLog) {
		if (known.level == level && String::match(known.text, text)) return known.loses;
	}
	return level == LogError;
}

// Assimp's log lines begin with their level and the thread: "Error, T0: ", "Warn,  T0: ".
const char ErrorLevel[] = "Error, ";
const char WarningLevel[] = "Warn,  ";
static_assert(sizeof(ErrorLevel) == sizeof(WarningLevel), "the levels take one width");
// The most distinct lines the file's structure judges: each names a geometry's counts or an
// element, so an ordinary file makes a few.
const int MaxJudgedLines = 1 << 12;

// The lines Assimp logs while it reads a file that say it lost something the .mesh holds, and
// those the file's structure judges.
struct ReadLog {
	int count = 0;
	String first; // the first MaxLostLines, one line each, without level and thread
	Vector<String> judged; // distinct, in the order heard; Assimp logs a line that repeats the
	                       // one before it once
	std::unordered_set<std::string> heard;
	String waiting; // an UnlessBlendShape line, until the next
	int blend_shapes = 0; // the blend shapes it dropped

	void lose(const String &line) {
		if (count++ >= MaxLostLines) return;
		if (first.size() > 0) first += '\n';
		first += line;
	}
	// What the line before this one (level and text; null at the end of the read) waited for.
	void settle(LogLevel level, const char *text) {
		if (waiting.size() == 0) return;
		if (text && level == LogWarning && strcmp(text, BlendShapeLink) == 0) blend_shapes++;
		else lose(waiting);
		waiting.clear();
	}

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
		ReadLog &log = *reinterpret_cast<ReadLog *>(user);
		const char *said = reader_text(line.get());
		log.settle(level, said);
		const int loses = log_line_loses(level, said);
		if (!loses) return;
		if (loses == UnlessBlendShape) {
			log.waiting = line;
			return;
		}
		if (loses == AsTheFileShows && (log.heard.count(line.get()) || (int)log.heard.size() < MaxJudgedLines)) {
			if (log.heard.insert(line.get()).second) log.judged.append(line);
			return;
		}
		log.lose(line);
	}
};

// Has Assimp read the file; null with Assimp's error text, or the first lines it logged while
// reading that say it lost something. Assimp keeps boolean properties as integers, 1 and 0.
// blend_shapes counts the blend shapes it dropped. The tree is the file's.
const aiScene *read_file(const AssimpApi &assimp, const Vector<char> &file, FileTree &tree, String &error,
	String &repeated_bone, int &blend_shapes) {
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
	lost.settle(LogError, nullptr);
	blend_shapes = lost.blend_shapes;
	if (!scene) {
		error = assimp.getErrorString();
		return nullptr;
	}
	PolygonNormals normals;
	if (lost.count > 0 || (lost.judged.size() > 0 && !judge_layer_lines(tree, scene, lost.judged, normals, error))) {
		if (lost.count > 0) error = lost.first;
		assimp.releaseImport(scene);
		return nullptr;
	}
	// note: a scene whose steps fail is released by Assimp. Normals by polygon are given after
	// Assimp made normals for the meshes without, which keeps those of polygons of no area, and
	// before it makes the tangents of them.
	if (normals.meshes.size() == 0) {
		scene = assimp.applyPostProcessing(scene, PostProcess);
	} else {
		scene = assimp.applyPostProcessing(scene, aiProcess_GenSmoothNormals);
		if (scene) apply_polygon_normals(normals, scene);
		if (scene) scene = assimp.applyPostProcessing(scene, aiProcess_CalcTangentSpace);
	}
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

} // namespace

namespace fbx_detail {

const char *reader_text(const char *line) {
	if (strncmp(line, "FBX: ", 5) == 0) return line + 5;
	if (strncmp(line, "FBX-DOM: ", 9) == 0) return line + 9;
	if (strncmp(line, "FBX-DOM (", 9) == 0 || strncmp(line, "FBX-Parser (", 12) == 0) {
		if (const char *token_end = strstr(line, ") ")) return token_end + 2;
	}
	return line;
}

int read_scene(FbxScene::Data &data, FileTree &tree, String &error, String &repeated_bone) {
	if (!load_assimp(data.assimp, error)) return 0;
	data.scene = read_file(data.assimp, data.file, tree, error, repeated_bone, data.blend_shapes);
	return data.scene != nullptr;
}

} // namespace fbx_detail

int FbxScene::warmUp() {
	AssimpApi assimp;
	String error, repeated_bone;
	if (!load_assimp(assimp, error)) return 0;
	Vector<char> file;
	file.resize((int)sizeof(WarmUpScene) - 1);
	memcpy(file.get(), WarmUpScene, sizeof(WarmUpScene) - 1);
	int blend_shapes;
	FileTree tree(file);
	const aiScene *scene = read_file(assimp, file, tree, error, repeated_bone, blend_shapes);
	if (scene) assimp.releaseImport(scene);
	return scene != nullptr;
}

int FbxScene::readOnly(const char *name) {
	FbxScene scene;
	if (!scene.initialize(name)) return 0;
	String error, repeated_bone;
	FileTree tree(scene.data->file);
	return read_scene(*scene.data, tree, error, repeated_bone);
}
