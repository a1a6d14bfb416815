// Parallel: the threads that the heavy steps of a conversion share. The steps that use them
// split their work so that every output element is computed by one thread, in the order that a
// single thread would use, so their results are the same for any thread count.
#pragma once

#include <atomic>

class Parallel {
public:
	// The number of threads the steps may use: the processors this process may run on, unless
	// setThreads chose another number.
	static int getThreads();
	// Sets the number of threads; values below 1 count as 1. For tests and benchmarks.
	static void setThreads(int threads);

	// Runs task(i) for every i in [0, count) and returns when all have returned: task 0 on the
	// calling thread, the others on the threads of a pool that takes them while the caller runs
	// task 0; those not taken by then run on the calling thread after it. So a task may wait for
	// work that task 0 hands out, but never for another task to start. When a task throws, the
	// others still run, and the first exception is thrown again here once all have returned.
	template <class Task>
	static void run(int count, const Task &task) {
		run_tasks(count, [](const void *t, int i) { (*static_cast<const Task *>(t))(i); }, &task);
	}

	// Calls task(i) for every i in [0, count) on up to getThreads() threads, each taking the next
	// i whenever it is free: for many pieces of work of uneven cost, or for work on a busy machine.
	template <class Task>
	static void forEach(int count, const Task &task) {
		if (count <= 0) return;
		std::atomic<int> next{0};
		const int threads = getThreads();
		run(count < threads ? count : threads, [&](int) {
			for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i);
		});
	}

	// Calls task(begin, end) for consecutive ranges that together cover [0, count): one range
	// per thread, each of at least grain elements (a single call on the calling thread when
	// count is below 2 x grain).
	template <class Task>
	static void forRanges(int count, int grain, const Task &task) {
		if (count <= 0) return;
		int tasks = ranges(count, grain);
		if (tasks == 1) {
			task(0, count);
			return;
		}
		run(tasks, [&](int i) {
			task((int)((long long)count * i / tasks), (int)((long long)count * (i + 1) / tasks));
		});
	}

private:
	static int ranges(int count, int grain);
	static void run_tasks(int count, void (*call)(const void *task, int i), const void *task);
};
