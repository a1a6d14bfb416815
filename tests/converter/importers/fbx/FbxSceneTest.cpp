// The FBX layer over Assimp: what Assimp 5.2.5 gives for each hand-written file, in the kit's
// shape. Every test pins one fact the importer relies on; a new Assimp that changes one fails here
// first.
#include "converter/importers/fbx/FbxScene.h"

#include "FbxTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace {

int openScene(FbxScene &scene, const std::string &path) {
	if (!scene.initialize(path.c_str())) {
		ADD_FAILURE() << "initialize: " << scene.getErrorString();
		return 0;
	}
	if (!scene.import()) {
		ADD_FAILURE() << "import: " << scene.getErrorString();
		return 0;
	}
	return 1;
}

FbxNode *findNode(FbxNode *node, const char *name) {
	if (!node) return nullptr;
	if (strcmp(node->getName(), name) == 0) return node;
	for (int i = 0; i < node->getChildCount(); i++) {
		if (FbxNode *found = findNode(node->getChild(i), name)) return found;
	}
	return nullptr;
}

int countNodes(FbxNode *node, int &helpers) {
	if (!node) return 0;
	if (strstr(node->getName(), "$AssimpFbx$")) helpers++;
	int n = 1;
	for (int i = 0; i < node->getChildCount(); i++) n += countNodes(node->getChild(i), helpers);
	return n;
}

vec3 cornerPosition(const FbxMesh &mesh, int polygon, int vertex) {
	const int point = mesh.getPolygonVertex(polygon, vertex);
	return point >= 0 ? mesh.getControlPoints()[point] : vec3(NAN, NAN, NAN);
}

// The element's value for a polygon vertex; the layer maps every element by control point.
template <class T>
T valueAt(const FbxMesh &mesh, const FbxLayerElementTemplate<T> *element, int polygon, int vertex) {
	EXPECT_EQ(element->getMappingMode(), FbxLayerElement::eByControlPoint);
	EXPECT_EQ(element->getReferenceMode(), FbxLayerElement::eDirect);
	return element->getDirectArray()[mesh.getPolygonVertex(polygon, vertex)];
}

void expectMatrix(const dmat4x3 &actual, const dmat4x3 &expected) {
	for (int i = 0; i < 12; i++) EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5) << "element " << i;
}

dmat4x3 eulerXYZ(double x, double y, double z) {
	return rotateZ(z) * rotateY(y) * rotateX(x);
}

// -- Axes, units and polygons

struct AxisCase {
	const char *up_axis; // the file's UpAxis (0-based)
	const char *unit;    // the file's UnitScaleFactor
	int expected_axis;
	double expected_scale;
};

TEST(FbxScene, AxisAndUnitAreReportedAndNotApplied) {
	const AxisCase cases[] = {
		{"0", "1", 1, 1.0},
		{"1", "100", 2, 100.0},
		{"2", "2.54", 3, 2.54},
	};
	for (const AxisCase &c : cases) {
		SCOPED_TRACE(c.up_axis);
		TempDir dir;
		const std::string path = fbxVariant(dir, "synthetic_cube.fbx",
			{{"\"UpAxis\", \"int\", \"Integer\", \"\",1", std::string("\"UpAxis\", \"int\", \"Integer\", \"\",") + c.up_axis},
				{"\"\",100", std::string("\"\",") + c.unit}});
		FbxScene scene;
		ASSERT_TRUE(openScene(scene, path));
		EXPECT_EQ(scene.getUpAxis(), c.expected_axis);
		EXPECT_NEAR(scene.getScaleFactor(), c.expected_scale, 1e-6);
		FbxNode *cube = findNode(scene.getRootNode(), "Cube");
		ASSERT_TRUE(cube && cube->getMesh());
		// the file's own coordinates, whatever the axis and unit
		const FbxMesh &mesh = *cube->getMesh();
		vec3 first = cornerPosition(mesh, 0, 0);
		EXPECT_EQ(first, vec3(1, 2, 3));
		expectMatrix(cube->evaluateGlobalTransform(FbxScene::TimeInfinite), dmat4x3());
	}
}

TEST(FbxScene, PolygonsStayWholeWithOneControlPointPerCorner) {
	FbxScene scene;
	ASSERT_TRUE(openScene(scene, fbxFixture("synthetic_cube.fbx")));
	const FbxMesh &mesh = *findNode(scene.getRootNode(), "Cube")->getMesh();
	EXPECT_STREQ(mesh.getName(), "CubeMesh");
	// the file's 8 points and 6 quads, in the file's polygon order
	const vec3 points[8] = {vec3(1, 2, 3), vec3(2, 2, 3), vec3(2, 3, 3), vec3(1, 3, 3), vec3(1, 2, 4), vec3(2, 2, 4),
		vec3(2, 3, 4), vec3(1, 3, 4)};
	const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
	ASSERT_EQ(mesh.getPolygonCount(), 6);
	EXPECT_EQ(mesh.getControlPointsCount(), 24);
	EXPECT_EQ(mesh.getPolygonVertexCount(), 24);
	for (int p = 0; p < 6; p++) {
		ASSERT_EQ(mesh.getPolygonSize(p), 4);
		EXPECT_EQ(mesh.getPolygonVertexIndex(p), 4 * p);
		for (int v = 0; v < 4; v++) {
			SCOPED_TRACE(testing::Message() << "polygon " << p << " vertex " << v);
			EXPECT_EQ(mesh.getPolygonVertex(p, v), 4 * p + v);
			EXPECT_EQ(cornerPosition(mesh, p, v), points[quads[p][v]]);
			// the file has no normals: Assimp makes unit ones
			vec3 n;
			ASSERT_TRUE(mesh.getPolygonVertexNormal(p, v, n));
			EXPECT_NEAR(length(n), 1.0f, 1e-5);
		}
	}
	EXPECT_EQ(mesh.getPolygonSize(6), -1);
	EXPECT_EQ(mesh.getPolygonVertex(0, 4), -1);
	EXPECT_EQ(mesh.getElementMaterialCount(), 0);
	EXPECT_EQ(mesh.getElementUVCount(), 0);
	EXPECT_EQ(mesh.getElementTangentCount(), 0);
}

