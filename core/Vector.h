// Vector<T>: the engine's growable array; InlineVector<T, N>: a Vector that starts on storage for
// N elements inside itself. Every slot of a buffer holds a constructed element; elements are only
// ever copied with their own assignment, never moved bitwise, so elements may point into
// themselves. A buffer is freed only when the vector allocated it (the owner bit of the capacity).
#pragma once

#include <cassert>
#include <cstddef>
#include <functional>

#include "core/Log.h"

template <class T>
class Vector {
public:
	// Empty, without storage: data null.
	Vector() : length(0), capacity(0), data(nullptr) {}

	// Lends `storage` of `size` constructed elements to the vector, which starts with count 0.
	// The storage is never freed by the vector; it must outlive it or its first reallocation.
	// Raising the count with resize() within `size` shows the elements already in the storage.
	Vector(T *storage, int size) : length(0), capacity(size), data(storage) {}

	// Same as a default vector assigned `v`: exactly v.size() slots are allocated.
	Vector(const Vector &v) : length(0), capacity(0), data(nullptr) {
		*this = v;
	}

	~Vector() {
		length = 0;
		release();
	}

	// Assigns v's elements in order after reserving exactly v.size() slots. Never shrinks: slots
	// beyond the new count keep their old values. Nothing happens when both share one buffer.
	Vector &operator=(const Vector &v) {
		if (data == v.data) return *this;
		reserve(v.length);
		length = v.length;
		for (int i = 0; i < length; i++) data[i] = v.data[i];
		return *this;
	}

	int size() const { return length; }

	// Number of slots in the buffer (constructed elements, visible or not).
	int getCapacity() const { return capacity & CAPACITY_MASK; }

	// 1 when the buffer is a heap block this vector allocated and will free.
	int isOwner() const { return (capacity & OWNER_BIT) != 0; }

	T *get() { return data; }
	const T *get() const { return data; }
	T *begin() { return data; }
	const T *begin() const { return data; }
	T *end() { return data + length; }
	const T *end() const { return data + length; }

	// Indices are the caller's obligation (checked only by the debug assertion).
	T &operator[](int index) {
		assert((unsigned)index < (unsigned)length);
		return data[index];
	}
	const T &operator[](int index) const {
		assert((unsigned)index < (unsigned)length);
		return data[index];
	}

	// Sets the count after reserve(n). Lowering it keeps the slots; raising it within the
	// capacity shows what the slots hold (defaults for fresh slots, old values otherwise).
	void resize(int n) {
		reserve(n);
		length = n;
	}

	// Count 0; the buffer and its elements stay for reuse.
	void clear() { length = 0; }

	// Frees an owned buffer and lends `storage` of `size` constructed elements to the vector, as
	// the lending constructor does, with count elements of it in use (count <= size). Null
	// storage of size 0 leaves the vector empty without storage.
	void lend(T *storage, int size, int count) {
		assert(count >= 0 && count <= size);
		release();
		data = storage;
		capacity = size;
		length = count;
	}

	// Makes room for n elements with a heap buffer of exactly n slots. Never shrinks.
	void reserve(int n) {
		if (getCapacity() < n) reallocate(n);
	}

	// Like reserve(), but a new buffer gets n + n/2 + 1 slots (at most the largest capacity).
	void grow(int n) {
		if (getCapacity() < n) reallocate(grow_size(n));
	}

	// Trims the buffer to exactly the count (also 0), as an owned heap buffer.
	void shrink() {
		if (getCapacity() != length) reallocate(length);
	}

	// Appends a copy of value; value may be an element of this vector.
	void append(const T &value) {
		if (length >= getCapacity()) {
			if (length == CAPACITY_MASK) too_large("append");
			if (contains(&value)) {
				T copy(value);
				grow(length + 1);
				data[length++] = copy;
				return;
			}
			grow(length + 1);
		}
		data[length++] = value;
	}

	// Appends v's elements in order, growing at most once.
	void append(const Vector &v) {
		int n = v.length;
		if ((long long)length + n > CAPACITY_MASK) too_large("append");
		grow(length + n);
		for (int i = 0; i < n; i++) data[length++] = v.data[i];
	}

	// Exchanges the contents. Two owned heap buffers trade places; otherwise the elements are
	// copied both ways, so each vector stays on its own kind of storage unless it must grow.
	void swap(Vector &v) {
		if (data == v.data) return;
		if (isOwner() && v.isOwner()) {
			int l = length, c = capacity;
			T *d = data;
			length = v.length;
			capacity = v.capacity;
			data = v.data;
			v.length = l;
			v.capacity = c;
			v.data = d;
			return;
		}
		Vector copy;
		copy.append(*this);
		*this = v;
		v = copy;
	}

	// The first element equal to value (the element's ==), or end().
	template <class K>
	T *find(const K &value) {
		for (int i = 0; i < length; i++) {
			if (data[i] == value) return data + i;
		}
		return end();
	}
	template <class K>
	const T *find(const K &value) const {
		return const_cast<Vector *>(this)->find(value);
	}

private:
	enum : unsigned {
		OWNER_BIT = 0x80000000u,
	};
	enum : int {
		CAPACITY_MASK = 0x7fffffff,
	};

	static int grow_size(int n) {
		long long size = (long long)n + n / 2 + 1;
		return size > CAPACITY_MASK ? CAPACITY_MASK : (int)size;
	}

	static void too_large(const char *method) {
		Log::fatal("Vector::%s(): more than %d elements\n", method, (int)CAPACITY_MASK);
	}

	int contains(const T *p) const {
		std::less<const T *> less;
		return data && !less(p, data) && less(p, data + getCapacity());
	}

	// The old contents are read before anything is freed. Callers keep n at least the count; the
	// copy's bound says so to the compiler too, which otherwise sees a copy into new T[0] where
	// shrink() follows clear().
	void reallocate(int n) {
		T *buffer = new T[(size_t)n];
		const int kept = length < n ? length : n;
		for (int i = 0; i < kept; i++) buffer[i] = data[i];
		release();
		data = buffer;
		capacity = (int)((unsigned)n | OWNER_BIT);
	}

	// Frees an owned buffer (destroying all its slots) and forgets the storage.
	void release() {
		if (isOwner()) delete[] data;
		capacity = 0;
		data = nullptr;
	}

	int length;
	int capacity;
	T *data;
};

template <class T, int N>
class InlineVector : public Vector<T> {
	static_assert(N > 0, "InlineVector needs inline storage");

public:
	// Count 0 on the N default-constructed inline elements.
	InlineVector() : Vector<T>(storage, N) {}

	// count copies of value; a heap buffer of exactly count slots when count > N.
	InlineVector(int count, const T &value) : Vector<T>(storage, N) {
		this->resize(count);
		for (int i = 0; i < count; i++) (*this)[i] = value;
	}

	// n default elements; a heap buffer of exactly n slots when n > N.
	explicit InlineVector(int n) : Vector<T>(storage, N) {
		this->resize(n);
	}

	// A copy of v's elements; more than N of them go to a heap buffer with room to grow.
	InlineVector(const Vector<T> &v) : Vector<T>(storage, N) {
		if (v.size() > N) this->grow(v.size());
		this->append(v);
	}

	InlineVector(const InlineVector &v) : InlineVector(static_cast<const Vector<T> &>(v)) {}

	InlineVector &operator=(const Vector<T> &v) {
		Vector<T>::operator=(v);
		return *this;
	}

	InlineVector &operator=(const InlineVector &v) {
		Vector<T>::operator=(v);
		return *this;
	}

private:
	T storage[N];
};
