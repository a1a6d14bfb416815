/*
 * Tests String, InlineString and StringHolder: storage, growth, copying and the text operations
 * built on them. A String keeps up to three characters in a 4-byte buffer inside the object and
 * moves to a heap block once text plus terminator no longer fits. An InlineString starts with 256
 * inline bytes and drops to the 4-byte buffer after destroy. A parameterised table pins the growth
 * rules, later tests check that copies, moves and returned values point into their own storage,
 * and the rest covers edits that alias the string's own text, null inputs, searching, byte-wise
 * comparison, and StringHolder's rule that empty and null are one state.
 */
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

// Read during dynamic initialisation, before any test runs: the empty string must already be
// in its default state, whatever the order in which units are initialised.
const bool kEmptyReadyAtStartup = String::emptyString.get() != nullptr && String::emptyString.get()[0] == 0 && String::emptyString.getCapacity() == 4;

// True when the text lives inside the object itself (an inline buffer), not in a heap block.
bool usesOwnStorage(const String &s, size_t object_size) {
	// Compares the text pointer with the object's byte range. object_size must be that of the
	// object's actual type, so callers pass sizeof(InlineString) for InlineString objects.
	const char *begin = reinterpret_cast<const char *>(&s);
	return s.get() >= begin && s.get() < begin + object_size;
}

// Copies exactly size() bytes, so bytes after an embedded NUL take part in comparisons.
std::string text(const String &s) {
	return std::string(s.get(), (size_t)s.size());
}

// -- Capacity and ownership

struct CapacityCase {
	const char *name;
	bool inline_string; // start from an InlineString instead of a String
	// Applied to the string under test; the length, capacity and allocation that result are
	// compared with the fields below.
	void (*edit)(String &s);
	int length;
	// Capacity counts the terminator: 'abcd' needs 5 bytes, so the 4-byte inline buffer holds at
	// most three characters.
	int capacity;
	bool allocated;
};

// Assignment, reserve and resize take an exact block of length plus one. Appends, inserts and grow
// take about one and a half times the bytes needed, rounded up: 'abc' plus 'd' needs 5 and gets 8,
// 'abcd' plus six needs 11 and gets 17, 'ab' with three inserted needs 6 and gets 9, and a
// 257-byte need in an InlineString gets 386. Shorter assignments and clear keep the heap block,
// while destroy returns to the inline buffer.
const CapacityCase kCapacityCases[] = {
	{"default", false, [](String &) {}, 0, 4, false},
	{"three_bytes_stay_inline", false, [](String &s) { s = "abc"; }, 3, 4, false},
	{"four_bytes_take_exact_block", false, [](String &s) { s = "abcd"; }, 4, 5, true},
	{"append_past_inline_grows", false, [](String &s) { s = "abc"; s += 'd'; }, 4, 8, true},
	{"append_run_grows_by_half", false, [](String &s) { s = "abcd"; s.append("efghij"); }, 10, 17, true},
	{"insert_grows_by_half", false, [](String &s) { s = "ab"; s.insert(1, "xyz"); }, 5, 9, true},
	{"assign_shrinks_into_heap_block", false, [](String &s) { s = "abcdefgh"; s = "a"; }, 1, 9, true},
	{"clear_keeps_block", false, [](String &s) { s = "abcdefgh"; s.clear(); }, 0, 9, true},
	{"destroy_returns_inline", false, [](String &s) { s = "abcdefgh"; s.destroy(); }, 0, 4, false},
	{"reserve_exact", false, [](String &s) { s.reserve(10); }, 0, 11, true},
	{"reserve_that_fits_keeps", false, [](String &s) { s.reserve(3); }, 0, 4, false},
	{"grow_by_half", false, [](String &s) { s.grow(10); }, 0, 17, true},
	{"resize", false, [](String &s) { s.resize(6); }, 6, 7, true},
	{"inline_default", true, [](String &) {}, 0, 256, false},
	{"inline_254_plus_one_in_place", true, [](String &s) { s.assign(std::string(254, 'a').c_str()); s += 'b'; }, 255, 256, false},
	{"inline_255_plus_one_grows", true, [](String &s) { s.assign(std::string(255, 'a').c_str()); s += 'b'; }, 256, 386, true},
	{"inline_256_assigned_exact", true, [](String &s) { s.assign(std::string(256, 'a').c_str()); }, 256, 257, true},
	{"inline_destroy_uses_four_bytes", true, [](String &s) { s = "some text"; s.destroy(); }, 0, 4, false},
	{"inline_destroy_from_heap", true, [](String &s) { s.assign(std::string(300, 'a').c_str()); s.destroy(); }, 0, 4, false},
};

