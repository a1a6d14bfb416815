// SpinLock: the busy-waiting lock of the process-wide allocators (FixedPool and the Memory pools).
// One word, 0 free and 1 held; taken with compare-and-swap (acquire), released with a release
// store, so everything written under the lock is seen by the next holder. Not re-entrant, no
// fairness, no owner record: only for short critical sections that call nothing that may block.
#pragma once

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class SpinLock {
public:
	// Constant initialisation: a static lock works before any dynamic initialiser has run.
	constexpr SpinLock() : word(0) {}
	SpinLock(const SpinLock &) = delete;
	SpinLock &operator=(const SpinLock &) = delete;

	// Up to three attempts per cycle, each a compare-and-swap only after reading the word free;
	// between cycles the processor pauses 1, 2, 4, ... and at most 1024 times.
	void lock() {
		for (int pause = 1;; pause = pause < 1024 ? pause * 2 : 1024) {
			for (int attempt = 0; attempt < 3; attempt++) {
				int expected = 0;
				if (word.load(std::memory_order_relaxed) == 0 &&
					word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
					return;
				}
			}
			for (int i = 0; i < pause; i++) relax();
		}
	}

	void unlock() { word.store(0, std::memory_order_release); }

	// One step of a busy wait: tells the processor that this thread spins.
	static void relax() {
#if defined(__x86_64__) || defined(__i386__)
		_mm_pause();
#endif
	}

	// Holds the lock for its scope.
	class Guard {
	public:
		explicit Guard(SpinLock &lock) : lock(lock) { lock.lock(); }
		~Guard() { lock.unlock(); }
		Guard(const Guard &) = delete;
		Guard &operator=(const Guard &) = delete;

	private:
		SpinLock &lock;
	};

private:
	std::atomic<int> word;
};