// -- Transforms

TEST(FbxScene, PivotsAndGeometricTransformFoldIntoTheirNode) {
	FbxScene scene;
	ASSERT_TRUE(openScene(scene, fbxFixture("synthetic_pivots.fbx")));
	int helpers = 0;
	EXPECT_EQ(countNodes(scene.getRootNode(), helpers), 3);
	EXPECT_EQ(helpers, 0);
	FbxNode *root = scene.getRootNode();
	ASSERT_EQ(root->getChildCount(), 1);
	FbxNode *parent = root->getChild(0);
	EXPECT_STREQ(parent->getName(), "Parent");
	ASSERT_EQ(parent->getChildCount(), 1);
	FbxNode *child = parent->getChild(0);
	EXPECT_STREQ(child->getName(), "Child");
	ASSERT_TRUE(parent->getMesh());

	const dmat4x3 t = translate(10.0, 20.0, 30.0), r_offset = translate(1.0, 0.0, 0.0), r_pivot = translate(0.0, 1.0, 0.0);
	const dmat4x3 s_offset = translate(0.0, 0.0, 1.0), s_pivot = translate(1.0, 1.0, 0.0);
	const dmat4x3 global = t * r_offset * r_pivot * eulerXYZ(90, 0, 0) * eulerXYZ(0, 0, 90) *
		inverse(eulerXYZ(0, 30, 0)) * inverse(r_pivot) * s_offset * s_pivot * scale(2.0, 2.0, 2.0) * inverse(s_pivot);
	expectMatrix(parent->evaluateGlobalTransform(FbxScene::TimeInfinite), global);
	expectMatrix(parent->getGeometricTransform(), translate(5.0, 0.0, 0.0) * eulerXYZ(0, 90, 0) * scale(3.0, 3.0, 3.0));
	// the geometric transform moves the mesh only: the child hangs from the node without it
	expectMatrix(child->evaluateGlobalTransform(FbxScene::TimeInfinite), global * translate(0.0, 0.0, 7.0));
	expectMatrix(child->getGeometricTransform(), dmat4x3());
}

// -- Mesh contents

TEST(FbxScene, MaterialsGroupPolygonsInTheOrderOfFirstUse) {
	FbxScene scene;
	ASSERT_TRUE(openScene(scene, fbxFixture("synthetic_materials.fbx")));
	FbxNode *painted = findNode(scene.getRootNode(), "Painted");
	ASSERT_TRUE(painted && painted->getMesh());
	const FbxMesh &mesh = *painted->getMesh();
	EXPECT_STREQ(painted->getMaterialName(0), "Blue");
	EXPECT_STREQ(painted->getMaterialName(1), "Red");
	EXPECT_EQ(painted->getMaterialName(2), nullptr);
	ASSERT_EQ(mesh.getElementMaterialCount(), 1);
	const FbxLayerElement *materials = mesh.getElementMaterial(0);
	EXPECT_EQ(materials->getMappingMode(), FbxLayerElement::eByPolygon);
	ASSERT_EQ(materials->getIndexArray().size(), 3);
	// Blue's polygons (the file's 0 and 2) first, then Red's (the file's 1)
	const vec3 expected[3][3] = {
		{vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0)},
		{vec3(1, 0, 0), vec3(2, 0, 0), vec3(1, 1, 0)},
		{vec3(0, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)},
	};
	const int material[3] = {0, 0, 1};
	ASSERT_EQ(mesh.getPolygonCount(), 3);
	for (int p = 0; p < 3; p++) {
		SCOPED_TRACE(p);
		EXPECT_EQ(materials->getIndexArray()[p], material[p]);
		for (int v = 0; v < 3; v++) EXPECT_EQ(cornerPosition(mesh, p, v), expected[p][v]);
	}

	// Assimp's "DefaultMaterial" stands for none
	FbxNode *bare = findNode(scene.getRootNode(), "Bare");
	ASSERT_TRUE(bare && bare->getMesh());
	EXPECT_EQ(bare->getMesh()->getElementMaterialCount(), 0);
	EXPECT_EQ(bare->getMaterialName(0), nullptr);
}

TEST(FbxScene, LayerElementsKeepTheFileValues) {
	FbxScene scene;
	ASSERT_TRUE(openScene(scene, fbxFixture("synthetic_attributes.fbx")));
	const FbxMesh &mesh = *findNode(scene.getRootNode(), "Tri")->getMesh();
	ASSERT_EQ(mesh.getPolygonCount(), 1);
	ASSERT_EQ(mesh.getElementUVCount(), 2);
	ASSERT_EQ(mesh.getElementTangentCount(), 1);
	ASSERT_EQ(mesh.getElementVertexColorCount(), 1);
	const struct {
		vec3 normal;    // unnormalised, as written
		vec2 uv0, uv1;  // raw (u, v)
		vec4 tangent;   // w: the side of the binormal
		vec4 color;
	} corners[3] = {
		{vec3(0, 0, 2), vec2(0.25f, 0.75f), vec2(0, 0), vec4(1, 0, 0, 1), vec4(0, 0, 0, 0)},
		{vec3(0, 0, 3), vec2(2, -1), vec2(0.5f, 0), vec4(2, 0, 0, -1), vec4(1, 0.5f, 0.25f, 1)},
		{vec3(0, 0.5f, 0.5f), vec2(0.25f, 0.75f), vec2(0, 0.5f), vec4(1, 1, 0, 1), vec4(0, 0, 0, 1)},
	};
	for (int v = 0; v < 3; v++) {
		SCOPED_TRACE(v);
		vec3 n;
		ASSERT_TRUE(mesh.getPolygonVertexNormal(0, v, n));
		EXPECT_EQ(n, corners[v].normal);
		EXPECT_EQ(valueAt(mesh, mesh.getElementUV(0), 0, v), corners[v].uv0);
		EXPECT_EQ(valueAt(mesh, mesh.getElementUV(1), 0, v), corners[v].uv1);
		const vec4 t = valueAt(mesh, mesh.getElementTangent(0), 0, v);
		EXPECT_EQ(t, corners[v].tangent) << t.x << " " << t.y << " " << t.z << " " << t.w;
		EXPECT_EQ(valueAt(mesh, mesh.getElementVertexColor(0), 0, v), corners[v].color);
	}
}

