// FbxScene's meshes: a node's mesh joined again from the Assimp meshes it was split into by
// material, with one control point per polygon corner, and the mesh's polygon calls.
#include "converter/importers/fbx/FbxSceneData.h"

#include <assimp/material.h>

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// What Assimp calls the material it gives a mesh of no material.
const char DefaultMaterial[] = "DefaultMaterial";

} // namespace

namespace fbx_detail {

// Joins the Assimp meshes a node was split into as one FbxMesh: the pieces' vertices are laid end
// to end as control points, and each piece's faces are shifted by the count of vertices before it.
// A first pass totals vertices, faces and corners against MaxCount, so every array is sized once
// before any copying. Each layer (normals, UVs, tangents, colours) is then sized per control
// point, with zeros where a piece lacks it. Materials other than Assimp's default go on the node
// in first-use order, mapped AllSame for one piece or else one index per polygon. Bones merge into
// a single skin's clusters by name, and polygon_starts closes with the corner total so each
// polygon's size is a difference.
int build_mesh(const AssimpApi &assimp, const aiScene *scene, const aiNode *a, FbxMesh &mesh, FbxNode &node,
	String &error) {
	long long points = 0, corners = 0, polygons = 0;
	for (unsigned k = 0; k < a->mNumMeshes; k++) {
		if (a->mMeshes[k] >= scene->mNumMeshes) {
			error = "Assimp gave a node a mesh it does not have";
			return 0;
		}
		const aiMesh *m = scene->mMeshes[a->mMeshes[k]];
		points += m->mNumVertices;
		polygons += m->mNumFaces;
		for (unsigned f = 0; f < m->mNumFaces; f++) corners += m->mFaces[f].mNumIndices;
		if (points > MaxCount || polygons > MaxCount || corners > MaxCount) {
			error = "the mesh has too many vertices";
			return 0;
		}
	}
	const aiMesh *first = scene->mMeshes[a->mMeshes[0]];
	mesh.name = first->mName.C_Str();
	mesh.control_points.resize((int)points);
	mesh.normals.resize((int)points);
	mesh.has_normal.resize((int)points);
	mesh.polygon_starts.reserve((int)polygons + 1);
	mesh.polygon_vertices.reserve((int)corners);

	int uv_sets = 0, has_tangents = 0, has_colors = 0, has_bones = 0;
	for (unsigned k = 0; k < a->mNumMeshes; k++) {
		const aiMesh *m = scene->mMeshes[a->mMeshes[k]];
		for (int set = 0; set < 2; set++) {
			if (m->mTextureCoords[set] && set + 1 > uv_sets) uv_sets = set + 1;
		}
		has_tangents |= m->mTangents != nullptr;
		has_colors |= m->mColors[0] != nullptr;
		has_bones |= m->mNumBones > 0;
	}
	// A second set alone still counts as set 1, as it does in the file.
	mesh.uvs.resize(uv_sets);
	mesh.tangents.resize(has_tangents);
	mesh.colors.resize(has_colors);
	auto per_point = [&](FbxLayerElement &e) {
		e.mapping = FbxLayerElement::eByControlPoint;
		e.reference = FbxLayerElement::eDirect;
	};
	for (FbxLayerElementTemplate<vec2> &e : mesh.uvs) {
		per_point(e);
		e.direct.resize((int)points);
	}
	for (FbxLayerElementTemplate<vec4> &e : mesh.tangents) {
		per_point(e);
		e.direct.resize((int)points);
	}
	for (FbxLayerElementTemplate<vec4> &e : mesh.colors) {
		per_point(e);
		e.direct.resize((int)points);
	}

	// Materials: the node's list in first-use order; -1 for Assimp's default one.
	Vector<int> mesh_material;
	mesh_material.resize((int)a->mNumMeshes);
	Vector<unsigned> used;
	for (unsigned k = 0; k < a->mNumMeshes; k++) {
		const aiMesh *m = scene->mMeshes[a->mMeshes[k]];
		mesh_material[(int)k] = -1;
		if (m->mMaterialIndex >= scene->mNumMaterials) continue;
		aiString name;
		assimp.getMaterialString(scene->mMaterials[m->mMaterialIndex], AI_MATKEY_NAME, &name);
		if (strcmp(name.C_Str(), DefaultMaterial) == 0) continue;
		const unsigned *known = used.find(m->mMaterialIndex);
		if (known == used.end()) {
			used.append(m->mMaterialIndex);
			node.materials.append(String(name.C_Str()));
			known = used.end() - 1;
		}
		mesh_material[(int)k] = (int)(known - used.begin());
	}
	if (used.size() > 0) {
		mesh.materials.resize(1);
		FbxLayerElement &e = mesh.materials[0];
		e.reference = FbxLayerElement::eIndexToDirect;
		if (a->mNumMeshes == 1) {
			e.mapping = FbxLayerElement::eAllSame;
			e.index.append(mesh_material[0]);
		} else {
			e.mapping = FbxLayerElement::eByPolygon;
			e.index.reserve((int)polygons);
		}
	}

	// Skin clusters by bone name, in first-seen order over the pieces.
	std::unordered_map<std::string, int> cluster_of;
	if (has_bones) mesh.skins.resize(1);

	int base = 0;
	for (unsigned k = 0; k < a->mNumMeshes; k++) {
		const aiMesh *m = scene->mMeshes[a->mMeshes[k]];
		const int count = (int)m->mNumVertices;
		for (int v = 0; v < count; v++) {
			mesh.control_points[base + v] = to_vec3(m->mVertices[v]);
			mesh.normals[base + v] = m->mNormals ? to_vec3(m->mNormals[v]) : vec3(0.0f, 0.0f, 0.0f);
			mesh.has_normal[base + v] = m->mNormals != nullptr;
			for (int set = 0; set < uv_sets; set++) {
				const aiVector3D *uv = m->mTextureCoords[set];
				mesh.uvs[set].direct[base + v] = uv ? vec2(uv[v].x, uv[v].y) : vec2(0.0f, 0.0f);
			}
			if (has_tangents) {
				vec4 t(0.0f, 0.0f, 0.0f, 1.0f);
				if (m->mTangents) {
					vec3 tangent = to_vec3(m->mTangents[v]);
					// Assimp keeps no handedness: it is the side the bitangent lies on
					float w = 1.0f;
					if (m->mBitangents && m->mNormals) {
						w = dot(to_vec3(m->mNormals[v]), cross(tangent, to_vec3(m->mBitangents[v]))) < 0.0f ? -1.0f : 1.0f;
					}
					t = vec4(tangent.x, tangent.y, tangent.z, w);
				}
				mesh.tangents[0].direct[base + v] = t;
			}
			if (has_colors) {
				const aiColor4D *c = m->mColors[0];
				mesh.colors[0].direct[base + v] = c ? vec4(c[v].r, c[v].g, c[v].b, c[v].a) : vec4(0.0f, 0.0f, 0.0f, 0.0f);
			}
		}
		for (unsigned f = 0; f < m->mNumFaces; f++) {
			const aiFace &face = m->mFaces[f];
			mesh.polygon_starts.append(mesh.polygon_vertices.size());
			for (unsigned i = 0; i < face.mNumIndices; i++) {
				if (face.mIndices[i] >= m->mNumVertices) {
					error = "Assimp gave a polygon a vertex it does not have";
					return 0;
				}
				mesh.polygon_vertices.append(base + (int)face.mIndices[i]);
			}
			if (mesh.materials.size() > 0 && a->mNumMeshes > 1) mesh.materials[0].index.append(mesh_material[(int)k]);
		}
		for (unsigned b = 0; b < m->mNumBones; b++) {
			const aiBone *bone = m->mBones[b];
			if (!bone) continue;
			auto found = cluster_of.find(bone->mName.C_Str());
			int index;
			if (found == cluster_of.end()) {
				index = mesh.skins[0].clusters.size();
				cluster_of.emplace(bone->mName.C_Str(), index);
				mesh.skins[0].clusters.resize(index + 1);
				mesh.skins[0].clusters[index].link_name = bone->mName.C_Str();
				// The link's bind transform for now holds the offset matrix, Assimp's stored form
				// of the cluster's Transform; the caller makes the link transform of it.
				mesh.skins[0].clusters[index].transform_link = to_dmat(bone->mOffsetMatrix);
			} else {
				index = found->second;
			}
			FbxCluster &cluster = mesh.skins[0].clusters[index];
			for (unsigned w = 0; w < bone->mNumWeights; w++) {
				if (bone->mWeights[w].mVertexId >= m->mNumVertices) continue;
				cluster.indices.append(base + (int)bone->mWeights[w].mVertexId);
				cluster.weights.append(bone->mWeights[w].mWeight);
			}
		}
		base += count;
	}
	mesh.polygon_starts.append(mesh.polygon_vertices.size());
	return 1;
}

} // namespace fbx_detail

