/*
 * Checks Vector and InlineVector with TrackedElement, whose self link breaks on any bitwise copy.
 * So each test also proves that elements move only through their own constructors and assignment,
 * and that constructions and destructions balance. The tests pin the growth rule of n + n/2 + 1
 * slots when appending or growing past capacity. They show that every slot of a buffer is
 * constructed when the buffer is made and destroyed when it is freed, so slots past the count keep
 * their values. Storage is empty, owned heap, lent by the caller, or inline, and the swap and copy
 * tests check how data moves between these kinds.
 */
#include "core/Vector.h"

#include "core/String.h"
#include "core/TrackedElement.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tracked = TrackedElement;

// Fills v with count elements first, first + 1, ...
void fill(Vector<Tracked> &v, int count, int first) {
	// resize sets the count, then each value is written by assignment from an int through
	// Tracked's converting constructor.
	v.resize(count);
	for (int i = 0; i < count; i++) v[i] = first + i;
}

void expectValues(const Vector<Tracked> &v, int count, int first) {
	ASSERT_EQ(v.size(), count);
	for (int i = 0; i < count; i++) EXPECT_EQ(v[i].value(), first + i) << "index " << i;
}

// -- Vector

class VectorTest : public TrackedElementTest {};

TEST_F(VectorTest, DefaultHasNoStorage) {
	Vector<int> v;
	EXPECT_EQ(v.size(), 0);
	EXPECT_EQ(v.getCapacity(), 0);
	EXPECT_FALSE(v.isOwner());
	EXPECT_EQ(v.get(), nullptr);
	EXPECT_EQ(v.end(), nullptr);
	EXPECT_EQ(v.find(3), nullptr);
}

// Each reallocation constructs every slot of the new buffer and destroys every slot of the old one.
TEST_F(VectorTest, AppendGrowsByHalfPlusOne) {
	// Size and capacity after each growth: at size n the capacity becomes n + n/2 + 1, as 3 + 1 +
	// 1 = 5 and 11 + 5 + 1 = 17.
	const std::vector<std::pair<int, int>> expected = {{1, 2}, {3, 5}, {6, 10}, {11, 17}, {18, 28}};
	std::vector<std::pair<int, int>> growth;
	{
		Vector<Tracked> v;
		for (int i = 0; i < 28; i++) {
			int before = v.getCapacity();
			v.append(Tracked(i));
			if (v.getCapacity() != before) growth.push_back({v.size(), v.getCapacity()});
		}
		EXPECT_EQ(growth, expected);
		EXPECT_TRUE(v.isOwner());
		expectValues(v, 28, 0);
		// Only the 28 slots of the last buffer remain; the temporaries and old buffers are
		// destroyed.
		EXPECT_EQ(Tracked::live(), 28);
		// 28 appended temporaries plus one construction per slot of each buffer made (2, 5, 10, 17
		// and 28). Copying into slots is assignment, not construction.
		EXPECT_EQ(Tracked::constructed, 28 + 2 + 5 + 10 + 17 + 28);
	}
}

// Appending one of the vector's own elements must read it before a reallocation frees it.
TEST_F(VectorTest, AppendOfOwnElementWhileGrowing) {
	Vector<Tracked> v;
	std::vector<int> expected = {7, 8};
	v.append(Tracked(7));
	v.append(Tracked(8));
	for (int i = 0; i < 30; i++) {
		// The argument is a reference into v itself, and some of these appends trigger a
		// reallocation.
		v.append(v[i % v.size()]);
		expected.push_back(expected[i % expected.size()]);
	}
	ASSERT_EQ(v.size(), (int)expected.size());
	for (int i = 0; i < v.size(); i++) EXPECT_EQ(v[i].value(), expected[i]) << "index " << i;
}

TEST_F(VectorTest, AppendVectorGrowsOnce) {
	Vector<Tracked> v, other;
	fill(v, 3, 0);
	fill(other, 5, 3);
	v.append(other);
	// Eight elements are needed at once, so a single growth gives 8 + 4 + 1 = 13.
	EXPECT_EQ(v.getCapacity(), 8 + 4 + 1);
	expectValues(v, 8, 0);
	expectValues(other, 5, 3);
}