void PrintTo(const CapacityCase &c, std::ostream *os) {
	*os << c.name;
}

class StringCapacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(StringCapacity, FollowsGrowthRules) {
	const CapacityCase &c = GetParam();
	InlineString inline_string;
	String plain;
	// Binding either object to String& runs the same edits through String's interface, so the
	// growth rules are checked for both.
	String &s = c.inline_string ? inline_string : plain;
	c.edit(s);
	EXPECT_EQ(s.size(), c.length);
	EXPECT_EQ(s.getCapacity(), c.capacity);
	EXPECT_EQ(s.isAllocated() != 0, c.allocated);
	// The terminator must sit at size() in every state, including an empty string with reserved
	// space.
	EXPECT_EQ(s.get()[s.size()], 0);
	// An unallocated string must point into its own object, not at some shared empty buffer.
	if (!c.allocated) {
		EXPECT_TRUE(usesOwnStorage(s, c.inline_string ? sizeof(InlineString) : sizeof(String)));
	}
}

INSTANTIATE_TEST_SUITE_P(String, StringCapacity, testing::ValuesIn(kCapacityCases),
	[](const testing::TestParamInfo<CapacityCase> &i) { return std::string(i.param.name); });

// After destroy only the 4-byte buffer remains, so ten characters take an exact 11-byte heap block
// instead of fitting in the original 256 bytes.
TEST(String, DestroyedInlineStringTakesTextAgain) {
	InlineString s;
	s = "abc";
	s.destroy();
	s = "abcdefghij";
	EXPECT_EQ(text(s), "abcdefghij");
	EXPECT_EQ(s.getCapacity(), 11);
	EXPECT_TRUE(s.isAllocated());
}

// kEmptyReadyAtStartup was taken during dynamic initialisation. If emptyString depended on a
// constructor that ran later, that snapshot would be false even though the checks below pass.
TEST(String, EmptyStringIsConstantInitialised) {
	EXPECT_TRUE(kEmptyReadyAtStartup);
	EXPECT_EQ(String::emptyString.size(), 0);
	EXPECT_EQ(String::emptyString.getCapacity(), 4);
	EXPECT_FALSE(String::emptyString.isAllocated());
	EXPECT_TRUE(usesOwnStorage(String::emptyString, sizeof(String)));
}

// -- Construction, copies and self-assignment

TEST(String, ConstructsFromTexts) {
	// A null pointer gives an empty string whose get() still returns a readable empty text.
	String null_text(static_cast<const char *>(nullptr));
	EXPECT_EQ(null_text.size(), 0);
	EXPECT_STREQ(null_text.get(), "");

	String short_text("ab");
	EXPECT_FALSE(short_text.isAllocated());
	String copy(short_text);
	EXPECT_EQ(text(copy), "ab");
	// A short copy lives in its own buffer instead of pointing at the source's.
	EXPECT_TRUE(usesOwnStorage(copy, sizeof(String)));

	String long_text("abcdef");
	String long_copy(long_text);
	EXPECT_EQ(text(long_copy), "abcdef");
	// The copy's block is sized exactly: six characters plus the terminator.
	EXPECT_EQ(long_copy.getCapacity(), 7);
	EXPECT_NE(long_copy.get(), long_text.get());
}

TEST(String, InlineStringCopiesUseTheirOwnStorage) {
	InlineString source;
	source = "hello";
	InlineString copy(source);
	InlineString assigned;
	assigned = source;
	for (const InlineString *s : {&copy, &assigned}) {
		EXPECT_TRUE(usesOwnStorage(*s, sizeof(InlineString)));
		EXPECT_EQ(s->getCapacity(), 256);
		EXPECT_EQ(text(*s), "hello");
	}
	// Writing through the copy must leave the source unchanged, which shows the text was
	// duplicated.
	copy[0] = 'j';
	EXPECT_EQ(text(source), "hello");
}

TEST(String, InlineStringMoveKeepsOrTakesOverStorage) {
	InlineString small;
	small = "short";
	InlineString small_moved(std::move(small));
	EXPECT_TRUE(usesOwnStorage(small_moved, sizeof(InlineString)));
	EXPECT_EQ(text(small_moved), "short");

	InlineString big;
	// 400 bytes exceed the 256-byte buffer, so the move can hand over the heap block itself, which
	// the pointer comparison checks.
	big.assign(std::string(400, 'x').c_str());
	const char *block = big.get();
	InlineString big_moved(std::move(big));
	EXPECT_EQ(big_moved.get(), block);
	EXPECT_TRUE(big_moved.isAllocated());
	EXPECT_EQ(big_moved.size(), 400);
	// the source is left empty on its own storage and frees nothing twice
	EXPECT_EQ(big.size(), 0);
	EXPECT_FALSE(big.isAllocated());
	EXPECT_TRUE(usesOwnStorage(big, sizeof(InlineString)));
}

