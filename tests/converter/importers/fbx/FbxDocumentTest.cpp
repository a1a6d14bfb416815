// The FBX layer's own reading of a file's node tree: files written by other tools and by hand,
// binary and ASCII, read as Assimp reads them (the same geometries with the same polygons, the
// same models), both widths of binary records and compressed arrays, and damaged files that fail
// with a reason.
#include "converter/importers/fbx/FbxDocument.h"

#include "FbxBinaryWriter.h"
#include "FbxTestUtil.h"
#include "core/platform/ChildProcess.h"
#include "support/AddressSpace.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Copies the view into a std::string, so that gtest compares the text itself and prints it when an
// expectation fails.
std::string str(std::string_view s) {
	return std::string(s.data(), s.size());
}

// Records a non-fatal failure that carries the document's error whenever load does not return 1.
// It also returns load's result, so callers can wrap it in ASSERT_TRUE and stop the test.
int loadDocument(FbxDocument &doc, const std::string &bytes) {
	const int ok = doc.load(bytes.data(), bytes.size());
	EXPECT_EQ(ok, 1) << doc.getError();
	return ok;
}

// Polygons and corners of each Mesh geometry by the name Assimp gives its meshes: the geometry's,
// or its model's where it has none.
using Counts = std::map<std::string, std::pair<int, int>>;

// Counts polygons and corners for every Geometry object of subclass Mesh. Geometries that share a
// name add into one entry, so the totals line up with Assimp's, where several meshes can carry one
// name.
Counts documentMeshes(const FbxDocument &doc) {
	Vector<FbxDocument::Object> objects;
	Vector<FbxDocument::Connection> connections;
	doc.getObjects(objects);
	doc.getConnections(connections);
	// Maps each object's id to its node, so that a connection's destination id leads to the object
	// whose name is borrowed.
	std::map<int64_t, int> node_of;
	for (const FbxDocument::Object &o : objects) node_of[o.id] = o.node;
	Counts counts;
	for (const FbxDocument::Object &o : objects) {
		if (doc.getName(o.node) != "Geometry" || doc.getObjectSubclass(o.node) != "Mesh") continue;
		std::string name = str(doc.getObjectName(o.node));
		for (const FbxDocument::Connection &c : connections) {
			// Putting the check first means a geometry with its own name scans no connections. A
			// nameless one stops at the first destination that supplies a name.
			if (!name.empty()) break;
			// The count check skips destinations that no object has, such as id 0 in
			// binaryTriangle. Without it, operator[] would insert a default node for them.
			if (c.source == o.id && node_of.count(c.destination)) name = str(doc.getObjectName(node_of[c.destination]));
		}
		Vector<int> corners;
		String reason;
		EXPECT_TRUE(doc.getIntegers(doc.findChild(o.node, "PolygonVertexIndex"), corners, reason)) << reason.get();
		int polygons = 0;
		// A polygon's last corner is stored negative. For example, {0, 1, -3} is one polygon of
		// three corners.
		for (int c : corners) polygons += c < 0;
		counts[name].first += polygons;
		counts[name].second += corners.size();
	}
	return counts;
}

// Builds the same (faces, corners) pair per mesh name as documentMeshes, so the two maps can be
// compared whole.
Counts assimpMeshes(const aiScene &scene) {
	Counts counts;
	for (unsigned m = 0; m < scene.mNumMeshes; m++) {
		const aiMesh &mesh = *scene.mMeshes[m];
		counts[mesh.mName.C_Str()].first += (int)mesh.mNumFaces;
		for (unsigned f = 0; f < mesh.mNumFaces; f++) counts[mesh.mName.C_Str()].second += (int)mesh.mFaces[f].mNumIndices;
	}
	return counts;
}

