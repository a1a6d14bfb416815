// The bytes the converter writes for a small OBJ grid stay what they were when they were recorded
// (tests/data/obj/golden_grid*.mesh). The grid has two groups and a material, quads, mirrored
// texture coordinates, near-duplicate positions on both sides of the weld tolerance, faces
// without normals or texture indices, negative indices and a degenerate triangle; a copy without
// normals takes the smooth-normal path. Any change to reading, welding, normals, tangents, bounds
// or writing that moves a single bit shows here.
#include "converter/Converter.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kData = std::string(Q_TEST_DATA) + "/obj/";

// The grid without its "vn" records and without the normal index of every corner.
std::string withoutNormals(const std::string &text) {
	std::istringstream in(text);
	std::string out, line;
	while (std::getline(in, line)) {
		if (line.compare(0, 3, "vn ") == 0) continue;
		if (line.compare(0, 2, "f ") == 0) {
			std::istringstream corners(line.substr(2));
			std::string corner;
			line = "f";
			while (corners >> corner) {
				size_t first = corner.find('/');
				size_t second = first == std::string::npos ? first : corner.find('/', first + 1);
				if (second == first + 1) corner.erase(first); // v//n
				else if (second != std::string::npos) corner.erase(second); // v/t/n
				line += " " + corner;
			}
		}
		out += line + "\n";
	}
	return out;
}

struct GoldenCase {
	const char *name;
	std::vector<std::string> options;
	bool normals; // the grid as it is, or without normals
	const char *golden;
};

class GoldenOutput : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenOutput, ConversionWritesTheRecordedBytes) {
	const GoldenCase &c = GetParam();
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	const std::string grid = readBytes(kData + "golden_grid.obj");
	ASSERT_FALSE(grid.empty());
	const std::string input = dir / "grid.obj", output = dir / "grid.mesh";
	std::ofstream(input, std::ios::binary) << (c.normals ? grid : withoutNormals(grid));

	std::vector<std::string> args = {"converter"};
	args.insert(args.end(), c.options.begin(), c.options.end());
	args.insert(args.end(), {"-o", output, input});
	std::vector<const char *> argv;
	for (const std::string &a : args) argv.push_back(a.c_str());
	testing::internal::CaptureStdout();
	convert((int)argv.size(), argv.data());
	testing::internal::GetCapturedStdout();

	const std::string expected = readBytes(kData + c.golden);
	const std::string actual = readBytes(output);
	ASSERT_FALSE(expected.empty()) << c.golden;
	ASSERT_EQ(actual.size(), expected.size());
	size_t first = 0;
	while (first < actual.size() && actual[first] == expected[first]) first++;
	EXPECT_EQ(first, actual.size()) << "first differing byte at offset " << first;
}

INSTANTIATE_TEST_SUITE_P(Converter, GoldenOutput,
	testing::Values(GoldenCase{"plain", {}, true, "golden_grid.mesh"},
		GoldenCase{"normals_at_30_degrees", {"-n", "30"}, true, "golden_grid_n30.mesh"},
		GoldenCase{"scaled_rotated_flipped", {"-sx", "2", "-rz", "30", "-f"}, true, "golden_grid_transform.mesh"},
		GoldenCase{"without_normals", {}, false, "golden_grid_nonormals.mesh"}),
	[](const testing::TestParamInfo<GoldenCase> &info) { return std::string(info.param.name); });

} // namespace
