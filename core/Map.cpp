// The AVL steps shared by every Map and Set: rotations, removal of a subtree's leftmost node and
// the in-order step. They move links only; keys and values stay in their nodes.
#include "core/Map.h"

namespace {

int max0(int b) {
	return b > 0 ? b : 0;
}
int min0(int b) {
	return b < 0 ? b : 0;
}

// Hangs child (which may be null) as the left or right child of node.
void set_left(MapLinks *node, MapLinks *child) {
	node->left = child;
	if (child != nullptr) child->parent = node;
}
void set_right(MapLinks *node, MapLinks *child) {
	node->right = child;
	if (child != nullptr) child->parent = node;
}

// top takes the place of the subtree root that *link held.
void replace(MapLinks **link, MapLinks *old_root, MapLinks *top) {
	top->parent = old_root->parent;
	*link = top;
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

// The left child's right child g becomes the subtree root, the child on its left and the node on
// its right; g's subtrees go to the child (left one) and the node (right one).
void MapTree::rotate_left_right(MapLinks **link) {
	MapLinks *node = *link;
	MapLinks *child = node->left;
	MapLinks *g = child->right;
	set_right(child, g->left);
	set_left(node, g->right);
	replace(link, node, g);
	set_left(g, child);
	set_right(g, node);
	child->balance = -max0(g->balance);
	node->balance = -min0(g->balance);
	g->balance = 0;
}

// The mirror image: the right child's left child g becomes the subtree root.
void MapTree::rotate_right_left(MapLinks **link) {
	MapLinks *node = *link;
	MapLinks *child = node->right;
	MapLinks *g = child->left;
	set_left(child, g->right);
	set_right(node, g->left);
	replace(link, node, g);
	set_right(g, child);
	set_left(g, node);
	node->balance = -max0(g->balance);
	child->balance = -min0(g->balance);
	g->balance = 0;
}

int MapTree::balance(MapLinks **link) {
	MapLinks *node = *link;
	if (node->balance < -1) {
		MapLinks *child = node->left;
		int b = child->balance;
		if (b == 1) {
			rotate_left_right(link);
			return 1;
		}
		set_left(node, child->right);
		replace(link, node, child);
		set_right(child, node);
		child->balance = b + 1;
		node->balance = -(b + 1);
		return b != 0;
	}
	if (node->balance > 1) {
		MapLinks *child = node->right;
		int b = child->balance;
		if (b == -1) {
			rotate_right_left(link);
			return 1;
		}
		set_right(node, child->left);
		replace(link, node, child);
		set_left(child, node);
		child->balance = b - 1;
		node->balance = 1 - b;
		return b != 0;
	}
	return 0;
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