// Skips the root, which has no parent, and every helper node whose name holds "$AssimpFbx$". What
// remains should be the file's own models.
void assimpNodes(const aiNode *node, std::set<std::string> &names) {
	const std::string name = node->mName.C_Str();
	if (name.find("$AssimpFbx$") == std::string::npos && node->mParent) names.insert(name);
	for (unsigned i = 0; i < node->mNumChildren; i++) assimpNodes(node->mChildren[i], names);
}

// -- Files of other tools, as Assimp reads them

TEST(FbxDocument, ReadsFilesAsAssimpDoes) {
	// binary is the value isBinary must return for the file.
	const struct {
		std::string path;
		int binary;
	} files[] = {
		{fbxCorpus("animation_with_skeleton.fbx"), 1}, // Blender, compressed arrays
		{fbxCorpus("box.fbx"), 1},
		{fbxCorpus("global_settings.fbx"), 1},
		{fbxCorpus("huesitos.fbx"), 1},
		{fbxCorpus("phong_cube.fbx"), 1}, // Maya
		{fbxCorpus("spider.fbx"), 1},
		{fbxCorpus("box_orphant_embedded_texture.fbx"), 0}, // ASCII 7.5
		{fbxFixture("synthetic_skin.fbx"), 0},
		{fbxFixture("synthetic_materials.fbx"), 0},
	};
	for (const auto &f : files) {
		SCOPED_TRACE(f.path);
		const std::string bytes = readBytes(f.path);
		FbxDocument doc;
		ASSERT_TRUE(loadDocument(doc, bytes));
		EXPECT_EQ(doc.isBinary(), f.binary);
		Assimp::Importer importer;
		// Flags 0 ask for no post-processing, so Assimp's faces keep the file's corner counts
		// instead of being triangulated.
		const aiScene *scene = importer.ReadFile(f.path, 0);
		ASSERT_NE(scene, nullptr) << importer.GetErrorString();
		const Counts ours = documentMeshes(doc), theirs = assimpMeshes(*scene);
		EXPECT_EQ(ours, theirs);
		// Without this check, two empty maps would make the equality above pass trivially.
		EXPECT_FALSE(ours.empty());

		// every model is a node of Assimp's tree
		std::set<std::string> models, nodes;
		Vector<FbxDocument::Object> objects;
		doc.getObjects(objects);
		for (const FbxDocument::Object &o : objects) {
			// Models are compared as sets of names, so models that share a name count once, as
			// Assimp's tree keys nodes by name.
			if (doc.getName(o.node) == "Model") models.insert(str(doc.getObjectName(o.node)));
		}
		assimpNodes(scene->mRootNode, nodes);
		EXPECT_EQ(models, nodes);
	}
}

// -- Both widths of binary records, raw and compressed arrays

std::vector<fbxbin::Node> binaryTriangle(int compressed) {
	using namespace fbxbin;
	// Geometry 10 and model 20 are the only objects. One connection hangs the model from id 0,
	// another joins the geometry to the model. {0, 1, -3} makes one triangle over the nine
	// coordinates.
	Node geometry{"Geometry", {i64(10), objectName("TriMesh", "Geometry"), text("Mesh")},
		{{"Vertices", {doubles({0, 0, 0, 1, 0, 0, 0.5, 2, 0.25}, compressed)}, {}},
			{"PolygonVertexIndex", {ints({0, 1, -3}, compressed)}, {}}, {"GeometryVersion", {i32(124)}, {}}}};
	Node model{"Model", {i64(20), objectName("Tri", "Model"), text("Mesh")}, {{"Version", {i32(232)}, {}}}};
	// The FBXVersion child is written as 7400 in every variant; file() receives the record width
	// separately.
	return {{"FBXHeaderExtension", {}, {{"FBXHeaderVersion", {i32(1003)}, {}}, {"FBXVersion", {i32(7400)}, {}}}},
		{"Objects", {}, {geometry, model}},
		{"Connections", {}, {{"C", {text("OO"), i64(20), i64(0)}, {}}, {"C", {text("OO"), i64(10), i64(20)}, {}}}}};
}

