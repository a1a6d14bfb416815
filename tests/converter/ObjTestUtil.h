// Helpers for the OBJ tests: files written into a temporary directory, loads with the standard
// error captured, a one-line description of a loaded mesh, and a small independent OBJ reader
// that counts the triangles a file should give and their bounds, or finds the line that fails it.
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

// What a file should give, read with the C library's number parsers: triangles whose three
// positions exist, and the box around their corners; or the fault that fails the file at a line
// ("NUL byte", "bad number", "bad face index"), the first in the text (a NUL before any other).
struct ObjExpectation {
	int triangles = 0;
	float min[3] = {1e9f, 1e9f, 1e9f};
	float max[3] = {-1e9f, -1e9f, -1e9f};
	std::string fault;
	long long line = 0;
};

// The message of the expected fault, or of a file without triangles, for the file at path.
inline std::string expectedError(const ObjExpectation &e, const std::string &path) {
	if (e.fault.empty()) return "MeshFileOBJ::load(): no triangles in \"" + path + "\" file\n";
	return "MeshFileOBJ::load(): " + e.fault + " in \"" + path + "\" file at line " + std::to_string(e.line) + "\n";
}

inline bool isObjBlank(char c) {
	return c == ' ' || c == '\t';
}

inline std::vector<std::string> objWords(const std::string &text) {
	std::vector<std::string> words;
	std::string word;
	for (char c : text + " ") {
		if (!isObjBlank(c)) {
			word += c;
		} else if (!word.empty()) {
			words.push_back(word);
			word.clear();
		}
	}
	return words;
}

// A whole decimal number (no "inf", "nan" or hex, which strtof also reads) within float.
inline bool isObjNumber(const std::string &word, float &value) {
	if (word.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
	char *end = nullptr;
	value = std::strtof(word.c_str(), &end);
	return end == word.c_str() + word.size() && std::isfinite(value);
}

inline ObjExpectation expectObj(const std::string &bytes) {
	ObjExpectation e;
	auto fail = [&e](const char *fault, long long line) {
		e.fault = fault;
		e.line = line;
		e.triangles = 0;
		return e;
	};
	// Lines with the numbers of their first physical lines; "\r\n", "\n" and a lone "\r" end one. A
	// line that ends in a backslash goes on with the next, the two joined by a blank.
	struct Line {
		std::string text;
		long long number;
	};
	std::vector<Line> lines;
	long long number = 1, first = 1; // the physical line read, and the first of the line it goes on
	bool joining = false;
	std::string text;
	for (size_t i = 0; i <= bytes.size(); i++) {
		const char c = i < bytes.size() ? bytes[i] : '\n';
		if (c == '\0') return fail("NUL byte", number);
		if (c != '\n' && c != '\r') {
			text += c;
			continue;
		}
		const bool end_of_text = i == bytes.size();
		if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') i++;
		const bool continued = !text.empty() && text.back() == '\\';
		if (continued) text.back() = ' ';
		if (continued && !end_of_text) {
			if (!joining) first = number;
			joining = true;
		} else {
			lines.push_back({text, joining ? first : number});
			text.clear();
			joining = false;
		}
		number++;
	}
	std::vector<std::vector<float>> positions;
	long long normals = 0, texcoords = 0;
	// a file index against a list of count records; -1 when it names none
	auto resolve = [](const std::string &token, long long count) -> long long {
		long long i = std::strtoll(token.c_str(), nullptr, 10);
		if (i < 0) i += count + 1;
		return i >= 1 && i <= count ? i - 1 : -1;
	};
	for (const Line &l : lines) {
		std::vector<std::string> words = objWords(l.text);
		if (words.empty()) continue;
		const size_t start = l.text.find_first_not_of(" \t");
		// a keyword ends at a blank
		if (start + words[0].size() >= l.text.size()) continue;
		const std::string keyword = words[0];
		if (keyword == "v" || keyword == "vn" || keyword == "vt") {
			std::vector<float> p(3, 0.0f);
			for (size_t i = 1; i < words.size() && i <= (keyword == "vt" ? 2u : 3u); i++) {
				if (!isObjNumber(words[i], p[i - 1])) return fail("bad number", l.number);
			}
			if (keyword == "v") positions.push_back(p);
			normals += keyword == "vn";
			texcoords += keyword == "vt";
		} else if (keyword == "f") {
			std::vector<long long> corners;
			for (size_t w = 1; w < words.size(); w++) {
				// v, v/t, v//n or v/t/n; an empty texture or normal index is none
				const std::string &word = words[w];
				const size_t slash = word.find('/'), second = slash == std::string::npos ? slash : word.find('/', slash + 1);
				const long long p = resolve(word.substr(0, slash), (long long)positions.size());
				if (p < 0) return fail("bad face index", l.number);
				if (slash != std::string::npos) {
					const std::string t = word.substr(slash + 1, second == std::string::npos ? std::string::npos : second - slash - 1);
					const std::string n = second == std::string::npos ? "" : word.substr(second + 1);
					if ((!t.empty() && resolve(t, texcoords) < 0) || (!n.empty() && resolve(n, normals) < 0)) {
						return fail("bad face index", l.number);
					}
				}
				corners.push_back(p);
			}
			for (size_t k = 2; k < corners.size(); k++) {
				long long t[3] = {corners[0], corners[k - 1], corners[k]};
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
