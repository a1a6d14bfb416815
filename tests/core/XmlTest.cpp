/*
 * Unit tests for the Xml class: entity decoding and encoding, the lexical readers, path search,
 * tree editing, arguments and data, and walks over very deep trees. Most tests build a tree with
 * parsed() or by hand, then compare whole trees as one string through dumpXml, so any difference
 * shows the node where it lies. Log lines are checked by capturing stderr around the call that
 * writes them. Path search is also compared against referenceFind, a plain recursive model, over
 * random trees.
 */
#include "core/Xml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "XmlDump.h"
#include "support/TempDir.h"

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void; a failed parse still returns a node and the test goes on.
Xml parsed(const char *text) {
	Xml xml;
	EXPECT_EQ(xml.parse(text), 1) << text;
	return xml;
}

// -- Entities

TEST(XmlEntitiesTest, Decode) {
	struct Case {
		const char *text;
		const char *decoded;
		const char *log;
	};
	// As these cases expect, an '&' without a known entity and ';' is dropped and the text after
	// it kept, so "AT&T" gives "ATT". Only decimal character references are read, written out as
	// UTF-8: 8364 gives three bytes and 128512 four. "&#0;" and an out-of-range number give
	// nothing and log nothing.
	const Case cases[] = {
		{"a&lt;b&#65;c", "a<bAc", ""},
		{"&gt;&amp;&quot;&apos;", ">&\"'", ""},
		{"a&nbsp;b", "a b", ""},
		{"AT&T", "ATT", ""},
		{"x&", "x", ""},
		{"&lt", "lt", ""},
		{"x&#65", "x", "Xml::decode(): bad character &#65\n"},
		{"&#x41;", "x41;", "Xml::decode(): bad character &#\n"},
		{"&#8364;&#128512;", "\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
		{"a&#0;b", "ab", ""},
		{"&#99999999;", "", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// Captured per case, so each decode's log is checked on its own.
		testing::internal::CaptureStderr();
		InlineString decoded = Xml::decode(c.text);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
		EXPECT_STREQ(decoded.get(), c.decoded);
	}
	EXPECT_STREQ(Xml::decode(nullptr).get(), "");
}

TEST(XmlEntitiesTest, Encode) {
	EXPECT_STREQ(Xml::encode("<\"&'>").get(), "&lt;&quot;&amp;&apos;&gt;");
	EXPECT_STREQ(Xml::encode("plain text").get(), "plain text");
	EXPECT_STREQ(Xml::encodeAmp("<a & b>").get(), "<a &amp; b>");
	std::string all;
	// Bytes 1 to 255 only, since a NUL would end the C string; the round trip must give every byte
	// back.
	for (int c = 1; c < 256; c++) all += (char)c;
	EXPECT_STREQ(Xml::decode(Xml::encode(all.c_str()).get()).get(), all.c_str());
}

// -- Lexical readers

TEST(XmlLexTest, ReadArgs) {
	struct Case {
		const char *name;
		const char *text;
		int consumed;
		const char *args; // name=value pairs joined by ';'
		const char *log;
	};
	// The consumed count is the number of bytes read, trailing blanks included. A duplicate name
	// is logged but still appended, and a bare name gets an empty value. Reading stops at '/', '>'
	// or a lone '='. A blank after '=' draws the quotes warning even when the value is quoted.
	// Newlines inside quotes advance the line number used in warnings.
	const Case cases[] = {
		{"quoted_and_bare", "a=1 b=\"2\" a", 11, "a=1;b=2;a=;",
			"Xml::read_args(): invalid XML, attribute 'a' must have quotes around its value in line 1\n"
			"Xml::read_args(): \"a\" argument is already defined with \"1\" value\n"},
		{"stops_at_tag_end", " x=\"1\" />", 7, "x=1;", ""},
		{"stops_at_lone_equals", "x=\"1\" =\"2\"", 6, "x=1;", ""},
		{"blanks_around_equals_warn", "x= \"y z\">", 8, "x=y z;",
			"Xml::read_args(): invalid XML, attribute 'x' must have quotes around its value in line 1\n"},
		{"decoded", "&lt;=\"&amp;\"", 12, "<=&;", ""},
		{"newline_in_quotes_counts", "x=\"a\nb\" y=1", 11, "x=a\nb;y=1;",
			"Xml::read_args(): invalid XML, attribute 'y' must have quotes around its value in line 2\n"},
		{"empty", "", 0, "", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Xml xml;
		Xml::ArgVector args;
		testing::internal::CaptureStderr();
		EXPECT_EQ(xml.read_args(c.text, args), c.consumed);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
		std::string got;
		// Flattens the vector into "name=value;" pairs so a whole case compares as one string.
		for (int i = 0; i < args.size(); i++) got += std::string(args[i].name.get()) + "=" + args[i].value.get() + ";";
		EXPECT_EQ(got, c.args);
	}
	Xml xml;
	Xml::ArgVector args;
	EXPECT_EQ(xml.read_args(nullptr, args), 0);
}

TEST(XmlLexTest, ReadToken) {
	struct Case {
		const char *text;
		std::vector<std::string> tokens;
	};
	// Commas and blanks both separate tokens. Two commas in a row give an empty token, and a
	// trailing comma gives none. Text of blanks only gives one empty token before the reader
	// returns 0.
	const Case cases[] = {
		{"1, 2,3", {"1", "2", "3"}},
		{" 1\t2\r\n3 ", {"1", "2", "3"}},
		{"1,,2", {"1", "", "2"}},
		{"1 , 2 ,", {"1", "2"}},
		{"", {}},
		{"   ", {""}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		std::vector<std::string> tokens;
		InlineString token;
		// A return of 0 means nothing was read and ends the walk; otherwise the cursor moves past
		// the bytes read.
		for (const char *s = c.text;;) {
			int n = Xml::read_token(s, token);
			if (n == 0) break;
			tokens.push_back(token.get());
			s += n;
		}
		EXPECT_EQ(tokens, c.tokens);
	}
}

TEST(XmlLexTest, ReadStringAndSpaces) {
	Xml xml;
	String out;
	// The count 9 covers the two leading blanks, the five-byte quoted string and the two blanks
	// before 'c'. An unquoted read stops at '=', so "name=x" reads 4 bytes.
	EXPECT_EQ(xml.read_string("  \"a b\"  c", out), 9);
	EXPECT_STREQ(out.get(), "a b");
	EXPECT_EQ(xml.read_string("name=x", out), 4);
	EXPECT_STREQ(out.get(), "name");
	EXPECT_EQ(xml.skip_spaces(" \n\t\r\nx"), 5);
	EXPECT_EQ(Xml::token_length("abc def"), 3);
	Xml counter;
	counter.read_string("\n\"a\nb\"\n", out);
	Xml::ArgVector args;
	testing::internal::CaptureStderr();
	counter.read_args("x=1", args);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::read_args(): invalid XML, attribute 'x' must have quotes around its value in line 4\n");
}

// -- Path search

// The tree the search cases run on; each node is named by its id.
const char *kFindTree =
	"<root id=\"root\">"
	"<a id=\"a1\"><x id=\"a1x\"/><c id=\"a1c\"/></a>"
	"<x id=\"x\"/>"
	"<a id=\"a2\"><b id=\"a2b\"><d id=\"a2bd\" sid=\"s\"/></b></a>"
	"<e id=\"e\" kind=\"box\"><f id=\"box\" kind=\"box\"/></e>"
	"<\"q r\" id=\"qr\"/>"
	"</root>";

TEST(XmlFindTest, Paths) {
	struct Case {
		const char *path;
		const char *found; // id of the node found, or NULL
	};
	// Each path step is a name pattern, with '*', '?' and '|' from String::match, and optional
	// argument filters that must all match. Without a leading '/' the search falls back to the
	// whole subtree.
	const Case cases[] = {
		{"", "root"},
		{"x", "x"},   // direct children before any subtree
		{"/x", "x"},
		{"/c", nullptr}, // anchored: only direct children
		{"c", "a1c"},
		{"a/b", "a2b"},  // the first a has no b: the next a is tried
		{"a/b/d", "a2bd"},
		{"/a/b/d", "a2bd"},
		{"b/d", "a2bd"},
		{"a/x", "a1x"},
		{"a/z", nullptr},
		{"* id=\"box\"", "box"},
		{"* kind=\"box\"", "e"},
		{"* kind=\"box\" id=\"box\"", "box"},
		{"* sid=\"s\"", "a2bd"},
		{"* sid=\"t\"", nullptr},
		{"b|e", "e"},
		{"?", "a1"}, // one byte or none
		{"\"q r\"", "qr"},
		{"e/*", "box"},
		{"a<", nullptr},
	};
	Xml root = parsed(kFindTree);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		Xml *found = root.find(c.path);
		if (c.found == nullptr) {
			EXPECT_EQ(found, nullptr);
		} else {
			ASSERT_NE(found, nullptr);
			EXPECT_STREQ(found->getArg("id", String::emptyString).get(), c.found);
		}
	}
	// A null path finds nothing, and the const overload returns the same node as the non-const
	// one.
	EXPECT_EQ(root.find(nullptr), nullptr);
	const Xml &constant = root;
	EXPECT_EQ(constant.find("c"), root.find("c"));
}

// Filters read the arguments they test, and only those.
TEST(XmlFindTest, FiltersMarkTheArgumentsTheyRead) {
	// The filter reads id on both children, so a's id "x" counts as used although it fails the
	// filter; kind, never tested, stays unused on both.
	Xml root = parsed("<r><a id=\"x\" kind=\"k\"/><b kind=\"k\" id=\"box\"/></r>");
	ASSERT_NE(root.find("* id=\"box\""), nullptr);
	testing::internal::CaptureStderr();
	root.printUnusedData("f");
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Xml::printUnusedData(): unused argument \"kind=k\" in \"a\" node in \"f\" file\n"
		"Xml::printUnusedData(): unused argument \"kind=k\" in \"b\" node in \"f\" file\n");
}

// A node without the filtered argument fails the filter silently, also for an empty value; a node
// whose value is empty passes it.
TEST(XmlFindTest, FiltersPassOverNodesWithoutTheArgument) {
	struct Case {
		const char *tree;
		const char *path;
		const char *found; // name of the node found, or NULL
	};
	// No node has an empty id in the second tree, so nothing is found; the log check shows a
	// missing argument is not reported the way getArg without a default reports it.
	const Case cases[] = {
		{"<r><a/><b id=\"x\"/></r>", "* id=\"x\"", "b"},
		{"<r><a/><b id=\"x\"/></r>", "* id=\"\"", nullptr},
		{"<r><a/><b id=\"x\"/><c id=\"\"/></r>", "* id=\"\"", "c"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.tree) + " " + c.path);
		Xml root = parsed(c.tree);
		testing::internal::CaptureStderr();
		Xml *found = root.find(c.path);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
		if (c.found == nullptr) {
			EXPECT_EQ(found, nullptr);
		} else {
			ASSERT_NE(found, nullptr);
			EXPECT_STREQ(found->getName().get(), c.found);
		}
	}
}

// The search as the recursion it replaces: at each level the direct children first, with
// backtracking, then (without a leading '/') the whole path inside each child.
Xml *referenceFind(Xml *node, const char *path) {
	// An empty remainder means the node itself is the match.
	if (*path == 0) return node;
	int anchored = *path == '/';
	const char *s = path + anchored;
	InlineString pattern;
	Xml::ArgVector filters;
	s += node->read_string(s, pattern);
	// Filters are read only when the step goes on past its name, that is, neither at the end nor
	// at the next '/'.
	if (*s != 0 && *s != '/') s += node->read_args(s, filters);
	for (int i = 0; i < node->getNumChildren(); i++) {
		Xml *child = node->getChild(i);
		if (!String::match(pattern.get(), child->getName().get())) continue;
		int pass = 1;
		for (int f = 0; f < filters.size() && pass; f++) {
			// findArg is checked first, so getArg is only called for an argument that exists and
			// never logs a missing one.
			pass = child->findArg(filters[f].name.get()) >= 0 && child->getArg(filters[f].name.get()) == filters[f].value;
		}
		if (!pass) continue;
		// A matching child whose subtree can't take the rest of the path doesn't end the search;
		// the next sibling is tried. This is how "a/b" reaches the second a.
		if (Xml *found = referenceFind(child, s)) return found;
	}
	if (anchored) return nullptr;
	// The unanchored fallback retries the full original path inside each child, depth-first in
	// child order.
	for (int i = 0; i < node->getNumChildren(); i++) {
		if (Xml *found = referenceFind(node->getChild(i), path)) return found;
	}
	return nullptr;
}

// Random small trees and paths: the search finds what the recursion finds.
TEST(XmlFindTest, SameAsTheRecursiveSearch) {
	const char *paths[] = {"a", "b", "/a", "/b/a", "a/b", "b/a/b", "*", "* k=\"1\"", "a k=\"2\"/b", "a/* k=\"1\"", "?", "a|b/b",
		"a<", "/a<", "b/a<", "//a", "a//b", "* k=\"1\"/b"};
	unsigned long long seed = 7;
	auto next = [&seed](unsigned n) {
		seed = seed * 6364136223846793005ull + 1442695040888963407ull;
		return (unsigned)(seed >> 33) % n;
	};
	for (int round = 0; round < 200; round++) {
		Xml root("r");
		std::vector<Xml *> nodes{&root};
		for (int i = 0; i < 12; i++) {
			// Each new child hangs from a random node already built, so tree shapes vary. Empty
			// names and the optional k argument exercise wildcards and filters.
			Xml *parent = nodes[next((unsigned)nodes.size())];
			const char *names[] = {"a", "b", ""};
			Xml *child = parent->addChild(names[next(3)]);
			if (next(2)) child->setArg("k", next(2) ? "1" : "2");
			nodes.push_back(child);
		}
		for (const char *path : paths) {
			SCOPED_TRACE(path);
			EXPECT_EQ(root.find(path), referenceFind(&root, path));
		}
	}
}

TEST(XmlFindTest, UnreadablePathIsLogged) {
	Xml root = parsed("<r><a/></r>");
	testing::internal::CaptureStderr();
	// The unfinished quote in the filter is reported by read_string, and find gives up with null.
	EXPECT_EQ(root.find("* id=\"x"), nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::read_string(): unfinished quoted string \"x\"\n");
}

// -- Tree operations

TEST(XmlTreeTest, ChildrenAndParents) {
	Xml root = parsed("<r><a><g/></a><b/><a/></r>");
	EXPECT_EQ(root.getNumChildren(), 3);
	// findChild gives the index of the first match only and -1 for none; getChild by name returns
	// that same first node.
	EXPECT_EQ(root.findChild("a"), 0);
	EXPECT_EQ(root.findChild("b"), 1);
	EXPECT_EQ(root.findChild("g"), -1);
	EXPECT_TRUE(root.isChild("b"));
	EXPECT_EQ(root.getChild("a"), root.getChild(0));
	EXPECT_EQ(root.getChild("z"), nullptr);
	for (int i = 0; i < root.getNumChildren(); i++) EXPECT_EQ(root.getChild(i)->getParent(), &root);

	// removeChild finds grandchildren and detaches without deleting
	Xml *g = root.getChild(0)->getChild(0);
	// removeChild searches the whole subtree, not only direct children, and leaves the node alive
	// with no parent.
	EXPECT_EQ(root.removeChild(g), g);
	EXPECT_EQ(g->getParent(), nullptr);
	EXPECT_EQ(root.getChild(0)->getNumChildren(), 0);
	EXPECT_EQ(root.removeChild(g), nullptr);
	Xml outside("o");
	EXPECT_EQ(root.removeChild(&outside), nullptr);
	// A node is never its own child, so removing the root itself gives null.
	EXPECT_EQ(root.removeChild(&root), nullptr);
	EXPECT_EQ(root.removeChild("z"), nullptr);
	Xml *b = root.removeChild("b");
	ASSERT_NE(b, nullptr);
	EXPECT_STREQ(b->getName().get(), "b");

	// deleting a child takes it out of its parent's list
	root.addChild(g);
	root.addChild(b);
	// Children are now a, a, g, b; deleting the second a unlinks it from root, which leaves a, g,
	// b.
	delete root.getChild(1);
	EXPECT_EQ(dumpXml(root), "r\n  a\n  g\n  b\n");
	root.clearChildren();
	EXPECT_EQ(root.getNumChildren(), 0);
}

// A node added to a second parent leaves the first; a node can't be added into its own subtree.
TEST(XmlTreeTest, AddChildMovesAndRefusesCycles) {
	Xml first("first"), second("second");
	Xml *node = first.addChild("node");
	Xml *leaf = node->addChild("leaf");
	EXPECT_EQ(second.addChild(node), node);
	EXPECT_EQ(first.getNumChildren(), 0);
	EXPECT_EQ(node->getParent(), &second);
	EXPECT_EQ(dumpXml(second), "second\n  node\n    leaf\n");

	testing::internal::CaptureStderr();
	// node is an ancestor of leaf, so adding it below leaf would make a cycle; both attempts are
	// refused, logged, and leave the tree as it was.
	EXPECT_EQ(leaf->addChild(node), nullptr);
	EXPECT_EQ(leaf->addChild(leaf), nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Xml::addChild(): can't add \"node\" node to its own subtree\nXml::addChild(): can't add \"leaf\" node to its own subtree\n");
	EXPECT_EQ(dumpXml(second), "second\n  node\n    leaf\n");
}

TEST(XmlTreeTest, ClearDetachesAndEmpties) {
	Xml root = parsed("<r><a x=\"1\">t</a></r>");
	Xml *a = root.getChild(0);
	a->addChild("keep");
	// clear removes a from root and empties its name, arguments, data and children, so the dump is
	// a single empty line.
	a->clear();
	EXPECT_EQ(root.getNumChildren(), 0);
	EXPECT_EQ(dumpXml(*a), "\n");
	// root no longer holds a, so the test deletes it itself.
	delete a;
}

// Copies are deep and independent; copying from itself or from above makes a snapshot first.
TEST(XmlTreeTest, Copies) {
	Xml root = parsed("<r x=\"1\"><a><![CDATA[c]]></a><b y=\"2\">t</b></r>");
	const std::string dump = dumpXml(root);
	Xml copy(root);
	EXPECT_EQ(dumpXml(copy), dump);
	copy.getChild(0)->setName("changed");
	EXPECT_EQ(dumpXml(root), dump);

	Xml self = parsed("<r><a/></r>");
	// The dump shows copy keeps the children a node has and adds copies of the source's; with the
	// snapshot, the single a is copied once.
	self.copy(self);
	EXPECT_EQ(dumpXml(self), "r\n  a\n  a\n");

	Xml tree = parsed("<r><a><b/></a></r>");
	Xml *b = tree.getChild(0)->getChild(0);
	// b copies its own root. The snapshot is the tree as it was, with a plain b, so the result
	// nests that old tree under a.
	b->copy(tree);
	EXPECT_EQ(dumpXml(tree), "r\n  a\n    r\n      a\n        b\n");

	// assigning a node from its own subtree
	Xml holder = parsed("<r><a x=\"1\"><b/></a></r>");
	// The child's contents live inside holder, which this assignment overwrites, yet they come
	// through intact.
	holder = *holder.getChild(0);
	EXPECT_EQ(dumpXml(holder), "a x=\"1\"\n  b\n");
	const Xml &same = holder;
	holder = same;
	EXPECT_EQ(dumpXml(holder), "a x=\"1\"\n  b\n");
}

// -- Arguments and data

TEST(XmlArgsTest, GettersSettersAndUsedFlags) {
	// Duplicate names are kept in order, and lookups by name take the first, "1".
	Xml xml = parsed("<a x=\"1\" y=\"2\" x=\"3\"/>");
	EXPECT_EQ(xml.getNumArgs(), 3);
	EXPECT_EQ(xml.findArg("x"), 0);
	EXPECT_EQ(xml.findArg("z"), -1);
	EXPECT_STREQ(xml.getArg("x").get(), "1");
	String def("d");
	// With a default a missing argument is silent; without one it is logged and gives an empty
	// string.
	EXPECT_STREQ(xml.getArg("z", def).get(), "d");
	testing::internal::CaptureStderr();
	EXPECT_STREQ(xml.getArg("z").get(), "");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::getArg(): can't find \"z\" argument in \"a\" node\n");

	EXPECT_EQ(xml.setArg("x", "9"), 1); // the first x, unread again
	EXPECT_EQ(xml.setArg("w", "0"), 1);
	xml.setArgName(1, "v");
	xml.setArgValue(1, "8");
	// Order before removal is x=9, v=8, x=3, w=0; dropping the first x leaves v, x=3, w. v, w and
	// the new x value were set after the read of x, and x=3 was never read, so all three are
	// reported.
	EXPECT_EQ(xml.removeArg("x"), 1); // the first of two
	EXPECT_EQ(xml.removeArg("nothing"), 0);
	EXPECT_STREQ(xml.getArgName(0).get(), "v");
	testing::internal::CaptureStderr();
	xml.printUnusedData("file.xml");
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Xml::printUnusedData(): unused argument \"v=8\" in \"a\" node in \"file.xml\" file\n"
		"Xml::printUnusedData(): unused argument \"x=3\" in \"a\" node in \"file.xml\" file\n"
		"Xml::printUnusedData(): unused argument \"w=0\" in \"a\" node in \"file.xml\" file\n");
	// setUsed marks every argument and data text as read, so nothing is reported afterward.
	xml.setUsed();
	testing::internal::CaptureStderr();
	xml.printUnusedData("file.xml");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(XmlArgsTest, UnusedDataAndEmptyValues) {
	// Reading c's data through getChildData marks it used. An empty argument value is reported as
	// the bare name "e".
	Xml xml = parsed("<a e=\"\"><b>\n  text </b><c>read</c></a>");
	xml.getChildData("c", String::emptyString);
	testing::internal::CaptureStderr();
	xml.printUnusedData("f");
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Xml::printUnusedData(): unused argument \"e\" in \"a\" node in \"f\" file\n"
		"Xml::printUnusedData(): unused data \"text \" in \"b\" node in \"f\" file\n");
}