TEST(FbxDocument, ReadsBothRecordWidthsAndCompressedArrays) {
	// At 7500 the binary record headers widen their offset and length fields from 32 to 64 bits.
	// The tree is the same, so both layouts must read alike.
	for (uint32_t version : {7400u, 7500u}) {
		for (int compressed : {0, 1}) {
			SCOPED_TRACE(testing::Message() << version << (compressed ? " compressed" : " raw"));
			TempDir dir;
			const std::string bytes = fbxbin::file(binaryTriangle(compressed), version);
			const std::string path = dir / "triangle.fbx";
			writeBytes(path, bytes);
			FbxDocument doc;
			ASSERT_TRUE(loadDocument(doc, bytes));
			Vector<FbxDocument::Object> objects;
			doc.getObjects(objects);
			ASSERT_EQ(objects.size(), 2);
			// Objects come back in file order, geometry before model.
			EXPECT_EQ(objects[0].id, 10);
			EXPECT_EQ(str(doc.getObjectName(objects[0].node)), "TriMesh");
			EXPECT_EQ(str(doc.getObjectSubclass(objects[0].node)), "Mesh");
			Vector<double> positions;
			String reason;
			ASSERT_TRUE(doc.getNumbers(doc.findChild(objects[0].node, "Vertices"), positions, reason)) << reason.get();
			int64_t length = 0;
			// Three vertices of three coordinates each give a declared length of 9.
			EXPECT_TRUE(doc.getArrayLength(doc.findChild(objects[0].node, "Vertices"), length, reason));
			EXPECT_EQ(length, 9);

			// Assimp reads the same triangle at the same places
			Assimp::Importer importer;
			const aiScene *scene = importer.ReadFile(path, 0);
			ASSERT_NE(scene, nullptr) << importer.GetErrorString();
			ASSERT_EQ(scene->mNumMeshes, 1u);
			const aiMesh &mesh = *scene->mMeshes[0];
			EXPECT_STREQ(mesh.mName.C_Str(), "TriMesh");
			ASSERT_EQ(mesh.mNumVertices, 3u);
			ASSERT_EQ(positions.size(), 9);
			for (unsigned v = 0; v < 3; v++) {
				// Assimp stores floats, so the comparison casts the doubles to float. Every value
				// here is exact in float, which lets EXPECT_EQ hold.
				EXPECT_EQ(mesh.mVertices[v].x, (float)positions[3 * v]);
				EXPECT_EQ(mesh.mVertices[v].y, (float)positions[3 * v + 1]);
				EXPECT_EQ(mesh.mVertices[v].z, (float)positions[3 * v + 2]);
			}
			Vector<FbxDocument::Connection> connections;
			doc.getConnections(connections);
			ASSERT_EQ(connections.size(), 2);
			// Connections keep file order: index 1 is the geometry joined to its model.
			EXPECT_EQ(str(connections[1].type), "OO");
			EXPECT_EQ(connections[1].source, 10);
			EXPECT_EQ(connections[1].destination, 20);
		}
	}
}

// -- Properties