enum class Op { Reserve, Grow, Resize, Shrink };

struct CapacityCase {
	const char *name;
	int capacity; // of the starting heap buffer (0: no storage)
	int count;    // elements 0, 1, ... in it
	Op op;
	int n;
	int expectedCapacity;
	bool reallocates;
	int expectedCount;
};

// Reserve and resize up allocate exactly n. Grow past capacity gives n + n/2 + 1, so 6 gives 10
// and 300 gives 451. Resize down keeps the buffer, and shrink reallocates to the count unless the
// count already equals the capacity.
const CapacityCase kCapacityCases[] = {
	{"reserve_below_capacity", 8, 3, Op::Reserve, 5, 8, false, 3},
	{"reserve_above_capacity", 5, 3, Op::Reserve, 8, 8, true, 3},
	{"reserve_equal", 5, 5, Op::Reserve, 5, 5, false, 5},
	{"reserve_zero_without_storage", 0, 0, Op::Reserve, 0, 0, false, 0},
	{"grow_within_capacity", 5, 5, Op::Grow, 5, 5, false, 5},
	{"grow_past_capacity", 5, 5, Op::Grow, 6, 10, true, 5},
	{"grow_without_storage", 0, 0, Op::Grow, 300, 451, true, 0},
	{"resize_up_is_exact", 5, 3, Op::Resize, 7, 7, true, 7},
	{"resize_within_capacity", 5, 3, Op::Resize, 5, 5, false, 5},
	{"resize_down_keeps_buffer", 5, 3, Op::Resize, 1, 5, false, 1},
	{"shrink_to_count", 8, 3, Op::Shrink, 0, 3, true, 3},
	{"shrink_when_exact", 3, 3, Op::Shrink, 0, 3, false, 3},
	{"shrink_empty_owned", 4, 0, Op::Shrink, 0, 0, true, 0},
};

void PrintTo(const CapacityCase &c, std::ostream *os) { *os << c.name; }

class VectorCapacity : public TrackedElementTest, public testing::WithParamInterface<CapacityCase> {};

TEST_P(VectorCapacity, Transition) {
	const CapacityCase &c = GetParam();
	{
		Vector<Tracked> v;
		v.reserve(c.capacity);
		fill(v, c.count, 0);
		const Tracked *old = v.get();
		switch (c.op) {
		case Op::Reserve: v.reserve(c.n); break;
		case Op::Grow: v.grow(c.n); break;
		case Op::Resize: v.resize(c.n); break;
		case Op::Shrink: v.shrink(); break;
		}
		EXPECT_EQ(v.getCapacity(), c.expectedCapacity);
		EXPECT_EQ(v.get() != old, c.reallocates);
		// Any nonzero capacity here comes from a buffer the vector allocated. A reallocation
		// leaves the vector owner even at capacity 0, as in shrink_empty_owned.
		EXPECT_EQ(v.isOwner(), c.expectedCapacity > 0 || c.reallocates);
		EXPECT_EQ(v.size(), c.expectedCount);
		for (int i = 0; i < std::min(c.count, c.expectedCount); i++) EXPECT_EQ(v[i].value(), i);
		// Exactly the slots of the current buffer are alive.
		EXPECT_EQ(Tracked::live(), v.getCapacity());
	}
}

INSTANTIATE_TEST_SUITE_P(Vector, VectorCapacity, testing::ValuesIn(kCapacityCases),
	[](const testing::TestParamInfo<CapacityCase> &i) { return std::string(i.param.name); });

// Slots beyond the count keep their elements: raising the count again shows the old values.
TEST_F(VectorTest, LoweringTheCountKeepsSlots) {
	Vector<Tracked> v;
	fill(v, 5, 10);
	v.resize(2);
	expectValues(v, 2, 10);
	v.clear();
	EXPECT_EQ(v.size(), 0);
	EXPECT_EQ(v.getCapacity(), 5);
	// Raising the count within capacity constructs nothing, so slots 2 to 4 still hold 12, 13 and
	// 14.
	v.resize(5);
	expectValues(v, 5, 10);
}

