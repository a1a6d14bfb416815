#include "core/Map.h"

#include "core/String.h"
#include "core/TrackedElement.h"

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// -- Tree checks

// The root, found by climbing from the leftmost node.
template <class Node>
const MapLinks *rootOf(const Node *begin) {
	const MapLinks *n = begin;
	while (n != nullptr && n->parent != nullptr) n = n->parent;
	return n;
}

// Checks the parent links and that every balance is -1, 0 or +1 and equals the true height
// difference; returns the subtree's height.
int checkSubtree(const MapLinks *n, const MapLinks *parent, int &nodes) {
	if (n == nullptr) return 0;
	nodes++;
	EXPECT_EQ(n->parent, parent) << "parent link";
	int left = checkSubtree(n->left, n, nodes);
	int right = checkSubtree(n->right, n, nodes);
	EXPECT_EQ(n->balance, right - left) << "balance";
	EXPECT_LE(n->balance * n->balance, 1) << "AVL rule";
	return 1 + (left > right ? left : right);
}

// Links, balances and count of the whole tree; the keys' order is checked by the callers' walks.
template <class Tree>
void checkTree(const Tree &tree) {
	int nodes = 0;
	checkSubtree(rootOf(tree.begin()), nullptr, nodes);
	EXPECT_EQ(nodes, tree.size());
}

// The tree's shape as text: "(" left key right ")" for each node.
std::string shape(const MapLinks *n) {
	if (n == nullptr) return "";
	return "(" + shape(n->left) + std::to_string(static_cast<const Map<int, int>::Node *>(n)->key) + shape(n->right) +
		")";
}

// -- Shapes: the rotations of insertion and removal

struct ShapeCase {
	const char *name;
	std::vector<int> inserts;
	std::vector<int> removes;
	const char *shape;
};

TEST(MapTest, RotationsGiveBalancedShapes) {
	const ShapeCase cases[] = {
		{"ascending_rotates_left", {1, 2, 3}, {}, "((1)2(3))"},
		{"descending_rotates_right", {3, 2, 1}, {}, "((1)2(3))"},
		{"left_right_double", {3, 1, 2}, {}, "((1)2(3))"},
		{"right_left_double", {1, 3, 2}, {}, "((1)2(3))"},
		{"seven_ascending", {1, 2, 3, 4, 5, 6, 7}, {}, "(((1)2(3))4((5)6(7)))"},
		{"remove_leaf_rotates_left", {2, 1, 3, 4}, {1}, "((2)3(4))"},
		{"remove_leaf_double_rotation", {3, 1, 4, 2}, {4}, "((1)2(3))"},
		{"remove_one_child_lifts_it", {2, 1, 3, 4}, {3}, "((1)2(4))"},
		{"remove_two_children_takes_successor", {4, 2, 6, 1, 3, 5, 7}, {4}, "(((1)2(3))5(6(7)))"},
		{"remove_all", {2, 1, 3}, {2, 1, 3}, ""},
	};
	for (const ShapeCase &c : cases) {
		SCOPED_TRACE(c.name);
		Map<int, int> map;
		for (int key : c.inserts) map.insert(key);
		for (int key : c.removes) delete map.remove(key);
		EXPECT_EQ(shape(rootOf(map.begin())), c.shape);
		checkTree(map);
	}
}

TEST(MapTest, InsertingAPresentKeyKeepsItsNode) {
	Map<int, int> map;
	for (int key : {5, 3, 8}) map.insert(key);
	Map<int, int>::Node *node = map.find(3);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->value, 0); // a new int value is 0
	node->value = 42;
	EXPECT_EQ(map.insert(3), node);
	EXPECT_EQ(node->value, 42);
	EXPECT_EQ(map.size(), 3);
	EXPECT_EQ(shape(rootOf(map.begin())), "((3)5(8))");
	checkTree(map);
}

// A node with two children stays in the tree holding its successor's key and value; the node
// that held the successor is returned with copies of them.
TEST(MapTest, RemovingANodeWithTwoChildrenReturnsTheSuccessorsNode) {
	Map<int, int> map;
	for (int key : {2, 1, 3}) map.insert(key)->value = key * 10;
	Map<int, int>::Node *two = map.find(2);
	Map<int, int>::Node *three = map.find(3);
	Map<int, int>::Node *removed = map.remove(two->key);
	EXPECT_EQ(removed, three);
	EXPECT_EQ(removed->key, 3);
	EXPECT_EQ(removed->parent, nullptr);
	EXPECT_EQ(removed->right, nullptr);
	delete removed;
	EXPECT_EQ(map.find(3), two);
	EXPECT_EQ(two->value, 30);
	EXPECT_EQ(map.find(2), nullptr);
	EXPECT_EQ(map.size(), 2);
	checkTree(map);

	EXPECT_EQ(map.remove(7), nullptr);
	EXPECT_EQ(map.size(), 2);
	EXPECT_EQ(shape(rootOf(map.begin())), "((1)3)");
}

