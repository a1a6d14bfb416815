/*
 * Tests the Xml class by comparing what it builds, writes and logs with fixed expectations. A
 * table of texts is parsed one by one, and each result is checked three ways: the return value,
 * the tree as rendered by dumpXml, and the exact text sent to standard error. Separate tests push
 * the depth and argument limits, check both sub-tree writers and the formatted writer, and save
 * and load files in the text and binary forms. They also check file errors, byte-order marks and
 * two corpus documents. Each test that checks a log captures standard error around a single call,
 * so every message must match in full.
 */
#include "core/Xml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "XmlDump.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// Root directory of the test data, taken from the Q_TEST_DATA macro; the corpus test builds its
// file paths under it.
const std::string kData = Q_TEST_DATA;

// -- Parsing: a text against the tree it gives and everything logged

struct ParseCase {
	// Becomes the test's name suffix through the generator passed to INSTANTIATE_TEST_SUITE_P, so
	// it must be unique and use only letters, digits and underscores.
	const char *name;
	const char *text;
	// Expected return value of parse: 1 on success and 0 on failure.
	int ok;
	const char *dump; // the tree after the parse, also after a failure
	const char *log;  // standard error, exactly
};

const ParseCase kParseCases[] = {
	// elements, arguments and data
	{"element_with_arguments", "<a x=\"1\" y=\"\">t</a>", 1, "a x=\"1\" y=\"\" = \"t\"\n", ""},
	{"unquoted_value_warns_with_its_line", "<a x=1>t</a>", 1, "a x=\"1\" = \"t\"\n",
		"Xml::read_args(): invalid XML, attribute 'x' must have quotes around its value in line 1\n"},
	{"line_counts_newlines_before_the_tag", "<a>\n<b\n x=1/></a>", 1, "a\n  b x=\"1\"\n",
		"Xml::read_args(): invalid XML, attribute 'x' must have quotes around its value in line 3\n"},
	{"line_count_runs_through_children", "<a><b>\n</b>\n<c x=1/></a>", 1, "a\n  b\n  c x=\"1\"\n",
		"Xml::read_args(): invalid XML, attribute 'x' must have quotes around its value in line 3\n"},
	{"single_quotes_are_bare_text", "<a x='v'/>", 1, "a x=\"'v'\"\n",
		"Xml::read_args(): invalid XML, attribute 'x' must have quotes around its value in line 1\n"},
	{"repeated_argument_is_kept_and_warned", "<a x=\"1\" x=\"2\"/>", 1, "a x=\"1\" x=\"2\"\n",
		"Xml::read_args(): \"x\" argument is already defined with \"1\" value\n"},
	{"argument_without_value", "<a x y=\"2\"/>", 1, "a x=\"\" y=\"2\"\n", ""},
	{"quoted_names", "<\"a b\" \"c d\"=\"1\"></\"a b\">", 1, "a b c d=\"1\"\n", ""},
	{"close_tag_with_blanks", "<a>x</ a >", 1, "a = \"x\"\n", ""},
	{"entities_in_names_values_and_data", "<a&amp;b x=\"&quot;&lt;\">1 &lt; 2 &#65;</a&amp;b>", 1,
		"a&b x=\"\\\"<\" = \"1 < 2 A\"\n", ""},
	{"hex_reference_is_not_read", "<a>&#x41;</a>", 1, "a = \"x41;\"\n", "Xml::decode(): bad character &#\n"},
	// children, blanks and mixed content
	{"children_without_data", "<a>\n <b/>\n <c></c>\n</a>", 1, "a\n  b\n  c\n", ""},
	{"data_keeps_its_blanks", "<a> hello </a>", 1, "a = \" hello \"\n", ""},
	{"mixed_content_is_text", "<a>x <b>y</b> z</a>", 1, "a = \"x <b>y</b> z\"\n", ""},
	{"text_after_a_child", "<a><b></b>  tail</a>", 1, "a = \"  tail\"\n  b\n", ""},
	{"blanks_after_an_empty_child_are_skipped", "<a><b/>  tail</a>", 1, "a = \"tail\"\n  b\n", ""},
	{"br_has_no_content", "<a><br>text</a>", 1, "a = \"text\"\n  br\n", ""},
	{"text_ends_at_its_own_close_tag_only", "<a>x</b></ab>y</a>", 1, "a = \"x</b></ab>y\"\n", ""},
	{"close_tag_of_text_may_have_blanks", "<a>x</a >y</a>", 1, "a = \"x\"\n", ""},
	// CDATA, comments, processing instructions, declarations
	{"cdata_is_raw", "<a><![CDATA[<x>&amp;]]></a>", 1, "a = \"<x>&amp;\" raw\n", ""},
	{"text_after_cdata_replaces_it", "<a><![CDATA[x]]>y</a>", 1, "a = \"y\" raw\n", ""},
	{"comments_and_instructions_between_elements", "<?xml version=\"1.0\"?><!-- c --><a><!-- x --><b/><?pi?> <!-- y --></a>", 1,
		"a\n  b\n", ""},
	{"instruction_at_the_start_of_content", "<a><?pi x?><b/></a>", 1, "a\n  b\n", ""},
	{"instruction_after_a_close_tag", "<a><b></b><?pi?><c/></a>", 1, "a\n  b\n  c\n", ""},
	{"doctype_with_inner_declarations", "<!DOCTYPE x [<!ELEMENT y ANY>]><x/>", 1, "x\n", ""},
	{"only_a_prolog_is_an_empty_document", "<?xml version=\"1.0\"?>\n<!-- nothing -->", 1, "\n", ""},
	{"text_after_the_root_is_ignored", "<a/><b/>junk", 1, "a\n", ""},
	// errors
	{"wrong_close_tag", "<a></b>", 0, "a\n", "Xml::do_parse(): bad xml close tag \"</b>\" must be \"</a>\"\n"},
	{"close_tag_not_closed", "<a></a x>", 0, "a\n", "Xml::do_parse(): bad xml close tag \"</ax\"\n"},
	{"close_tag_cut", "<a></a", 0, "a\n", "Xml::do_parse(): can't find close tag \"</a>\"\n"},
	{"text_without_close_tag", "<a>text", 0, "a\n", "Xml::do_parse(): can't find close tag \"</a>\"\n"},
	{"cdata_without_end", "<a><![CDATA[x", 0, "a = \"x\" raw\n", "Xml::do_parse(): can't find close tag \"</a>\"\n"},
	{"stray_greater_than", ">", 0, "\n", "Xml::do_parse(): unknown xml token '>'\n"},
	{"greater_than_in_content", "<a>></a>", 0, "a\n", "Xml::do_parse(): unknown xml token '>'\n"},
	{"text_before_the_root", "x<a/>", 0, "\n", "Xml::do_parse(): unknown xml token 'x'\n"},
	{"unfinished_header", "<a x", 0, "a x=\"\"\n", "Xml::do_parse(): unfinished xml header in \"a\" node\n"},
	{"equals_without_name", "<a x=\"1\" =\"2\">", 0, "a x=\"1\"\n", "Xml::do_parse(): unfinished xml header in \"a\" node\n"},
	{"unfinished_quote", "<a x=\"1/>", 0, "a\n", "Xml::read_string(): unfinished quoted string \"1/>\"\n"},
	{"unfinished_declaration", "<!DOCTYPE x", 0, "\n", "Xml::skip_comments(): bad count of '<' and '>' symbols\n"},
	{"declaration_at_the_end", "<a><!", 0, "a\n", "Xml::skip_comments(): bad count of '<' and '>' symbols\n"},
	// a failed parse keeps the complete elements and frees the open ones
	{"failure_keeps_complete_elements", "<r><a/><b><c/></r>", 0, "r\n  a\n",
		"Xml::do_parse(): bad xml close tag \"</r>\" must be \"</b>\"\n"},
};