TEST(FbxScene, SkinClustersGiveTheLinkBindAndRawWeights) {
	FbxScene scene;
	ASSERT_TRUE(openScene(scene, fbxFixture("synthetic_skin.fbx")));
	FbxNode *body = findNode(scene.getRootNode(), "Body");
	ASSERT_TRUE(body && body->getMesh());
	FbxMesh &mesh = *body->getMesh();
	ASSERT_EQ(mesh.getSkinCount(), 1);
	FbxSkin *skin = mesh.getSkin(0);
	ASSERT_EQ(skin->getClusterCount(), 2);

	// the file's weights by control point position; every corner of a point carries its weight,
	// from both pieces Assimp split the mesh into
	using Point = std::tuple<float, float, float>;
	const struct {
		const char *link;
		double transform_link[16]; // as the file writes it, column after column
		std::map<Point, double> weights;
		int corners;
	} clusters[2] = {
		{"Root", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, {{Point(0, 0, 0), 1.0}, {Point(1, 0, 0), 0.5}, {Point(0, 1, 0), 0.0005}}, 5},
		{"Tip", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 3, 3, 1}, {{Point(1, 0, 0), 0.7}, {Point(1, 1, 0), 1.0}, {Point(2, 0, 0), 1.0}}, 6},
	};
	for (int c = 0; c < 2; c++) {
		SCOPED_TRACE(clusters[c].link);
		const FbxCluster *cluster = skin->getCluster(c);
		ASSERT_TRUE(cluster->getLink());
		EXPECT_EQ(cluster->getLink(), findNode(scene.getRootNode(), clusters[c].link));
		// the mesh node stands at (0, 0, 5): the link's bind is the file's, not the offset's
		dmat4x3 link;
		cluster->getTransformLinkMatrix(link);
		expectMatrix(link, dmat4x3(clusters[c].transform_link, 0));
		ASSERT_EQ(cluster->getControlPointIndicesCount(), clusters[c].corners);
		for (int k = 0; k < cluster->getControlPointIndicesCount(); k++) {
			const int point = cluster->getControlPointIndices()[k];
			ASSERT_TRUE(point >= 0 && point < mesh.getControlPointsCount());
			const vec3 &p = mesh.getControlPoints()[point];
			auto found = clusters[c].weights.find(Point(p.x, p.y, p.z));
			ASSERT_NE(found, clusters[c].weights.end()) << p.x << " " << p.y << " " << p.z;
			EXPECT_NEAR(cluster->getControlPointWeights()[k], found->second, 1e-7);
		}
	}
}

TEST(FbxScene, TwoClustersOfOneBoneAreRefused) {
	// Assimp lists bone B0 twice with the first cluster's weights only; the scene must still be
	// freed once, whole
	TempDir dir;
	const std::string identity = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1";
	const std::string path = fbxVariant(dir, "synthetic_shared_skeleton.fbx",
		{{"\tDeformer: 60,", "\tDeformer: 56, \"SubDeformer::\", \"Cluster\" {\n\t\tVersion: 100\n\t\tIndexes: *2 {\n\t\t\ta: 1,2\n\t\t}\n"
									"\t\tWeights: *2 {\n\t\t\ta: 0.25,1\n\t\t}\n\t\tTransform: *16 {\n\t\t\ta: " + identity + "\n\t\t}\n"
									"\t\tTransformLink: *16 {\n\t\t\ta: " + identity + "\n\t\t}\n\t}\n\tDeformer: 60,"},
			{"\tC: \"OO\",60,11", "\tC: \"OO\",56,50\n\tC: \"OO\",40,56\n\tC: \"OO\",60,11"}});
	FbxScene scene;
	ASSERT_EQ(scene.initialize(path.c_str()), 1);
	EXPECT_EQ(scene.import(), 0);
	EXPECT_EQ(scene.getStatusCode(), FbxScene::eFailure);
	EXPECT_STREQ(scene.getErrorString(),
		"two skin clusters of one mesh link bone \"B0\", which Assimp reads as one with the weights of only the first");
	EXPECT_EQ(scene.getRootNode(), nullptr);
}

// -- Animation stacks