TEST(MapTest, EmptyTree) {
	Map<int, int> map;
	Set<String> set;
	EXPECT_EQ(map.begin(), nullptr);
	EXPECT_EQ(map.end(), nullptr);
	EXPECT_EQ(map.find(1), nullptr);
	EXPECT_EQ(map.remove(1), nullptr);
	EXPECT_EQ(set.begin(), nullptr);
	EXPECT_EQ(set.find("a"), nullptr);
	EXPECT_EQ(map.size() + set.size(), 0);
}

// Keys are ordered by unsigned bytes: upper-case ASCII before lower-case, bytes of 0x80 and
// above last. C strings find String keys.
TEST(SetTest, StringKeysInByteOrder) {
	Set<String> set;
	for (const char *key : {"a", "B", "\xc3\xa9", "", "ab", "B"}) set.insert(key);
	std::vector<std::string> walk;
	for (const Set<String>::Node *n = set.begin(); n != set.end(); n = n->next()) walk.push_back(n->key.get());
	EXPECT_EQ(walk, (std::vector<std::string>{"", "B", "a", "ab", "\xc3\xa9"}));
	ASSERT_NE(set.find("ab"), nullptr);
	EXPECT_EQ(set.find("ab")->key, "ab");
	EXPECT_EQ(set.find(String("B")), set.find("B"));
	EXPECT_EQ(set.find("b"), nullptr);
	checkTree(set);
}

// -- Against std::map and std::set: a fixed-seed sequence of inserts, finds and removes, with the
// whole tree checked after every step

class MapRandomTest : public TrackedElementTest {};

TEST_F(MapRandomTest, MapMatchesStdMap) {
	std::mt19937 random(1234);
	std::map<int, int> expected;
	{
		Map<int, TrackedElement> map;
		for (int step = 0; step < 4000; step++) {
			// Keys from a range that the tree fills about halfway, so removes find keys as
			// often as not and the tree grows and shrinks through many rotations.
			int key = (int)(random() % 300) - 100;
			switch (random() % 3) {
			case 0: {
				Map<int, TrackedElement>::Node *node = map.insert(key);
				if (expected.count(key) == 0) {
					expected[key] = step;
					node->value = step;
				}
				break;
			}
			case 1: {
				Map<int, TrackedElement>::Node *node = map.find((int16_t)key);
				ASSERT_EQ(node != nullptr, expected.count(key) == 1) << "step " << step;
				if (node != nullptr) {
					EXPECT_EQ(node->key, key);
				}
				break;
			}
			default: {
				Map<int, TrackedElement>::Node *node = map.remove(key);
				ASSERT_EQ(node != nullptr, expected.erase(key) == 1) << "step " << step;
				delete node;
				break;
			}
			}
			std::vector<std::pair<int, int>> walk;
			for (const auto *n = map.begin(); n != map.end(); n = n->next()) walk.push_back({n->key, n->value.value()});
			const std::vector<std::pair<int, int>> contents(expected.begin(), expected.end());
			ASSERT_EQ(walk, contents) << "step " << step;
			checkTree(map);
			if (HasFailure()) return;
		}
		EXPECT_GT(map.size(), 50);
	}
	// The map's destructor freed every remaining node (the fixture counts the values).
}

TEST(SetRandomTest, SetMatchesStdSet) {
	std::mt19937 random(99);
	// Short keys over bytes that order differently as signed and unsigned chars.
	const char alphabet[] = {'a', 'B', 'b', '\x7f', '\x80', '\xe9'};
	std::set<std::string> expected;
	Set<String> set;
	for (int step = 0; step < 4000; step++) {
		std::string key;
		for (int n = (int)(random() % 4); n > 0; n--) key += alphabet[random() % sizeof(alphabet)];
		switch (random() % 3) {
		case 0:
			EXPECT_EQ(set.insert(key.c_str())->key, key.c_str());
			expected.insert(key);
			break;
		case 1:
			ASSERT_EQ(set.find(key.c_str()) != nullptr, expected.count(key) == 1) << "step " << step;
			break;
		default: {
			Set<String>::Node *node = set.remove(String(key.c_str()));
			ASSERT_EQ(node != nullptr, expected.erase(key) == 1) << "step " << step;
			delete node;
			break;
		}
		}
		std::vector<std::string> walk;
		for (const Set<String>::Node *n = set.begin(); n != set.end(); n = n->next()) walk.push_back(n->key.get());
		ASSERT_EQ(walk, std::vector<std::string>(expected.begin(), expected.end())) << "step " << step;
		checkTree(set);
		if (HasFailure()) return;
	}
	EXPECT_GT(set.size(), 30);
}

} // namespace
