// FixedPool<T, N>: a process-wide slot allocator that a class takes by deriving from it
// (class Node : public FixedPool<Node, 128>): every new of the class takes a slot of a block of N
// slots instead of a heap block of its own, and delete gives the slot back. Each instantiation
// has its own static state behind one SpinLock, so nodes may be made and freed on any thread.
//
//   table of block records (creation order, grows to capacity + capacity/2 + 1)
//   +--------+------+------------+------------+
//   | first  | end  | first free | free count |   first: one malloc of N slots; end = first + N
//   +--------+------+------------+------------+
//   a free slot's first byte holds the index of the next free slot of its block
//
// The pool returns all its memory at the moment its last live slot is released, and only then.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/SpinLock.h"
#include "core/platform/Compiler.h"

template <class T, int N>
class FixedPool {
	static_assert(N > 0 && N <= 255, "a block's free chain is indexed by one byte");

public:
	// A slot of sizeof(T) bytes, uninitialised. Throws std::bad_alloc when malloc fails.
	static void *operator new(size_t size) {
		assert(size <= sizeof(T) && "a class derived from a pooled class does not fit its slots");
		(void)size;
		return allocate();
	}

	// Gives back a slot that operator new of this instantiation handed out.
	static void operator delete(void *p) {
		if (p != nullptr) release(p);
	}

	// Only for the clean-up after a constructor that threw.
	static void operator delete(void *p, size_t) {
		operator delete(p);
	}

	// The pool's state, for tests and diagnostics.
	static int getNumBlocks() { return locked_read(state.count); }
	static int getTableCapacity() { return locked_read(state.capacity); }
	static int getNumLive() { return locked_read(state.live); }

private:
	struct Block {
		unsigned char *first;
		unsigned char *end;
		unsigned char first_free;
		unsigned char free_count;
	};

	struct State {
		SpinLock lock;
		int capacity = 0;
		int count = 0;
		int live = 0;
		// every block below this index is full, so the search for a free slot starts here
		int scan_start = 0;
		Block *table = nullptr;
		Block *alloc_cache = nullptr;
		Block *free_cache = nullptr;
	};

	// note: constant-initialised and trivially destroyed, so nodes may be made and freed by any
	// static initialiser or destructor.
	static inline Q_CONSTINIT State state;

	static int locked_read(const int &value) {
		SpinLock::Guard guard(state.lock);
		return value;
	}

	static void *allocate() {
		SpinLock::Guard guard(state.lock);
		Block *block = state.alloc_cache;
		if (block == nullptr || block->free_count == 0) {
			block = nullptr;
			for (int i = state.scan_start; i < state.count; i++) {
				if (state.table[i].free_count > 0) {
					block = state.table + i;
					state.scan_start = i;
					break;
				}
			}
			if (block == nullptr) {
				state.scan_start = state.count;
				block = create_block();
			}
			state.alloc_cache = block;
		}
		unsigned char *slot = block->first + (size_t)block->first_free * sizeof(T);
		block->first_free = slot[0];
		block->free_count--;
		state.live++;
		return slot;
	}

	static Block *create_block() {
		if (state.count == state.capacity) {
			int capacity = state.capacity + state.capacity / 2 + 1;
			Block *table = static_cast<Block *>(malloc(sizeof(Block) * (size_t)capacity));
			if (table == nullptr) throw std::bad_alloc();
			if (state.count > 0) memcpy(table, state.table, sizeof(Block) * (size_t)state.count);
			free(state.table);
			state.table = table;
			state.capacity = capacity;
		}
		unsigned char *first = static_cast<unsigned char *>(malloc(sizeof(T) * N));
		if (first == nullptr) throw std::bad_alloc();
		for (int j = 0; j < N - 1; j++) first[(size_t)j * sizeof(T)] = (unsigned char)(j + 1);
		Block *block = state.table + state.count++;
		block->first = first;
		block->end = first + sizeof(T) * N;
		block->first_free = 0;
		block->free_count = (unsigned char)N;
		// the records may have moved
		state.free_cache = nullptr;
		return block;
	}

	static int holds(const Block *block, const unsigned char *p) {
		return p >= block->first && p < block->end;
	}

	// Searches outward from the block last released into (or the middle of the table).
	static Block *find_owner(const unsigned char *p) {
		if (state.free_cache != nullptr && holds(state.free_cache, p)) return state.free_cache;
		int start = state.free_cache != nullptr ? (int)(state.free_cache - state.table) : state.count / 2;
		int down = start;
		int up = start + 1;
		for (int step = 0; step < state.count; step++) {
			if (down >= 0) {
				if (holds(state.table + down, p)) return state.free_cache = state.table + down;
				down--;
			}
			if (up < state.count) {
				if (holds(state.table + up, p)) return state.free_cache = state.table + up;
				up++;
			}
		}
		return nullptr;
	}

	static void release(void *pointer) {
		SpinLock::Guard guard(state.lock);
		unsigned char *p = static_cast<unsigned char *>(pointer);
		Block *block = find_owner(p);
		if (block == nullptr) {
			assert(!"FixedPool: the pointer is not a slot of this pool");
			return;
		}
		p[0] = block->first_free;
		block->first_free = (unsigned char)((size_t)(p - block->first) / sizeof(T));
		block->free_count++;
		int index = (int)(block - state.table);
		if (index < state.scan_start) state.scan_start = index;
		if (--state.live == 0) {
			for (int i = 0; i < state.count; i++) free(state.table[i].first);
			free(state.table);
			state.table = nullptr;
			state.capacity = 0;
			state.count = 0;
			state.scan_start = 0;
			state.alloc_cache = nullptr;
			state.free_cache = nullptr;
		}
	}
};
