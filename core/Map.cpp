// The AVL steps shared by every Map and Set: rotations, removal of a subtree's leftmost node and
// the in-order step. They move links only; keys and values stay in their nodes.
#include "core/Map.h"

namespace {

// One side of a node: its child there (near), the other child (far), and the balance of a node
// taller on that side (-1 left, +1 right). Each rotation is written once for a side s; the other
// side is its mirror image.
struct Side {
	MapLinks *MapLinks::*near;
	MapLinks *MapLinks::*far;
	int heavy;
};
const Side LEFT = {&MapLinks::left, &MapLinks::right, -1};
const Side RIGHT = {&MapLinks::right, &MapLinks::left, 1};

// Hangs child (which may be null) on the node's given link.
void set_child(MapLinks *node, MapLinks *MapLinks::*link, MapLinks *child) {
	node->*link = child;
	if (child != nullptr) child->parent = node;
}

// top takes the place of the subtree root that *link held.
void replace(MapLinks **link, MapLinks *old_root, MapLinks *top) {
	top->parent = old_root->parent;
	*link = top;
}

// A node heavy on side s whose child there leans the same way or not at all: the child becomes
// the subtree root, the node its far child, taking the child's far subtree as its near one.
// Returns 1 when the subtree's height dropped (the child leaned).
int rotate_single(MapLinks **link, const Side &s) {
	MapLinks *node = *link;
	MapLinks *child = node->*s.near;
	const int b = child->balance;
	set_child(node, s.near, child->*s.far);
	replace(link, node, child);
	set_child(child, s.far, node);
	child->balance = b - s.heavy;
	node->balance = s.heavy - b;
	return b != 0;
}

// A node heavy on side s whose child there leans the other way (left-right, or right-left):
// the child's far child g becomes the subtree root with the child on its near side and the node
// on its far side; g's near subtree goes to the child, its far one to the node.
void rotate_double(MapLinks **link, const Side &s) {
	MapLinks *node = *link;
	MapLinks *child = node->*s.near;
	MapLinks *g = child->*s.far;
	set_child(child, s.far, g->*s.near);
	set_child(node, s.near, g->*s.far);
	replace(link, node, g);
	set_child(g, s.near, child);
	set_child(g, s.far, node);
	// The side that lost g's taller subtree is one shorter.
	child->balance = g->balance == -s.heavy ? s.heavy : 0;
	node->balance = g->balance == s.heavy ? -s.heavy : 0;
	g->balance = 0;
}

} // namespace

MapLinks *MapTree::next(const MapLinks *node) {
	if (node->right != nullptr) return first(node->right);
	while (node->parent != nullptr && node == node->parent->right) node = node->parent;
	return node->parent;
}

MapLinks *MapTree::first(MapLinks *root) {
	if (root == nullptr) return nullptr;
	while (root->left != nullptr) root = root->left;
	return root;
}

int MapTree::balance(MapLinks **link) {
	const int b = (*link)->balance;
	if (b >= -1 && b <= 1) return 0;
	const Side &s = b < 0 ? LEFT : RIGHT;
	if (((*link)->*s.near)->balance == -s.heavy) {
		rotate_double(link, s);
		return 1;
	}
	return rotate_single(link, s);
}

MapLinks *MapTree::remove_min(MapLinks **link, int &shrank) {
	MapLinks *node = *link;
	if (node->left != nullptr) {
		int left_shrank = 0;
		MapLinks *min = remove_min(&node->left, left_shrank);
		node->balance += left_shrank;
		shrank = (left_shrank && node->balance != 0) ? balance(link) : left_shrank;
		return min;
	}
	MapLinks *right = node->right;
	if (right != nullptr) right->parent = node->parent;
	*link = right;
	node->parent = node->left = node->right = nullptr;
	shrank = 1;
	return node;
}