// An empty fixture; it only gives the parameterized test its ParseCase parameter type.
class XmlParse : public testing::TestWithParam<ParseCase> {};

TEST_P(XmlParse, GivesTreeAndLog) {
	const ParseCase &c = GetParam();
	Xml xml;
	// Capture starts right before the parse and ends right after it, so the log holds only that
	// parse's messages and can be compared exactly.
	testing::internal::CaptureStderr();
	int ok = xml.parse(c.text);
	std::string log = testing::internal::GetCapturedStderr();
	EXPECT_EQ(ok, c.ok);
	EXPECT_EQ(log, c.log);
	// The dump is checked even when ok is 0, because a failed parse leaves a partial tree that the
	// table describes.
	EXPECT_EQ(dumpXml(xml), c.dump);
}

INSTANTIATE_TEST_SUITE_P(Xml, XmlParse, testing::ValuesIn(kParseCases), [](const auto &i) { return std::string(i.param.name); });

// A parse replaces what the node held and detaches it from its parent.
TEST(XmlParseTest, ReplacesTheNode) {
	// The parent owns the child it adds, and the child gets an argument and a child of its own
	// that the parse must drop.
	Xml parent("p");
	Xml *node = parent.addChild("old", "x=\"1\"");
	node->addChild("child");
	ASSERT_EQ(node->parse("<a/>"), 1);
	// After the parse, the node is no longer listed under the parent, so the parent's destructor
	// will not free it.
	EXPECT_EQ(parent.getNumChildren(), 0);
	EXPECT_EQ(dumpXml(*node), "a\n");
	// The node has left its parent, so the test must free it itself.
	delete node;
}

