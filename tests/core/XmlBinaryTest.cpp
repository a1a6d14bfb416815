#include "core/Xml.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Xml3Golden.h"
#include "XmlDump.h"
#include "support/AddressSpace.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

using xml3golden::Bytes;

std::string text(const Bytes &bytes) {
	return std::string(bytes.begin(), bytes.end());
}

void parseInto(Xml &xml, const std::string &text) {
	ASSERT_EQ(xml.parse(text.c_str()), 1) << text;
}

// The root of n children named prefix0, prefix1, ... after its own data set by setter.
void withNumberedChildren(Xml &xml, const char *name, int n, int (Xml::*setter)(const char *), const char *data) {
	xml.setName(name);
	(xml.*setter)(data);
	for (int i = 0; i < n; i++) xml.addChild(("n" + std::to_string(i)).c_str());
}

std::string repeated(const char *element, int n) {
	std::string ret;
	for (int i = 0; i < n; i++) ret += element;
	return ret;
}

struct GoldenCase {
	const char *name;
	Bytes bytes;
	std::function<void(Xml &)> build; // the tree the bytes hold
};

std::vector<GoldenCase> goldenCases() {
	std::string arguments255 = "<a";
	for (int i = 0; i < 255; i++) arguments255 += " x" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
	arguments255 += "/>";
	return {
		{"empty_node", xml3golden::emptyNode(), [](Xml &) {}},
		{"shared_value", xml3golden::sharedArgumentValue(), [](Xml &x) { parseInto(x, "<a x=\"1\"><b x=\"1\"/><b/></a>"); }},
		{"values_once_and_twice", xml3golden::valuesOnceAndTwice(), [](Xml &x) { parseInto(x, "<a x=\"1\" y=\"2\" z=\"3\"><b y=\"2\" z=\"3\"/></a>"); }},
		{"62_children", xml3golden::childCount62(), [](Xml &x) { parseInto(x, "<r>" + repeated("<c/>", 62) + "</r>"); }},
		{"63_children", xml3golden::childCount63(), [](Xml &x) { parseInto(x, "<r>" + repeated("<c/>", 63) + "</r>"); }},
		{"254_byte_string", xml3golden::string254(), [](Xml &x) { parseInto(x, "<a>" + std::string(254, 'x') + "</a>"); }},
		{"255_byte_string", xml3golden::string255(), [](Xml &x) { parseInto(x, "<a>" + std::string(255, 'x') + "</a>"); }},
		{"255_names", xml3golden::namesTable255(), [](Xml &x) { withNumberedChildren(x, "t", 254, &Xml::setData, "plain"); }},
		{"256_names", xml3golden::namesTable256(), [](Xml &x) { withNumberedChildren(x, "t", 255, &Xml::setRawData, "raw"); }},
		{"raw_and_ordinary_data", xml3golden::rawAndOrdinaryData(),
			[](Xml &x) { parseInto(x, "<a><b><![CDATA[1 < 2]]></b><c>1 &lt; 2</c><d>once</d></a>"); }},
		{"data_and_children", xml3golden::dataAndChildren(), [](Xml &x) {
			 x.setName("a");
			 x.setData("text");
			 x.addChild("b");
		 }},
		{"255_arguments", xml3golden::argumentCount255(), [arguments255](Xml &x) { parseInto(x, arguments255); }},
	};
}

// Saving each tree gives the golden bytes, and loading the bytes gives the tree.
TEST(XmlBinaryTest, GoldenFiles) {
	TempDir dir;
	for (const GoldenCase &c : goldenCases()) {
		SCOPED_TRACE(c.name);
		Xml tree;
		c.build(tree);
		const std::string saved = dir / (std::string(c.name) + ".saved");
		ASSERT_EQ(tree.save(saved.c_str(), 1), 1);
		EXPECT_EQ(readBytes(saved), text(c.bytes));

		const std::string golden = dir / (std::string(c.name) + ".xml3");
		writeBytes(golden, c.bytes);
		Xml loaded;
		ASSERT_EQ(loaded.load(golden.c_str()), 1);
		EXPECT_EQ(dumpXml(loaded), dumpXml(tree));
	}
}

// Data written without escaping comes back as ordinary data; arguments and data come back unread.
TEST(XmlBinaryTest, FlagsThatAreNotKept) {
	TempDir dir;
	Xml tree("a", "x=\"1\"");
	tree.setXmlData("<b/>");
	tree.getArg("x");
	const std::string path = dir / "a.xml3";
	ASSERT_EQ(tree.save(path.c_str(), 1), 1);
	Xml loaded;
	ASSERT_EQ(loaded.load(path.c_str()), 1);
	EXPECT_EQ(loaded.getFlags(), 0);
	testing::internal::CaptureStderr();
	loaded.printUnusedData("f");
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Xml::printUnusedData(): unused argument \"x=1\" in \"a\" node in \"f\" file\n"
		"Xml::printUnusedData(): unused data \"<b/>\" in \"a\" node in \"f\" file\n");
}

