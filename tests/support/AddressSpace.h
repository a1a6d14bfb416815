// The address space a process holds, and a limit of it (ulimit -v) a little above that, for tests
// that show what a load does when memory runs out. AddressSanitizer reserves far more address space
// than such a limit: those tests skip under it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// The address space the process holds, freed heap that it keeps included; 0 where it can't be read.
inline size_t heldAddressSpace() {
	long pages = 0;
	if (FILE *statm = fopen("/proc/self/statm", "r")) {
		if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
		fclose(statm);
	}
	return pages > 0 ? (size_t)pages * (size_t)sysconf(_SC_PAGESIZE) : 0;
}

// Limits the process to the address space it holds and `more` bytes besides: 1, or 0 where it
// can't.
inline int limitAddressSpace(size_t more) {
	const size_t held = heldAddressSpace();
	if (held == 0) return 0;
	const rlim_t limit = (rlim_t)(held + more);
	const struct rlimit space = {limit, limit};
	return setrlimit(RLIMIT_AS, &space) == 0;
}
