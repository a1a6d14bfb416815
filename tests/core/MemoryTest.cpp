#include "core/Memory.h"

#include "MemoryStress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Bytes one chunk of each pool takes: 256 KB and its header of 16 bytes and the bitmap.
const int64_t kChunk16 = 264208, kChunk32 = 263184, kChunk64 = 262672;

// Each test starts from pools of one empty chunk each, switched on, and statistics at zero.
class MemoryPools : public testing::Test {
protected:
	void SetUp() override {
		Memory::shutdown();
		Memory::init();
	}
	void TearDown() override { Memory::shutdown(); }

	static int64_t reserved() {
		Memory::Statistics s = Memory::getStatistics();
		return s.totalBytes - s.systemBytes;
	}
};

TEST_F(MemoryPools, MallocPathWhileSwitchedOff) {
	Memory::shutdown();
	EXPECT_FALSE(Memory::isInitialized());
	Memory::Statistics before = Memory::getStatistics();
	void *p = Memory::allocate(8);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ((uintptr_t)p % 16, 0u);
	Memory::Statistics s = Memory::getStatistics();
	EXPECT_EQ(s.systemAllocations - before.systemAllocations, 1);
	EXPECT_EQ(s.systemBytes - before.systemBytes, 39);
	EXPECT_EQ(s.poolBytes, 0);
	Memory::free(p);
	s = Memory::getStatistics();
	EXPECT_EQ(s.systemAllocations, before.systemAllocations);
	EXPECT_EQ(s.systemBytes, before.systemBytes);
}

TEST_F(MemoryPools, SizesChooseTheirPath) {
	struct Case {
		size_t size;
		int64_t pool_bytes;
		int64_t system_bytes;
	};
	const Case cases[] = {{0, 16, 0}, {16, 16, 0}, {17, 32, 0}, {32, 32, 0}, {33, 64, 0}, {64, 64, 0}, {65, 0, 96}, {1000, 0, 1031}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.size);
		unsigned char *p = static_cast<unsigned char *>(Memory::allocate(c.size));
		ASSERT_NE(p, nullptr);
		EXPECT_EQ((uintptr_t)p % 16, 0u);
		memset(p, 0xab, c.size);
		Memory::Statistics s = Memory::getStatistics();
		EXPECT_EQ(s.poolBytes, c.pool_bytes);
		EXPECT_EQ(s.systemBytes, c.system_bytes);
		EXPECT_EQ(s.allocations, 1);
		EXPECT_EQ(s.systemAllocations, c.system_bytes ? 1 : 0);
		Memory::free(p);
		s = Memory::getStatistics();
		EXPECT_EQ(s.poolBytes, 0);
		EXPECT_EQ(s.systemBytes, 0);
		EXPECT_EQ(s.allocations, 0);
	}
	Memory::free(nullptr);
	EXPECT_EQ(Memory::getNumAllocations(), 0);
}

TEST_F(MemoryPools, BlocksComeInOrderAndComeBackFirst) {
	char *a = static_cast<char *>(Memory::allocate(16));
	char *b = static_cast<char *>(Memory::allocate(10));
	char *c = static_cast<char *>(Memory::allocate(1));
	EXPECT_EQ(b, a + 16);
	EXPECT_EQ(c, b + 16);
	EXPECT_EQ(Memory::getPoolMemory(), 48);
	Memory::free(a);
	EXPECT_EQ(Memory::allocate(16), a);
	// a block in use stays valid after shutdown and is freed as before
	Memory::shutdown();
	Memory::free(a);
	Memory::free(b);
	Memory::free(c);
	EXPECT_EQ(Memory::getNumAllocations(), 0);
}

// Three bitmap words of blocks in use and one more: a block freed in the first word comes back
// first, and the allocation after it goes on past the words that are full.
TEST_F(MemoryPools, FreedBlocksComeBackBeforeTheWordsAfterThem) {
	std::vector<char *> blocks;
	for (int i = 0; i < 3 * 64 + 1; i++) blocks.push_back(static_cast<char *>(Memory::allocate(16)));
	for (int i = 1; i < (int)blocks.size(); i++) ASSERT_EQ(blocks[i], blocks[0] + 16 * i);
	Memory::free(blocks[5]);
	EXPECT_EQ(Memory::allocate(16), blocks[5]);
	blocks.push_back(static_cast<char *>(Memory::allocate(16)));
	EXPECT_EQ(blocks.back(), blocks[0] + 16 * (3 * 64 + 1));
	for (char *p : blocks) Memory::free(p);
	EXPECT_EQ(Memory::getNumAllocations(), 0);
}