// -- Nesting and size limits

std::string nested(int depth) {
	// Builds depth opening tags followed by the same number of closing ones; nested(2) gives
	// "<a><a></a></a>".
	std::string text;
	for (int i = 0; i < depth; i++) text += "<a>";
	for (int i = 0; i < depth; i++) text += "</a>";
	return text;
}

TEST(XmlParseTest, NestingUpToTheLimitLoads) {
	Xml xml;
	ASSERT_EQ(xml.parse(nested(Xml::MaxDepth).c_str()), 1);
	int depth = 1;
	// Starts counting at 1 for the root and adds one per step down the first child, so the count
	// is the number of levels: 3 for nested(3).
	for (const Xml *x = &xml; x->getNumChildren() > 0; x = x->getChild(0)) depth++;
	EXPECT_EQ(depth, (int)Xml::MaxDepth);
}

TEST(XmlParseTest, DeeperNestingFailsCleanly) {
	// MaxDepth + 1 is the first depth that should be refused; 100000 checks that a far deeper text
	// gives the same single message.
	for (int depth : {(int)Xml::MaxDepth + 1, 100000}) {
		Xml xml;
		testing::internal::CaptureStderr();
		EXPECT_EQ(xml.parse(nested(depth).c_str()), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::do_parse(): more than 4096 nested elements in \"a\" node\n");
		// After the failure, no partial chain is left under the root.
		EXPECT_EQ(xml.getNumChildren(), 0);
	}
}

