// The Memory pools and the malloc path with its per-thread-slot statistics.
#include "core/Memory.h"

#include "core/Log.h"
#include "core/Sort.h"
#include "core/platform/Compiler.h"
#include "core/platform/Platform.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum { Slots = 256 };

// The constructor sets only block_size and words; chunks and tables wait for init. For 16-byte
// blocks, words is 262144 / 16 / 64 = 256.
Q_CONSTINIT MemoryPool pool16(16);
Q_CONSTINIT MemoryPool pool32(32);
Q_CONSTINIT MemoryPool pool64(64);
// Smallest first: allocate takes the first pool whose block size fits, so a 20-byte request lands
// in pool32 and a 0-byte one in pool16.
MemoryPool *const pools[] = {&pool16, &pool32, &pool64};

// This flag gates only the pool route of allocate. free asks the pools whatever its value, so pool
// blocks handed out before shutdown still go back to their pool.
std::atomic<int> enabled{0};
Q_CONSTINIT SpinLock statistics_lock;
Memory::Statistics statistics = {};
std::atomic<int32_t> allocation_counter{0};

// Malloc-path counters since the last collection, per thread slot.
std::atomic<int32_t> allocation_counts[Slots];
// A block may be freed on another slot than the one that counted it, so a single slot can go
// negative. Only the sums taken in getStatistics mean anything.
std::atomic<int32_t> free_counts[Slots];
std::atomic<int64_t> byte_counts[Slots];

// Threads spread over the slots; threads that share one only share its atomic adds.
int thread_slot() {
	// A given thread id always maps to the same slot, and the mask keeps the result between 0 and
	// 255.
	uint32_t t = Platform::getThreadId();
	return (int)(((t * (uint32_t)-101) ^ (t >> 16)) & 0xff);
}

// The malloc path takes size + Overhead bytes: room to align to 16 below the header.
const size_t Overhead = 31;

template <class T>
T *grow_array(T *array, int32_t &capacity) {
	// Capacity doubles from 8 (0, 8, 16, 32 and so on). realloc keeps the contents, and a failure
	// ends the process instead of returning null.
	capacity = capacity ? capacity * 2 : 8;
	T *ret = static_cast<T *>(realloc(array, sizeof(T) * (size_t)capacity));
	if (ret == nullptr) Log::fatal("not enough memory for internal memory allocator");
	return ret;
}

} // namespace

// -- MemoryPool

uint32_t MemoryPool::page_hash(uint64_t page) {
	// The page number's high half is folded into its low half before the multiply. Callers use the
	// low and high 16 bits of the result as two separate filter bits.
	return (uint32_t)(((page >> 32) ^ page) * 0x9E3779B1u);
}