// Returned by value: whether elided or moved, the caller's object must not point into this local's
// buffer.
InlineString makeNamed(const char *s) {
	InlineString ret;
	ret = s;
	ret += "!";
	return ret;
}

TEST(String, ReturnedInlineStringsPointAtTheirOwnStorage) {
	InlineString a = makeNamed("one");
	// format's result converted into an InlineString is another path where the pointer must be
	// moved to the new object's buffer.
	InlineString b = String::format("%s-%d", "two", 2);
	std::pair<InlineString, InlineString> pair(makeNamed("three"), a);
	EXPECT_EQ(text(a), "one!");
	EXPECT_EQ(text(b), "two-2");
	EXPECT_EQ(text(pair.first), "three!");
	EXPECT_EQ(text(pair.second), "one!");
	EXPECT_TRUE(usesOwnStorage(a, sizeof(InlineString)));
	EXPECT_TRUE(usesOwnStorage(b, sizeof(InlineString)));
	EXPECT_TRUE(usesOwnStorage(pair.first, sizeof(InlineString)));
	EXPECT_TRUE(usesOwnStorage(pair.second, sizeof(InlineString)));
}

TEST(String, SelfAssignmentChangesNothing) {
	for (const char *initial : {"ab", "a longer text on the heap"}) {
		SCOPED_TRACE(initial);
		String s(initial);
		const char *before = s.get();
		const int capacity = s.getCapacity();
		String &alias = s;
		// Both the alias and the string's own get() have to be recognised as the string itself, so
		// that no block is freed or overwritten before it is read.
		s = alias;
		s = s.get();
		EXPECT_EQ(s.get(), before);
		EXPECT_EQ(s.getCapacity(), capacity);
		EXPECT_STREQ(s.get(), initial);
	}
}

TEST(String, AssignsAPartOfItsOwnText) {
	String heap("abcdefghij");
	// The source lies inside the buffer being assigned: three bytes from offset 2.
	heap.assign(heap.get() + 2, 3);
	EXPECT_EQ(text(heap), "cde");

	String grows("abc");
	// Appending a string to itself doubles it; the first call grows 'abc' past the inline buffer,
	// so the source bytes must still be read correctly while the storage changes.
	grows.append(grows);
	grows.append(grows);
	EXPECT_EQ(text(grows), "abcabcabcabc");

	String whole("abcdef");
	// Takes the first two characters of the given String, here the string itself.
	whole.assign(whole, 2);
	EXPECT_EQ(text(whole), "ab");
}

// Null texts add, append and insert nothing, but assigning a null text empties the string.
TEST(String, NullTextsAddNothing) {
	String s("ab");
	const char *null_text = nullptr;
	s += null_text;
	s.append(null_text);
	s.insert(1, null_text);
	EXPECT_EQ(text(s), "ab");
	s = null_text;
	EXPECT_EQ(s.size(), 0);
	s = "xy";
	s.assign(null_text);
	EXPECT_EQ(s.size(), 0);
}

// -- Editing

struct EditCase {
	const char *name;
	const char *initial;
	void (*edit)(String &s);
	const char *expected;
};