// -- Damaged files

// Loads bytes from a file: 1 with nothing logged, or 0 with the reader's message followed by the
// load's own line.
int loadChecked(const std::string &path, const std::string &bytes, Xml &xml, std::string *log_out = nullptr) {
	writeBytes(path, bytes);
	testing::internal::CaptureStderr();
	int ok = xml.load(path.c_str());
	std::string log = testing::internal::GetCapturedStderr();
	if (log_out) *log_out = log;
	const std::string tail = "Xml::load(): can't load \"" + path + "\" file\n";
	if (ok) {
		EXPECT_EQ(log, "");
	} else {
		EXPECT_GE(log.size(), tail.size());
		EXPECT_EQ(log.substr(log.size() - std::min(log.size(), tail.size())), tail);
		EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
		EXPECT_EQ(xml.getNumChildren(), 0);
	}
	return ok;
}

TEST(XmlBinaryTest, EveryTruncationFails) {
	TempDir dir;
	for (const Bytes &bytes : {xml3golden::valuesOnceAndTwice(), xml3golden::rawAndOrdinaryData(), xml3golden::childCount63()}) {
		const std::string whole = text(bytes);
		for (size_t cut = 4; cut < whole.size(); cut++) {
			SCOPED_TRACE(cut);
			Xml xml;
			EXPECT_EQ(loadChecked(dir / "cut.xml3", whole.substr(0, cut), xml), 0);
		}
	}
}

// Random bytes changed in small files: a load either succeeds, and then the tree survives a
// save and a load, or fails with its message.
TEST(XmlBinaryTest, SeededByteFlips) {
	TempDir dir;
	const std::string path = dir / "flip.xml3";
	const std::string again = dir / "again.xml3";
	unsigned long long seed = 1;
	auto next = [&seed](unsigned n) {
		seed = seed * 6364136223846793005ull + 1442695040888963407ull;
		return (unsigned)(seed >> 33) % n;
	};
	int loaded = 0, failed = 0;
	for (const Bytes &bytes : {xml3golden::valuesOnceAndTwice(), xml3golden::rawAndOrdinaryData(), xml3golden::dataAndChildren(),
			 xml3golden::sharedArgumentValue()}) {
		for (int round = 0; round < 100; round++) {
			std::string damaged = text(bytes);
			for (int flips = 1 + (int)next(3); flips > 0; flips--) {
				damaged[4 + next((unsigned)damaged.size() - 4)] ^= (char)(1u << next(8));
			}
			Xml xml;
			if (!loadChecked(path, damaged, xml)) {
				failed++;
				continue;
			}
			loaded++;
			ASSERT_EQ(xml.save(again.c_str(), 1), 1);
			Xml reloaded;
			ASSERT_EQ(reloaded.load(again.c_str()), 1);
			EXPECT_EQ(dumpXml(reloaded), dumpXml(xml));
		}
	}
	EXPECT_GT(loaded, 0);
	EXPECT_GT(failed, 0);
}