// -- Mesh

int FbxMesh::getPolygonSize(int polygon) const {
	// A polygon outside the mesh gives -1. Otherwise the size is the gap between two neighbouring
	// starts, which relies on the closing entry build_mesh appends after the last polygon. For
	// example, starts 0, 4, 7 give polygon 0 four corners and polygon 1 three.
	if (polygon < 0 || polygon >= getPolygonCount()) return -1;
	return polygon_starts[polygon + 1] - polygon_starts[polygon];
}

// Gives where the polygon's corners begin in polygon_vertices, the same position the
// corner-indexed arrays use, or -1 for a polygon outside the mesh.
int FbxMesh::getPolygonVertexIndex(int polygon) const {
	if (polygon < 0 || polygon >= getPolygonCount()) return -1;
	return polygon_starts[polygon];
}

// Gives the control point at one corner of a polygon, counted from 0 within that polygon.
int FbxMesh::getPolygonVertex(int polygon, int vertex) const {
	int size = getPolygonSize(polygon);
	// An out-of-range polygon makes size -1, so no vertex passes this test and -1 comes back;
	// corner 3 of a three-corner polygon also fails here.
	if (vertex < 0 || vertex >= size) return -1;
	return polygon_vertices[polygon_starts[polygon] + vertex];
}

// Gives 1 and sets normal only when the corner has a real normal; on 0 the caller's normal is left
// as it was.
int FbxMesh::getPolygonVertexNormal(int polygon, int vertex, vec3 &normal) const {
	int point = getPolygonVertex(polygon, vertex);
	// An invalid corner (point -1) fails here, and so does a control point from a piece that had
	// no normals. build_mesh stored a zero vector for such a point and cleared its has_normal
	// flag, so that zero is never handed out.
	if (point < 0 || point >= has_normal.size() || !has_normal[point]) return 0;
	normal = normals[point];
	return 1;
}
