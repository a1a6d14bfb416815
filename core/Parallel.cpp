// Parallel on a pool of threads that start on first use and wait for work for the life of the
// process. A batch's tasks go to a list that idle pool threads take them from; the calling
// thread runs task 0 and then every task that no thread has taken yet. So a batch waits only for
// tasks already running, never for a thread to start or to be scheduled, which on a busy machine
// can take longer than the work itself.
#include "core/Parallel.h"

#include "core/platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<int> chosen_threads{0}; // 0: as many as there are processors

// One call of Parallel::run, on the caller's stack; the pool's mutex guards it.
struct Batch {
	void (*call)(const void *task, int i);
	const void *task;
	int count;
	int next;    // the first task nobody has taken
	int running; // tasks taken by pool threads that have not returned
	std::exception_ptr failure;
};

class Pool {
public:
	// The pool of this process, with at least `threads` threads where they can be started.
	// note: a child made by fork has none of its parent's threads, and the parent's lock may
	// have been held when it forked: the child makes a pool of its own and leaves that one be.
	static Pool &get(int threads) {
		static std::atomic<Pool *> current{nullptr};
		static std::mutex creating;
		Pool *pool = current.load(std::memory_order_acquire);
		if (!pool || pool->owner != Platform::getProcessId()) {
			std::lock_guard<std::mutex> lock(creating);
			pool = current.load(std::memory_order_relaxed);
			if (!pool || pool->owner != Platform::getProcessId()) {
				pool = new Pool(); // lives as long as the process: its threads never stop
				current.store(pool, std::memory_order_release);
			}
		}
		pool->grow(threads);
		return *pool;
	}

	std::mutex mutex;
	std::condition_variable work;     // a batch has tasks to take
	std::condition_variable finished; // a task taken by a pool thread has returned
	std::vector<Batch *> open;        // batches with tasks to take, oldest first

	// Takes the next task of the batch; the lock is held.
	static int take(std::vector<Batch *> &open, Batch &batch) {
		int i = batch.next++;
		if (batch.next == batch.count) open.erase(std::find(open.begin(), open.end(), &batch));
		return i;
	}

	// Runs task i of the batch and keeps the batch's first exception. The lock is not held.
	void run(Batch &batch, int i) {
		try {
			batch.call(batch.task, i);
		} catch (...) {
			std::lock_guard<std::mutex> lock(mutex);
			if (!batch.failure) batch.failure = std::current_exception();
		}
	}

private:
	Pool() : owner(Platform::getProcessId()) {}

	void grow(int threads) {
		std::lock_guard<std::mutex> lock(mutex);
		while (started < threads) {
			try {
				std::thread(&Pool::serve, this).detach();
			} catch (const std::system_error &) {
				return; // fewer threads: the callers run the tasks left over
			} catch (const std::bad_alloc &) {
				return;
			}
			started++;
		}
	}

	void serve() {
		std::unique_lock<std::mutex> lock(mutex);
		for (;;) {
			work.wait(lock, [this] { return !open.empty(); });
			Batch &batch = *open.front();
			const int i = take(open, batch);
			batch.running++;
			lock.unlock();
			run(batch, i);
			lock.lock();
			if (--batch.running == 0) finished.notify_all();
		}
	}

	const int64_t owner;
	int started = 0;
};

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
	if (count == 1) {
		call(task, 0);
		return;
	}
	Pool &pool = Pool::get(count - 1);
	Batch batch{call, task, count, 1, 0, nullptr};
	{
		std::lock_guard<std::mutex> lock(pool.mutex);
		pool.open.push_back(&batch);
	}
	pool.work.notify_all();
	pool.run(batch, 0);
	// The tasks no pool thread has taken run here, then the batch waits for those that did.
	std::unique_lock<std::mutex> lock(pool.mutex);
	while (batch.next < batch.count) {
		const int i = Pool::take(pool.open, batch);
		lock.unlock();
		pool.run(batch, i);
		lock.lock();
	}
	pool.finished.wait(lock, [&batch] { return batch.running == 0; });
	if (batch.failure) std::rethrow_exception(batch.failure);
}