TEST(FbxDocument, PropertiesReadAsTheirKinds) {
	// This text tests several rules at once. The first line is a comment. The property list
	// continues past ";note" onto the next line. The comma inside the quotes stays in the string.
	// T is a bare token. 1e400 overflows to HUGE_VAL. The child array also spans a line break.
	// That makes five properties.
	const std::string ascii = "; comment\nNode: 42, -7.5e1, \"Model::A, B\", T ;note\n, 1e400 {\n\ta: 1,2,\n3\n}\n";
	FbxDocument doc;
	ASSERT_TRUE(loadDocument(doc, ascii));
	const int node = doc.findChild(FbxDocument::Root, "Node");
	ASSERT_GE(node, 0);
	EXPECT_EQ(doc.getPropertyCount(node), 5);
	int64_t integer = 0;
	double number = 0.0;
	std::string_view s;
	EXPECT_TRUE(doc.getInteger(node, 0, integer));
	EXPECT_EQ(integer, 42);
	// -7.5e1 is written as a real, so getInteger refuses it even though its value, -75, is whole.
	EXPECT_FALSE(doc.getInteger(node, 1, integer));
	EXPECT_TRUE(doc.getNumber(node, 1, number));
	EXPECT_EQ(number, -75.0);
	EXPECT_TRUE(doc.getString(node, 2, s));
	EXPECT_EQ(str(s), "Model::A, B");
	EXPECT_FALSE(doc.getNumber(node, 2, number));
	// The bare T reads neither as a number nor, at index 5, does anything, since only indices 0 to
	// 4 exist.
	EXPECT_FALSE(doc.getNumber(node, 3, number));
	EXPECT_TRUE(doc.getNumber(node, 4, number));
	EXPECT_EQ(number, HUGE_VAL);
	EXPECT_FALSE(doc.getString(node, 5, s));
	Vector<int> values;
	String reason;
	// Given the node, getIntegers reads its child's array, three values across the line break.
	ASSERT_TRUE(doc.getIntegers(node, values, reason)) << reason.get();
	ASSERT_EQ(values.size(), 3);
	EXPECT_EQ(values[2], 3);

	using namespace fbxbin;
	// These are binary properties of types Y, C, I, F, D, L, S and R. The first three read as
	// integers -3, 1 and -5; the next two, a float and a double, read as numbers only.
	const std::string binary = file({{"Node",
										 {Property{'Y', le((int16_t)-3)}, Property{'C', "\x01"}, i32(-5), Property{'F', le(0.5f)},
											 f64(2.25), i64(1ll << 40), text("x"), Property{'R', "raw"}},
										 {}}},
		7400);
	ASSERT_TRUE(loadDocument(doc, binary));
	const int b = doc.findChild(FbxDocument::Root, "Node");
	ASSERT_GE(b, 0);
	ASSERT_EQ(doc.getPropertyCount(b), 8);
	const int64_t integers[] = {-3, 1, -5};
	for (int i = 0; i < 3; i++) {
		EXPECT_TRUE(doc.getInteger(b, i, integer));
		EXPECT_EQ(integer, integers[i]);
	}
	// A binary float, like an ASCII real, is a number and not an integer.
	EXPECT_FALSE(doc.getInteger(b, 3, integer));
	EXPECT_TRUE(doc.getNumber(b, 3, number));
	EXPECT_EQ(number, 0.5);
	EXPECT_TRUE(doc.getNumber(b, 4, number));
	EXPECT_EQ(number, 2.25);
	EXPECT_TRUE(doc.getInteger(b, 5, integer));
	EXPECT_EQ(integer, 1ll << 40);
	EXPECT_TRUE(doc.getString(b, 6, s));
	EXPECT_EQ(str(s), "x");
	// Raw bytes are not a string, and a node holding only scalars gives no integer array.
	EXPECT_FALSE(doc.getString(b, 7, s));
	EXPECT_FALSE(doc.getIntegers(b, values, reason));
}

// -- Damaged files

// Every cut of a file loads what stands before the cut or fails with a reason.
TEST(FbxDocument, EveryCutLoadsOrFails) {
	// Three documents: a compressed 7400 binary, a raw 7500 binary, and an ASCII fixture.
	for (const std::string &whole : {fbxbin::file(binaryTriangle(1), 7400), fbxbin::file(binaryTriangle(0), 7500),
			 readBytes(fbxFixture("synthetic_attributes.fbx"))}) {
		// Every proper prefix, from empty to one byte short.
		for (size_t cut = 0; cut < whole.size(); cut++) {
			const std::string bytes = whole.substr(0, cut);
			FbxDocument doc;
			// A failed load must leave an error and nothing but the root node, so no half-read
			// tree survives.
			if (!doc.load(bytes.data(), bytes.size())) {
				EXPECT_NE(doc.getError()[0], 0) << cut;
				EXPECT_EQ(doc.getNodeCount(), 1) << cut;
				continue;
			}
			// what it read, it reads whole
			for (int node = 1; node < doc.getNodeCount(); node++) {
				Vector<double> values;
				String reason;
				doc.getNumbers(node, values, reason);
			}
		}
	}
}

