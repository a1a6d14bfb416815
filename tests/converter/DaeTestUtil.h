// Helpers for the COLLADA tests: the importer's steps run on a document text or file in the
// order of a file load, with the messages caught, and per-corner access to the mesh they build.
#pragma once

#include "converter/importers/MeshFileDAE.h"
#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <string>

// Included by several test sources, so nothing here is in an unnamed namespace: the fixture
// class must be one class in all of them.

struct DaeRun {
	int parsed;         // the document was read
	std::string errors; // everything written to standard error
};

// Reads the document (text, or the file at path when from_file), then imports it as a load does;
// a text imports under the name "synthetic.dae".
inline DaeRun runDae(MeshFileDAE &dae, Mesh &mesh, const std::string &source, bool from_file = false) {
	testing::internal::CaptureStderr();
	int parsed = from_file ? dae.document.load(source.c_str()) : dae.document.parse(source.c_str());
	if (parsed) dae.import_document(mesh, from_file ? source.c_str() : "synthetic.dae");
	return {parsed, testing::internal::GetCapturedStderr()};
}

// A test that imports one document into its own importer and mesh.
class DaeImport : public testing::Test {
protected:
	// Runs the steps on the document (its text, or the file at that path) and returns what they
	// logged; a document that can't be read fails the test.
	std::string run(const std::string &source, bool from_file = false) {
		DaeRun r = runDae(dae, mesh, source, from_file);
		EXPECT_TRUE(r.parsed) << r.errors;
		return r.errors;
	}

	MeshFileDAE dae;
	Mesh mesh;
};

inline std::string daeFixture(const char *name) {
	return std::string(Q_TEST_DATA) + "/dae/" + name;
}

// Corner k of a surface, through the index lists.
inline vec3 cornerPosition(const Mesh &mesh, int surface, int target, int k) {
	const Mesh::Surface &s = mesh.surfaces[surface];
	return s.targets[target].vertices[s.cindices[k]];
}
inline vec3 cornerNormal(const Mesh &mesh, int surface, int target, int k) {
	const Mesh::Surface &s = mesh.surfaces[surface];
	return s.targets[target].normals[s.tindices[k]];
}
inline const Mesh::Weight &cornerWeight(const Mesh &mesh, int surface, int k) {
	const Mesh::Surface &s = mesh.surfaces[surface];
	return s.weights[s.cindices[k]];
}

inline void expectNear(const vec3 &v, float x, float y, float z, float tolerance = 1e-4f) {
	EXPECT_NEAR(v.x, x, tolerance);
	EXPECT_NEAR(v.y, y, tolerance);
	EXPECT_NEAR(v.z, z, tolerance);
}

