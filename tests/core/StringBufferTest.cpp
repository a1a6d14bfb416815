/*
 * Checks StringBuffer's storage rules: text of up to 1023 characters plus terminator sits in a
 * 1024-byte area inside the object, and longer text moves to a separate block. The helpers build
 * buffers by appending letters and detect inline storage by whether the text pointer lies inside
 * the object. Copies, moves and assignments must keep the text equal while each object points at
 * its own storage or at a block it took over.
 */
#include "core/StringBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

bool usesOwnArea(const StringBuffer &b) {
	const char *begin = reinterpret_cast<const char *>(&b);
	return b.get() >= begin && b.get() < begin + sizeof(StringBuffer);
}

StringBuffer filled(int length) {
	StringBuffer b;
	// Letters cycle from a to z, so every position's character is known.
	for (int i = 0; i < length; i++) b.append((char)('a' + i % 26));
	return b;
}

// Two locals and a run-time choice: the result cannot be built in place, so it is moved out.
StringBuffer either(int length, bool first) {
	StringBuffer a = filled(length), b = filled(length);
	b.append('!');
	if (first) return a;
	return b;
}

TEST(StringBuffer, GrowsToTwiceTheNeedOnceTheInlineAreaIsFull) {
	StringBuffer b = filled(1022);
	EXPECT_EQ(b.getCapacity(), 1024);
	EXPECT_TRUE(usesOwnArea(b));
	b.append('x');
	EXPECT_EQ(b.getCapacity(), 1024);
	b.append('y');
	// 1022 letters and the terminator fill 1023 bytes; x makes the need exactly 1024, y makes it
	// 1025, so the block grows to (1023 + 2) * 2 = 2050.
	EXPECT_EQ(b.getCapacity(), (1023 + 2) * 2);
	EXPECT_FALSE(usesOwnArea(b));
	EXPECT_EQ(b.size(), 1024);
	EXPECT_EQ(b.get()[1022], 'x');
	EXPECT_EQ(b.get()[1023], 'y');
	EXPECT_EQ(b.get()[1024], 0);
}

TEST(StringBuffer, CopiesAndMovesPointAtTheirOwnStorage) {
	for (int length : {0, 5, 1023, 1024, 3000}) {
		SCOPED_TRACE(length);
		const bool heap = length >= 1024;
		const StringBuffer source = filled(length);
		const std::string text(source.get());

		StringBuffer copy(source);
		EXPECT_EQ(std::string(copy.get()), text);
		EXPECT_NE(copy.get(), source.get());
		EXPECT_EQ(usesOwnArea(copy), !heap);

		StringBuffer moved_from = filled(length);
		const char *block = moved_from.get();
		StringBuffer moved(std::move(moved_from));
		EXPECT_EQ(std::string(moved.get()), text);
		// Moving heap text takes the block; inline text is copied into the new object's area, and
		// the source is left empty and inline.
		EXPECT_TRUE(heap ? moved.get() == block : usesOwnArea(moved));
		EXPECT_TRUE(usesOwnArea(moved_from));
		EXPECT_EQ(moved_from.size(), 0);
		EXPECT_STREQ(moved_from.get(), "");

		const StringBuffer returned = either(length, false);
		EXPECT_EQ(std::string(returned.get()), text + "!");
		// either adds one character, so the 1023 case already needs a separate block.
		EXPECT_EQ(usesOwnArea(returned), length + 1 < 1024);
	}
}

TEST(StringBuffer, AssignmentsBetweenInlineAndHeapText) {
	StringBuffer small = filled(3), large = filled(2000);
	StringBuffer target = filled(2000);
	target = small;
	EXPECT_STREQ(target.get(), "abc");
	target = large;
	EXPECT_EQ(std::string(target.get()), std::string(large.get()));
	EXPECT_NE(target.get(), large.get());
	target = std::move(small);
	EXPECT_STREQ(target.get(), "abc");
	target = target;
	EXPECT_STREQ(target.get(), "abc");
	const char *block = large.get();
	target = std::move(large);
	EXPECT_EQ(target.get(), block);
	EXPECT_EQ(target.size(), 2000);
}

} // namespace
