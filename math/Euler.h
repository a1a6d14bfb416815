#pragma once

// Rotations to and from three angles in degrees about X, Y and Z, in all six orders. The order
// names the product from left to right: XYZ is rotateX(x) * rotateY(y) * rotateZ(z), so the Z
// rotation acts first on a column vector. Angles travel in a vec3 (x, y, z); decomposers write 0
// in its fourth lane.
//
// A decomposer reads the upper 3x3 as it stands (not orthonormalised). Its middle angle comes
// from one test element v: v >= 1 and v <= -1 (and a NaN v) are gimbal lock, where the middle
// angle is +90 or -90 and the angle about the order's last axis is 0, the first taking the whole
// turn. For a rotation built with the middle angle inside (-90, 90) it gives the angles back.
//   order  v      order  v
//   XYZ    m02    YZX    m10
//   XZY    m01    ZXY    m21
//   YXZ    m12    ZYX    m20

#include "math/Mat4.h"

mat4 composeRotationXYZ(const vec3 &angles);
mat4 composeRotationXZY(const vec3 &angles);
mat4 composeRotationYXZ(const vec3 &angles);
mat4 composeRotationYZX(const vec3 &angles);
mat4 composeRotationZXY(const vec3 &angles);
mat4 composeRotationZYX(const vec3 &angles);

vec3 decomposeRotationXYZ(const mat4 &m);
vec3 decomposeRotationXZY(const mat4 &m);
vec3 decomposeRotationYXZ(const mat4 &m);
vec3 decomposeRotationYZX(const mat4 &m);
vec3 decomposeRotationZXY(const mat4 &m);
vec3 decomposeRotationZYX(const mat4 &m);