TEST(FbxScene, StacksCountFromTheirStartAndCurvesAreEvaluatedAtTimes) {
	// Every time mode gives the same seconds, also a custom rate Assimp leaves at -1.
	const char *const modes[] = {"6", "0", "1", "11", "14", "14\n\t\tP: \"CustomFrameRate\", \"double\", \"Number\", \"\",12"};
	for (const char *mode : modes) {
		SCOPED_TRACE(mode);
		TempDir dir;
		const std::string path = fbxVariant(dir, "synthetic_animation.fbx",
			{{"\"TimeMode\", \"enum\", \"\", \"\",6", std::string("\"TimeMode\", \"enum\", \"\", \"\",") + mode}});
		FbxScene scene;
		ASSERT_TRUE(openScene(scene, path));
		// the stack without curves is gone
		Vector<String> names;
		scene.fillAnimStackNameArray(names);
		ASSERT_EQ(names.size(), 1);
		EXPECT_STREQ(names[0].get(), "Take 001");
		EXPECT_EQ(scene.findAnimStack("Empty"), nullptr);
		FbxAnimStack *stack = scene.findAnimStack("Take 001");
		ASSERT_TRUE(stack);
		EXPECT_EQ(stack->getLocalStart(), 0.0);
		EXPECT_NEAR(stack->getLocalStop(), 2.0, 1e-9);

		FbxNode *pivoted = findNode(scene.getRootNode(), "Pivoted");
		FbxNode *rotated = findNode(scene.getRootNode(), "PreRotated");
		ASSERT_TRUE(pivoted && rotated);
		scene.setCurrentAnimationStack(stack);
		// x runs from 10 to 50 over the stack, held after its end. The axes without a curve read
		// 0 where the kit keeps the node's 20 and 30: Assimp's channel of a pivoted node.
		const double times[] = {0.0, 1.0, 2.0, 5.0};
		const double xs[] = {10.0, 30.0, 50.0, 50.0};
		for (int i = 0; i < 4; i++) {
			SCOPED_TRACE(times[i]);
			expectMatrix(pivoted->evaluateGlobalTransform(times[i]), translate(xs[i], 0.0, 0.0));
		}
		// the channel of a node with only a pre-rotation stands for its whole chain
		expectMatrix(rotated->evaluateGlobalTransform(1.0), translate(1.0, 0.0, 0.0) * rotateX(90.0) * rotateZ(45.0));
		// the static values, whatever stack is current
		expectMatrix(pivoted->evaluateGlobalTransform(FbxScene::TimeInfinite), translate(10.0, 20.0, 30.0));
		expectMatrix(rotated->evaluateGlobalTransform(FbxScene::TimeInfinite), translate(1.0, 0.0, 0.0) * rotateX(90.0));
		scene.setCurrentAnimationStack(nullptr);
		expectMatrix(pivoted->evaluateGlobalTransform(1.0), translate(10.0, 20.0, 30.0));
	}
}