// remove() drops the last character and remove(pos, n) drops n characters from pos. A length of -1
// inserts the whole String. lower and upper change only ASCII letters and leave UTF-8 bytes alone,
// and in the concatenation rows a null text acts as empty on either side.
const EditCase kEditCases[] = {
	{"append_char", "ab", [](String &s) { s.append('c'); }, "abc"},
	{"append_prefix", "ab", [](String &s) { s.append("cdef", 2); }, "abcd"},
	{"append_string_prefix", "ab", [](String &s) { s.append(String("xyz"), 1); }, "abx"},
	{"insert_front", "bc", [](String &s) { s.insert(0, 'a'); }, "abc"},
	{"insert_middle", "ad", [](String &s) { s.insert(1, "bc"); }, "abcd"},
	{"insert_end", "ab", [](String &s) { s.insert(2, String("cd"), -1); }, "abcd"},
	{"insert_middle_grows", "abcdefgh", [](String &s) { s.insert(4, "----"); }, "abcd----efgh"},
	{"remove_last", "abc", [](String &s) { s.remove(); }, "ab"},
	{"remove_run", "abcdef", [](String &s) { s.remove(1, 3); }, "aef"},
	{"remove_tail", "abcdef", [](String &s) { s.remove(4, 2); }, "abcd"},
	{"lower_ascii_only", "AbC\xC3\x89Z", [](String &s) { s.lower(); }, "abc\xC3\x89z"},
	{"upper_ascii_only", "aBc\xC3\xA9z", [](String &s) { s.upper(); }, "ABC\xC3\xA9Z"},
	{"concat_strings", "", [](String &s) { s = String("ab") + String("cd"); }, "abcd"},
	{"concat_text_right", "", [](String &s) { s = String("ab") + "cd"; }, "abcd"},
	{"concat_text_left", "", [](String &s) { s = "ab" + String("cd"); }, "abcd"},
	{"concat_null", "", [](String &s) { s = static_cast<const char *>(nullptr) + String("cd") + static_cast<const char *>(nullptr); }, "cd"},
	{"concat_chars", "", [](String &s) { s = 'a' + String("b") + 'c'; }, "abc"},
};

void PrintTo(const EditCase &c, std::ostream *os) {
	*os << c.name;
}

class StringEdit : public testing::TestWithParam<EditCase> {};

TEST_P(StringEdit, GivesText) {
	const EditCase &c = GetParam();
	String s(c.initial);
	c.edit(s);
	EXPECT_EQ(text(s), c.expected);
	// Every edit must leave the terminator at size().
	EXPECT_EQ(s.get()[s.size()], 0);
}

INSTANTIATE_TEST_SUITE_P(String, StringEdit, testing::ValuesIn(kEditCases),
	[](const testing::TestParamInfo<EditCase> &i) { return std::string(i.param.name); });

TEST(String, ConcatenationOfLongTextsMovesToHeap) {
	const std::string left(200, 'l'), right(100, 'r');
	// 300 characters do not fit in 256 bytes, so the InlineString receiving the concatenation must
	// hold its text on the heap.
	InlineString joined = String(left.c_str()) + right.c_str();
	EXPECT_EQ(text(joined), left + right);
	EXPECT_TRUE(joined.isAllocated());
}

// -- Searching

struct FindCase {
	const char *text;
	const char *needle; // nullptr for NULL
	int first;
	int last;
};

// An empty needle matches at 0 going forward and at the last index going backward, but not in an
// empty text. A null needle finds nothing.
const FindCase kFindCases[] = {
	{"abcabc", "bc", 1, 4},
	{"abcabc", "abc", 0, 3},
	{"abcabc", "c", 2, 5},
	{"abcabc", "x", -1, -1},
	{"abcabc", "cab", 2, 2},
	{"abc", "abcd", -1, -1},
	{"abc", "", 0, 2},
	{"", "", -1, -1},
	{"abc", nullptr, -1, -1},
	{"", "a", -1, -1},
};

TEST(String, FindsTexts) {
	for (const FindCase &c : kFindCases) {
		SCOPED_TRACE(std::string(c.text) + " / " + (c.needle ? c.needle : "NULL"));
		String s(c.text);
		EXPECT_EQ(s.find(c.needle), c.first);
		EXPECT_EQ(s.rfind(c.needle), c.last);
		if (c.needle != nullptr) {
			String needle(c.needle);
			EXPECT_EQ(s.find(needle), c.first);
			EXPECT_EQ(s.rfind(needle), c.last);
		}
		// One-character needles also go through the char overloads, which must give the same
		// answers.
		if (c.needle != nullptr && strlen(c.needle) == 1) {
			EXPECT_EQ(s.find(c.needle[0]), c.first);
			EXPECT_EQ(s.rfind(c.needle[0]), c.last);
		}
	}
}

// -- Comparison

struct CompareCase {
	const char *left; // nullptr for NULL
	const char *right;
	int order; // sign of left - right
};

// Bytes compare as unsigned, so 0xC3 sorts after 'z' and 'B' before 'a', and a null text equals
// the empty one.
const CompareCase kCompareCases[] = {
	{"a", "b", -1},
	{"ab", "a", 1},
	{"abc", "abc", 0},
	{"\xC3\xA9", "z", 1}, // unsigned bytes: 0xC3 sorts after z
	{"", "", 0},
	{nullptr, "", 0},
	{nullptr, "a", -1},
	{"a", nullptr, 1},
	{"", nullptr, 0},
	{"B", "a", -1},
};

