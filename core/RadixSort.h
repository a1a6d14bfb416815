// radixSort: a stable sort of records by unsigned 32-bit key words, without comparisons, on the
// threads of Parallel. There is only one stable order of given records, so the result is the
// same on any number of threads. orderedBits turns floats into key words that sort as the floats
// do.
#pragma once

#include "core/Parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// The key word of a float in its order: a < b exactly when orderedBits(a) < orderedBits(b), and
// -0 and +0 give the same word. NaN gives a word above that of +infinity or below -infinity.
inline uint32_t orderedBits(float f) {
	uint32_t u;
	std::memcpy(&u, &f, sizeof(u));
	if (u == 0x80000000u) u = 0;
	return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}

// The float whose orderedBits are u (+0 for the word of both zeros).
inline float orderedFloat(uint32_t u) {
	u = (u & 0x80000000u) ? u & 0x7fffffffu : ~u;
	float f;
	std::memcpy(&f, &u, sizeof(f));
	return f;
}

// radixSort's passes with digits of Bits bits, least significant first.
template <int Bits, class Record>
Record *radix_sort_digits(Record *records, Record *work, int count) {
	const int Words = Record::Words, PerWord = (32 + Bits - 1) / Bits, Radix = 1 << Bits, Digits = PerWord * Words;
	// The records in pieces, one a thread. Histograms of every digit come from one pass over the
	// records; for each digit that the records do not all share, each piece then moves its records
	// in order, after those of the pieces before it (from the piece's own histogram of that digit
	// where there are several pieces, as each pass mixes the pieces' records).
	const int threads = Parallel::getThreads();
	const int pieces = std::max(1, std::min(threads, count / (1 << 14)));
	auto begin = [count, pieces](int p) { return (int)((long long)count * p / pieces); };
	std::unique_ptr<uint32_t[]> counts(new uint32_t[(size_t)pieces * Digits * Radix]());
	Parallel::run(pieces, [&](int p) {
		uint32_t *histograms = counts.get() + (size_t)p * Digits * Radix;
		for (int i = begin(p), end = begin(p + 1); i < end; i++) {
			for (int w = 0; w < Words; w++) {
				const uint32_t key = records[i].key[Words - 1 - w];
				for (int k = 0; k < PerWord; k++) histograms[(w * PerWord + k) * Radix + ((key >> (Bits * k)) & (Radix - 1))]++;
			}
		}
	});
	for (int p = 1; p < pieces; p++) {
		for (int k = 0; k < Digits * Radix; k++) counts[k] += counts[(size_t)p * Digits * Radix + k];
	}
	std::unique_ptr<uint32_t[]> place(new uint32_t[(size_t)pieces * Radix]);
	Record *from = records, *to = work;
	for (int d = 0; d < Digits; d++) {
		const uint32_t *all = counts.get() + (size_t)d * Radix;
		if (*std::max_element(all, all + Radix) == (uint32_t)count) continue;
		const int word = Words - 1 - d / PerWord, shift = Bits * (d % PerWord);
		if (pieces > 1) {
			Parallel::run(pieces, [&](int p) {
				uint32_t *c = place.get() + (size_t)p * Radix;
				std::fill(c, c + Radix, 0u);
				for (int i = begin(p), end = begin(p + 1); i < end; i++) c[(from[i].key[word] >> shift) & (Radix - 1)]++;
			});
		} else {
			std::copy(all, all + Radix, place.get());
		}
		uint32_t total = 0;
		for (int v = 0; v < Radix; v++) {
			for (int p = 0; p < pieces; p++) {
				uint32_t &c = place[(size_t)p * Radix + v];
				const uint32_t n = c;
				c = total;
				total += n;
			}
		}
		Parallel::run(pieces, [&](int p) {
			uint32_t *c = place.get() + (size_t)p * Radix;
			for (int i = begin(p), end = begin(p + 1); i < end; i++) to[c[(from[i].key[word] >> shift) & (Radix - 1)]++] = from[i];
		});
		std::swap(from, to);
	}
	return from;
}

// Sorts records[0..count-1] by their key words (Record::key, Record::Words words of uint32_t,
// key[0] the most significant), keeping records with equal keys in their order. work is room for
// count records. Returns the array that holds the result: records or work.
template <class Record>
Record *radixSort(Record *records, Record *work, int count) {
	const int Words = Record::Words;
	// A few records cost less to sort by insertion than to count in histograms of every digit.
	if (count < 64) {
		for (int i = 1; i < count; i++) {
			const Record r = records[i];
			int k = i;
			for (; k > 0; k--) {
				const uint32_t *a = records[k - 1].key;
				int w = 0;
				while (w < Words && a[w] == r.key[w]) w++;
				if (w == Words || a[w] < r.key[w]) break;
				records[k] = records[k - 1];
			}
			records[k] = r;
		}
		return records;
	}
	// Digits of 11 bits (the last of a word 10), so that a histogram fits in L1; of 8 bits for
	// fewer records, whose histograms would cost more than their passes.
	if (count < (1 << 16)) return radix_sort_digits<8>(records, work, count);
	return radix_sort_digits<11>(records, work, count);
}
