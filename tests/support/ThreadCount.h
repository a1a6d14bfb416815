// ThreadCount: sets the process's thread count for a test and restores it when the test is done.
#pragma once

#include "core/Parallel.h"

class ThreadCount {
public:
	explicit ThreadCount(int threads) : saved(Parallel::getThreads()) { Parallel::setThreads(threads); }
	~ThreadCount() { Parallel::setThreads(saved); }
	ThreadCount(const ThreadCount &) = delete;
	ThreadCount &operator=(const ThreadCount &) = delete;

private:
	int saved;
};