TEST(FbxDocument, DamagedTreesFailWithAReason) {
	using namespace fbxbin;
	const std::string triangle = file(binaryTriangle(0), 7400);
	// the first record's end offset, its property bytes, and a raw array's stored length
	std::string past_end = triangle, property_bytes = triangle, stored = triangle, encoding = triangle, type = triangle;
	// The binary header takes 27 bytes, so the first record starts there. Pointing its end offset
	// one byte past the file must be refused.
	const uint32_t beyond = (uint32_t)triangle.size() + 1;
	memcpy(&past_end[27], &beyond, 4);
	const uint32_t many = 1000;
	// In the 32-bit layout, a record begins with its end offset, property count and property byte
	// length, so +8 reaches the third.
	memcpy(&property_bytes[27 + 8], &many, 4);
	// From the type byte of the array, the count is at +1, the encoding at +5, the stored length
	// at +9 and the data at +13.
	const size_t vertices = triangle.find("Vertices") + 8; // its 'd', count, encoding, stored bytes
	ASSERT_EQ(triangle[vertices], 'd');
	// Nine raw doubles take 72 bytes, so a stored length of 71 disagrees with the count.
	stored[vertices + 9] = 71;
	// Only 0 and 1 are valid encodings here: raw and compressed.
	encoding[vertices + 5] = 2;
	type[vertices] = 'x';
	std::string deep_ascii, deep_binary_names;
	// 100 levels, past the limit of 64, in both the ASCII and binary forms.
	for (int i = 0; i < 100; i++) deep_ascii += "N: {\n";
	for (int i = 0; i < 100; i++) deep_ascii += "}\n";
	Node deep{"N", {}, {}};
	// Each pass wraps the previous node, so the nesting grows from the inside out.
	for (int i = 0; i < 100; i++) deep = Node{"N", {i32(i)}, {deep}};
	const struct {
		const char *name;
		std::string bytes;
		const char *error; // a part of it
	} cases[] = {
		{"end_offset_past_the_file", past_end, "outside its place"},
		{"properties_past_the_record", property_bytes, "run past its end"},
		{"raw_array_of_other_bytes", stored, "of other bytes than its length takes"},
		{"unknown_encoding", encoding, "unknown encoding"},
		{"unknown_property_type", type, "unknown type"},
		{"binary_nesting", file({deep}, 7400), "nest deeper than 64"},
		{"ascii_nesting", deep_ascii, "nest deeper than 64"},
		{"ascii_unclosed", "A: {\n\tB: 1\n", "ends inside node \"A\""},
		{"ascii_close_without_open", "A: 1\n}\n", "closes no node"},
		{"ascii_value_without_name", "1, 2\n", "follows no name"},
		{"ascii_open_without_name", "{\n}\n", "follows no name"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		FbxDocument doc;
		EXPECT_EQ(doc.load(c.bytes.data(), c.bytes.size()), 0);
		EXPECT_NE(strstr(doc.getError(), c.error), nullptr) << doc.getError();
		EXPECT_EQ(doc.getNodeCount(), 1);
	}

	// Assimp reads an ASCII file up to its first NUL
	const std::string nul = std::string("A: 1\n", 5) + '\0' + "}}}";
	FbxDocument doc;
	ASSERT_TRUE(loadDocument(doc, nul));
	EXPECT_EQ(doc.getNodeCount(), 2);
}

TEST(FbxDocument, DamagedArraysFailWithAReason) {
	using namespace fbxbin;
	const std::vector<double> values(1000, 0.0);
	// 1000 compressed doubles, which inflate to 8000 bytes.
	const std::string good = file({{"Array", {doubles(values, 1)}, {}}}, 7400);
	const size_t at = good.find("Array") + 5; // 'd', count, encoding, stored bytes, stream
	uint32_t stored;
	// The compressed length lies at +9, and the zlib stream begins at +13.
	memcpy(&stored, &good[at + 9], 4);
	std::string corrupt = good, checksum = good, longer = good, bomb = good;
	// Flips a byte in the middle of the deflate data.
	corrupt[at + 13 + stored / 2] ^= 0x55;
	// A zlib stream ends with its 4-byte Adler-32. Flipping the last byte leaves the data intact
	// but fails the check.
	checksum[at + 13 + stored - 1] ^= 0x55; // the stream's last byte: of its Adler-32
	const uint32_t more = 1001, huge = 1u << 26;
	// A count of 1001 expects 8008 bytes, where only 8000 come out.
	memcpy(&longer[at + 1], &more, 4);
	// 2^26 doubles come to 536870912 bytes, far more than the compressed bytes can hold, so the
	// read must refuse before it inflates.
	memcpy(&bomb[at + 1], &huge, 4);
	// Three ASCII failures: "x" is not a number, 2.5 is not whole, and 3000000000 exceeds the
	// int32 maximum of 2147483647.
	std::string ascii_text = "Array: *3 {\n\ta: 1,x,3\n}\n", ascii_ints = "Array: *2 {\n\ta: 1,2.5\n}\n",
				ascii_range = "Array: *1 {\n\ta: 3000000000\n}\n";
	const struct {
		const char *name;
		std::string bytes;
		int integers;
		const char *error;
	} cases[] = {
		{"corrupt_stream", corrupt, 0, "does not inflate to its 8000 bytes"},
		{"inflates_whole_but_fails_its_checksum", checksum, 0, "does not inflate to its 8000 bytes"},
		{"longer_than_it_inflates", longer, 0, "does not inflate to its 8008 bytes"},
		{"more_than_its_bytes_hold", bomb, 0, "more than its"},
		{"reals_as_integers", good, 1, "is not an integer"},
		{"ascii_text", ascii_text, 0, "\"x\", is not a number"},
		{"ascii_real_as_integer", ascii_ints, 1, "\"2.5\", is not an integer"},
		{"ascii_beyond_int", ascii_range, 1, "\"3000000000\", is outside int32"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		FbxDocument doc;
		ASSERT_TRUE(loadDocument(doc, c.bytes));
		const int node = doc.findChild(FbxDocument::Root, "Array");
		ASSERT_GE(node, 0);
		String reason;
		Vector<double> numbers;
		Vector<int> integers;
		// The flag picks the integer or the real reader. On failure, both output vectors must stay
		// empty.
		EXPECT_EQ(c.integers ? doc.getIntegers(node, integers, reason) : doc.getNumbers(node, numbers, reason), 0);
		EXPECT_NE(strstr(reason.get(), c.error), nullptr) << reason.get();
		EXPECT_EQ(numbers.size() + integers.size(), 0);
	}
	FbxDocument doc;
	ASSERT_TRUE(loadDocument(doc, good));
	Vector<double> numbers;
	String reason;
	EXPECT_TRUE(doc.getNumbers(doc.findChild(FbxDocument::Root, "Array"), numbers, reason)) << reason.get();
	EXPECT_EQ(numbers.size(), 1000);
}

// A compressed array's declared length is weighed against its compressed bytes before anything is
// allocated for it: 2^27 doubles (a gigabyte) declared in 40 bytes are refused as the damage they
// are, also in a process of 256 MB more address space than it holds, which runs out of memory
// where the array is allocated first.
TEST(FbxDocument, DeclaredLengthIsWeighedBeforeTheArrayIsAllocated) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
	using namespace fbxbin;
	// Ten compressed doubles, which the test confirms take 40 stored bytes.
	std::string bytes = file({{"Array", {doubles({0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5}, 1)}, {}}}, 7400);
	const size_t at = bytes.find("Array") + 5; // 'd', count, encoding, stored bytes, stream
	// 2^27 doubles at 8 bytes each are the 1073741824 bytes the message must name.
	const uint32_t declared = 1u << 27;
	memcpy(&bytes[at + 1], &declared, 4);
	uint32_t stored;
	memcpy(&stored, &bytes[at + 9], 4);
	Vector<char> output;
	String errors, reason;
	// The address-space limit is set inside the function that ChildProcess::run runs, and the
	// function passes the refusal's reason out through out.
	const int outcome = ChildProcess::run(
		[&](Vector<char> &out) {
			// Returns 0 if the limit can't be set, so the outcome is not Succeeded and the test
			// fails instead of running unbounded.
			if (!limitAddressSpace((size_t)256 << 20)) return 0;
			FbxDocument doc;
			Vector<double> values;
			String why;
			// Returns 0 both when the load fails and when the read succeeds; only a refused read
			// returns the reason.
			if (!doc.load(bytes.data(), bytes.size()) || doc.getNumbers(doc.findChild(FbxDocument::Root, "Array"), values, why)) return 0;
			out.resize(why.size());
			memcpy(out.get(), why.get(), (size_t)why.size());
			return 1;
		},
		output, errors, reason);
	ASSERT_EQ(outcome, ChildProcess::Succeeded) << reason.get() << errors.get();
	EXPECT_EQ(stored, 40u);
	// at + 13 is the byte where the compressed stream starts, which is the position the reason
	// reports.
	EXPECT_EQ(std::string(output.get(), (size_t)output.size()),
		"an array at byte " + std::to_string(at + 13) + " declares 1073741824 bytes, more than its " + std::to_string(stored) +
			" compressed bytes hold");
}

// What the compressed arrays of a document inflate to is bounded over all its reads, a read again
// counted again: each array within its own bounds, the reads past the document's fail with the
// reason, before they inflate anything.
TEST(FbxDocument, InflatingIsBoundedOverAllReads) {
	using namespace fbxbin;
	// 1000 doubles of 8 bytes each.
	const std::vector<double> values(1000, 1.0); // 8000 bytes each
	const std::string bytes = file({{"A", {doubles(values, 1)}, {}}, {"B", {doubles(values, 1)}, {}}, {"Raw", {doubles(values)}, {}}}, 7400);
	FbxDocument doc;
	ASSERT_TRUE(loadDocument(doc, bytes));
	// The limit of 20000 bytes applies to the sum of all reads, not to each array.
	doc.setInflateLimit(20000);
	// A and B bring the total to 16000. Reading A again would reach 24000, so it is refused, and a
	// refused read adds nothing. Raw inflates nothing and still reads. B again would also reach
	// 24000.
	const struct {
		const char *node;
		int read;
	} reads[] = {{"A", 1}, {"B", 1}, {"A", 0}, {"Raw", 1}, {"B", 0}};
	for (const auto &r : reads) {
		SCOPED_TRACE(r.node);
		Vector<double> numbers;
		String reason;
		EXPECT_EQ(doc.getNumbers(doc.findChild(FbxDocument::Root, r.node), numbers, reason), r.read) << reason.get();
		EXPECT_EQ(numbers.size(), r.read ? 1000 : 0);
		if (!r.read) {
			EXPECT_NE(strstr(reason.get(), "of 8000 bytes would take the arrays inflated past 20000 bytes in all"), nullptr) << reason.get();
		}
	}
	// a document read anew starts again
	ASSERT_TRUE(loadDocument(doc, bytes));
	Vector<double> numbers;
	String reason;
	EXPECT_TRUE(doc.getNumbers(doc.findChild(FbxDocument::Root, "A"), numbers, reason)) << reason.get();
}

} // namespace