TEST_F(VectorTest, FreshSlotsHoldDefaults) {
	Vector<Tracked> v;
	v.resize(3);
	// New slots are default-constructed, and TrackedElement's default value is -1.
	for (const Tracked &e : v) EXPECT_EQ(e.value(), -1);
}

struct AssignCase {
	int targetCount;
	int sourceCount;
	int expectedCapacity;
};

// Assignment reserves exactly the source count and never shrinks; the slots past the new count
// keep the target's old values.
TEST_F(VectorTest, AssignmentReservesExactlyAndKeepsSlots) {
	// Each case is target count, source count and expected capacity. {5, 2, 5} keeps the larger
	// buffer, and {2, 7, 7} grows to exactly 7.
	const AssignCase cases[] = {{5, 2, 5}, {2, 7, 7}, {0, 3, 3}, {4, 0, 4}};
	for (const AssignCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.targetCount << " <- " << c.sourceCount);
		Vector<Tracked> target, source;
		fill(target, c.targetCount, 0);
		fill(source, c.sourceCount, 100);
		target = source;
		EXPECT_EQ(target.getCapacity(), c.expectedCapacity);
		expectValues(target, c.sourceCount, 100);
		if (c.targetCount > c.sourceCount) {
			target.resize(c.targetCount);
			// fill gave the target values 0, 1, ..., so slot i still holds i after the shorter
			// source was assigned.
			for (int i = c.sourceCount; i < c.targetCount; i++) EXPECT_EQ(target[i].value(), i);
		}
	}
}

TEST_F(VectorTest, SelfAssignmentChangesNothing) {
	Vector<Tracked> v;
	fill(v, 3, 0);
	v.resize(2);
	const Tracked *old = v.get();
	Vector<Tracked> &same = v;
	// Going through a reference takes the self-assignment path; the buffer and the slot past the
	// count must stay as they were.
	v = same;
	EXPECT_EQ(v.get(), old);
	v.resize(3);
	expectValues(v, 3, 0);
}

TEST_F(VectorTest, CopyHoldsExactlyTheCount) {
	Vector<Tracked> v;
	fill(v, 3, 0);
	v.reserve(10);
	// The copy's capacity equals the source's count of 3, not its reserved 10.
	Vector<Tracked> copy(v);
	EXPECT_EQ(copy.getCapacity(), 3);
	expectValues(copy, 3, 0);

	Vector<Tracked> empty;
	Vector<Tracked> emptyCopy(empty);
	EXPECT_EQ(emptyCopy.get(), nullptr);
}

TEST_F(VectorTest, FindUsesElementEquality) {
	Vector<int> v;
	v.append(5);
	v.append(7);
	v.append(5);
	EXPECT_EQ(v.find(5), v.get());
	// find compares with ==, so a short argument matches the int 7.
	EXPECT_EQ(v.find((short)7), v.get() + 1);
	EXPECT_EQ(v.find(9), v.end());
	const Vector<int> &c = v;
	EXPECT_EQ(c.find(7), c.get() + 1);
}

TEST_F(VectorTest, LentStorageIsNeverFreed) {
	// The caller constructs the lent elements. The vector takes them as capacity 4 with count 0
	// and never constructs or destroys them.
	Tracked lent[4] = {10, 11, 12, 13};
	{
		Vector<Tracked> v(lent, 4);
		EXPECT_EQ(v.size(), 0);
		EXPECT_EQ(v.getCapacity(), 4);
		EXPECT_FALSE(v.isOwner());
		EXPECT_EQ(v.get(), lent);
		v.resize(4);
		expectValues(v, 4, 10);
		v[0] = 20;
		// Needing 5 slots past the lent 4, the vector copies to a heap buffer of 5 + 2 + 1 = 8 and
		// becomes owner. lent[0] keeps the 20 written before the copy.
		v.append(Tracked(14));
		EXPECT_TRUE(v.isOwner());
		EXPECT_EQ(v.getCapacity(), 5 + 2 + 1);
		const int expected[] = {20, 11, 12, 13, 14};
		for (int i = 0; i < 5; i++) EXPECT_EQ(v[i].value(), expected[i]);
	}
	// The lent elements are still alive and were not destroyed by the vector.
	EXPECT_EQ(Tracked::live(), 4);
	EXPECT_EQ(lent[0].value(), 20);
	EXPECT_EQ(lent[3].value(), 13);
}

