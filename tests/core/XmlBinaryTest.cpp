#include "core/Xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "Xml3Golden.h"
#include "XmlDump.h"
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
		{"negative_child_count", [&](Bytes &b) { header(b, {"a"}); put_u8(b, 0); put_u8(b, 0); put_u8(b, 63); put_int2(b, -5); },
			"Xml::read_binary_node(): bad count -5 at byte 15\n"},
		{"table_count_beyond_the_bytes", [&](Bytes &b) { put_magic(b); put_int2(b, 100000); put_u8(b, 0); },
			"Xml::read_binary_tables(): bad count 100000 at byte 4\n"},
		{"negative_string_length", [&](Bytes &b) { put_magic(b); put_int2(b, 1); put_u8(b, 255); put_i32(b, -2); },
			"Xml::read_binary_string(): bad length -2\n"},
		{"string_beyond_the_bytes", [&](Bytes &b) { put_magic(b); put_int2(b, 1); put_u8(b, 200); put_u8(b, 'a'); },
			"Xml::read_binary_string(): bad length 200\n"},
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

// A long name repeated by many one-byte references would expand without limit.
TEST(XmlBinaryTest, RepeatedStringsAreBounded) {
	using namespace xml3golden::detail;
	Bytes bytes;
	put_magic(bytes);
	put_table(bytes, {std::string(1 << 14, 'n')});
	put_table(bytes, {});
	put_table(bytes, {});
	put_table(bytes, {});
	const int children = 1200;
	put_u8(bytes, 0);
	put_u8(bytes, 0);
	put_children(bytes, children, 0);
	for (int i = 0; i < children; i++) {
		put_u8(bytes, 0);
		put_u8(bytes, 0);
		put_u8(bytes, 0);
	}
	TempDir dir;
	Xml xml;
	std::string log;
	EXPECT_EQ(loadChecked(dir / "bomb.xml3", text(bytes), xml, &log), 0);
	EXPECT_NE(log.find("Xml::read_binary_node(): repeated strings take more than"), std::string::npos) << log;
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
