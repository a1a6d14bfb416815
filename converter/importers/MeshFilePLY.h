// MeshFilePLY: reads the ASCII form of PLY: the properties x, y and z of every vertex as its
// position and the index list (vertex_indices or vertex_index) of every face, found by the names
// the header gives them, into one surface named after the file; each element is one line of the
// body, in the header's order. A face is split into triangles that cover it once (the fan from its
// first corner where it does, see PolygonTriangulator). The file's own indices are kept. Binary PLY
// is refused, and so is a file without those properties, one that gives no triangle, one whose
// faces name a vertex it does not hold, or one with a coordinate, count or index that is not
// wholly a number.
#pragma once

class Mesh;
class String;

class MeshFilePLY {
public:
	// Reads the file `name` into `mesh` (already cleared). Returns 1, or logs one message, leaves
	// the mesh empty and returns 0. A load that succeeds warns once of the properties it did not
	// read (normals, texture coordinates, colours and any other), and once of the polygons that
	// cross themselves, which keep the fan.
	int load(Mesh &mesh, const char *name);

private:
	// The number of leading characters out of " \t\n\r".
	static int skip_spaces(const char *text);
	// Skips blanks and converts the token up to a blank, '/' or the end, a decimal integer with an
	// optional sign; returns the characters used. A token longer than 1023 bytes, one that is not
	// wholly such an integer ("2abc", "1.5", "0x10") or a value outside int32 gives -1, which no
	// count or index takes.
	static int read_index(const char *text, int &index);
	// Skips blanks and copies the rest of the line, up to '\n' or '\r', into line; returns the
	// characters used.
	static int read_line(const char *text, String &line);
};
