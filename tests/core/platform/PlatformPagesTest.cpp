// Mapped pages: fresh ones read as zeros, and they keep their contents as they grow and shrink,
// also where their sizes are not whole pages.
#include "core/platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PlatformPages, KeepTheirContentsAsTheyGrowAndShrink) {
	const size_t sizes[] = {1000, 3 << 20, (5 << 20) + 12, (9 << 20) + 4, 100, 7 << 20};
	const size_t large = 6 << 20;
	auto *fresh = static_cast<uint32_t *>(Platform::mapPages(large));
	ASSERT_NE(fresh, nullptr);
	for (size_t i = 0; i < large / sizeof(uint32_t); i++) ASSERT_EQ(fresh[i], 0u);
	Platform::unmapPages(fresh, large);

	size_t size = 24;
	auto *data = static_cast<uint32_t *>(Platform::mapPages(size));
	ASSERT_NE(data, nullptr);
	size_t written = 0; // words holding their index
	for (size_t next : sizes) {
		SCOPED_TRACE(next);
		auto *moved = static_cast<uint32_t *>(Platform::remapPages(data, size, next));
		ASSERT_NE(moved, nullptr);
		data = moved;
		size = next;
		const size_t words = size / sizeof(uint32_t);
		if (written > words) written = words;
		for (size_t i = 0; i < written; i++) ASSERT_EQ(data[i], (uint32_t)i);
		for (size_t i = written; i < words; i++) data[i] = (uint32_t)i;
		written = words;
	}
	Platform::unmapPages(data, size);
	Platform::unmapPages(nullptr, 0);
}

} // namespace