// Hand-made damage, each with the message that names it.
TEST(XmlBinaryTest, HostileFields) {
	using namespace xml3golden::detail;
	auto header = [](Bytes &out, const std::vector<std::string> &names) {
		put_magic(out);
		put_table(out, names);
		put_table(out, {"x"});
		put_table(out, {});
		put_table(out, {});
	};
	struct Case {
		const char *name;
		std::function<void(Bytes &)> write;
		const char *message; // the start of the reader's message
	};
	const Case cases[] = {
		{"name_index_beyond_the_table", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 1); put_u8(b, 0); put_u8(b, 0); },
			"Xml::read_binary_node(): bad name index 1 at byte 12\n"},
		{"argument_count_beyond_16_bits", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 255); put_i32(b, 40000); },
			"Xml::read_binary_node(): bad argument count 40000 at byte 13\n"},
		{"argument_count_beyond_the_bytes", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 5); put_u8(b, 0); },
			"Xml::read_binary_node(): bad argument count 5 at byte 13\n"},
		{"value_flag_2", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 1); put_u8(b, 0); put_u8(b, 2); put_u8(b, 0); put_u8(b, 0); },
			"Xml::read_binary_node(): bad flag 2 at byte 15\n"},
		{"value_index_of_an_empty_table", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 1); put_u8(b, 0); put_u8(b, 1); put_u8(b, 0); put_u8(b, 0); },
			"Xml::read_binary_node(): bad argument value index 0 at byte 16\n"},
		{"child_byte_with_both_data_bits", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 0); put_u8(b, 0xC0); },
			"Xml::read_binary_node(): bad child byte 0xc0 at byte 14\n"},
		{"child_count_beyond_the_bytes", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 0); put_u8(b, 63); put_int2(b, 1000000); },
			"Xml::read_binary_node(): bad child count 1000000 at byte 15\n"},
		// the siblings still to come take three bytes each too: a claim must leave them theirs
		{"child_count_beyond_what_the_siblings_leave", [&](Bytes &b) {
			 header(b, {"a"});
			 put_u8(b, 0); put_u8(b, 0); put_children(b, 3, 0); // root: three children
			 put_u8(b, 0); put_u8(b, 0); put_children(b, 3, 0); // its first child: three more
			 for (int i = 0; i < 3; i++) { put_u8(b, 0); put_u8(b, 0); put_u8(b, 0); }
		 },
			"Xml::read_binary_node(): bad child count 3 at byte 17\n"},
		{"argument_count_beyond_what_the_siblings_leave", [&](Bytes &b) {
			 header(b, {"a"});
			 put_u8(b, 0); put_u8(b, 0); put_children(b, 3, 0); // root: three children
			 put_u8(b, 0); put_u8(b, 3); // its first child: three arguments
			 for (int i = 0; i < 3; i++) { put_u8(b, 0); put_u8(b, 0); put_u8(b, 0); }
			 put_u8(b, 0);
		 },
			"Xml::read_binary_node(): bad argument count 3 at byte 16\n"},
		{"negative_child_count", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 0); put_u8(b, 63); put_int2(b, -5); },
			"Xml::read_binary_node(): bad count -5 at byte 15\n"},
		{"table_count_beyond_the_bytes", [&](Bytes &b) { put_magic(b); put_int2(b, 100000); put_u8(b, 0); },
			"Xml::read_binary_tables(): bad count 100000 at byte 4\n"},
		{"negative_string_length", [&](Bytes &b) { put_magic(b); put_int2(b, 1); put_u8(b, 255); put_i32(b, -2); },
			"Xml::read_binary_string(): bad length -2\n"},
		{"string_beyond_the_bytes", [&](Bytes &b) { put_magic(b); put_int2(b, 1); put_u8(b, 200); put_u8(b, 'a'); },
			"Xml::read_binary_string(): bad length 200\n"},
		// every text of a tree is a C string: the text writer would end its file at the NUL
		{"nul_byte_in_a_string", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 0); put_children(b, 0, 2); put_u8(b, 0); put_string(b, std::string("x\0y", 3)); },
			"Xml::read_binary_string(): NUL byte in a string of 3 bytes\n"},
	};
	TempDir dir;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Bytes bytes;
		c.write(bytes);
		Xml xml;
		std::string log;
		EXPECT_EQ(loadChecked(dir / "hostile.xml3", text(bytes), xml, &log), 0);
		EXPECT_EQ(log.substr(0, strlen(c.message)), c.message);
	}
}

// Trees whose xml3 form is small beside the tree: one long text stored once in a table and
// referred to by thousands of nodes. What the writer writes, the reader reads.
TEST(XmlBinaryTest, SavedTreesWithRepeatedTextsLoad) {
	const std::string text(4096, 't');
	const int nodes = 5000;
	struct Case {
		const char *name;
		std::function<void(Xml &)> build;
	};
	const Case cases[] = {
		{"one_data_text", [&](Xml &r) { for (int i = 0; i < nodes; i++) r.addChild("n")->setData(text.c_str()); }},
		{"one_argument_value", [&](Xml &r) { for (int i = 0; i < nodes; i++) r.addChild("n")->setArg("v", text.c_str()); }},
		{"one_node_name", [&](Xml &r) { for (int i = 0; i < nodes; i++) r.addChild(text.c_str()); }},
	};
	TempDir dir;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Xml tree("r");
		c.build(tree);
		const std::string path = dir / (std::string(c.name) + ".xml3");
		ASSERT_EQ(tree.save(path.c_str(), 1), 1);
		EXPECT_LT(readBytes(path).size(), 40000u);
		Xml loaded;
		testing::internal::CaptureStderr();
		EXPECT_EQ(loaded.load(path.c_str()), 1);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
		// note: megabytes of dump; a difference would print them all
		EXPECT_TRUE(dumpXml(loaded) == dumpXml(tree));
	}
}