// lend() frees an owned buffer and takes lent storage with a count, as the lending constructor
// does; lent storage is never freed.
TEST_F(VectorTest, LendFreesAnOwnedBufferOnly) {
	Tracked lent[4] = {10, 11, 12, 13};
	{
		Vector<Tracked> v;
		v.append(Tracked(1));
		v.append(Tracked(2));
		// Two appends gave a heap buffer of 2 slots (1 + 0 + 1), all alive.
		const int heap = Tracked::live();
		// Arguments are storage, capacity and count, so v sees lent[1] to lent[3] with count 2,
		// and v[1] is lent[2].
		v.lend(lent + 1, 3, 2);
		EXPECT_EQ(Tracked::live(), heap - 2); // the heap buffer's two slots are gone
		EXPECT_FALSE(v.isOwner());
		EXPECT_EQ(v.size(), 2);
		EXPECT_EQ(v.getCapacity(), 3);
		EXPECT_EQ(v[1].value(), 12);
		v.lend(nullptr, 0, 0);
		EXPECT_EQ(v.size(), 0);
		EXPECT_EQ(v.get(), nullptr);
	}
	EXPECT_EQ(Tracked::live(), 4);
	EXPECT_EQ(lent[2].value(), 12);
}

// -- Swap

enum class Kind { Empty, Heap, Inline, Lent };
enum class After { Same, Other, Fresh }; // where each vector's data ends up

struct SwapCase {
	const char *name;
	Kind aKind;
	int aCount;
	Kind bKind;
	int bCount;
	After a;
	After b;
};

// Two owned heap buffers are exchanged by pointer. When either side is inline, lent or empty,
// elements are copied both ways. A side too small for what it receives moves to a fresh heap
// buffer, as 6 elements into an inline capacity of 4, or 3 into an empty vector.
const SwapCase kSwapCases[] = {
	{"heap_heap_exchange_buffers", Kind::Heap, 3, Kind::Heap, 5, After::Other, After::Other},
	{"inline_heap_copy_both_ways", Kind::Inline, 3, Kind::Heap, 2, After::Same, After::Same},
	{"heap_inline_copy_both_ways", Kind::Heap, 4, Kind::Inline, 3, After::Same, After::Same},
	{"inline_outgrown_moves_to_heap", Kind::Inline, 3, Kind::Heap, 6, After::Fresh, After::Same},
	{"lent_heap_copy_both_ways", Kind::Lent, 2, Kind::Heap, 3, After::Same, After::Same},
	{"inline_inline", Kind::Inline, 1, Kind::Inline, 4, After::Same, After::Same},
	{"empty_heap", Kind::Empty, 0, Kind::Heap, 3, After::Fresh, After::Same},
};

// One vector of each storage kind; heap vectors start with room for 8.
struct SwapSide {
	// Declared before lender, which is built on it, so it is constructed first and destroyed last.
	Tracked lent[4];
	Vector<Tracked> empty;
	Vector<Tracked> heap;
	InlineVector<Tracked, 4> inlined;
	Vector<Tracked> lender{lent, 4};

	Vector<Tracked> &make(Kind kind, int count, int first) {
		Vector<Tracked> &v = kind == Kind::Empty ? empty : kind == Kind::Heap ? heap : kind == Kind::Inline ? inlined : lender;
		if (kind == Kind::Heap) v.reserve(8);
		fill(v, count, first);
		return v;
	}
};

void PrintTo(const SwapCase &c, std::ostream *os) { *os << c.name; }

class VectorSwap : public TrackedElementTest, public testing::WithParamInterface<SwapCase> {};

