// Memory: a process-wide allocator front end with statistics. Once init has switched them on,
// requests of at most 64 bytes come from three pools of 16-, 32- and 64-byte blocks carved from
// 256 KB chunks; every other request goes to malloc behind a small header that records its size:
//
//   malloc'ed address  ...  size (uint64)  distance (1 byte)  ...  block (16-byte aligned)
//                            block - 16     block - 8
//
// free takes any block of allocate and finds out by itself whether a pool owns it: a 65536-bit
// page filter read without a lock, then a binary search of the pool's address-sorted chunk table
// under its lock. Any thread may allocate and free; malloc-path counters sit in 256 slots picked
// by thread id and are summed only when statistics are asked for.
#pragma once

#include "core/SpinLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// One pool of blocks of one size. Chunk 0 is the one allocations come from and always has a free
// block at its hint word; every bitmap word below a chunk's hint is full.
class MemoryPool {
public:
	enum {
		ChunkSize = 262144,
		FilterWords = 65536 / 64,
	};

	constexpr explicit MemoryPool(int block_size) : block_size(block_size), words(ChunkSize / block_size / 64) {}
	MemoryPool(const MemoryPool &) = delete;
	MemoryPool &operator=(const MemoryPool &) = delete;

	// Tables and the first chunk, once; later calls do nothing.
	void init();
	// A block, under the lock.
	void *allocate();
	// 1 when the pool owns p and took it back; 0 (and nothing done) otherwise.
	int free(const void *p);
	// Releases the chunks that hold no block, under the lock; at least one chunk stays.
	void compact();

	// Bytes the chunks take, headers included, and blocks handed out.
	int64_t getReserved() const { return reserved.load(std::memory_order_relaxed); }
	int getLive() const { return live.load(std::memory_order_relaxed); }
	int getBlockSize() const { return block_size; }

private:
	struct Chunk {
		uint8_t *memory;
		int32_t used;
		int32_t hint; // bitmap word the next allocation looks at; INT32_MAX once found full as chunk 0
		// then the bitmap: one bit per block, 1 = in use
	};
	struct Entry {
		uintptr_t memory;
		Chunk *chunk;
	};

	static uint64_t *bitmap(Chunk *chunk) { return reinterpret_cast<uint64_t *>(chunk + 1); }
	int header_size() const { return (int)sizeof(Chunk) + words * 8; }
	int64_t chunk_reserved() const { return ChunkSize + header_size(); }

	void add_chunk();
	void next_free(int word);
	void compact_chunks();
	void insert_entry(uintptr_t memory, Chunk *chunk);
	static uint32_t page_hash(uint64_t page);
	int filter_has(uint32_t bit) const;

	SpinLock lock;
	const int block_size;
	const int words; // bitmap words per chunk
	int32_t chunk_count = 0;
	int32_t chunk_capacity = 0;
	Chunk **chunks = nullptr;
	int32_t table_count = 0;
	int32_t table_capacity = 0;
	Entry *table = nullptr;
	int32_t empty_chunks = 0;
	// written under the lock, read without it
	std::atomic<int64_t> reserved{0};
	std::atomic<int32_t> live{0};
	std::atomic<int32_t> initialized{0};
	std::atomic<uint64_t> filter[FilterWords] = {};
};

class Memory {
public:
	struct Statistics {
		int64_t totalBytes;        // the pools' reserved bytes and the malloc-path bytes
		int64_t poolBytes;         // pool blocks in use, at their block size
		int64_t systemBytes;       // malloc-path bytes in use, headers included
		int32_t allocations;       // pool blocks and malloc-path blocks in use
		int32_t systemAllocations; // malloc-path blocks in use
	};

	// Initialises the pools not initialised yet, clears the statistics and switches the pools on.
	static int init();
	// Switches the pools off and releases their empty chunks; their blocks in use stay valid.
	static int shutdown();
	static int isInitialized();

	// At least size bytes at a multiple of 16; null, after a message, when malloc fails.
	static void *allocate(size_t size);
	// Any block of allocate, from any thread, also after shutdown; null is ignored.
	static void free(const void *p);

	// The statistics after collecting every thread slot.
	static Statistics getStatistics();
	static int64_t getTotalMemory();
	static int64_t getPoolMemory();
	static int64_t getSystemMemory();
	static int getNumAllocations();
	// Malloc-path allocations since the previous reset.
	static int resetAllocationCounter();
	static void info();
	static void dump();

	// n as "%d bytes", "%.1f KB" or "%.1f MB" in buffer, which it returns (64 bytes are enough).
	static char *size_text(int64_t n, char *buffer);
	// malloc for the pools' own tables; ends the process when it fails.
	static void *system_malloc(size_t n);
	// The lowest clear bit of word; 64 for a word of all ones.
	static int find_zero_bit(uint64_t word);
};
