// Whether MeshFile runs an importer for an extension yet. Tests that need an importer skip
// without it, so the tests of the dispatch and the command line run before every importer is
// wired in.
// WIRE: only the OBJ reader and writer are left; once MeshFile runs them, drop this file and
// the checks that use it.
#pragma once

#include "converter/importers/MeshFile.h"
#include "mesh/Mesh.h"

#include <gtest/gtest.h>

#include <string>

// A wired importer names itself when its file is missing; the dispatch alone is silent.
inline bool importerWired(const std::string &ext) {
	Mesh mesh;
	testing::internal::CaptureStderr();
	MeshFile::load(mesh, ("/nonexistent/missing." + ext).c_str());
	return !testing::internal::GetCapturedStderr().empty();
}