TEST_P(VectorSwap, Exchanges) {
	const SwapCase &c = GetParam();
	{
		SwapSide sideA, sideB;
		Vector<Tracked> &a = sideA.make(c.aKind, c.aCount, 100);
		Vector<Tracked> &b = sideB.make(c.bKind, c.bCount, 200);
		const Tracked *oldA = a.get(), *oldB = b.get();
		bool ownerA = a.isOwner(), ownerB = b.isOwner();
		a.swap(b);
		expectValues(a, c.bCount, 200);
		expectValues(b, c.aCount, 100);
		auto check = [](After after, const Vector<Tracked> &v, const Tracked *own, const Tracked *other, bool owner) {
			switch (after) {
			case After::Same: EXPECT_EQ(v.get(), own); EXPECT_EQ(v.isOwner(), owner); break;
			case After::Other: EXPECT_EQ(v.get(), other); EXPECT_TRUE(v.isOwner()); break;
			case After::Fresh:
				EXPECT_NE(v.get(), own);
				EXPECT_NE(v.get(), other);
				EXPECT_TRUE(v.isOwner());
				break;
			}
		};
		check(c.a, a, oldA, oldB, ownerA);
		check(c.b, b, oldB, oldA, ownerB);
	}
}

INSTANTIATE_TEST_SUITE_P(Vector, VectorSwap, testing::ValuesIn(kSwapCases),
	[](const testing::TestParamInfo<SwapCase> &i) { return std::string(i.param.name); });

// -- InlineVector

class InlineVectorTest : public TrackedElementTest {};

bool isInside(const void *p, const void *object, size_t size) {
	const char *c = static_cast<const char *>(p), *o = static_cast<const char *>(object);
	// std::less and std::less_equal give a total order even for pointers into unrelated objects,
	// where the built-in operators do not.
	return std::less_equal<const char *>()(o, c) && std::less<const char *>()(c, o + size);
}

TEST_F(InlineVectorTest, StartsOnConstructedInlineStorage) {
	{
		InlineVector<Tracked, 4> v;
		EXPECT_EQ(v.size(), 0);
		EXPECT_EQ(v.getCapacity(), 4);
		EXPECT_FALSE(v.isOwner());
		EXPECT_TRUE(isInside(v.get(), &v, sizeof(v)));
		// The 4 inline slots are constructed with the InlineVector even while its count is 0.
		EXPECT_EQ(Tracked::live(), 4);
	}
	EXPECT_EQ(Tracked::constructed, 4);
}

// It moves to a heap buffer once and never returns; destruction frees that buffer and destroys
// the inline elements without freeing them.
TEST_F(InlineVectorTest, MovesToHeapForGood) {
	{
		InlineVector<Tracked, 4> v;
		for (int i = 0; i < 4; i++) v.append(Tracked(i));
		EXPECT_FALSE(v.isOwner());
		v.append(Tracked(4));
		EXPECT_TRUE(v.isOwner());
		EXPECT_EQ(v.getCapacity(), 5 + 2 + 1);
		EXPECT_FALSE(isInside(v.get(), &v, sizeof(v)));
		expectValues(v, 5, 0);
		v.clear();
		v.append(Tracked(9));
		EXPECT_TRUE(v.isOwner());
		// The 4 inline slots stay alive beside the heap buffer of 8; clearing and appending again
		// does not bring the data back inline.
		EXPECT_EQ(Tracked::live(), 4 + 8);
	}
}

struct InlineCtorCase {
	const char *name;
	int count;
	bool withValue;
	int expectedCapacity;
	bool owner;
};

TEST_F(InlineVectorTest, CountedConstructors) {
	// A count within the inline capacity of 4 stays inline; a larger one gets a heap buffer of
	// exactly that count.
	const InlineCtorCase cases[] = {
		{"value_fits_inline", 3, true, 4, false},
		{"value_exact_heap", 6, true, 6, true},
		{"defaults_fit_inline", 4, false, 4, false},
		{"defaults_exact_heap", 5, false, 5, true},
	};
	for (const InlineCtorCase &c : cases) {
		SCOPED_TRACE(c.name);
		{
			InlineVector<Tracked, 4> v = c.withValue ? InlineVector<Tracked, 4>(c.count, Tracked(42)) : InlineVector<Tracked, 4>(c.count);
			EXPECT_EQ(v.size(), c.count);
			EXPECT_EQ(v.getCapacity(), c.expectedCapacity);
			EXPECT_EQ(v.isOwner(), c.owner);
			for (const Tracked &e : v) EXPECT_EQ(e.value(), c.withValue ? 42 : -1);
		}
		EXPECT_EQ(Tracked::live(), 0);
	}
}