TEST(XmlParseTest, TooManyArgumentsFailCleanly) {
	std::string text = "<a";
	// Each name is distinct (a0, a1, ...), so no repeat warnings mix in. The 40000 arguments are
	// more than the 32767 the message names, so the parse returns 0.
	for (int i = 0; i < 40000; i++) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
	text += "/>";
	Xml xml;
	testing::internal::CaptureStderr();
	EXPECT_EQ(xml.parse(text.c_str()), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::read_args(): more than 32767 arguments\n");
}

// Thousands of equal names draw a bounded number of warnings.
TEST(XmlParseTest, RepeatedNamesWarnABoundedNumberOfTimes) {
	std::string text = "<a";
	// Repeats the same name and value 5000 times. All of them are kept as arguments, but the
	// warning count must stop at the bound.
	for (int i = 0; i < 5000; i++) text += " x=\"1\"";
	text += "/>";
	Xml xml;
	testing::internal::CaptureStderr();
	EXPECT_EQ(xml.parse(text.c_str()), 1);
	std::string log = testing::internal::GetCapturedStderr();
	EXPECT_EQ(xml.getNumArgs(), 5000);
	size_t lines = 0;
	// Each warning is one line, so counting newlines counts warnings; 100 are expected.
	for (char c : log) lines += c == '\n';
	EXPECT_EQ(lines, 100u);
}

// -- Writers

TEST(XmlWriteTest, SubTrees) {
	Xml xml;
	ASSERT_EQ(xml.parse("<a><b/>t</a>"), 1);
	// With no path, the sub-tree holds the node and its children but not the data of a node that
	// has children. With an empty path it holds the node's content instead, its children followed
	// by its data.
	EXPECT_STREQ(xml.getSubTree().get(), "<a><b/></a>");
	EXPECT_STREQ(xml.getSubTree("").get(), "<b/>t");
	ASSERT_EQ(xml.parse("<a>1 &lt; 2 &amp; 3</a>"), 1);
	EXPECT_STREQ(xml.getSubTree().get(), "<a>1 &lt; 2 &amp; 3</a>");
	// The content form writes "<" decoded but keeps "&amp;" as is, while the whole-node form
	// writes both escaped.
	EXPECT_STREQ(xml.getSubTree("").get(), "1 < 2 &amp; 3");
	testing::internal::CaptureStderr();
	// An unknown path gives an empty string and one message rather than a null result.
	EXPECT_STREQ(xml.getFormattedSubTree("x").get(), "");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::getFormattedSubTree(): can't find \"x\" xml path\n");
}

// Whatever a writer wrote counts as read.
TEST(XmlWriteTest, WritersMarkWhatTheyWriteAsRead) {
	Xml xml;
	ASSERT_EQ(xml.parse("<a x=\"1\"><b y=\"\">t</b></a>"), 1);
	// The result is discarded; the call is made only because writing marks the arguments and data
	// as read, which leaves printUnusedData nothing to report.
	xml.getSubTree();
	testing::internal::CaptureStderr();
	xml.printUnusedData("f");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(XmlWriteTest, FormattedTextOfEveryKindOfNode) {
	// The argument value is given in escaped form and comes back unchanged in both outputs.
	Xml root("root", "q=\"&quot;\"");
	Xml *a = root.addChild("a");
	// setData text is escaped on output, setRawData text is written as a CDATA section, and
	// setXmlData text is written as markup, unchanged.
	a->addChild("b", "x=\"1\"")->setData("1 < 2");
	a->addChild("raw")->setRawData("<x>");
	a->addChild("xml")->setXmlData("<y/>");
	// A name starting with '!' is written as "<!x>" with no closing slash.
	root.addChild("!x");
	Xml *arg = root.addChild("n");
	// A name containing a blank is written in quotes, matching the quoted names the parser
	// accepts.
	arg->setArg("with space", "v");
	EXPECT_STREQ(root.getFormattedSubTree().get(),
		"<root q=\"&quot;\">\n"
		"\t<a>\n"
		"\t\t<b x=\"1\">1 &lt; 2</b>\n"
		"\t\t<raw><![CDATA[<x>]]></raw>\n"
		"\t\t<xml><y/></xml>\n"
		"\t</a>\n"
		"\t<!x>\n"
		"\t<n \"with space\"=\"v\"/>\n"
		"</root>\n");
	// The unformatted writer gives the same nodes with no tabs or newlines.
	EXPECT_STREQ(root.getSubTree().get(), "<root q=\"&quot;\"><a><b x=\"1\">1 &lt; 2</b><raw><![CDATA[<x>]]></raw><xml><y/></xml></a><!x><n \"with space\"=\"v\"/></root>");
}

// Text after a CDATA section may bring "]]>" into raw data: it is written escaped, not as a
// broken section, and reads back as the same text.
TEST(XmlWriteTest, RawDataHoldingTheSectionEndIsEscaped) {
	Xml xml;
	// The CDATA "x" is replaced by the text after it, but the node stays marked raw, so its data
	// "y]]>z" holds the section end.
	ASSERT_EQ(xml.parse("<a><![CDATA[x]]>y]]&gt;z</a>"), 1);
	EXPECT_EQ(dumpXml(xml), "a = \"y]]>z\" raw\n");
	InlineString text = xml.getSubTree();
	// Written as escaped text, the node reads back with the same data but no longer marked raw.
	EXPECT_STREQ(text.get(), "<a>y]]&gt;z</a>");
	Xml again;
	ASSERT_EQ(again.parse(text.get()), 1);
	EXPECT_EQ(dumpXml(again), "a = \"y]]>z\"\n");
}

// -- Files

TEST(XmlFileTest, SaveAndLoadBothForms) {
	TempDir dir;
	Xml xml;
	ASSERT_EQ(xml.parse("<a x=\"1\" y=\"&lt;\"><b>t &amp; u</b><c><![CDATA[raw]]></c><d/></a>"), 1);
	const std::string dump = dumpXml(xml);
	// 0 writes the text form and 1 the binary form. load takes no form flag, so it must tell the
	// forms apart from the file itself.
	for (int binary : {0, 1}) {
		SCOPED_TRACE(binary);
		const std::string path = dir / (binary ? "a.xml3" : "a.xml");
		ASSERT_EQ(xml.save(path.c_str(), binary), 1);
		Xml loaded;
		ASSERT_EQ(loaded.load(path.c_str()), 1);
		EXPECT_EQ(dumpXml(loaded), dump);
	}
	// Only the text file's bytes are checked: an XML declaration line, then one tab of indentation
	// per level.
	EXPECT_EQ(readBytes(dir / "a.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a x=\"1\" y=\"&lt;\">\n\t<b>t &amp; u</b>\n\t<c><![CDATA[raw]]></c>\n\t<d/>\n</a>\n");
}

TEST(XmlFileTest, FileErrors) {
	TempDir dir;
	const std::string missing = dir / "missing.xml";
	const std::string nowhere = dir / "no/such/dir.xml";
	struct Case {
		const char *name;
		std::function<int(Xml &)> run;
		std::string log;
	};
	const Case cases[] = {
		{"load_null", [](Xml &x) { return x.load(nullptr); }, "Xml::load(): file name cannot be NULL\n"},
		{"load_missing", [&](Xml &x) { return x.load(missing.c_str()); }, "Xml::load(): can't open \"" + missing + "\" file\n"},
		{"load_directory", [](Xml &x) { return x.load("/"); }, "Xml::load(): can't open \"/\" file\n"},
		{"save_nowhere", [&](Xml &x) { return x.save(nowhere.c_str()); }, "Xml::save(): can't create \"" + nowhere + "\" file\n"},
		{"save_full_disk", [](Xml &x) { return x.save("/dev/full"); }, "Xml::save(): can't write \"/dev/full\" file\n"},
		{"save_full_disk_binary", [](Xml &x) { return x.save("/dev/full", 1); }, "Xml::save(): can't write \"/dev/full\" file\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Each case gets a fresh named node, so save has something to write.
		Xml xml("a");
		testing::internal::CaptureStderr();
		EXPECT_EQ(c.run(xml), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
	}
}

// Both writers take the deepest tree that the readers take, and refuse one level more before
// they touch the file.
TEST(XmlFileTest, WritersTakeTheDepthThatReadersTake) {
	// The loop starts at 1 so that the root counts as a level; chain(root, 3) adds two nodes below
	// it, giving three levels.
	auto chain = [](Xml &root, int depth) {
		Xml *node = &root;
		for (int i = 1; i < depth; i++) node = node->addChild("n");
	};
	TempDir dir;
	for (int binary : {0, 1}) {
		SCOPED_TRACE(binary);
		const std::string path = dir / (binary ? "deep.xml3" : "deep.xml");
		Xml deepest("n");
		chain(deepest, Xml::MaxDepth);
		ASSERT_EQ(deepest.save(path.c_str(), binary), 1);
		Xml loaded;
		ASSERT_EQ(loaded.load(path.c_str()), 1);
		int depth = 1;
		for (const Xml *x = &loaded; x->getNumChildren() > 0; x = x->getChild(0)) depth++;
		EXPECT_EQ(depth, (int)Xml::MaxDepth);

		Xml deeper("n");
		chain(deeper, Xml::MaxDepth + 1);
		// The file is filled first so the test can show that the refused save left it untouched.
		writeBytes(path, std::string("old"));
		testing::internal::CaptureStderr();
		EXPECT_EQ(deeper.save(path.c_str(), binary), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::save(): can't write \"" + path + "\" file: more than 4096 nested nodes\n");
		EXPECT_TRUE(readBytes(path) == "old");
	}
}

// A file that gives fewer bytes than its size claims fails the load: no prefix of it is parsed.
TEST(XmlFileTest, ShortReadFails) {
	// The helper returns an empty path when no such file is available, and the test is then
	// skipped rather than failed.
	const std::string path = shortReadingFile();
	if (path.empty()) GTEST_SKIP() << "no file here reads shorter than its size";
	Xml xml;
	testing::internal::CaptureStderr();
	EXPECT_EQ(xml.load(path.c_str()), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::load(): can't read \"" + path + "\" file\n");
}

// A parse error names the file after its own message.
TEST(XmlFileTest, ParseErrorNamesTheFile) {
	TempDir dir;
	const std::string path = dir / "bad.xml";
	// The close tag of b is missing, so the parse message comes first and load then adds its own
	// line naming the file.
	writeBytes(path, std::string("<a><b></a>"));
	Xml xml;
	testing::internal::CaptureStderr();
	EXPECT_EQ(xml.load(path.c_str()), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Xml::do_parse(): bad xml close tag \"</a>\" must be \"</b>\"\nXml::load(): can't load \"" + path + "\" file\n");
}

// Each load counts lines from the file's start, also in a node that has counted lines before.
TEST(XmlFileTest, LineCountStartsOverForEachLoad) {
	TempDir dir;
	const std::string path = dir / "lines.xml";
	writeBytes(path, std::string("<a>\n<b x=1/></a>"));
	Xml xml;
	for (int round = 0; round < 2; round++) {
		testing::internal::CaptureStderr();
		ASSERT_EQ(xml.load(path.c_str()), 1);
		EXPECT_EQ(testing::internal::GetCapturedStderr(),
			"Xml::read_args(): invalid XML, attribute 'x' must have quotes around its value in line 2\n");
	}
}

// Byte-order marks: UTF-16 in both orders (a surrogate pair joined, a lone surrogate replaced,
// an odd last byte read with the NUL) and UTF-8.
TEST(XmlFileTest, ByteOrderMarks) {
	// Writes the mark, then splits each 16-bit unit into high and low bytes in the chosen order;
	// '<' is 3C 00 in little-endian and 00 3C in big-endian order.
	auto utf16 = [](const std::u16string &text, int big_endian) {
		std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
		for (char16_t u : text) {
			char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
			bytes += big_endian ? hi : lo;
			bytes += big_endian ? lo : hi;
		}
		return bytes;
	};
	// In a u16string the astral character takes two units and "\xD800" is one lone high surrogate,
	// so the text exercises both the joining and the replacement paths.
	const std::u16string text = u"<a x=\"\u00e9\">\U0001F600 \xD800 \u20ac</a>";
	const std::string expected = "a x=\"\xC3\xA9\" = \"\xF0\x9F\x98\x80 \xEF\xBF\xBD \xE2\x82\xAC\"\n";
	struct Case {
		const char *name;
		std::string bytes;
		std::string dump;
	};
	const Case cases[] = {
		{"utf16le", utf16(text, 0), expected},
		{"utf16be", utf16(text, 1), expected},
		{"utf8_bom", "\xEF\xBB\xBF<a x=\"\xC3\xA9\">\xF0\x9F\x98\x80 \xEF\xBF\xBD \xE2\x82\xAC</a>", expected},
		{"utf16le_odd_last_byte", utf16(u"<a/>", 0) + "x", "a\n"},
		// a high surrogate in the last unit has no partner to look at (the odd byte D8 makes
		// one with the NUL)
		{"utf16be_high_surrogate_last", utf16(u"<a/>\xD800", 1), "a\n"},
		{"utf16be_odd_byte_high_surrogate", utf16(u"<a/>", 1) + "\xD8", "a\n"},
		// U+FEFF right after the mark is a second mark; one further in is text
		{"utf16le_mark_twice", utf16(u"\uFEFF<a>\uFEFF</a>", 0), "a = \"\xEF\xBB\xBF\"\n"},
		{"utf16be_mark_twice", utf16(u"\uFEFF<a/>", 1), "a\n"},
	};
	TempDir dir;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string path = dir / c.name;
		writeBytes(path, c.bytes);
		Xml xml;
		ASSERT_EQ(xml.load(path.c_str()), 1);
		EXPECT_EQ(dumpXml(xml), c.dump);
	}
}

// Real COLLADA files: the same document in UTF-8 with a mark (LF lines) and in UTF-16 (CR LF
// lines) give one tree, which comes back alike from both saved forms.
TEST(XmlFileTest, CorpusFilesLoadAndSurviveBothForms) {
	// Removes the two-character sequence backslash-r that the dump uses for carriage returns. The
	// UTF-16 file has CR LF lines whose CRs stay in the data, while the UTF-8 file has LF lines
	// only.
	auto without_cr = [](std::string dump) {
		for (size_t at; (at = dump.find("\\r")) != std::string::npos;) dump.erase(at, 2);
		return dump;
	};
	Xml utf8, utf16;
	ASSERT_EQ(utf8.load((kData + "/corpus/dae/cube_UTF8BOM.dae").c_str()), 1);
	ASSERT_EQ(utf16.load((kData + "/corpus/dae/cube_UTF16LE.dae").c_str()), 1);
	const std::string dump = dumpXml(utf16);
	EXPECT_EQ(utf8.getName(), "COLLADA");
	EXPECT_NE(utf8.find("library_geometries/geometry/mesh/source/float_array"), nullptr);
	EXPECT_EQ(dumpXml(utf8), without_cr(dump));

	TempDir dir;
	for (int binary : {0, 1}) {
		SCOPED_TRACE(binary);
		// Both forms are saved under a path with no extension, so loading cannot depend on the
		// name.
		const std::string path = dir / "cube";
		ASSERT_EQ(utf16.save(path.c_str(), binary), 1);
		Xml loaded;
		ASSERT_EQ(loaded.load(path.c_str()), 1);
		// The reloaded tree is compared with the UTF-16 dump, carriage returns included, so both
		// saved forms must keep them in the data.
		EXPECT_EQ(dumpXml(loaded), dump);
	}
}

} // namespace
