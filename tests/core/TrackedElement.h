// Test element that points into itself, as String and InlineVector do: its value lives behind a
// pointer to its own field, so a bitwise move or a use of an unconstructed or destroyed slot shows
// up as a broken self link. Counts constructions and destructions.
#pragma once

#include <gtest/gtest.h>

class TrackedElement {
public:
	static inline int constructed = 0;
	static inline int destroyed = 0;
	static inline int broken = 0; // uses of an element whose self link is wrong

	static void resetCounts() {
		constructed = 0;
		destroyed = 0;
		broken = 0;
	}
	static int live() { return constructed - destroyed; }

	TrackedElement() : TrackedElement(-1) {}
	TrackedElement(int value) : self(this), ptr(&local), local(value) { constructed++; }
	TrackedElement(const TrackedElement &e) : TrackedElement(e.value()) {}
	~TrackedElement() {
		intact();
		self = nullptr;
		ptr = nullptr;
		destroyed++;
	}

	TrackedElement &operator=(const TrackedElement &e) {
		int v = e.value();
		if (intact()) *ptr = v;
		return *this;
	}

	int value() const { return intact() ? *ptr : 0; }
	int onOwnStorage() const { return self == this && ptr == &local; }

	friend bool operator==(const TrackedElement &a, const TrackedElement &b) { return a.value() == b.value(); }
	friend bool operator<(const TrackedElement &a, const TrackedElement &b) { return a.value() < b.value(); }

private:
	bool intact() const {
		if (onOwnStorage()) return true;
		broken++;
		ADD_FAILURE() << "element used after a bitwise move, before construction or after destruction";
		return false;
	}

	TrackedElement *self;
	int *ptr;
	int local;
};

// Resets the counts, and checks at the end that every construction had its destruction and that
// no element was used through a broken self link.
class TrackedElementTest : public testing::Test {
protected:
	void SetUp() override { TrackedElement::resetCounts(); }
	void TearDown() override {
		EXPECT_EQ(TrackedElement::live(), 0);
		EXPECT_EQ(TrackedElement::broken, 0);
	}
};