TEST_F(InlineVectorTest, FromVectorGrowsPastInlineStorage) {
	// Source count and expected capacity: up to 256 fits inline, and 300 grows to 300 + 150 + 1 =
	// 451.
	const std::pair<int, int> cases[] = {{200, 256}, {256, 256}, {300, 451}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.first);
		Vector<int> source;
		for (int i = 0; i < c.first; i++) source.append(i * 3);
		InlineVector<int, 256> v(source);
		EXPECT_EQ(v.getCapacity(), c.second);
		EXPECT_EQ(v.isOwner(), c.first > 256);
		ASSERT_EQ(v.size(), c.first);
		for (int i = 0; i < c.first; i++) ASSERT_EQ(v[i], i * 3);
	}
}

TEST_F(InlineVectorTest, CopiesStayOnTheirOwnStorage) {
	InlineVector<Tracked, 4> v;
	fill(v, 3, 5);
	InlineVector<Tracked, 4> copy(v);
	EXPECT_TRUE(isInside(copy.get(), &copy, sizeof(copy)));
	expectValues(copy, 3, 5);

	InlineVector<Tracked, 4> assigned;
	fill(assigned, 2, 50);
	assigned = v;
	EXPECT_TRUE(isInside(assigned.get(), &assigned, sizeof(assigned)));
	expectValues(assigned, 3, 5);
}

// InlineVector elements point into themselves: a vector of them must copy each one with its own
// assignment when it grows, so short ones stay on their inline storage.
TEST_F(InlineVectorTest, AsElementOfAGrowingVector) {
	// Element i holds i % 4 values. With an inline capacity of 2, elements holding 3 spill to
	// their own heap buffers.
	Vector<InlineVector<Tracked, 2>> v;
	for (int i = 0; i < 40; i++) {
		InlineVector<Tracked, 2> e;
		for (int k = 0; k < i % 4; k++) e.append(Tracked(i * 10 + k));
		v.append(e);
	}
	// 40 appends leave capacity 44, so shrink reallocates to 40 and every element is copied once
	// more. Each copy must land on its own inline storage.
	v.shrink();
	Vector<InlineVector<Tracked, 2>> copy;
	copy = v;
	for (const Vector<InlineVector<Tracked, 2>> *list : {&v, &copy}) {
		for (int i = 0; i < 40; i++) {
			const InlineVector<Tracked, 2> &e = (*list)[i];
			ASSERT_EQ(e.size(), i % 4);
			EXPECT_EQ(isInside(e.get(), &e, sizeof(e)), i % 4 <= 2) << "element " << i;
			for (int k = 0; k < i % 4; k++) EXPECT_EQ(e[k].value(), i * 10 + k);
		}
	}
}

} // namespace

// Strings point into their own inline buffers: every copy a vector makes must point into the copy.
TEST(VectorOfStrings, ElementsKeepTheirOwnBuffers) {
	Vector<InlineString> texts;
	for (int i = 0; i < 40; i++) {
		// "text %d" fits inside an InlineString, so each copied element's data must lie within its
		// own object.
		InlineString s;
		s.printf("text %d", i);
		texts.append(s);
	}
	InlineVector<String, 4> names;
	// Odd i give ab, which the check below expects inside the String object itself; the long text
	// is expected elsewhere.
	for (int i = 0; i < 9; i++)
		names.append(String(i % 2 ? "ab" : "a longer name on the heap"));
	Vector<InlineString> copy(texts);
	for (int i = 0; i < 40; i++) {
		SCOPED_TRACE(i);
		const char *own = reinterpret_cast<const char *>(&copy[i]);
		EXPECT_TRUE(copy[i].get() >= own && copy[i].get() < own + sizeof(InlineString));
		EXPECT_STREQ(copy[i].get(), texts[i].get());
		EXPECT_EQ(String::format("text %d", i), texts[i]);
	}
	for (int i = 0; i < 9; i++) {
		const char *own = reinterpret_cast<const char *>(&names[i]);
		EXPECT_EQ(i % 2 == 1, names[i].get() >= own && names[i].get() < own + sizeof(String));
	}
	// find compares by String equality, and the first ab is at index 1.
	EXPECT_EQ(names.find(String("ab")), &names[1]);
}
