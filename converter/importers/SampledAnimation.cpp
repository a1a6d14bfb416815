/*
 * Sizes one sampled animation frame in bytes and caps how many frames one animation may hold.
 */
#include "converter/importers/SampledAnimation.h"

#include "mesh/Mesh.h"
#include "mesh/MeshFormat.h"

#include <climits>

double sampledFrameBytes(int bones) {
	// A frame's own record plus, for each bone, two vec3 channels and one quat, summed in double
	// so large bone counts cannot overflow.
	return (double)sizeof(Mesh::Frame) + (double)bones * (double)(2 * sizeof(vec3) + sizeof(quat));
}

double mostFormatFrames(int bones) {
	return bones > 0 ? (double)INT_MAX : (double)MeshMaxEmptyFrames;
}
