// What the importers that sample animations at 30 frames per second (COLLADA, FBX) may make of
// them, the same for both: frames of at most MaxAnimationBytes, and no more of them in an
// animation than the .mesh format counts. A time range takes no bytes of the file, so these bound
// what one key time can make us allocate; a load that would pass them fails rather than keep a
// clip cut short.
#pragma once

#include <cstdint>

// Most bytes of the sampled frames of a load: several hundred bones at 30 frames per second over
// an hour.
const int64_t MaxAnimationBytes = (int64_t)1 << 32;

// Bytes of one sampled frame of `bones` bones as the mesh holds it.
double sampledFrameBytes(int bones);

// Most frames of one animation of `bones` bones that the .mesh format counts: an int32, and of
// frames without bones, which take no bytes in a file, what its readers hold (MeshMaxEmptyFrames).
double mostFormatFrames(int bones);