TEST_F(MemoryPools, AFullChunkAddsTheNext) {
	const int per_chunk = 16384;
	EXPECT_EQ(reserved(), kChunk16 + kChunk32 + kChunk64);
	std::vector<void *> blocks;
	for (int i = 0; i < per_chunk - 1; i++) blocks.push_back(Memory::allocate(16));
	EXPECT_EQ(reserved(), kChunk16 + kChunk32 + kChunk64);
	blocks.push_back(Memory::allocate(16));
	EXPECT_EQ(reserved(), 2 * kChunk16 + kChunk32 + kChunk64);
	void *next = Memory::allocate(16);
	EXPECT_NE(next, nullptr);
	EXPECT_EQ(Memory::getNumAllocations(), per_chunk + 1);
	EXPECT_EQ(Memory::getPoolMemory(), 16 * (per_chunk + 1));
	for (void *p : blocks) Memory::free(p);
	Memory::free(next);
	// two empty chunks are kept until a shutdown compacts them
	EXPECT_EQ(reserved(), 2 * kChunk16 + kChunk32 + kChunk64);
	Memory::shutdown();
	EXPECT_EQ(reserved(), kChunk16 + kChunk32 + kChunk64);
}

TEST_F(MemoryPools, AFourthEmptyChunkCompactsThePool) {
	const int per_chunk = 8192;
	std::vector<std::vector<void *>> chunks(4);
	for (std::vector<void *> &chunk : chunks) {
		for (int i = 0; i < per_chunk; i++) chunk.push_back(Memory::allocate(32));
	}
	// four full chunks and a fifth, empty, to allocate from
	EXPECT_EQ(reserved(), kChunk16 + 5 * kChunk32 + kChunk64);
	for (int c = 0; c < 2; c++) {
		for (void *p : chunks[c]) Memory::free(p);
	}
	EXPECT_EQ(reserved(), kChunk16 + 5 * kChunk32 + kChunk64);
	for (void *p : chunks[2]) Memory::free(p);
	// the empty ones go; the full one stays and a fresh one takes the allocations
	EXPECT_EQ(reserved(), kChunk16 + 2 * kChunk32 + kChunk64);
	void *p = Memory::allocate(32);
	EXPECT_EQ(reserved(), kChunk16 + 2 * kChunk32 + kChunk64);
	Memory::free(p);
	for (void *q : chunks[3]) Memory::free(q);
	EXPECT_EQ(Memory::getNumAllocations(), 0);
}

TEST_F(MemoryPools, AllocationCounterAndTooLargeRequests) {
	Memory::resetAllocationCounter();
	void *a = Memory::allocate(100);
	void *b = Memory::allocate(200);
	void *c = Memory::allocate(8); // a pool block is not counted
	EXPECT_EQ(Memory::resetAllocationCounter(), 2);
	EXPECT_EQ(Memory::resetAllocationCounter(), 0);
	Memory::free(a);
	Memory::free(b);
	Memory::free(c);

	// size + 31 would wrap around to a small request
	testing::internal::CaptureStderr();
	EXPECT_EQ(Memory::allocate(SIZE_MAX - 10), nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Memory::allocate(): Can't allocate 18446744073709551605 bytes");
	EXPECT_EQ(Memory::getNumAllocations(), 0);
}

TEST_F(MemoryPools, InfoAndSizeText) {
	const struct {
		int64_t n;
		const char *text;
	} cases[] = {{0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {3 << 20, "3.0 MB"}};
	for (const auto &c : cases) {
		char buffer[64];
		EXPECT_STREQ(Memory::size_text(c.n, buffer), c.text);
	}

	void *a = Memory::allocate(8);
	void *b = Memory::allocate(40);
	void *c = Memory::allocate(900);
	testing::internal::CaptureStdout();
	Memory::info();
	Memory::dump();
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"Total RAM:           772.5 KB\n"
		"- system RAM used:   931 bytes\n"
		"- pool RAM reserved: 771.5 KB\n"
		"- pool RAM used:     80 bytes\n"
		"Total allocs:        3\n"
		"- system allocs:     1\n"
		"- 16b pool allocs:   1\n"
		"- 32b pool allocs:   0\n"
		"- 64b pool allocs:   1\n"
		"Dump the entire memory? Why?! Please let us know.");
	Memory::free(a);
	Memory::free(b);
	Memory::free(c);
}

TEST(Memory, FindZeroBit) {
	EXPECT_EQ(Memory::find_zero_bit(0), 0);
	EXPECT_EQ(Memory::find_zero_bit(0x7), 3);
	EXPECT_EQ(Memory::find_zero_bit(0x7fffffffffffffffull), 63);
	EXPECT_EQ(Memory::find_zero_bit(~0ull), 64);
}

// The ThreadSanitizer program (tests/tsan) runs the same stress with the races in view.
TEST_F(MemoryPools, ThreadsNeverShareABlock) {
	EXPECT_EQ(memoryStress(2, 2, 40000), "");
	Memory::Statistics s = Memory::getStatistics();
	EXPECT_EQ(s.allocations, 0);
	EXPECT_EQ(s.poolBytes, 0);
	EXPECT_EQ(s.systemBytes, 0);
}

} // namespace
