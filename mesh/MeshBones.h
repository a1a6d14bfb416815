// Frame channels for the bone and transform operations. An empty channel stands for its default
// in every frame of the animation: position zero, rotation identity, scale one. A writer that
// moves a bone off a default first creates that channel, filled with the default, in every frame
// of the animation, so no value is dropped and the frames keep one set of channels.
#pragma once

#include "mesh/Mesh.h"

// The channels an animation must gain before some values can be stored.
struct FrameChannels {
	bool xyz = false;
	bool rot = false;
	bool scale = false;
};

// Entry k of each channel of the frame, or the channel's default where it has no entry k.
void getFrameEntry(const Mesh::Frame &frame, int k, vec3 &position, quat &rotation, vec3 &scale);
// Adds to needed every channel the frame lacks whose value here leaves the default: a position
// component farther than position_tolerance from zero, a rotation or scale beyond EPSILON.
void needFrameChannels(FrameChannels &needed, const Mesh::Frame &frame, const vec3 &position, const quat &rotation,
	const vec3 &scale, float position_tolerance);
// Creates the needed channels, one default per animated bone, in every frame that lacks them.
void addFrameChannels(Mesh::Animation &animation, const FrameChannels &needed);
// Stores the values into entry k of every channel the frame has.
void setFrameEntry(Mesh::Frame &frame, int k, const vec3 &position, const quat &rotation, const vec3 &scale);

// Logs "Mesh::<method>(): <reason>\n" and returns 0 when checkBones fails.
int checkMeshBones(const Mesh &mesh, const char *method);

// The work of getBoneTransforms and setBoneTransforms without their checks, for operations that
// visit many frames and check the skeleton once: the skeleton must have passed checkBones, the
// animation and frame indices be valid, world hold one matrix per bone, and order come from
// boneOrder (every bone after its parent).
void boneOrder(const Vector<Mesh::Bone> &bones, Vector<int> &order);
void boneWorldMatrices(const Mesh &mesh, const Vector<int> &order, int animation, int frame, Vector<mat4> &out);
void boneLocalChannels(Mesh &mesh, const Vector<mat4> &world, int animation, int frame);
