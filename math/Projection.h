#pragma once

// The mat4 values of a camera: projections, look-at views, a reflection, an oblique near plane,
// the six view rotations of a cube, and the remapping of clip depth. Projections are
// right-handed, the camera looking down -z, and give clip depth from -w (near) to +w (far).
// Angles are in degrees. Nothing checks its arguments: an empty extent (right = left, far =
// near, aspect 0), a singular projection or collinear look-at vectors give infinite, NaN or
// meaningless elements.

#include "math/Mat4.h"

mat4 ortho(float left, float right, float bottom, float top, float znear, float zfar);
// The perspective projection of the off-centre frustum whose near rectangle is given.
mat4 frustum(float left, float right, float bottom, float top, float znear, float zfar);
// fov is the vertical field of view, aspect = width / height. A fov within 1e-6 of 90 uses the
// tangent 1 exactly.
mat4 perspective(float fov, float aspect, float znear, float zfar);

// The reflection in the plane n . p + d = 0 for plane (n, d); n is used as given, so only a unit
// n gives a true reflection.
mat4 reflect(const vec4 &plane);

// The view matrix of a camera at eye looking at target, y near up; lookAtTransform is its
// inverse, the camera's world matrix (columns x, y, z and eye).
mat4 lookAt(const vec3 &eye, const vec3 &target, const vec3 &up);
mat4 lookAtTransform(const vec3 &eye, const vec3 &target, const vec3 &up);

namespace math_detail {
// The float basis of every look-at frame, from eye - target: z along it, x = up x z, y = z x x,
// each normalised by the library's rule.
void lookAtBasis(const vec3 &from_target, const vec3 &up, vec3 &x, vec3 &y, vec3 &z);
} // namespace math_detail

// The projection with its near plane replaced by the world plane (n, d), n . p + d = 0 on it.
// With g the plane's value at a point in clip space (scaled so its z coefficient is at most 1
// in magnitude), the clipped region is 0 <= g <= 2w; the plane is its near plane, or its far
// plane when the plane's clip-space z coefficient is negative (for a perspective projection:
// when the camera lies on the plane's positive side).
mat4 obliqueProjection(const mat4 &projection, const vec4 &plane);

// m with row 2 negated (scale(1, 1, -1) * m): zeros there become -0.
mat4 flipZ(const mat4 &m);

// The smallest symmetric perspective projection that contains the off-centre perspective
// projection given; its depth row is kept.
mat4 symmetricProjection(const mat4 &projection);

// The view rotation of cube face 0-5 (+x, -x, -y, +y, +z, -z: where -z looks), in static
// storage; any other face gives the identity.
const mat4 &cubeTransform(int face);

// The near and far distances of a perspective projection (row 3 with a non-zero z) or of an
// orthographic one (also for a NaN in that place).
void getNearFar(const mat4 &projection, float &znear, float &zfar);

// The projection with its clip depth remapped from [-w, w] to [0, w]. remapDepth with flag 0
// returns its argument; otherwise both return a static result that the next call of the same
// function overwrites (one thread only).
const mat4 &remapDepth(const mat4 &projection, int flag);
const mat4 &remapDepthAlways(const mat4 &projection);

// The remap in use, remapDepth unless selectRemapDepthAlways was called; remapDepthAlways ignores
// the flag here.
extern const mat4 &(*remapDepthFunction)(const mat4 &projection, int flag);
void selectRemapDepth();
void selectRemapDepthAlways();
