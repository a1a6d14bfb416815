// Helpers for the OBJ tests: files written into a temporary directory, loads with the standard
// error captured, a one-line description of a loaded mesh, and a small independent OBJ reader
// that counts the triangles a file should give and their bounds.
#pragma once

#include "converter/importers/MeshFileOBJ.h"
#include "mesh/Mesh.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Loaded {
	int result = 0;
	Mesh mesh;
	std::string errors; // everything written to standard error
};

inline Loaded loadObj(const std::string &path) {
	Loaded l;
	testing::internal::CaptureStderr();
	l.result = MeshFileOBJ().load(l.mesh, path.c_str());
	l.errors = testing::internal::GetCapturedStderr();
	return l;
}

inline Loaded loadObjText(const TempDir &dir, const std::string &text, const std::string &name = "case.obj") {
	writeBytes(dir / name, text);
	return loadObj(dir / name);
}

inline ::testing::AssertionResult validMesh(const Mesh &mesh) {
	InlineString reason;
	if (!mesh.check(reason)) return ::testing::AssertionFailure() << reason.get();
	return ::testing::AssertionSuccess();
}

inline vec3 cornerPosition(const Mesh::Surface &s, int corner) {
	return s.targets[0].vertices[s.cindices[corner]];
}

inline int countTriangles(const Mesh &mesh) {
	int n = 0;
	for (const Mesh::Surface &s : mesh.surfaces) n += s.cindices.size() / 3;
	return n;
}

// "name[a b c,d e f] name2[...]": every surface with the x of its corners' positions, triangle
// by triangle. The tests give position k the x k, so the text shows the file's indices.
inline std::string describe(const Mesh &mesh) {
	std::ostringstream out;
	for (int i = 0; i < mesh.surfaces.size(); i++) {
		const Mesh::Surface &s = mesh.surfaces[i];
		out << (i ? " " : "") << s.name.get() << "[";
		for (int k = 0; k < s.cindices.size(); k++) {
			out << (k == 0 ? "" : k % 3 ? " " : ",") << cornerPosition(s, k).x;
		}
		out << "]";
	}
	return out.str();
}

// What a file should give, read with the C library's number parser: triangles whose three
// positions exist, and the box around their corners.
struct ObjExpectation {
	int triangles = 0;
	float min[3] = {1e9f, 1e9f, 1e9f};
	float max[3] = {-1e9f, -1e9f, -1e9f};
};

inline ObjExpectation expectObj(const std::string &bytes) {
	ObjExpectation e;
	std::string text = bytes.substr(0, bytes.find('\0'));
	std::replace(text.begin(), text.end(), '\r', '\n');
	std::vector<std::vector<float>> positions;
	std::istringstream lines(text);
	std::string line;
	while (std::getline(lines, line)) {
		size_t start = line.find_first_not_of(" \t");
		if (start == std::string::npos) continue;
		line = line.substr(start);
		std::istringstream words(line.substr(std::min<size_t>(2, line.size())));
		if (line.compare(0, 2, "v ") == 0) {
			std::vector<float> p(3, 0.0f);
			std::string word;
			for (int i = 0; i < 3 && words >> word; i++) p[i] = std::strtof(word.c_str(), nullptr);
			positions.push_back(p);
		} else if (line.compare(0, 2, "f ") == 0) {
			std::vector<long long> corners;
			std::string word;
			while (words >> word) {
				long long i = std::strtoll(word.c_str(), nullptr, 10);
				if (i < 0) i += (long long)positions.size() + 1;
				corners.push_back(i >= 1 && i <= (long long)positions.size() ? i - 1 : -1);
			}
			for (size_t k = 2; k < corners.size(); k++) {
				long long t[3] = {corners[0], corners[k - 1], corners[k]};
				if (t[0] < 0 || t[1] < 0 || t[2] < 0) continue;
				e.triangles++;
				for (long long c : t) {
					for (int j = 0; j < 3; j++) {
						e.min[j] = std::min(e.min[j], positions[c][j]);
						e.max[j] = std::max(e.max[j], positions[c][j]);
					}
				}
			}
		}
	}
	return e;
}

// The loaded mesh has the expected triangles, and its corners and its bounding box span the
// expected box.
inline ::testing::AssertionResult meetsExpectation(const Mesh &mesh, const ObjExpectation &e) {
	if (countTriangles(mesh) != e.triangles) {
		return ::testing::AssertionFailure() << countTriangles(mesh) << " triangles, expected " << e.triangles;
	}
	float min[3] = {1e9f, 1e9f, 1e9f}, max[3] = {-1e9f, -1e9f, -1e9f};
	for (const Mesh::Surface &s : mesh.surfaces) {
		for (int k = 0; k < s.cindices.size(); k++) {
			vec3 p = cornerPosition(s, k);
			const float v[3] = {p.x, p.y, p.z};
			for (int j = 0; j < 3; j++) {
				min[j] = std::min(min[j], v[j]);
				max[j] = std::max(max[j], v[j]);
			}
		}
	}
	const float box_min[3] = {mesh.bound_box.getMin().x, mesh.bound_box.getMin().y, mesh.bound_box.getMin().z};
	const float box_max[3] = {mesh.bound_box.getMax().x, mesh.bound_box.getMax().y, mesh.bound_box.getMax().z};
	for (int j = 0; j < 3; j++) {
		if (box_min[j] != min[j] || box_max[j] != max[j]) {
			return ::testing::AssertionFailure() << "axis " << j << ": the bounding box is [" << box_min[j] << ", " << box_max[j]
												 << "], the corners span [" << min[j] << ", " << max[j] << "]";
		}
	}
	for (int j = 0; j < 3; j++) {
		float tolerance = 1e-5f * std::max(1.0f, std::max(std::fabs(e.min[j]), std::fabs(e.max[j])));
		if (std::fabs(min[j] - e.min[j]) > tolerance || std::fabs(max[j] - e.max[j]) > tolerance) {
			return ::testing::AssertionFailure() << "axis " << j << ": [" << min[j] << ", " << max[j] << "], expected [" << e.min[j]
												 << ", " << e.max[j] << "]";
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace
