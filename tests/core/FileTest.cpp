/*
 * Tests the binary file wrapper File by writing values with its typed writers and reading them
 * back. The tests cover failures that must not throw or allocate unchecked: cut files, huge length
 * prefixes and paths that are not regular files. They also cover the sticky error flag, position
 * queries, large and empty transfers, a full device, and how move and swap carry an open file and
 * its unflushed bytes. Each test works inside its own TempDir, and readBytes and writeBytes check
 * or prepare file contents directly.
 */
#include "core/File.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "AllocationProbe.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

class FileTest : public testing::Test {
protected:
	// Every path below is built with dir / name, so a missing temporary directory stops the test
	// before any file is touched.
	void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
	TempDir dir;
};

// -- A small file, whole and cut

// Reads back what writeSample wrote; 0 when anything is missing or different.
int readSample(File &f) {
	try {
		if (f.readInt() != 7 || f.readInt() != -1) return 0;
		if (f.readIntSwapped() != 0x01020304) return 0;
		if (strcmp(f.readString().get(), "name") != 0) return 0;
		if (strcmp(f.readString2().get(), "second") != 0) return 0;
		if (f.readInt2() != -8191) return 0;
	} catch (const char *) {
		return 0;
	}
	// Typed reads report a short read through the error flag rather than by throwing, so the flag
	// is checked last as well.
	return f.getError() == 0;
}

TEST_F(FileTest, SampleReadsBackWholeAndFailsCleanlyWhenCutAnywhere) {
	const std::string name = dir / "sample.bin";
	File out;
	ASSERT_EQ(out.open(name.c_str(), "wb"), 1);
	out.writeInt(7);
	out.writeInt(-1);
	out.writeIntSwapped(0x01020304);
	out.writeString("name");
	out.writeString2("second");
	out.writeInt2(-8191);
	EXPECT_EQ(out.getError(), 0);
	EXPECT_EQ(out.close(), 0);

	const std::string whole = readBytes(name);
	// 32 bytes: three 4-byte ints, a 4-byte length with 5 bytes for "name", a 1-byte length with 7
	// bytes for "second", and 3 bytes for -8191.
	ASSERT_EQ(whole.size(), 4u + 4 + 4 + (4 + 5) + (1 + 7) + 3);
	File in;
	ASSERT_EQ(in.open(name.c_str(), "rb"), 1);
	EXPECT_EQ(readSample(in), 1);
	// Zero bytes left shows the readers consumed exactly what the writers produced, with nothing
	// trailing.
	EXPECT_EQ(in.getBytesLeft(), 0);
	in.close();

	const std::string cut_name = dir / "cut.bin";
	// Every proper prefix, from the empty file to one byte short, must make readSample fail,
	// whether the cut falls inside a length or inside its text.
	for (size_t length = 0; length < whole.size(); length++) {
		SCOPED_TRACE(length);
		writeBytes(cut_name, whole.substr(0, length));
		File cut;
		ASSERT_EQ(cut.open(cut_name.c_str(), "rb"), 1);
		EXPECT_EQ(readSample(cut), 0);
		cut.close();
	}
}

TEST_F(FileTest, HugeStringLengthFailsBeforeAllocating) {
	struct Case {
		const char *name;
		std::string bytes;
		bool compressed;
	};
	const Case cases[] = {
		{"int32_length", std::string("\xf0\xff\xff\x7f", 4) + std::string(12, 'a'), false},
		{"compressed_length", std::string("\xb0\xff\xff\xff\x0f", 5) + std::string(11, 'a'), true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(c.bytes.size(), 16u);
		const std::string name = dir / "huge.bin";
		writeBytes(name, c.bytes);
		File f;
		ASSERT_EQ(f.open(name.c_str(), "rb"), 1);
		const char *message = nullptr;
		// The probe keeps the largest allocation since this reset, so it measures only the string
		// read below.
		resetLargestAllocation();
		try {
			if (c.compressed) f.readString2();
			else f.readString();
		} catch (const char *m) {
			message = m;
		}
		// Staying under 4096 bytes shows the length prefix was rejected before a buffer of that
		// size was requested.
		EXPECT_LT(largestAllocation(), 4096u);
		EXPECT_STREQ(message, c.compressed ? "Stream::readString2(): can't read string\n" : "Stream::readString(): can't read string\n");
		f.close();
	}
}

// -- Opening

TEST_F(FileTest, ReadingOpensRegularFilesOnly) {
	const std::string fifo = dir / "fifo";
	// Opening this fifo for reading has no writer, so the file must be refused without waiting for
	// one.
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	// The 300-byte directory component is longer than Linux accepts for a single name, so the path
	// cannot be opened.
	const std::string long_name = dir.path() + "/" + std::string(300, 'n') + "/" + std::string(2000, 'x');
	struct Case {
		const char *name;
		std::string path;
	};
	const Case cases[] = {
		{"directory", dir.path()},
		{"fifo_without_writer", fifo},
		{"device", "/dev/null"},
		{"missing", dir / "missing"},
		{"over_long_name", long_name},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		File f;
		EXPECT_EQ(f.open(c.path.c_str(), "rb"), 0);
		EXPECT_EQ(f.isOpened(), 0);
		// A failed open leaves the object closed, with an empty name.
		EXPECT_STREQ(f.getName(), "");
	}
}

TEST_F(FileTest, LongNameIsNotCut) {
	// A name whose first 1023 bytes name an existing file must not open that file.
	const std::string name = dir / "f";
	// The slashes pad the path so it is exactly 1023 bytes and still names f. If the directory
	// path is 20 bytes, name is 22, so 1002 slashes are added: 20 + 1002 + 1 = 1023.
	const std::string prefix = dir.path() + std::string(1023 - name.size() + 1, '/') + "f";
	ASSERT_EQ(prefix.size(), 1023u);
	writeBytes(name, "x");
	File f;
	EXPECT_EQ(f.open(prefix.c_str(), "rb"), 1);
	f.close();
	// "ftail" does not exist, so this open succeeds only if the name were cut back to its first
	// 1023 bytes.
	EXPECT_EQ(f.open((prefix + "tail").c_str(), "rb"), 0);
}

TEST_F(FileTest, OpenRefusesAFileAlreadyOpen) {
	const std::string a = dir / "a", b = dir / "b";
	writeBytes(a, "A");
	writeBytes(b, "B");
	File f(a.c_str(), "rb");
	ASSERT_EQ(f.isOpened(), 1);
	// The second open fails and leaves the first file open and readable under its own name.
	EXPECT_EQ(f.open(b.c_str(), "rb"), 0);
	EXPECT_STREQ(f.getName(), a.c_str());
	EXPECT_EQ(f.readChar(), 'A');
	EXPECT_EQ(f.close(), 0);
	// Closing an already closed file returns -1.
	EXPECT_EQ(f.close(), -1);
}

// -- Position, size and the error flag

TEST_F(FileTest, PositionSizeAndEnd) {
	const std::string name = dir / "pos.bin";
	writeBytes(name, "0123456789");
	File f(name.c_str(), "rb");
	ASSERT_EQ(f.isOpened(), 1);
	EXPECT_EQ(f.getSize(), 10);
	EXPECT_EQ(f.getBytesLeft(), 10);
	EXPECT_EQ(f.seekSet(3), 1);
	EXPECT_EQ(f.getc(), '3');
	EXPECT_EQ(f.seekCur(2), 1);
	// seekSet(3), then getc reads '3' and moves to 4, then seekCur(2) gives 6.
	EXPECT_EQ(f.tell(), 6);
	EXPECT_EQ(f.getSize(), 10);
	// Asking for the size does not move the position.
	EXPECT_EQ(f.tell(), 6);
	EXPECT_EQ(f.getBytesLeft(), 4);
	EXPECT_EQ(f.seekEnd(-1), 1);
	EXPECT_EQ(f.getc(), '9');
	// Standing on the last byte is still available. Only the getc that returns EOF ends it.
	EXPECT_EQ(f.isAvailable(), 1);
	EXPECT_EQ(f.getc(), EOF);
	EXPECT_NE(f.eof(), 0);
	EXPECT_EQ(f.isAvailable(), 0);
	EXPECT_EQ(f.seekSet(-1), 0);

	// a short read sets the error flag until the file is closed
	EXPECT_EQ(f.seekSet(8), 1);
	// Only bytes 8 and 9 remain, so the 4-byte read yields 0 and sets the flag.
	EXPECT_EQ(f.readInt(), 0);
	EXPECT_EQ(f.getError(), 1);
	EXPECT_EQ(f.seekSet(0), 1);
	EXPECT_EQ(f.readChar(), '0');
	// Seeking and successful reads do not clear the flag; only close does.
	EXPECT_EQ(f.getError(), 1);
	EXPECT_EQ(f.close(), 0);
	EXPECT_EQ(f.getError(), 0);
	// A closed file reports size -1 and no bytes left.
	EXPECT_EQ(f.getSize(), -1);
	EXPECT_EQ(f.getBytesLeft(), 0);
}

// The raw read, under every typed one: a count that does not come whole sets the flag, also when
// some elements came.
TEST_F(FileTest, ShortRawReadSetsTheErrorFlag) {
	const std::string name = dir / "raw.bin";
	writeBytes(name, "0123456789");
	File f(name.c_str(), "rb");
	ASSERT_EQ(f.isOpened(), 1);
	char buffer[16] = {};
	// Two elements of two bytes each take bytes 0 to 3.
	EXPECT_EQ(f.read(buffer, 2, 2), 2u);
	EXPECT_EQ(f.getError(), 0);
	EXPECT_EQ(f.read(buffer, 4, 2), 1u); // bytes 4 to 7 whole, 8 and 9 short of the second
	EXPECT_EQ(std::string(buffer, 4), "4567");
	EXPECT_EQ(f.getError(), 1);
	EXPECT_EQ(f.close(), 0);
	EXPECT_EQ(f.getError(), 0);
	EXPECT_EQ(f.read(buffer, 1, 1), 0u); // closed
	// Reading a closed file sets the flag again after close had cleared it.
	EXPECT_EQ(f.getError(), 1);
}

// Empty arrays may have no storage: transferring none of their elements is a success.
TEST_F(FileTest, EmptyTransfersSucceedWithoutStorage) {
	const std::string name = dir / "empty.bin";
	File w(name.c_str(), "wb");
	ASSERT_EQ(w.isOpened(), 1);
	EXPECT_EQ(w.write(nullptr, 4, 0), 0u);
	EXPECT_EQ(w.writeFloatArray(nullptr, 0), 1);
	EXPECT_EQ(w.getError(), 0);
	EXPECT_EQ(w.close(), 0);
	File r(name.c_str(), "rb");
	ASSERT_EQ(r.isOpened(), 1);
	EXPECT_EQ(r.read(nullptr, 4, 0), 0u);
	EXPECT_EQ(r.readFloatArray(nullptr, 0), 1);
	EXPECT_EQ(r.getError(), 0);
	EXPECT_EQ(r.close(), 0);
}

TEST_F(FileTest, SizeOfAWrittenFileCountsItsBuffer) {
	const std::string name = dir / "w.bin";
	File f(name.c_str(), "wb");
	ASSERT_EQ(f.isOpened(), 1);
	EXPECT_EQ(f.puts("hello"), 1);
	// "hello" may still sit in the buffer, yet the size and position already include it.
	EXPECT_EQ(f.getSize(), 5);
	EXPECT_EQ(f.tell(), 5);
	EXPECT_EQ(f.flush(), 0);
	EXPECT_EQ(f.close(), 0);
	EXPECT_EQ(readBytes(name), "hello");
}

// Large arrays go to the system in pieces: whole and in order, after bytes still buffered, with
// elements that do not divide a piece or are larger than one.
TEST_F(FileTest, LargeArraysWriteWhole) {
	struct Case {
		size_t size, count;
	};
	// 3 MiB plus 5 single bytes, 100001 twelve-byte elements, and two elements each just over 1
	// MiB.
	const Case cases[] = {{1, (3 << 20) + 5}, {12, 100001}, {(1 << 20) + 3, 2}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.count << " x " << c.size << " bytes");
		std::string bytes(c.size * c.count, '\0');
		// The i / 251 term keeps the pattern from repeating every 256 bytes, so misplaced or
		// repeated pieces do not compare equal.
		for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 7 + i / 251);
		const std::string name = dir / "large.bin";
		File f(name.c_str(), "wb");
		ASSERT_EQ(f.isOpened(), 1);
		EXPECT_EQ(f.puts("head"), 1);
		EXPECT_EQ(f.write(bytes.data(), c.size, c.count), c.count);
		EXPECT_EQ(f.getError(), 0);
		EXPECT_EQ(f.close(), 0);
		// EXPECT_TRUE keeps a failure from printing megabytes of differing strings.
		EXPECT_TRUE(readBytes(name) == "head" + bytes);
	}
}

// -- A full disk

TEST_F(FileTest, FullDiskIsSeenByWritesAndClose) {
	File small("/dev/full", "wb");
	ASSERT_EQ(small.isOpened(), 1);
	EXPECT_EQ(small.writeInt(1), 1); // only buffered
	// Writes to /dev/full fail with no space, so the buffered int surfaces as a failed close.
	EXPECT_NE(small.close(), 0);

	File large("/dev/full", "wb");
	ASSERT_EQ(large.isOpened(), 1);
	const std::string block(1 << 20, 'z');
	// A 1 MiB write reaches the device before close, so fewer elements are reported and the flag
	// is set.
	EXPECT_LT(large.write(block.data(), 1, block.size()), block.size());
	EXPECT_EQ(large.getError(), 1);
	EXPECT_NE(large.close(), 0);
}

// -- Ownership

TEST_F(FileTest, MoveAndSwapHandOverTheOpenFile) {
	const std::string a = dir / "a", b = dir / "b";
	writeBytes(a, "A");
	writeBytes(b, "B");
	File first(a.c_str(), "rb");
	File moved(std::move(first));
	// The moved-from object is left closed, with an empty name.
	EXPECT_EQ(first.isOpened(), 0);
	EXPECT_STREQ(first.getName(), "");
	EXPECT_STREQ(moved.getName(), a.c_str());

	File second(b.c_str(), "rb");
	moved.swap(second);
	EXPECT_STREQ(moved.getName(), b.c_str());
	EXPECT_EQ(moved.readChar(), 'B');
	// After the swap, second holds file a, still positioned at its first byte.
	EXPECT_EQ(second.readChar(), 'A');
	moved.close();
	// second is closed by its destructor
}

TEST_F(FileTest, WritesStillBufferedFollowTheirFileThroughMoveAndSwap) {
	const std::string a = dir / "a", b = dir / "b";
	auto first = std::make_unique<File>(a.c_str(), "wb");
	File second(b.c_str(), "wb");
	ASSERT_EQ(first->puts("A1"), 1);
	ASSERT_EQ(second.puts("B1"), 1);
	File moved(std::move(*first));
	// Destroying the moved-from object must neither flush "A1" a second time nor close a's handle.
	first.reset();
	EXPECT_EQ(moved.puts("A2"), 1);
	moved.swap(second);
	EXPECT_EQ(moved.puts("B2"), 1);
	EXPECT_EQ(second.puts("A3"), 1);
	{
		// After the swap, second holds file a, so this destructor writes the buffered "A3" into a.
		File last(std::move(second)); // closed by its destructor
	}
	EXPECT_EQ(moved.close(), 0);
	EXPECT_EQ(readBytes(a), "A1A2A3");
	EXPECT_EQ(readBytes(b), "B1B2");
}

} // namespace
