// MeshFilePLY: reads the ASCII form of PLY: the first three numbers of every vertex line as a
// position, and polygon faces fan-triangulated around their first corner, into one surface named
// after the file. The file's own indices are kept. Binary PLY is refused, and so is a file that
// gives no triangle or whose faces name a vertex it does not hold.
#pragma once

class Mesh;
class String;

class MeshFilePLY {
public:
	// Reads the file `name` into `mesh` (already cleared). Returns 1, or logs one message, leaves
	// the mesh empty and returns 0.
	int load(Mesh &mesh, const char *name);

private:
	// The number of leading characters out of " \t\n\r".
	static int skip_spaces(const char *text);
	// Skips blanks and converts the token up to a blank, '/' or the end as String::atoi does;
	// returns the characters used. A token longer than 1023 bytes, or a value outside int32 (which
	// atoi would wrap), gives -1, which no count or index takes.
	static int read_index(const char *text, int &index);
	// Skips blanks and copies the rest of the line, up to '\n' or '\r', into line; returns the
	// characters used.
	static int read_line(const char *text, String &line);
};
