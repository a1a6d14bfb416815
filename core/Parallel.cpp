// Parallel on std::thread: threads are started for each batch of tasks and joined at its end.
#include "core/Parallel.h"

#include "core/platform/Platform.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<int> chosen_threads{0}; // 0: as many as there are processors

} // namespace

int Parallel::getThreads() {
	int threads = chosen_threads.load(std::memory_order_relaxed);
	if (threads > 0) return threads;
	static const int processors = Platform::getProcessorCount();
	return processors;
}

void Parallel::setThreads(int threads) {
	chosen_threads.store(threads < 1 ? 1 : threads, std::memory_order_relaxed);
}

int Parallel::ranges(int count, int grain) {
	long long most = grain > 0 ? count / grain : count;
	long long threads = getThreads();
	return (int)(most < 1 ? 1 : most < threads ? most : threads);
}

void Parallel::run_tasks(int count, void (*call)(const void *task, int i), const void *task) {
	if (count <= 0) return;
	// note: an exception leaving a thread's function would end the process (a task out of
	// memory), so each task's is caught; the first is thrown again on the calling thread once
	// every thread has returned, and the tasks not yet run are dropped.
	struct Failure {
		std::mutex mutex;
		std::exception_ptr first;
		int failed() {
			std::lock_guard<std::mutex> lock(mutex);
			return first != nullptr;
		}
	} failure;
	auto guarded = [&](int i) {
		try {
			call(task, i);
		} catch (...) {
			std::lock_guard<std::mutex> lock(failure.mutex);
			if (!failure.first) failure.first = std::current_exception();
		}
	};
	std::vector<std::thread> threads;
	threads.reserve(count > 1 ? (size_t)count - 1 : 0);
	int started = 1;
	for (; started < count; started++) {
		try {
			threads.emplace_back(guarded, started);
		} catch (const std::system_error &) {
			break;
		} catch (const std::bad_alloc &) {
			break;
		}
	}
	guarded(0);
	for (std::thread &thread : threads) thread.join();
	for (int i = started; i < count && !failure.failed(); i++) guarded(i);
	if (failure.first) std::rethrow_exception(failure.first);
}
