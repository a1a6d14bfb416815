// A second Mesh::createIndices, written step by step in the plain form the weld is defined in:
// whole corner records (with a pointer to their morph data) are sorted and compacted. It is slow
// and memory hungry on purpose; the tests hold the real weld to it bit for bit.
#pragma once

#include "mesh/Mesh.h"

namespace reference {

// One further morph target's data of one corner.
struct WeldTarget {
	vec3 vertex;
	vec3 normal;
	quat tangent;
};

// Everything the weld knows about one corner.
struct WeldVertex {
	vec3 position;
	vec3 normal;
	quat tangent;
	vec4 direction; // tangent direction, handedness in w
	vec2 texcoord_0;
	vec2 texcoord_1;
	bvec4 color;
	Mesh::Weight weight;
	WeldTarget *targets; // one per target after the first
};

int compareCVertex(const WeldVertex &a, const WeldVertex &b);
int compareTVertex(const WeldVertex &a, const WeldVertex &b);

// Sorts the records, compacts the unique ones to the front, writes each input record's unique
// index to remap and returns the unique count.
int weldVertices(WeldVertex *records, int *remap, int count, int (*compare)(const WeldVertex &, const WeldVertex &));

// Welds a sound surface (indices in range, sizes consistent); returns 0 only for an empty one.
int createIndices(Mesh::Surface &s);

} // namespace reference
