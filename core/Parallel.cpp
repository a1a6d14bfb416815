// Parallel on a pool of threads that start on first use and wait for work for the life of the
// process. A batch's tasks go to a list that idle pool threads take them from; the calling
// thread runs task 0 and then every task that no thread has taken yet. So a batch waits only for
// tasks already running, never for a thread to start or to be scheduled, which on a busy machine
// can take longer than the work itself.
//
// Waking a sleeping thread costs tens of microseconds (far more in some virtual machines), while
// the steps of a parallel algorithm often follow each other within microseconds. So the list is
// guarded by a spin lock, a pool thread out of work spins for a short while before it sleeps, and
// so does a caller whose batch still runs on other threads; only sleepers are woken, through a
// mutex of their own. A pool with more threads than the processors can run at once never spins:
// a spinning thread would take the processor from the one it waits for.
#include "core/Parallel.h"

#include "core/SpinLock.h"
#include "core/platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace {

std::atomic<int> chosen_threads{0}; // 0: as many as there are processors

// One call of Parallel::run, on the caller's stack; the pool's list lock guards it, but for
// running, which a pool thread lowers as the last thing it does with the batch.
struct Batch {
	void (*call)(const void *task, int i);
	const void *task;
	int count;
	int next;                 // the first task nobody has taken
	std::atomic<int> running; // tasks taken by pool threads that have not returned
	std::exception_ptr failure;
};

// How long a thread spins for work, or for its batch to finish, before it sleeps. The welds'
// passes over a few hundred thousand corners come a few hundred microseconds apart, between
// stretches on one thread: a pool that slept after 100 us was woken for most of them, and took
// longer on eight processors than on one.
const std::chrono::microseconds SpinTime(1000);

// The stack of a pool thread. The tasks recurse little and keep their arrays on the heap; the
// system's default of 8 MB a thread is address space held for the life of the process, which a
// process limited in address space (ulimit -v) needs for its data. The sanitizers' frames are
// several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const size_t ThreadStack = (size_t)8 << 20;
#else
const size_t ThreadStack = (size_t)1 << 20;
#endif

// Spins until done() holds or the spin time has passed; returns done().
template <class Done>
bool spin_until(const Done &done) {
	const auto stop = std::chrono::steady_clock::now() + SpinTime;
	for (;;) {
		for (int i = 0; i < 64; i++) {
			if (done()) return true;
			SpinLock::relax();
		}
		if (std::chrono::steady_clock::now() >= stop) return done();
	}
}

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

	// Offers the batch's tasks to the pool threads, waking those that sleep.
	void add(Batch &batch) {
		{
			SpinLock::Guard guard(list_lock);
			open.push_back(&batch);
			opened.store((int)open.size());
		}
		// note: a thread counts itself as sleeping before it looks at the list a last time
		if (sleeping.load() > 0) {
			std::lock_guard<std::mutex> lock(sleep_mutex);
			work.notify_all();
		}
	}

	// Takes the next task of the batch, or of the oldest open batch when batch is null: 1 with
	// taken and i set, 0 when there is none. A pool thread counts the task as running.
	int take(Batch *batch, Batch *&taken, int &i) {
		SpinLock::Guard guard(list_lock);
		if (!batch) {
			if (open.empty()) return 0;
			batch = open.front();
			batch->running++;
		} else if (batch->next == batch->count) {
			return 0;
		}
		i = batch->next++;
		if (batch->next == batch->count) {
			open.erase(std::find(open.begin(), open.end(), batch));
			opened.store((int)open.size());
		}
		taken = batch;
		return 1;
	}

	// Runs task i of the batch and keeps the batch's first exception.
	void run(Batch &batch, int i) {
		try {
			batch.call(batch.task, i);
		} catch (...) {
			SpinLock::Guard guard(list_lock);
			if (!batch.failure) batch.failure = std::current_exception();
		}
	}

	// Returns once every task a pool thread took of the batch has returned.
	void wait(Batch &batch) {
		auto done = [&batch] { return batch.running.load() == 0; };
		if (may_spin.load(std::memory_order_relaxed) ? spin_until(done) : done()) return;
		std::unique_lock<std::mutex> lock(sleep_mutex);
		waiting++;
		finished.wait(lock, done);
		waiting--;
	}

private:
	Pool() : owner(Platform::getProcessId()) {}

	void grow(int threads) {
		std::lock_guard<std::mutex> lock(sleep_mutex);
		while (started < threads) {
			// fewer threads: the callers run the tasks left over
			if (!Platform::startThread([](void *pool) { ((Pool *)pool)->serve(); }, this, ThreadStack)) break;
			started++;
		}
		may_spin.store(started < Platform::getProcessorCount(), std::memory_order_relaxed);
	}

	void serve() {
		auto has_work = [this] { return opened.load() > 0; };
		for (;;) {
			Batch *batch;
			int i;
			if (take(nullptr, batch, i)) {
				run(*batch, i);
				// the batch may be gone once running is 0: only the pool is touched after it
				if (batch->running.fetch_sub(1) == 1 && waiting.load() > 0) {
					std::lock_guard<std::mutex> lock(sleep_mutex);
					finished.notify_all();
				}
				continue;
			}
			if (may_spin.load(std::memory_order_relaxed) && spin_until(has_work)) continue;
			std::unique_lock<std::mutex> lock(sleep_mutex);
			sleeping++;
			work.wait(lock, has_work);
			sleeping--;
		}
	}

	SpinLock list_lock;
	std::vector<Batch *> open;  // batches with tasks to take, oldest first; under list_lock
	std::atomic<int> opened{0}; // open.size(), for threads that spin

	std::mutex sleep_mutex;
	std::condition_variable work;     // a batch has tasks to take
	std::condition_variable finished; // a task taken by a pool thread has returned
	std::atomic<int> sleeping{0};     // pool threads waiting on work (counted under sleep_mutex)
	std::atomic<int> waiting{0};      // callers waiting on finished (counted under sleep_mutex)

	const int64_t owner;
	int started = 0;                   // under sleep_mutex
	std::atomic<bool> may_spin{false}; // the threads and the caller fit on the processors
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
	Batch batch{call, task, count, 1, {0}, nullptr};
	pool.add(batch);
	pool.run(batch, 0);
	// The tasks no pool thread has taken run here, then the batch waits for those that did.
	Batch *taken;
	for (int i; pool.take(&batch, taken, i);) pool.run(batch, i);
	pool.wait(batch);
	if (batch.failure) std::rethrow_exception(batch.failure);
}
