// MeshTransfer: a Mesh as bytes and back, every record and array bit for bit (bounds and the
// triangle tree included), for handing an imported mesh from the process that read the file to
// the one that goes on with it. Both ends are one program on one machine: the bytes are in the
// host's layout, not a file format to keep.
//
//   mesh     bones, animations, surfaces, box, sphere
//   bone     name, parent, position, rotation, scale
//   anim     name, bones, frames (each: xyz, rot, scale)
//   surface  name, box, sphere, targets (each: name, vertices, normals, tangents), weights,
//            texcoords_0, texcoords_1, colors, cindices, tindices, tree nodes, tree triangles
//   a list is an int32 count and its elements; a name an int32 length and its bytes
#pragma once

#include "core/Vector.h"
#include "mesh/Mesh.h"

// Appends the mesh's bytes to out; 0 when they would pass 2 GiB (out then holds a part).
int meshPack(const Mesh &mesh, Vector<char> &out);
// The bytes meshPack appends for the mesh; more than INT_MAX where they would pass 2 GiB.
int64_t meshPackedBytes(const Mesh &mesh);
// The bytes the animation's record takes among them with `frames` frames, each of every channel of
// every one of its bones, whatever frames it holds now: what an importer weighs before it samples.
double meshPackedAnimationBytes(const Mesh::Animation &animation, double frames);
// Clears the mesh and fills it from size bytes at data. 0, with the mesh cleared again, when the
// bytes are not one whole packed mesh; never reads outside them.
int meshUnpack(Mesh &mesh, const char *data, int size);

// Sets the three channels of an animation frame to copies of the given arrays (a count of 0
// leaves that channel empty: not animated).
void meshFillFrame(Mesh::Frame &frame, const vec3 *xyz, int num_xyz, const quat *rot, int num_rot, const vec3 *scale,
	int num_scale);
