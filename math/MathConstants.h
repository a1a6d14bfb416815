#pragma once

// Scalar constants shared by the whole math library. All are constexpr, so any static initialiser
// may use them. The constants of the vector, quaternion and matrix types live with their types.

// Tolerance of every approximate comparison and degeneracy test. Double code uses this float
// widened (9.9999999747524271e-07), not 1e-6 exactly.
constexpr float EPSILON = 1e-6f;

// Stands for infinity: start of min/max searches, empty bounds, and the factor applied to a vector
// too short to normalise.
constexpr float INF = 1e9f;

// A squared length below this is not divided by: the vector is multiplied by INF instead, so a
// zero vector stays zero.
constexpr float NORMALIZE_THRESHOLD = 1e-18f;

// Degrees to radians and back. Every angle at a math interface is in degrees.
// note: RAD2DEG is one unit in the last place below the float nearest to 180/pi, so
// RAD2DEG * DEG2RAD is 0.99999994f, not 1.
constexpr float DEG2RAD = 0.017453292f;
constexpr float RAD2DEG = 57.295776f;