// A file of megabytes loads whole: the reader gives pages back behind it as it goes, and only the
// pass that builds the tree may. 40,000 children with arguments of their own take about 6 MiB.
TEST(XmlBinaryTest, FileOfMegabytesLoadsWhole) {
	const int children = 40000;
	const std::string filler(128, 'v');
	Xml tree("r");
	for (int i = 0; i < children; i++) {
		Xml *child = tree.addChild("c");
		child->setArg("i", std::to_string(i).c_str());
		child->setArg("v", (filler + " of child " + std::to_string(i)).c_str());
	}
	TempDir dir;
	const std::string path = dir / "large.xml3";
	ASSERT_EQ(tree.save(path.c_str(), 1), 1);
	EXPECT_GT(readBytes(path).size(), (size_t)5 << 20);
	Xml loaded;
	testing::internal::CaptureStderr();
	EXPECT_EQ(loaded.load(path.c_str()), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	ASSERT_EQ(loaded.getNumChildren(), children);
	// note: megabytes of dump; a difference would print them all
	EXPECT_TRUE(dumpXml(loaded) == dumpXml(tree));
}

// A names table of one name of length bytes, and a root with that many children of that name,
// each a three-byte record.
Bytes repeatedName(int length, int children) {
	using namespace xml3golden::detail;
	Bytes bytes;
	put_magic(bytes);
	put_table(bytes, {std::string(length, 'n')});
	put_table(bytes, {});
	put_table(bytes, {});
	put_table(bytes, {});
	put_u8(bytes, 0);
	put_u8(bytes, 0);
	put_children(bytes, children, 0);
	for (int i = 0; i < children; i++) {
		put_u8(bytes, 0);
		put_u8(bytes, 0);
		put_u8(bytes, 0);
	}
	return bytes;
}

// A long name repeated by many records: the copies would take more than any real document
// holds, and the load fails before it makes them.
TEST(XmlBinaryTest, RepeatedStringsAreBounded) {
	const int length = 1 << 16;
	TempDir dir;
	Xml xml;
	std::string log;
	EXPECT_EQ(loadChecked(dir / "bomb.xml3", text(repeatedName(length, (int)(Xml::MaxRepeatedBytes / (length + 1)))), xml, &log), 0);
	EXPECT_EQ(log.substr(0, 78), "Xml::read_binary_node(): repeated strings take more than 1073741824 bytes at b") << log;
}

// Loads path with no more address space than the process holds now and more bytes besides; exits
// with 0 when the load failed and left the node empty.
void loadWithinAddressSpace(const std::string &path, size_t more) {
	if (!limitAddressSpace(more)) std::_Exit(2);
	Xml xml;
	int ok = xml.load(path.c_str());
	std::_Exit(ok == 0 && xml.getNumChildren() == 0 ? 0 : 1);
}

// Copies within the bound that don't fit in memory: a failed load with its message, never an
// abort.
TEST(XmlBinaryTest, TreeLargerThanMemoryIsAFailedLoad) {
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit, and aborts where new would throw";
#endif
	// copies beyond all the process holds, freed heap that the load could reuse included
	const int length = 1 << 16;
	const size_t copies = heldAddressSpace() + ((size_t)64 << 20);
	if (copies > (size_t)Xml::MaxRepeatedBytes) GTEST_SKIP() << "the process holds too much address space";
	TempDir dir;
	const std::string path = dir / "large.xml3";
	writeBytes(path, repeatedName(length, (int)(copies / (length + 1))));
	EXPECT_EXIT(loadWithinAddressSpace(path, (size_t)16 << 20), testing::ExitedWithCode(0), "^Xml::load\\(\\): out of memory in \".*/large.xml3\" file\n$");
}

// Chains of nodes: as deep as the text reader allows loads, one level more fails.
TEST(XmlBinaryTest, NestingLimit) {
	using namespace xml3golden::detail;
	auto chain = [](int depth) {
		Bytes bytes;
		put_magic(bytes);
		put_table(bytes, {"a"});
		put_table(bytes, {});
		put_table(bytes, {});
		put_table(bytes, {});
		for (int i = 0; i < depth; i++) {
			put_u8(bytes, 0);
			put_u8(bytes, 0);
			put_u8(bytes, i + 1 < depth ? 1 : 0);
		}
		return text(bytes);
	};
	TempDir dir;
	Xml xml;
	EXPECT_EQ(loadChecked(dir / "deep.xml3", chain(Xml::MaxDepth), xml), 1);
	std::string log;
	EXPECT_EQ(loadChecked(dir / "deep.xml3", chain(Xml::MaxDepth + 1), xml, &log), 0);
	EXPECT_EQ(log.substr(0, 50), "Xml::read_binary_node(): more than 4096 nested nod");
}

} // namespace
