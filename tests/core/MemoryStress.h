// Threads that allocate and free Memory blocks of every path at once, each filling its blocks
// with its own mark and checking the mark before it frees them. Shared by the unit test and the
// ThreadSanitizer program (tests/tsan).
#pragma once

#include "core/Memory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Each of threads runs rounds of: blocks allocations of sizes 8, 24, 48 and 100 in turn, then
// frees them all. A round of 40000 blocks fills more than two chunks of the 16-byte pool per
// thread, so the pools add chunks and compact while the other threads work. Returns "" or what
// went wrong first.
inline std::string memoryStress(int threads, int rounds, int blocks) {
	const size_t sizes[] = {8, 24, 48, 100};
	std::vector<std::string> problems((size_t)threads);
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++) {
		workers.emplace_back([&, t] {
			unsigned char mark = (unsigned char)(0x41 + t);
			std::vector<unsigned char *> live((size_t)blocks);
			for (int round = 0; round < rounds && problems[t].empty(); round++) {
				for (int i = 0; i < blocks; i++) {
					size_t size = sizes[i % 4];
					live[i] = static_cast<unsigned char *>(Memory::allocate(size));
					if (live[i] == nullptr || ((uintptr_t)live[i] & 15) != 0) {
						problems[t] = "a block that is null or not 16-byte aligned";
						return;
					}
					memset(live[i], mark, size);
				}
				for (int i = 0; i < blocks; i++) {
					size_t size = sizes[i % 4];
					for (size_t k = 0; k < size; k++) {
						if (live[i][k] != mark) {
							problems[t] = "a block handed to two threads at once";
							return;
						}
					}
					Memory::free(live[i]);
				}
			}
		});
	}
	for (std::thread &w : workers) w.join();
	for (const std::string &p : problems) {
		if (!p.empty()) return p;
	}
	return "";
}