int MemoryPool::filter_has(uint32_t bit) const {
	// bit >> 6 picks one of the 1024 words and bit & 63 the bit within it, so bit 1000 is bit 40
	// of word 15.
	return (filter[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
}

void MemoryPool::init() {
	SpinLock::Guard guard(lock);
	// Checked again under the lock, so racing callers build one set of tables. The release store
	// at the end lets free's acquire load see those tables complete.
	if (initialized.load(std::memory_order_relaxed)) return;
	chunk_count = 0;
	chunk_capacity = 8;
	chunks = static_cast<Chunk **>(Memory::system_malloc(sizeof(Chunk *) * (size_t)chunk_capacity));
	table_count = 0;
	table_capacity = 8;
	table = static_cast<Entry *>(Memory::system_malloc(sizeof(Entry) * (size_t)table_capacity));
	reserved.store(0, std::memory_order_relaxed);
	live.store(0, std::memory_order_relaxed);
	empty_chunks = 0;
	for (std::atomic<uint64_t> &word : filter) word.store(0, std::memory_order_relaxed);
	add_chunk();
	initialized.store(1, std::memory_order_release);
}

void MemoryPool::insert_entry(uintptr_t memory, Chunk *chunk) {
	if (table_count == table_capacity) table = grow_array(table, table_capacity);
	// after the last entry at or below memory
	int lo = 0, hi = table_count;
	// This upper-bound search keeps the table sorted by address. With entries at 100 and 300,
	// memory 200 goes in at index 1.
	while (lo < hi) {
		int mid = lo + (hi - lo) / 2;
		if (table[mid].memory <= memory) lo = mid + 1;
		else hi = mid;
	}
	memmove(table + lo + 1, table + lo, sizeof(Entry) * (size_t)(table_count - lo));
	table[lo] = {memory, chunk};
	table_count++;
}

void MemoryPool::add_chunk() {
	Chunk *chunk = static_cast<Chunk *>(Memory::system_malloc((size_t)header_size()));
	memset(chunk, 0, (size_t)header_size());
	chunk->memory = static_cast<uint8_t *>(Platform::allocateAligned(ChunkSize, 16));
	if (chunk->memory == nullptr) Log::fatal("not enough memory for internal memory allocator");
	if (chunk_count == chunk_capacity) chunks = grow_array(chunks, chunk_capacity);
	chunks[chunk_count++] = chunk;
	reserved.fetch_add(chunk_reserved(), std::memory_order_relaxed);
	empty_chunks++;
	uintptr_t memory = (uintptr_t)chunk->memory;
	// Marks every 64 KB page (address >> 16) the chunk touches, up to its last 16-byte block. That
	// is four pages for a chunk on a 64 KB boundary and five otherwise; each page sets two bits.
	for (uint64_t page = memory >> 16; page <= (memory + ChunkSize - 16) >> 16; page++) {
		uint32_t h = page_hash(page);
		filter[(h & 0xffff) >> 6].fetch_or(1ull << (h & 63), std::memory_order_relaxed);
		filter[h >> 22].fetch_or(1ull << ((h >> 16) & 63), std::memory_order_relaxed);
	}
	insert_entry(memory, chunk);
}

void MemoryPool::next_free(int word) {
	Chunk *chunk = chunks[0];
	// Chunk 0 still has a clear bit. Since the words up to word are full, the scan starts after
	// word and stops at the last word untested, where the clear bit must then be.
	if (chunk->used < words * 64) {
		// words up to this one are full, so a free one follows
		uint64_t *bits = bitmap(chunk);
		int w = word + 1;
		while (w < words - 1 && bits[w] == ~0ull) w++;
		chunk->hint = w;
		return;
	}
	// Chunk 0 is full, and the INT32_MAX hint keeps it out of later searches until free lowers it.
	// If no chunk's hint is below words, add_chunk appends one exactly where the loop stopped, and
	// the swap makes it chunk 0.
	chunk->hint = INT32_MAX;
	int next = 1;
	while (next < chunk_count && chunks[next]->hint >= words) next++;
	if (next == chunk_count) add_chunk();
	chunks[0] = chunks[next];
	chunks[next] = chunk;
}

void *MemoryPool::allocate() {
	SpinLock::Guard guard(lock);
	Chunk *chunk = chunks[0];
	int w = chunk->hint;
	uint64_t *bits = bitmap(chunk);
	int b = Memory::find_zero_bit(bits[w]);
	bits[w] |= 1ull << b;
	if (chunk->used++ == 0) empty_chunks--;
	// The block index is w * 64 + b, times the block size. With 32-byte blocks, w 2 and b 5 give
	// index 133 at offset 4256.
	void *ret = chunk->memory + ((size_t)w * 64 + (size_t)b) * (size_t)block_size;
	if (bits[w] == ~0ull) next_free(w);
	live.fetch_add(1, std::memory_order_relaxed);
	return ret;
}

int MemoryPool::free(const void *p) {
	if (!initialized.load(std::memory_order_acquire)) return 0;
	uintptr_t address = (uintptr_t)p;
	uint32_t h = page_hash((uint64_t)address >> 16);
	// most pointers of other owners stop here, without the lock
	if (!filter_has(h & 0xffff) || !filter_has(h >> 16)) return 0;
	SpinLock::Guard guard(lock);
	int lo = 0, hi = table_count; // the last entry at or below address is lo - 1
	while (lo < hi) {
		int mid = lo + (hi - lo) / 2;
		if (table[mid].memory <= address) lo = mid + 1;
		else hi = mid;
	}
	// lo 0 means the address lies below every chunk. Otherwise the address must fall within
	// ChunkSize of the nearest chunk start below it.
	if (lo == 0 || address >= table[lo - 1].memory + ChunkSize) return 0;
	Chunk *chunk = table[lo - 1].chunk;
	size_t index = (address - table[lo - 1].memory) / (size_t)block_size;
	int word = (int)(index / 64);
	bitmap(chunk)[word] &= ~(1ull << (index % 64));
	// Keeps every word below the hint full. It also lowers an INT32_MAX hint, so next_free can
	// pick this chunk again.
	if (word < chunk->hint) chunk->hint = word;
	live.fetch_sub(1, std::memory_order_relaxed);
	// Compaction runs when a fourth chunk becomes empty, and compact_chunks resets the empty count
	// to 0.
	if (--chunk->used == 0 && ++empty_chunks > 3) compact_chunks();
	return 1;
}

void MemoryPool::compact() {
	if (!initialized.load(std::memory_order_acquire)) return;
	SpinLock::Guard guard(lock);
	compact_chunks();
}

void MemoryPool::compact_chunks() {
	Chunk **kept = static_cast<Chunk **>(Memory::system_malloc(sizeof(Chunk *) * 8));
	int32_t kept_count = 0, kept_capacity = 8;
	for (int i = 0; i < chunk_count; i++) {
		Chunk *chunk = chunks[i];
		if (chunk->used == 0) {
			Platform::freeAligned(chunk->memory);
			::free(chunk);
			reserved.fetch_sub(chunk_reserved(), std::memory_order_relaxed);
			continue;
		}
		if (kept_count == kept_capacity) kept = grow_array(kept, kept_capacity);
		kept[kept_count++] = chunk;
	}
	::free(chunks);
	chunks = kept;
	chunk_count = kept_count;
	chunk_capacity = kept_capacity;
	empty_chunks = 0;

	// The new filter is built aside and stored word by word: a kept chunk's bits are set in both
	// the old and the new words, so a free that reads the filter meanwhile still finds its block.
	uint64_t words_of_filter[FilterWords] = {};
	::free(table);
	// The table is rebuilt unsorted from the kept chunks and sorted by address afterwards, because
	// the chunks' order is not address order.
	table = static_cast<Entry *>(Memory::system_malloc(sizeof(Entry) * 8));
	table_count = 0;
	table_capacity = 8;
	for (int i = 0; i < chunk_count; i++) {
		uintptr_t memory = (uintptr_t)chunks[i]->memory;
		for (uint64_t page = memory >> 16; page <= (memory + ChunkSize - 16) >> 16; page++) {
			uint32_t h = page_hash(page);
			words_of_filter[(h & 0xffff) >> 6] |= 1ull << (h & 63);
			words_of_filter[h >> 22] |= 1ull << ((h >> 16) & 63);
		}
		if (table_count == table_capacity) table = grow_array(table, table_capacity);
		table[table_count++] = {memory, chunks[i]};
	}
	for (int i = 0; i < FilterWords; i++) filter[i].store(words_of_filter[i], std::memory_order_relaxed);
	quickSort(table, table_count, [](const Entry &a, const Entry &b) { return a.memory < b.memory; }, SortNoPayload());

	// If every chunk was released, a fresh one becomes chunk 0. Otherwise next_free(-1) rescans
	// chunk 0 from word 0, since it may carry an INT32_MAX hint, and swaps in another chunk if it
	// is full.
	if (chunk_count == 0) add_chunk();
	else next_free(-1);
}

// -- Memory

int Memory::init() {
	// The pools are initialised before the release store of enabled. A thread whose acquire load
	// sees the pools enabled therefore also sees them initialised.
	for (MemoryPool *pool : pools) pool->init();
	{
		SpinLock::Guard guard(statistics_lock);
		statistics = {};
	}
	for (int i = 0; i < Slots; i++) {
		allocation_counts[i].store(0, std::memory_order_relaxed);
		free_counts[i].store(0, std::memory_order_relaxed);
		byte_counts[i].store(0, std::memory_order_relaxed);
	}
	enabled.store(1, std::memory_order_release);
	return 1;
}

int Memory::shutdown() {
	enabled.store(0, std::memory_order_release);
	for (MemoryPool *pool : pools) pool->compact();
	return 1;
}

int Memory::isInitialized() {
	return enabled.load(std::memory_order_acquire);
}

void *Memory::allocate(size_t size) {
	if (enabled.load(std::memory_order_acquire)) {
		for (MemoryPool *pool : pools) {
			if (size <= (size_t)pool->getBlockSize()) return pool->allocate();
		}
	}
	// Sizes where size + Overhead would overflow size_t are reported like a malloc failure.
	uint8_t *raw = size <= SIZE_MAX - Overhead ? static_cast<uint8_t *>(malloc(size + Overhead)) : nullptr;
	if (raw == nullptr) {
		Log::error("Memory::allocate(): Can't allocate %llu bytes", (unsigned long long)size);
		return nullptr;
	}
	int slot = thread_slot();
	allocation_counts[slot].fetch_add(1, std::memory_order_relaxed);
	byte_counts[slot].fetch_add((int64_t)(size + Overhead), std::memory_order_relaxed);
	// Rounding raw + 31 down to 16 leaves 16 to 31 bytes below the block, enough for the header,
	// and the distance fits in a byte. For example, raw 0x1008 gives block 0x1020, size at 0x1010
	// and distance 24 at 0x1018.
	uint8_t *block = reinterpret_cast<uint8_t *>(((uintptr_t)raw + Overhead) & ~(uintptr_t)15);
	uint64_t stored = size;
	memcpy(block - 16, &stored, sizeof(stored));
	block[-8] = (uint8_t)(block - raw);
	return block;
}

void Memory::free(const void *p) {
	if (p == nullptr) return;
	for (MemoryPool *pool : pools) {
		if (pool->free(p)) return;
	}
	const uint8_t *block = static_cast<const uint8_t *>(p);
	uint64_t size;
	// Reads the size stored by allocate, so the byte count drops by exactly what was added.
	memcpy(&size, block - 16, sizeof(size));
	int slot = thread_slot();
	free_counts[slot].fetch_add(1, std::memory_order_relaxed);
	byte_counts[slot].fetch_sub((int64_t)(size + Overhead), std::memory_order_relaxed);
	::free(const_cast<uint8_t *>(block - block[-8]));
}

Memory::Statistics Memory::getStatistics() {
	SpinLock::Guard guard(statistics_lock);
	int64_t allocations = 0, frees = 0, bytes = 0;
	for (int i = 0; i < Slots; i++) {
		// exchange empties each slot as it reads it. An allocation is therefore added to the
		// running totals once, however often statistics are asked for.
		allocations += allocation_counts[i].exchange(0, std::memory_order_relaxed);
		frees += free_counts[i].exchange(0, std::memory_order_relaxed);
		bytes += byte_counts[i].exchange(0, std::memory_order_relaxed);
	}
	allocation_counter.fetch_add((int32_t)allocations, std::memory_order_relaxed);
	statistics.systemAllocations += (int32_t)(allocations - frees);
	statistics.systemBytes += bytes;
	statistics.allocations = pool16.getLive() + pool32.getLive() + pool64.getLive() + statistics.systemAllocations;
	statistics.poolBytes = 16 * (int64_t)pool16.getLive() + 32 * (int64_t)pool32.getLive() + 64 * (int64_t)pool64.getLive();
	statistics.totalBytes = pool16.getReserved() + pool32.getReserved() + pool64.getReserved() + statistics.systemBytes;
	return statistics;
}

int64_t Memory::getTotalMemory() {
	return getStatistics().totalBytes;
}

int64_t Memory::getPoolMemory() {
	return getStatistics().poolBytes;
}

int64_t Memory::getSystemMemory() {
	return getStatistics().systemBytes;
}

int Memory::getNumAllocations() {
	return getStatistics().allocations;
}

int Memory::resetAllocationCounter() {
	getStatistics();
	return allocation_counter.exchange(0, std::memory_order_relaxed);
}

void Memory::info() {
	Statistics s = getStatistics();
	char buffer[64];
	Log::message("Total RAM:           %s\n", size_text(s.totalBytes, buffer));
	Log::message("- system RAM used:   %s\n", size_text(s.systemBytes, buffer));
	Log::message("- pool RAM reserved: %s\n", size_text(pool16.getReserved() + pool32.getReserved() + pool64.getReserved(), buffer));
	Log::message("- pool RAM used:     %s\n", size_text(s.poolBytes, buffer));
	Log::message("Total allocs:        %d\n", s.allocations);
	Log::message("- system allocs:     %d\n", s.systemAllocations);
	Log::message("- 16b pool allocs:   %d\n", pool16.getLive());
	Log::message("- 32b pool allocs:   %d\n", pool32.getLive());
	Log::message("- 64b pool allocs:   %d\n", pool64.getLive());
}

void Memory::dump() {
	Log::message("Dump the entire memory? Why?! Please let us know.");
}

char *Memory::size_text(int64_t n, char *buffer) {
	// 1023 prints "1023 bytes", 1536 prints "1.5 KB" and 1048576 prints "1.0 MB". The quotient
	// passes through float before it is printed.
	if (n < 1024) snprintf(buffer, 64, "%d bytes", (int)n);
	else if (n >= 1048576) snprintf(buffer, 64, "%.1f MB", (double)(float)((double)n / 1048576.0));
	else snprintf(buffer, 64, "%.1f KB", (double)(float)((double)n / 1024.0));
	return buffer;
}

void *Memory::system_malloc(size_t n) {
	void *ret = malloc(n);
	if (ret == nullptr) Log::fatal("not enough memory for internal memory allocator");
	return ret;
}

int Memory::find_zero_bit(uint64_t word) {
	// The lowest set bit of ~word is the lowest clear bit of word. __builtin_ctzll is undefined
	// for 0, hence the all-ones test; 0b0111 gives 3.
	return word == ~0ull ? 64 : __builtin_ctzll(~word);
}
