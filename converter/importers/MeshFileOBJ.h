// MeshFileOBJ: reads Wavefront OBJ text into a Mesh and writes a Mesh as OBJ text. The reader
// keeps positions, normals and texture coordinates, splits faces of any size into triangles that
// cover them once (the fan from the first corner where it does, see PolygonTriangulator) and makes
// one surface per run of faces under a group or material; a file without normals gets smooth
// ones. The writer exports each surface's base shape with normals and the first texture set.
#pragma once

#include "core/String.h"
#include "core/Vector.h"
#include "math/Vec.h"
#include "mesh/Mesh.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

class TextFile;

class MeshFileOBJ {
public:
	// One triangle corner: 0-based indices into positions, normals and texcoords. As read_vertex
	// gives them they are the file's index minus 1 (negative for indices counted from the end),
	// NoIndex for a component that is absent or empty, or BadIndex for one that cannot be an
	// index; in a surface they are resolved against the lists, -1 standing for absent.
	struct Vertex {
		int32_t position;
		int32_t normal;
		int32_t texcoord;
	};

	// A run of faces: the group / material name and its corners [begin, end) of the file's.
	class Surface {
	public:
		String name;
		int begin = 0;
		int end = 0;
	};

	// Lies past the end of every list (a list holds at most INT32_MAX records).
	static const int32_t BadIndex = INT32_MAX;
	// A component that a corner does not give (no index token reads as this value).
	static const int32_t NoIndex = INT32_MIN;
	// Index tokens longer than this are not indices.
	static const int MaxIndexLength = 1023;

	// Reads the named file into mesh, which must be empty (MeshFile::load clears it). UTF-8 text
	// with or without a byte-order mark, or UTF-16 of either byte order with its mark. A keyword
	// ends at a blank; a line that ends in '\\' goes on with the next. The mesh ends indexed,
	// with bounds. Returns 1, or 0 after one message when the file cannot be read, holds a NUL,
	// yields no triangle, has a face corner whose index names nothing (0, outside its list as it
	// stands at that line, beyond int32; a normal or texture index that is not given is none),
	// has a "v", "vn" or "vt" value read that is not wholly a number (String::atof's form) or
	// is not finite (1e39 is beyond float), or has polygons that take more than their budget to
	// triangulate; the messages of bad values, bad indices and a NUL give the line. The mesh is
	// then left empty. A load that succeeds warns once of vertex colours after a position's
	// x y z, which are not read, and once of polygons that cross themselves, which keep the fan.
	int load(Mesh &mesh, const char *name);
	// Writes every surface whose base target has vertices: positions, normals (the normal axis of
	// the tangents when there are tangents) and texcoords_0 as (u, 1 - v), then the faces with
	// indices numbered on from the surfaces before. A surface name is written on one line: line
	// breaks in it become blanks, and a blank follows a last '\\'. Returns 1, or 0 after one
	// message when no surface has vertices or one holds a value that is not finite (nothing is
	// written), or the file cannot be created or written (a partial file is removed). With a
	// path, the file written is path, and name is the one the messages give.
	int save(const Mesh &mesh, const char *name, const char *path = nullptr);

	// -- Text helpers: each works in place on NUL-terminated text and returns the bytes it used.

	// The leading run of " \t\n\r".
	static size_t skip_spaces(const char *text);
	// The length of the line: up to '\n', '\r' or the end.
	static size_t read_line(const char *text);
	// One index token: the bytes up to '/', a blank or the end, read like String::atoi (sign,
	// 0b / 0o / 0x prefix, as many digits as there are; none gives 0); index is that value minus
	// 1. A token over MaxIndexLength bytes or a value beyond int32 (or -2147483647, whose value
	// minus 1 would be NoIndex) gives BadIndex.
	static size_t read_index(const char *text, int32_t &index);
	// One face corner after ' ' and '\t': v, v/t, v//n or v/t/n, and the ' ' and '\t' after it.
	// Components not given, or given by an empty token, are NoIndex. 0 at the end of the line
	// ('\n', '\r' or NUL).
	static size_t read_vertex(const char *text, Vertex &vertex);

private:
	struct Stretch;
	struct Placing;

	static void read_face(const char *text, Stretch &c, int64_t at);
	static void parse(const TextFile &text, Stretch &c);
	int assign(Stretch &c, Placing &placing);
	void place(Stretch &c);
	void complete_corners(const std::vector<Stretch> &stretches, const Placing &placing);
	int triangulate_polygons(const std::vector<Stretch> &stretches, const char *name, int64_t &not_simple);
	void name_surfaces(const std::vector<Stretch> &stretches, const char *name);
	void create_normals();
	int build(Mesh &mesh, const char *name);

	// A list of the whole file's records, grown at its end as the stretches are placed, with one
	// slot after its records for the default that build puts last. The slots are allocated, not
	// constructed.
	template <class T>
	class List {
		static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
			"slots are assigned without being constructed");

	public:
		List() = default;
		List(const List &) = delete;
		List &operator=(const List &) = delete;
		~List() { release(); }
		// Room for n more records at the end, to be assigned: returns the first of them. Where the
		// list must grow, it takes room for `room` records, but at least a quarter more than it
		// needs and at most twice as much. Throws std::bad_alloc when there is no room.
		T *extend(int n, int64_t room = 0);
		// Whether n more records fit without growing the list.
		int fits(int n) const { return (int64_t)count + n + 1 <= capacity; }
		// The slot after the records.
		T &slotAfter() { return *extend(0); }
		// Gives back the room past that slot, and its address space.
		void trim();
		// Frees the list.
		void release();
		int size() const { return count; }
		T *get() { return data; }

	private:
		// note: the list's pages are mapped apart from the heap, so that it grows and shrinks
		// without a copy, and without the old and the new block being held at once
		T *data = nullptr;
		int count = 0;
		int64_t capacity = 0; // slots, the one after the records included
	};

	List<vec3> positions;
	List<vec3> normals;
	List<vec2> texcoords;
	// every face's fan triangles as the weld takes them, three corners each, in file order
	List<Mesh::ListCorner> corners;
	Vector<Surface> surfaces;
	int colours = 0; // "v" lines carry colours, which are not read
};