// The count is 16 bits: growth stops at 32767 arguments and the next one is refused.
TEST(XmlArgsTest, ArgumentCountIsBounded) {
	Xml::ArgVector args;
	// Capacity grows 2, then 5, then 10 as the six appends arrive; a copy is sized to its
	// contents, 6.
	const int capacities[] = {2, 2, 5, 5, 5, 10};
	for (int i = 0; i < 6; i++) {
		ASSERT_EQ(args.append("n", "v"), 1);
		EXPECT_EQ(args.getCapacity(), capacities[i]) << i;
	}
	Xml::ArgVector copy(args);
	EXPECT_EQ(copy.getCapacity(), 6);
	for (int i = 6; i < Xml::MaxArgs; i++) ASSERT_EQ(args.append("n", "v"), 1);
	EXPECT_EQ(args.getCapacity(), (int)Xml::MaxArgs);
	// At the 32767 bound an append is refused with 0 and the size stays put.
	EXPECT_EQ(args.append("n", "v"), 0);
	EXPECT_EQ(args.size(), (int)Xml::MaxArgs);

	// Bare names fill the node to the bound through the parser, then setArg is refused and logged.
	std::string text = "<a";
	for (int i = 0; i < Xml::MaxArgs; i++) text += " a" + std::to_string(i);
	text += "/>";
	Xml xml = parsed(text.c_str());
	testing::internal::CaptureStderr();
	EXPECT_EQ(xml.setArg("one_more", "v"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::setArg(): can't add \"one_more\" argument to \"a\" node: it holds 32767 arguments\n");
	EXPECT_EQ(xml.getNumArgs(), 32767);
}

TEST(XmlDataTest, SettersAndRefusals) {
	Xml xml("a");
	// Each data setter leaves exactly one of the raw and xml flags. setData clears both, and the
	// following getData sets FlagDataUsed even for empty data.
	EXPECT_EQ(xml.setRawData("x"), 1);
	EXPECT_EQ(xml.getFlags() & (Xml::FlagRawData | Xml::FlagXmlData), Xml::FlagRawData);
	EXPECT_EQ(xml.setXmlData("<b/>"), 1);
	EXPECT_EQ(xml.getFlags() & (Xml::FlagRawData | Xml::FlagXmlData), Xml::FlagXmlData);
	EXPECT_EQ(xml.setData(""), 1);
	EXPECT_EQ(xml.getFlags(), 0);
	EXPECT_EQ(xml.getData().size(), 0);
	EXPECT_EQ(xml.getFlags(), Xml::FlagDataUsed);

	testing::internal::CaptureStderr();
	// Raw data can't hold the CDATA end marker. Once a node has a child, every data setter
	// refuses.
	EXPECT_EQ(xml.setRawData("a]]>b"), 0);
	xml.addChild("child");
	EXPECT_EQ(xml.setData("x"), 0);
	EXPECT_EQ(xml.setRawData("x"), 0);
	EXPECT_EQ(xml.setXmlData("x"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Xml::setRawData(): raw data can't contain \"]]>\"\n"
		"Xml::setData(): can't set data to the node with 1 children\n"
		"Xml::setRawData(): can't set data to the node with 1 children\n"
		"Xml::setXmlData(): can't set data to the node with 1 children\n");
	// An existing child with empty data gives its empty text, not the default; only a missing
	// child gives the default.
	EXPECT_STREQ(xml.getChildData("child", String("def")).get(), "");
	EXPECT_STREQ(xml.getChildData("none", String("def")).get(), "def");
}

// -- Deep trees built by hand: every walk runs without recursion

TEST(XmlTreeTest, DeepChainsAreSafeEverywhere) {
	// A chain of 100000 nodes would overflow the stack in any recursive walk. Copy, find, setUsed,
	// printUnusedData, removal, deletion and getSubTree all run over it.
	const int Depth = 100000;
	Xml root("n");
	Xml *deepest = &root;
	for (int i = 1; i < Depth; i++) deepest = deepest->addChild("n", "k=\"v\"");
	deepest->setName("last");
	deepest->setData("end");

	Xml copy(root);
	Xml *found = copy.find("last");
	ASSERT_NE(found, nullptr);
	EXPECT_STREQ(found->getData().get(), "end");
	copy.setUsed();
	copy.printUnusedData("f");
	EXPECT_EQ(copy.removeChild(found), found);
	delete found;

	InlineString text = root.getSubTree();
	// 7 bytes for the root, 13 for each of the 99998 middle nodes and 22 for the last give 7 +
	// 1299974 + 22 = 1300003 bytes.
	EXPECT_EQ(text.size(), (int)(strlen("<n></n>") + (Depth - 2) * strlen("<n k=\"v\"></n>") + strlen("<last k=\"v\">end</last>")));
	// the writers refuse the chain, as the readers would; the xml3 form first, since a text
	// writer that took it would write gigabytes of indentation
	TempDir dir;
	const std::string path = dir / "deep";
	// Both forms must refuse with the depth message. Binary comes first because a text writer that
	// took the chain would write gigabytes of indentation.
	for (int binary : {1, 0}) {
		SCOPED_TRACE(binary);
		testing::internal::CaptureStderr();
		const int saved = root.save(path.c_str(), binary);
		std::string log = testing::internal::GetCapturedStderr();
		ASSERT_EQ(saved, 0);
		EXPECT_NE(log.find("more than 4096 nested"), std::string::npos) << log;
	}
}

} // namespace
