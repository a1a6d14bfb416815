// The Memory pools' thread stress under ThreadSanitizer, built apart from the sanitizer build of
// the unit tests (the two sanitizers can't share one program). Any report fails the run.
#include "core/MemoryStress.h"

#include <cstdio>

int main() {
	Memory::init();
	std::string problem = memoryStress(2, 2, 40000);
	Memory::shutdown();
	Memory::Statistics s = Memory::getStatistics();
	if (problem.empty() && (s.allocations != 0 || s.poolBytes != 0)) problem = "blocks still counted after every free";
	if (!problem.empty()) {
		fprintf(stderr, "memory stress: %s\n", problem.c_str());
		return 1;
	}
	return 0;
}
