// FbxDocument: the node tree of an FBX file as it is written, binary or ASCII (FBX 7.x), read on
// its own, without Assimp, so that the FBX layer can see what Assimp's scene leaves unsaid: the
// layer elements of a geometry with their mapping, reference and arrays, the objects with their
// id, class and name, and the connections between them.
//
//   node        binary (a node record)                  ASCII
//   name        the record's name                       the key before its ':'
//   properties  the record's typed property list        the values after the key, commas apart
//   children    the nested records                      the nodes between '{' and '}'
//   array       an array property (raw or zlib)         the values of its child "a" (*N { a: ... })
//
// The file's bytes are borrowed: they must outlive the document, which keeps offsets into them
// and reads properties and arrays when asked. Reading is bounded for damaged and hostile files:
// the nesting, the number of nodes, each array's length against the bytes that hold it, what a
// compressed array inflates to against its declared length, and what all the arrays read inflate
// to. A file past a bound fails the load, or the read of the array, with one reason, as a damaged
// one does.
#pragma once

#include "core/String.h"
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class FbxDocument {
public:
	// Far deeper than writers nest (an array of a layer element is five deep), and more nodes
	// than a file of a gigabyte holds.
	static const int MaxDepth = 64;
	static const int MaxNodes = 1 << 24;
	// Most values of one array: a gigabyte as doubles.
	static const int MaxArrayValues = 1 << 27;
	// Most bytes the compressed arrays of a document inflate to over all its reads (an array is
	// inflated each time it is read): twice the longest array, beyond what an import reads of a
	// file, so that arrays of a few megabytes each (deflate makes a kilobyte of each byte) can't
	// take the time of many gigabytes.
	static constexpr int64_t MaxInflatedBytes = (int64_t)1 << 31;
	// Lowers that bound, for the fuzz target and the tests.
	void setInflateLimit(int64_t bytes) { inflate_limit = bytes; }

	// Reads the tree of the `size` bytes at `bytes`, which the document borrows. 1, or 0 with the
	// reason in getError and no node but the root.
	int load(const char *bytes, size_t size);
	const char *getError() const { return error.get(); }
	int isBinary() const { return binary; }

	// Node Root stands for the document: its children are the top-level nodes. Nodes are
	// numbered in file order, a node before its children. Every call takes -1 (no node, as
	// findChild gives) as a node without name, properties or children.
	static const int Root = 0;
	int getNodeCount() const { return nodes.size(); }
	std::string_view getName(int node) const;
	// -1 where there is none.
	int getFirstChild(int node) const { return has(node) ? nodes[node].first_child : -1; }
	int getNextSibling(int node) const { return has(node) ? nodes[node].next_sibling : -1; }
	// The first child of that name, or -1.
	int findChild(int node, const char *name) const;

	// -- Properties. Each getter gives 1, or 0 where property i is missing or of another kind.
	// note: property i is found by walking the node's properties from the first: a node's few
	// scalars are read so, its long lists of values with the array getters below.
	int getPropertyCount(int node) const { return has(node) ? nodes[node].property_count : 0; }
	// An integer: a binary Y, C, I or L; an ASCII value of decimal digits.
	int getInteger(int node, int i, int64_t &value) const;
	// A number: an integer, or a binary F or D, or an ASCII decimal number.
	int getNumber(int node, int i, double &value) const;
	// A string: a binary S, or an ASCII value in double quotes (the text between them).
	int getString(int node, int i, std::string_view &value) const;

	// -- Arrays: in a binary file the node's first array property, in an ASCII one the values of
	// its child "a". Each getter gives 1, or 0 with the reason (the node has no array, or one
	// that can't be read whole or within the bound on inflating). The length is the declared one,
	// read without inflating anything: a caller that knows how many values it can use checks it
	// before it reads.
	int getArrayLength(int node, int64_t &length, String &reason) const;
	// Integers are exact up to 2^53 (a KTime of 54 hours).
	int getNumbers(int node, Vector<double> &values, String &reason) const;
	// Integers only: a binary I, L or bool array, or ASCII values of decimal digits; each within
	// int32.
	int getIntegers(int node, Vector<int> &values, String &reason) const;

	// -- Objects and connections. An object is a child of the top-level "Objects" node, its class
	// the node's name: "Geometry: 10, "Geometry::Cube", "Mesh"" in ASCII, the id, "Cube\0\1Geometry"
	// and "Mesh" in binary.
	struct Object {
		int64_t id = 0;
		int node = -1;
	};
	// Every object that has an id, in file order.
	void getObjects(Vector<Object> &objects) const;
	// The object's name without its class ("Cube" of both forms above); empty where it has none.
	std::string_view getObjectName(int node) const;
	// Its subclass: "Mesh", "LimbNode", "Skin" ...; empty where it has none.
	std::string_view getObjectSubclass(int node) const;

	// A "C" node of the top-level "Connections": "OO" (object to object) or "OP" (object to a
	// property of the destination, named).
	struct Connection {
		std::string_view type;
		int64_t source = 0;
		int64_t destination = 0;
		std::string_view property;
	};
	// Every connection that reads as one (a type and two ids), in file order.
	void getConnections(Vector<Connection> &connections) const;

private:
	struct Node {
		int64_t name = 0; // offset of the name in the bytes
		int name_size = 0;
		int first_child = -1;
		int next_sibling = -1;
		int property_count = 0;
		int64_t properties = 0; // binary: the first property; ASCII: the first value
		int64_t properties_end = 0;
	};
	// One binary property, or one ASCII value.
	struct Property {
		char type = 0; // binary: its type code; ASCII: 's' for a string, 'v' for any other value
		int64_t data = 0; // binary: its payload (after the array header); ASCII: the value's text
		int64_t size = 0; // bytes of the payload or the text
		uint32_t length = 0; // an array's values
		uint32_t encoding = 0; // an array's: 0 raw, 1 zlib
	};

	int has(int node) const { return node >= 0 && node < nodes.size(); }
	int load_binary();
	int load_ascii();
	int add_node(int parent, int64_t name, int name_size, int &last_child_of_parent);
	int read_property(int64_t at, int64_t end, Property &p, int64_t &next, const char *&why) const;
	int property(int node, int i, Property &p) const;
	int find_array(int node, Property &p, int &values, String &reason) const;
	int array_bytes(const Property &p, Vector<unsigned char> &bytes, String &reason) const;
	template <class T, class Take>
	int read_array(int node, Vector<T> &values, String &reason, Take take) const;
	int fail(const char *format, ...) __attribute__((format(printf, 2, 3)));

	const char *bytes = nullptr;
	int64_t size = 0;
	int binary = 0;
	Vector<Node> nodes;
	String error;
	int64_t inflate_limit = MaxInflatedBytes;
	mutable int64_t inflated = 0; // by the reads so far
};
