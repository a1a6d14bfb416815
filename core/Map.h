// Map<K, V> and Set<K>: ordered containers kept as AVL trees with parent links, so that a walk
// from begin() along next() needs no stack. Keys are ordered by their operator< (String: unsigned
// byte order) and found by operator==; no two nodes hold equal keys. Nodes are heap objects owned
// by the tree and reached as pointers, null being the end; the tree's destructor frees them.
//
// Node layout (every node of every Map and Set):
//   MapLinks   parent, left (smaller keys), right (greater keys), balance = height(right) - height(left)
//   Map node   then value, key          Set node   then key
// The rebalancing steps see only MapLinks, so every tree shares one copy of them (core/Map.cpp).
#pragma once

class MapLinks {
public:
	MapLinks *parent = nullptr; // null at the root
	MapLinks *left = nullptr;
	MapLinks *right = nullptr;
	int balance = 0; // -1, 0 or +1 between operations
};

// The steps of the AVL rule on links alone. A link is the parent's left or right field, or the
// tree's root field: a rotation replaces the subtree hanging from it.
class MapTree {
public:
	// The in-order successor of node, or null after the last one.
	static MapLinks *next(const MapLinks *node);

protected:
	// Restores the AVL rule at a node of balance -2 or +2 by a single or double rotation and
	// returns 1 when the subtree's height dropped by it; a balance of -1, 0 or +1 changes nothing
	// and returns 0.
	static int balance(MapLinks **link);
	static void rotate_left_right(MapLinks **link);
	static void rotate_right_left(MapLinks **link);
	// Detaches the leftmost node of the subtree, its links cleared; shrank tells whether the
	// subtree's height dropped.
	static MapLinks *remove_min(MapLinks **link, int &shrank);
	// The leftmost node of the subtree, or null.
	static MapLinks *first(MapLinks *root);
};

// The tree of one node type. Lookup keys may be of any type that compares with K both ways
// (a C string for a String key, an int16 for an int key). Insertion and removal recurse to the
// tree's height, at most about 1.44 log2(n + 2).
template <class Node>
class MapBase : public MapTree {
public:
	MapBase() = default;
	MapBase(const MapBase &) = delete;
	MapBase &operator=(const MapBase &) = delete;
	~MapBase() { destroy(root); }

	int size() const { return count; }

	// The node holding a key equal to key, or null.
	template <class Key>
	Node *find(const Key &key) {
		MapLinks *n = root;
		while (n != nullptr) {
			const Node *node = static_cast<const Node *>(n);
			if (key == node->key) return static_cast<Node *>(n);
			n = key < node->key ? n->left : n->right;
		}
		return nullptr;
	}
	template <class Key>
	const Node *find(const Key &key) const {
		return const_cast<MapBase *>(this)->find(key);
	}

	// The node holding key: the one present (unchanged), or a new node with a copy of the key
	// and a value-initialised value (0 for numbers).
	template <class Key>
	Node *insert(const Key &key) {
		int grew = 0;
		return insert_at(&root, nullptr, key, grew);
	}

	// Detaches one node from the tree and hands it to the caller, who deletes it; null when the
	// key is absent. A node with one child or none is itself detached. A node with two children
	// stays in the tree and takes the key (and value) of its successor, whose node is detached
	// and returned still holding them: node pointers the caller keeps may now name other keys.
	template <class Key>
	Node *remove(const Key &key) {
		int shrank = 0;
		return remove_at(&root, key, shrank);
	}

	// The node of the smallest key, or null when empty.
	Node *begin() { return static_cast<Node *>(first(root)); }
	const Node *begin() const { return static_cast<const Node *>(first(root)); }
	Node *end() const { return nullptr; }

private:
	template <class Key>
	Node *insert_at(MapLinks **link, MapLinks *parent, const Key &key, int &grew) {
		if (*link == nullptr) {
			Node *node = new Node(key);
			node->parent = parent;
			*link = node;
			count++;
			grew = 1;
			return node;
		}
		Node *node = static_cast<Node *>(*link);
		Node *ret;
		int delta;
		if (key < node->key) {
			ret = insert_at(&node->left, node, key, grew);
			delta = -grew;
		} else if (node->key < key) {
			ret = insert_at(&node->right, node, key, grew);
			delta = grew;
		} else {
			grew = 0;
			return node;
		}
		node->balance += delta;
		// A subtree that became one-sided grew; a rotation brings it back to its old height.
		grew = (delta != 0 && node->balance != 0) ? 1 - balance(link) : 0;
		return ret;
	}

	template <class Key>
	Node *remove_at(MapLinks **link, const Key &key, int &shrank) {
		if (*link == nullptr) {
			shrank = 0;
			return nullptr;
		}
		Node *node = static_cast<Node *>(*link);
		Node *ret;
		int delta;
		if (key < node->key) {
			ret = remove_at(&node->left, key, shrank);
			if (ret == nullptr) return nullptr;
			delta = -shrank;
		} else if (node->key < key) {
			ret = remove_at(&node->right, key, shrank);
			if (ret == nullptr) return nullptr;
			delta = shrank;
		} else {
			count--;
			if (node->left == nullptr || node->right == nullptr) {
				MapLinks *child = node->left != nullptr ? node->left : node->right;
				if (child != nullptr) child->parent = node->parent;
				*link = child;
				node->parent = node->left = node->right = nullptr;
				shrank = 1;
				return node;
			}
			// note: key may be this node's own key; it is not compared again from here on.
			int right_shrank = 0;
			ret = static_cast<Node *>(remove_min(&node->right, right_shrank));
			node->take(*ret);
			delta = right_shrank;
		}
		node->balance -= delta;
		if (delta == 0) shrank = 0;
		else if (node->balance != 0) shrank = balance(link);
		else shrank = 1;
		return ret;
	}

	static void destroy(MapLinks *n) {
		if (n == nullptr) return;
		destroy(n->left);
		destroy(n->right);
		delete static_cast<Node *>(n);
	}

	int count = 0;
	MapLinks *root = nullptr;
};

template <class K, class V>
class MapNode : public MapLinks {
public:
	template <class Key>
	explicit MapNode(const Key &key) : value(), key(key) {}

	MapNode *next() { return static_cast<MapNode *>(MapTree::next(this)); }
	const MapNode *next() const { return static_cast<const MapNode *>(MapTree::next(this)); }

	V value;
	K key;

private:
	friend class MapBase<MapNode>;
	void take(const MapNode &n) {
		key = n.key;
		value = n.value;
	}
};

template <class K>
class SetNode : public MapLinks {
public:
	template <class Key>
	explicit SetNode(const Key &key) : key(key) {}

	SetNode *next() { return static_cast<SetNode *>(MapTree::next(this)); }
	const SetNode *next() const { return static_cast<const SetNode *>(MapTree::next(this)); }

	K key;

private:
	friend class MapBase<SetNode>;
	void take(const SetNode &n) { key = n.key; }
};

template <class K, class V>
class Map : public MapBase<MapNode<K, V>> {
public:
	typedef MapNode<K, V> Node;
};

template <class K>
class Set : public MapBase<SetNode<K>> {
public:
	typedef SetNode<K> Node;
};
