#pragma once

// The math library in one include: vectors and half floats, mat2, mat3, mat4, quat and dmat4x3
// with their operations and constants, the SIMD array kernels, the intersection tests and the
// bounding box and sphere, and triangle normals and tangent frames; and the periphery: camera
// matrices, Euler angles, fast scalar functions, point tests, closest points and the frustum.

#include "math/MathConstants.h"
#include "math/Vec.h"
#include "math/Mat2.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/DMat4x3.h"
#include "math/Simd.h"
#include "math/Intersection.h"
#include "math/BoundingBox.h"
#include "math/BoundingSphere.h"
#include "math/Triangle.h"
#include "math/Projection.h"
#include "math/Euler.h"
#include "math/FastMath.h"
#include "math/PointTests.h"
#include "math/ClosestPoints.h"
#include "math/BoundingFrustum.h"