void expectOrder(int order, int eq, int ne, int lt, int gt, int le, int ge) {
	EXPECT_EQ(eq, order == 0);
	EXPECT_EQ(ne, order != 0);
	EXPECT_EQ(lt, order < 0);
	EXPECT_EQ(gt, order > 0);
	EXPECT_EQ(le, order <= 0);
	EXPECT_EQ(ge, order >= 0);
}

TEST(String, ComparesUnsignedBytesAndNullAsEmpty) {
	for (const CompareCase &c : kCompareCases) {
		SCOPED_TRACE(std::string(c.left ? c.left : "NULL") + " vs " + (c.right ? c.right : "NULL"));
		const String left(c.left), right(c.right);
		expectOrder(c.order, left == right, left != right, left < right, left > right, left <= right, left >= right);
		if (c.right == nullptr || c.left != nullptr) {
			expectOrder(c.order, left == c.right, left != c.right, left < c.right, left > c.right, left <= c.right, left >= c.right);
		}
		if (c.left == nullptr || c.right != nullptr) {
			expectOrder(c.order, c.left == right, c.left != right, c.left < right, c.left > right, c.left <= right, c.left >= right);
		}
	}
}

TEST(String, ComparisonStopsAtFirstNul) {
	String s;
	// size() counts the bytes after the NUL, but comparison reads C text and stops at the first
	// NUL, so 'abc\0x' equals 'abc' and is not less than it.
	s.assign("abc\0x", 5);
	EXPECT_EQ(s.size(), 5);
	EXPECT_TRUE(s == "abc");
	EXPECT_TRUE(s == String("abc"));
	EXPECT_FALSE(s < "abc");
}

// -- StringHolder

TEST(StringHolder, IsNullExactlyWhileEmpty) {
	// An empty holder refers to emptyString itself, checked by address, and isNull is true exactly
	// when its text is empty, whether that came from '', null or an empty String.
	StringHolder h;
	EXPECT_TRUE(h.isNull());
	EXPECT_EQ(&h.get(), &String::emptyString);
	EXPECT_TRUE(h == "");
	EXPECT_TRUE(h == static_cast<const char *>(nullptr));
	EXPECT_TRUE(static_cast<const char *>(nullptr) == h);

	h = "text";
	EXPECT_FALSE(h.isNull());
	EXPECT_TRUE(h == "text");
	EXPECT_TRUE(h != "");

	h = "";
	EXPECT_TRUE(h.isNull());
	EXPECT_TRUE(h == "");
	EXPECT_TRUE(h == static_cast<const char *>(nullptr));

	h = String("again");
	h = String();
	EXPECT_TRUE(h.isNull());
	h = "again";
	h = static_cast<const char *>(nullptr);
	EXPECT_TRUE(h.isNull());
}

TEST(StringHolder, ConstructionKeepsNullRule) {
	EXPECT_TRUE(StringHolder(static_cast<const char *>(nullptr)).isNull());
	EXPECT_TRUE(StringHolder("").isNull());
	EXPECT_TRUE(StringHolder(String()).isNull());
	EXPECT_TRUE(StringHolder(StringHolder()).isNull());
	StringHolder h("abc");
	StringHolder copy(h);
	EXPECT_FALSE(copy.isNull());
	// A copy gets its own String instead of sharing the source's.
	EXPECT_NE(&copy.get(), &h.get());
	EXPECT_TRUE(copy == h);
	EXPECT_TRUE(StringHolder(String("x")) == "x");
}

TEST(StringHolder, AssignsAppendsAndSwaps) {
	StringHolder a("one"), b, c("two");
	// Assigning a holder to itself, to its own String or to its own text must keep the value.
	a = a;
	EXPECT_TRUE(a == "one");
	a = b;
	EXPECT_TRUE(a.isNull());
	a = c;
	EXPECT_TRUE(a == "two");
	a = a.get();
	a = a.get().get();
	EXPECT_TRUE(a == "two");

	// Appending empty or null text leaves the holder null; only non-empty text makes it hold a
	// String.
	b += "";
	b += static_cast<const char *>(nullptr);
	b += String();
	EXPECT_TRUE(b.isNull());
	b += "x";
	b += String("yz");
	EXPECT_TRUE(b == "xyz");

	// swap exchanges contents in both directions, including with a null holder, which then holds
	// the text while the other becomes null.
	a.swap(b);
	EXPECT_TRUE(a == "xyz");
	EXPECT_TRUE(b == "two");
	EXPECT_TRUE(a != b);
	StringHolder empty;
	a.swap(empty);
	EXPECT_TRUE(a.isNull());
	EXPECT_TRUE("xyz" == empty);
}

} // namespace
