// The area of the triangles that the Open Asset Import Library makes of a mesh, for the tests that
// compare a reader's triangles with Assimp's reading of the same file.
#pragma once

#include "math/Vec.h"

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <string>

// The total area of the mesh's triangles; faces of other corner counts, which it leaves out, are
// counted into others.
inline double assimpTrianglesArea(const aiMesh &mesh, unsigned &others) {
	double area = 0.0;
	for (unsigned f = 0; f < mesh.mNumFaces; f++) {
		const aiFace &face = mesh.mFaces[f];
		if (face.mNumIndices != 3) {
			others++;
			continue;
		}
		const aiVector3D &a = mesh.mVertices[face.mIndices[0]], &b = mesh.mVertices[face.mIndices[1]],
						 &c = mesh.mVertices[face.mIndices[2]];
		area += length(cross(dvec3(b.x - a.x, b.y - a.y, b.z - a.z), dvec3(c.x - a.x, c.y - a.y, c.z - a.z))) / 2.0;
	}
	return area;
}

// The total area of the triangles Assimp's own triangulation makes of the file; a file it can't
// read, or a face of other than three corners, fails the test.
inline double assimpFileArea(const std::string &path) {
	Assimp::Importer importer;
	const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate);
	if (scene == nullptr) {
		ADD_FAILURE() << importer.GetErrorString();
		return 0.0;
	}
	double area = 0.0;
	unsigned others = 0;
	for (unsigned m = 0; m < scene->mNumMeshes; m++) area += assimpTrianglesArea(*scene->mMeshes[m], others);
	EXPECT_EQ(others, 0u);
	return area;
}