// The stack's length in seconds: Assimp gives a custom time mode without a rate -1 ticks per
// second, and a stack of exactly one second then the span of its keys in place of its length.
TEST(FbxScene, StackLengthHoldsInEveryTimeMode) {
	const struct {
		const char *name;
		const char *mode;        // TimeMode
		const char *start, *stop; // LocalStart and LocalStop of "Take 001", in ticks
		double length;
	} cases[] = {
		{"custom_one_second", "14", "46186158000", "92372316000", 1.0},
		{"custom_one_second_between_keys", "14", "92372316000", "138558474000", 1.0},
		{"custom_three_seconds", "14", "0", "138558474000", 3.0},
		{"thirty_one_second_between_keys", "6", "92372316000", "138558474000", 1.0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = fbxVariant(dir, "synthetic_animation.fbx",
			{{"\"TimeMode\", \"enum\", \"\", \"\",6", std::string("\"TimeMode\", \"enum\", \"\", \"\",") + c.mode},
				{"\"LocalStart\", \"KTime\", \"Time\", \"\",46186158000", std::string("\"LocalStart\", \"KTime\", \"Time\", \"\",") + c.start},
				{"\"LocalStop\", \"KTime\", \"Time\", \"\",138558474000", std::string("\"LocalStop\", \"KTime\", \"Time\", \"\",") + c.stop}});
		FbxScene scene;
		ASSERT_TRUE(openScene(scene, path));
		FbxAnimStack *stack = scene.findAnimStack("Take 001");
		ASSERT_TRUE(stack);
		EXPECT_EQ(stack->getLocalStart(), 0.0);
		EXPECT_NEAR(stack->getLocalStop(), c.length, 1e-9);
	}
}

// What Assimp's resampling keeps of a stack's range: a range that starts between keys loses the
// key before it (x of Pivoted, linear from 10 at 1 s to 50 at 3 s, reads 50 throughout the stack
// from 2 s to 3 s), and a stack without a range spans its keys.
TEST(FbxScene, StackRangeBetweenKeysLosesTheKeysOutsideIt) {
	const std::string range = "\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\",46186158000\n"
							  "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",138558474000\n";
	const struct {
		const char *name;
		std::string range;
		double length;
		double xs[3]; // at the stack's start, middle and end
	} cases[] = {
		{"second_half", "\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\",92372316000\n"
						"\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",138558474000\n",
			1.0, {50.0, 50.0, 50.0}},
		{"no_range", "", 2.0, {10.0, 30.0, 50.0}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		FbxScene scene;
		ASSERT_TRUE(openScene(scene, fbxVariant(dir, "synthetic_animation.fbx", {{range, c.range}})));
		FbxAnimStack *stack = scene.findAnimStack("Take 001");
		ASSERT_TRUE(stack);
		EXPECT_NEAR(stack->getLocalStop(), c.length, 1e-9);
		scene.setCurrentAnimationStack(stack);
		FbxNode *pivoted = findNode(scene.getRootNode(), "Pivoted");
		ASSERT_TRUE(pivoted);
		for (int i = 0; i < 3; i++) {
			SCOPED_TRACE(i);
			expectMatrix(pivoted->evaluateGlobalTransform(c.length * i / 2), translate(c.xs[i], 0.0, 0.0));
		}
	}
}

// Assimp reads the layers of a stack as one: each axis takes the last layer's curve, at full
// weight. Where the curve of layer "Over" also turns Bone about z, Bone takes it whole, from the
// start, where the kit gives Over no weight. checkLayerBlend refuses such a node, and Prop of the
// file as written, which Over alone moves.
TEST(FbxScene, LayersOfAStackAreReadAsOne) {
	TempDir dir;
	const std::string layers = fbxFixture("synthetic_animation_layers.fbx");
	const std::string both = fbxVariant(dir, "synthetic_animation_layers.fbx",
		{{"C: \"OP\",140,60, \"Lcl Translation\"", "C: \"OP\",140,50, \"Lcl Rotation\""},
			{"C: \"OP\",150,140, \"d|X\"", "C: \"OP\",150,140, \"d|Z\""}});
	const struct {
		const std::string &file;
		const char *node;
		double time;
		dmat4x3 expected;
		const char *reason; // null where the node moves as the kit blends the layers
	} cases[] = {
		{layers, "Bone", 0.5, translate(1.0, 0.0, 0.0) * rotateZ(45.0), nullptr},
		{layers, "Rig", 0.5, dmat4x3(), nullptr},
		{layers, "Prop", 0.5, translate(5.0, 0.0, 0.0), "layer \"Over\", not its first, moves node \"Prop\""},
		{both, "Bone", 0.5, translate(1.0, 0.0, 0.0) * rotateZ(5.0), "layers \"Base\" and \"Over\" both move node \"Bone\""},
		{both, "Bone", 1.0, translate(1.0, 0.0, 0.0) * rotateZ(10.0), "layers \"Base\" and \"Over\" both move node \"Bone\""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.file << " " << c.node << " " << c.time);
		FbxScene scene;
		ASSERT_TRUE(openScene(scene, c.file));
		FbxAnimStack *stack = scene.findAnimStack("Take");
		FbxNode *node = findNode(scene.getRootNode(), c.node);
		ASSERT_TRUE(stack && node);
		scene.setCurrentAnimationStack(stack);
		expectMatrix(node->evaluateGlobalTransform(c.time), c.expected);
		String reason;
		EXPECT_EQ(scene.checkLayerBlend(stack, node, reason), c.reason ? 0 : 1);
		EXPECT_STREQ(reason.get(), c.reason ? c.reason : "");
	}
}

// A stack's channels move the steps of a node's chain as the static transform places them: a
// post-rotation stays inverted under an animated rotation, and a pivoted node's step that only an
// earlier stack animates (Assimp makes helpers for the last stack's steps only) is put in its
// place in the chain.
TEST(FbxScene, ChannelsMoveTheStepsOfTheChain) {
	const dmat4x3 arm = translate(1.0, 0.0, 0.0) * rotateZ(90.0), post = inverse(rotateX(30.0));
	const dmat4x3 pivot = translate(0.0, 1.0, 0.0);
	const struct {
		const char *file, *stack, *node;
		double time;
		dmat4x3 expected;
	} cases[] = {
		{"synthetic_post_rotation.fbx", nullptr, "Arm", FbxScene::TimeInfinite, arm * post},
		{"synthetic_post_rotation.fbx", "Take 001", "Arm", 0.0, arm * post},
		{"synthetic_post_rotation.fbx", "Take 001", "Arm", 0.5, arm * rotateX(45.0) * post},
		{"synthetic_post_rotation.fbx", "Take 001", "Arm", 1.0, arm * rotateX(90.0) * post},
		{"synthetic_pivot_stacks.fbx", nullptr, "Pivoted", FbxScene::TimeInfinite, dmat4x3()},
		{"synthetic_pivot_stacks.fbx", "Move", "Pivoted", 0.0, dmat4x3()},
		{"synthetic_pivot_stacks.fbx", "Move", "Pivoted", 0.5, translate(15.0, 0.0, 0.0) * pivot * rotateZ(45.0) * inverse(pivot)},
		{"synthetic_pivot_stacks.fbx", "Move", "Pivoted", 1.0, translate(30.0, 0.0, 0.0) * pivot * rotateZ(90.0) * inverse(pivot)},
		{"synthetic_pivot_stacks.fbx", "Grow", "Pivoted", 0.5, scale(1.5, 1.0, 1.0)},
		{"synthetic_pivot_stacks.fbx", "Grow", "Pivoted", 1.0, scale(2.0, 1.0, 1.0)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.file << " " << (c.stack ? c.stack : "static") << " " << c.time);
		FbxScene scene;
		ASSERT_TRUE(openScene(scene, fbxFixture(c.file)));
		FbxNode *node = findNode(scene.getRootNode(), c.node);
		ASSERT_TRUE(node);
		if (c.stack) {
			FbxAnimStack *stack = scene.findAnimStack(c.stack);
			ASSERT_TRUE(stack);
			scene.setCurrentAnimationStack(stack);
		}
		expectMatrix(node->evaluateGlobalTransform(c.time), c.expected);
	}
}

// Assimp keeps a node's InheritType in the node's metadata, below the helpers of its chain; a node
// without one takes the kit's default, and a value the kit does not know fails the import.
TEST(FbxScene, InheritTypeIsTheNodesOwn) {
	FbxScene scene;
	ASSERT_TRUE(openScene(scene, fbxFixture("synthetic_inherit_types.fbx")));
	const std::pair<const char *, FbxNode::EInheritType> nodes[] = {{"Grand", FbxNode::eInheritRSrs},
		{"Parent", FbxNode::eInheritRSrs}, {"ChildRrSs", FbxNode::eInheritRrSs}, {"ChildRSrs", FbxNode::eInheritRSrs},
		{"ChildRrs", FbxNode::eInheritRrs}, {"ChildDefault", FbxNode::eInheritRrSs}};
	for (const auto &n : nodes) {
		SCOPED_TRACE(n.first);
		FbxNode *node = findNode(scene.getRootNode(), n.first);
		ASSERT_TRUE(node);
		EXPECT_EQ(node->getTransformationInheritType(), n.second);
	}

	TempDir dir;
	const std::string path = fbxVariant(dir, "synthetic_inherit_types.fbx",
		{{"\"InheritType\", \"enum\", \"\", \"\",2", "\"InheritType\", \"enum\", \"\", \"\",3"}});
	FbxScene unknown;
	ASSERT_EQ(unknown.initialize(path.c_str()), 1) << unknown.getErrorString();
	EXPECT_EQ(unknown.import(), 0);
	EXPECT_STREQ(unknown.getErrorString(), "node \"ChildRrs\" has inherit type 3, none of 0 (RrSs), 1 (RSrs) and 2 (Rrs)");
	EXPECT_EQ(unknown.getRootNode(), nullptr);
}

// Every node of the node-evaluation fixtures stands where the authoring tools pose it, at the
// default pose and at a frame: an Rrs node leaves out its parent's local scaling after its
// translation and pre-rotation, rotation order, pre- and post-rotation apply only with
// RotationActive 1 and RotationSpaceForLimitOnly 0, and a geometric rotation is composed in XYZ.
TEST(FbxScene, NodesStandWhereTheAuthoringToolsPoseThem) {
	for (const NodeEvaluationFixture &fixture : NodeEvaluationFixtures) {
		SCOPED_TRACE(fixture.name);
		FbxScene scene;
		ASSERT_TRUE(openScene(scene, fbxFixture(std::string(fixture.name) + ".fbx")));
		const ExpectedPose expected = readExpectedPose(fixture.name);
		ASSERT_FALSE(expected.nodes.empty());
		for (const ExpectedPose::Node &n : expected.nodes) {
			SCOPED_TRACE(testing::Message() << n.name << " frame " << n.frame);
			FbxNode *node = findNode(scene.getRootNode(), n.name.c_str());
			ASSERT_TRUE(node);
			scene.setCurrentAnimationStack(n.frame < 0 ? nullptr : scene.findAnimStack("Take 001"));
			const double time = n.frame < 0 ? FbxScene::TimeInfinite : n.frame / 30.0;
			expectMatrix(node->evaluateGlobalTransform(time), dmat4x3(n.rows, 1));
		}
	}
}

// A rig hides a part by scaling a node to 0: its Rrs children stand where the product tends to,
// the parent's scaling undone without dividing by it. Parent (1, 0, 1) at (2, 0, 0); Joint1 at
// Parent's origin (its translation (0, 2, 0) scaled to nothing), turned Rz90 and scaled (2, 1, 1)
// as its own; Joint2, Rrs under it, at Joint1's (1.5, 0, 0) = (2, 3, 0), turned Rz90 x Rz30.
TEST(FbxScene, RrsNodesUnderAParentScaledToZeroStayDefined) {
	TempDir dir;
	FbxScene scene;
	ASSERT_TRUE(openScene(scene, fbxVariant(dir, "synthetic_rrs_chain.fbx", {{"\"A\",1,3,1", "\"A\",1,0,1"}})));
	const double h = 0.866025403784439;
	const double joint1[16] = {0, -1, 0, 2, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	const double joint2[16] = {-0.5, -h, 0, 2, h, -0.5, 0, 3, 0, 0, 1, 0, 0, 0, 0, 1};
	expectMatrix(findNode(scene.getRootNode(), "Joint1")->evaluateGlobalTransform(FbxScene::TimeInfinite), dmat4x3(joint1, 1));
	expectMatrix(findNode(scene.getRootNode(), "Joint2")->evaluateGlobalTransform(FbxScene::TimeInfinite), dmat4x3(joint2, 1));
}

// Assimp keeps nodes by name only: of the nodes of one name in the file's own tree, a node's
// rotation is that of the one whose rotation Assimp read, and where several of them stand so but
// would be turned otherwise to XYZ the import is refused.
TEST(FbxScene, NodesOfOneNameTakeTheRotationAssimpReadOfThem) {
	const ExpectedPose expected = readExpectedPose("synthetic_rotation_active");
	auto rows = [&](const char *name) {
		for (const ExpectedPose::Node &n : expected.nodes) {
			if (n.name == name) return dmat4x3(n.rows, 1);
		}
		ADD_FAILURE() << name;
		return dmat4x3();
	};
	// two ZYX nodes turned apart, renamed alike
	const Edits twins = {{"\"Model::ZYX_Off\"", "\"Model::Twin\""}, {"\"Model::ZYX_LimitOnly\"", "\"Model::Twin\""}};
	// (30, 40, 0) in ZYX is Rx30 x Ry40, which these angles are in XYZ (Rz x Ry x Rx)
	const Edits alike = {{"\"Model::ZYX_Off\"", "\"Model::Twin\""}, {"\"Model::XYZ_Off\"", "\"Model::Twin\""},
		{"\"A\",50,55,15", "\"A\",30,40,0"}, {"\"A\",20,40,60", "\"A\",37.0045019859504,33.8258449705697,22.7604762746166"}};
	TempDir dir;
	FbxScene scene;
	ASSERT_TRUE(openScene(scene, fbxVariant(dir, "synthetic_rotation_active.fbx", twins)));
	int seen = 0;
	for (int i = 0; i < scene.getRootNode()->getChildCount(); i++) {
		const FbxNode *node = scene.getRootNode()->getChild(i);
		if (strcmp(node->getName(), "Twin") != 0) continue;
		seen++;
		const dmat4x3 global = node->evaluateGlobalTransform(FbxScene::TimeInfinite);
		// ZYX_Off stands at y 0, ZYX_LimitOnly at y 12
		expectMatrix(global, rows(global.m[10] < 6.0 ? "ZYX_Off" : "ZYX_LimitOnly"));
	}
	EXPECT_EQ(seen, 2);

	FbxScene refused;
	const std::string path = fbxVariant(dir, "synthetic_rotation_active.fbx", alike, "alike.fbx");
	ASSERT_EQ(refused.initialize(path.c_str()), 1) << refused.getErrorString();
	EXPECT_EQ(refused.import(), 0);
	EXPECT_STREQ(refused.getErrorString(), "several nodes are named \"Twin\" and their rotations do not tell which one Assimp read");
}

// Assimp composes an animated rotation in the node's order; where the kit takes it in XYZ each
// key is turned, which a key at the gimbal lock of the order does not allow: its angles about the
// first and last axes can't be told apart.
TEST(FbxScene, RotationKeysAtAGimbalLockCantBeTurnedToXYZ) {
	const struct {
		const char *name;
		const char *keys; // ZYX_Off's y keys
		const char *reason; // of ZYX_Off; the other nodes are told
	} cases[] = {
		{"apart from the lock", "a: 40,50,-10", ""},
		{"at the lock", "a: 40,90,-10",
			"node \"ZYX_Off\" of rotation order ZYX without RotationActive turns 90 degrees about its middle axis at 0.333333 s, "
			"where the angles Assimp composed in that order can't be told apart to be taken in XYZ"},
		{"near the lock", "a: 40,-89.95,-10",
			"node \"ZYX_Off\" of rotation order ZYX without RotationActive turns 90 degrees about its middle axis at 0.333333 s, "
			"where the angles Assimp composed in that order can't be told apart to be taken in XYZ"},
		{"out of the lock", "a: 40,-89.85,-10", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		FbxScene scene;
		ASSERT_TRUE(openScene(scene, fbxVariant(dir, "synthetic_rotation_order_animated.fbx", {{"a: 40,50,-10", c.keys}})));
		scene.setCurrentAnimationStack(scene.findAnimStack("Take 001"));
		for (const char *name : {"ZYX_Off", "YXZ_Off_Pivoted", "ZYX_On"}) {
			SCOPED_TRACE(name);
			FbxNode *node = findNode(scene.getRootNode(), name);
			ASSERT_TRUE(node);
			String reason;
			const int locked = *c.reason && strcmp(name, "ZYX_Off") == 0;
			EXPECT_EQ(scene.checkRotation(node, reason), !locked);
			EXPECT_STREQ(reason.get(), locked ? c.reason : "");
		}
	}
}

// -- Files it refuses

TEST(FbxScene, InitializeTakesOnlyFbxFilesAssimpReads) {
	TempDir dir;
	const std::string box = readBytes(fbxCorpus("box.fbx"));
	ASSERT_GT(box.size(), 27u);
	// the binary header's version, a little-endian uint32 at byte 23
	auto binary = [&](const char *file, int version) {
		std::string bytes = box;
		for (int i = 0; i < 4; i++) bytes[23 + i] = (char)(version >> (8 * i) & 0xff);
		writeBytes(dir / file, bytes);
	};
	binary("old_binary.fbx", 6100);
	binary("binary_7099.fbx", 7099);
	binary("binary_7100.fbx", 7100);
	fbxVariant(dir, "synthetic_cube.fbx", {{"; FBX 7.4.0", "; FBX 6.1.0"}}, "old_ascii.fbx");
	fbxVariant(dir, "synthetic_cube.fbx", {{"; FBX 7.4.0", "; FBX 7.1.0"}}, "ascii_7100.fbx");
	// Assimp reads an ASCII file with blank lines before its "; FBX" line, or without that line
	const std::string cube = readBytes(fbxFixture("synthetic_cube.fbx"));
	writeBytes(dir / "blank_lines.fbx", "\n  \r\n\t\n" + cube);
	writeBytes(dir / "no_comment.fbx", cube.substr(cube.find("FBXHeaderExtension")));
	writeBytes(dir / "text.fbx", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
	writeBytes(dir / "empty.fbx", "");
	writeBytes(dir / "blank.fbx", "\n\n  \n");
	const struct {
		const char *file;
		int status;
		const char *error; // a part of it; "" for a file that is read
		int major, minor, revision;
	} cases[] = {
		{"missing.fbx", FbxScene::eFailure, "can't open the file", 0, 0, 0},
		{"text.fbx", FbxScene::eFailure, "not an FBX file", 0, 0, 0},
		{"empty.fbx", FbxScene::eFailure, "not an FBX file", 0, 0, 0},
		{"blank.fbx", FbxScene::eFailure, "not an FBX file", 0, 0, 0},
		{"old_binary.fbx", FbxScene::eInvalidFileVersion, "older than Assimp reads", 6, 1, 0},
		{"old_ascii.fbx", FbxScene::eInvalidFileVersion, "older than Assimp reads", 6, 1, 0},
		{"binary_7099.fbx", FbxScene::eInvalidFileVersion, "older than Assimp reads", 7, 0, 99},
		{"binary_7100.fbx", FbxScene::eSuccess, "", 7, 1, 0},
		{"ascii_7100.fbx", FbxScene::eSuccess, "", 7, 1, 0},
		{"blank_lines.fbx", FbxScene::eSuccess, "", 7, 4, 0},
		// the version of a file without its "; FBX" line is not known before Assimp reads it
		{"no_comment.fbx", FbxScene::eSuccess, "", 0, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		const int read = c.status == FbxScene::eSuccess;
		FbxScene scene;
		EXPECT_EQ(scene.initialize((dir / c.file).c_str()), read);
		EXPECT_EQ(scene.getStatusCode(), c.status);
		EXPECT_NE(strstr(scene.getErrorString(), c.error), nullptr) << scene.getErrorString();
		int major, minor, revision;
		scene.getFileVersion(major, minor, revision);
		EXPECT_EQ(major, c.major);
		EXPECT_EQ(minor, c.minor);
		EXPECT_EQ(revision, c.revision);
		EXPECT_EQ(scene.import(), read) << scene.getErrorString();
		EXPECT_EQ(scene.getRootNode() != nullptr, read == 1);
	}
}

// Assimp drops an object or a connection it cannot read and goes on, saying so only in its log,
// as an error or as a mere warning: the import fails with the first lines that say what was lost.
// What else it logs fails nothing: its note that a mesh without material gets its default one
// (synthetic_cube.fbx has no material), and its warnings that drop nothing.
TEST(FbxScene, ErrorsAssimpLogsFailTheImport) {
	const struct {
		const char *name;
		const char *file;
		Edits edits;
		const char *error;
	} cases[] = {
		{"polygon_index", "damaged/synthetic_polygon_index.fbx", {},
			"FBX-DOM (TOK_KEY, line 30, col 27) polygon vertex index out of range"},
		{"weight_count", "damaged/synthetic_weight_count.fbx", {},
			"FBX-DOM (TOK_KEY, line 84, col 13) sizes of index and weight array don't match up"},
		{"zlib", "damaged/phong_cube_zlib.fbx", {}, "CompressionFailure decompressing this file using gzip."},
		// the mesh node Painted's parent is not in the file: Painted is lost, Bare is read
		{"parent_missing", "synthetic_materials.fbx", {{"\tC: \"OO\",20,0", "\tC: \"OO\",20,99"}},
			"FBX-DOM (TOK_KEY, line 63, col 6) destination object for connection does not exist"},
		// the skin's mesh is not in the file: the mesh is read unskinned
		{"skin_mesh_missing", "synthetic_skin.fbx", {{"\tC: \"OO\",50,10", "\tC: \"OO\",50,19"}},
			"FBX-DOM (TOK_KEY, line 116, col 6) destination object for connection does not exist"},
		// both meshes' geometries bear one id: the first is lost, the second placed twice
		{"duplicate_id", "synthetic_materials.fbx",
			{{"Geometry: 11, \"Geometry::BareMesh\"", "Geometry: 10, \"Geometry::BareMesh\""}, {"\tC: \"OO\",11,21", "\tC: \"OO\",10,21"}},
			"FBX-DOM (TOK_KEY, line 50, col 13) encountered duplicate object id, ignoring first occurrence"},
		// a shape saved without normals (which Assimp drops) that is a model's geometry, where it
		// is no blend shape's that every file loses
		{"shape_without_normals_on_a_model", "synthetic_blend_shapes.fbx",
			{{"\t\tNormals: *3 {\n\t\t\ta: 0,0,0\n\t\t}\n", ""},
				{"\tDeformer: 50,", "\tModel: 21, \"Model::Loose\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n\tDeformer: 50,"},
				{"\tC: \"OO\",13,52\n", "\tC: \"OO\",21,0\n\tC: \"OO\",13,21\n"}},
			"FBX-Parser (TOK_KEY, line 51, col 13) did not find required element \"Normals\""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		const std::string path = c.edits.empty() ? fbxFixture(c.file) : fbxVariant(dir, c.file, c.edits);
		FbxScene scene;
		ASSERT_EQ(scene.initialize(path.c_str()), 1) << scene.getErrorString();
		EXPECT_EQ(scene.import(), 0);
		EXPECT_EQ(scene.getStatusCode(), FbxScene::eFailure);
		EXPECT_STREQ(scene.getErrorString(), c.error);
		EXPECT_EQ(scene.getRootNode(), nullptr);
	}

	// five damaged meshes: the first three errors, one line each
	TempDir dir;
	std::string models, links;
	for (int i = 0; i < 4; i++) {
		const std::string geometry = std::to_string(12 + i), model = std::to_string(22 + i);
		models += "\tGeometry: " + geometry + ", \"Geometry::More\", \"Mesh\" {\n\t\tVertices: *9 {\n\t\t\ta: 0,0,1,1,0,1,0,1,1\n"
			"\t\t}\n\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,9,-3\n\t\t}\n\t}\n\tModel: " + model +
			", \"Model::More\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n";
		links += "\tC: \"OO\"," + model + ",0\n\tC: \"OO\"," + geometry + "," + model + "\n";
	}
	const std::string path = fbxVariant(dir, "damaged/synthetic_polygon_index.fbx",
		{{"\tModel: 20,", models + "\tModel: 20,"}, {"\tC: \"OO\",20,0\n", "\tC: \"OO\",20,0\n" + links}});
	FbxScene scene;
	ASSERT_EQ(scene.initialize(path.c_str()), 1) << scene.getErrorString();
	EXPECT_EQ(scene.import(), 0);
	const std::string error = scene.getErrorString();
	EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 2) << error;
	for (size_t at = 0; at < error.size(); at = error.find('\n', at) + 1) {
		EXPECT_EQ(error.compare(at, 8, "FBX-DOM "), 0) << error;
		if (error.find('\n', at) == std::string::npos) break;
	}
	EXPECT_NE(error.find("polygon vertex index out of range"), std::string::npos) << error;
}

// Assimp is loaded on the first import: a library that can't be loaded fails the import, and
// the reading of the fuzz target, with the loader's reason; a later import loads it again.
TEST(FbxScene, ImportFailsWhenAssimpCannotBeLoaded) {
	const std::string path = fbxCorpus("box.fbx");
	{
		WithoutAssimp missing;
		FbxScene scene;
		ASSERT_EQ(scene.initialize(path.c_str()), 1) << scene.getErrorString();
		EXPECT_EQ(scene.import(), 0);
		EXPECT_EQ(scene.getStatusCode(), FbxScene::eFailure);
		const std::string reason = std::string("can't load Assimp, which reads FBX files: ") + WithoutAssimp::Library + ": ";
		EXPECT_EQ(std::string(scene.getErrorString()).compare(0, reason.size(), reason), 0) << scene.getErrorString();
		EXPECT_EQ(scene.getRootNode(), nullptr);
		EXPECT_EQ(FbxScene::readOnly(path.c_str()), 0);
	}
	FbxScene scene;
	EXPECT_EQ(openScene(scene, path), 1);
	EXPECT_NE(scene.getRootNode(), nullptr);
	EXPECT_EQ(FbxScene::readOnly(path.c_str()), 1);
}

} // namespace
