/*
 * Tests the Xml node's typed accessors: fixed-count and open array reads from an argument or from
 * the data, checked reads that stop at an element that is not a number, scalar and bool parsing,
 * child-data shortcuts, the texts the setters write, string lists and four-float values. Each test
 * builds a node named "n" (or similar), fills it with setData, setArg or parse, captures stderr
 * around the calls, and compares the return value, the values stored and the exact logged message.
 * The parameterized suites fill buffers one longer than the count with -7, so a write past the
 * read shows up.
 */
#include "core/Xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// -- Fixed-count arrays: the result, the values stored and the message, for every getter

struct FixedCase {
	const char *name;
	const char *text; // the argument value or data text; NULL for none
	// The element count passed to the fixed-count getter.
	int count;
	// The expected return of the getter: 1 when exactly count elements were read, else 0.
	int ok;
	std::vector<double> values; // the values stored, in order
	const char *message;         // %s stands for the getter's name, %n for the node's
};

// In "too_few" the two read values stay stored and the message names index 2, the first missing
// element; "none" names index 0. Count 0 succeeds only with no text at all, since any text is then
// too many. An empty element between commas reads as 0 in these plain getters, unlike the checked
// ones below.
const FixedCase kFixedCases[] = {
	{"exact", "1 2 3", 3, 1, {1, 2, 3}, ""},
	{"commas_and_a_trailing_one", "1,2, 3,", 3, 1, {1, 2, 3}, ""},
	{"too_few", "1 2", 3, 0, {1, 2}, "Xml::%s(): can't read 2 array element in \"n\" node\n"},
	{"too_many", "1 2 3 4", 3, 0, {1, 2, 3}, "Xml::%s(): too many array elements in \"n\" node\n"},
	{"none", nullptr, 4, 0, {}, "Xml::%s(): can't read 0 array element in \"n\" node\n"},
	{"count_0_of_nothing", nullptr, 0, 1, {}, ""},
	{"count_0_of_text", "1", 0, 0, {}, "Xml::%s(): too many array elements in \"n\" node\n"},
	{"empty_element_reads_0", "1,,3", 3, 1, {1, 0, 3}, ""},
	{"prefix_of_a_number", "2.5abc -3", 2, 1, {2.5, -3}, ""},
};

// Only the first "%s" is replaced; a message without one, such as the empty one of a passing case,
// comes back unchanged.
std::string expand(const char *message, const std::string &getter) {
	std::string ret = message;
	size_t at = ret.find("%s");
	if (at != std::string::npos) ret.replace(at, 2, getter);
	return ret;
}

class XmlFixedArrays : public testing::TestWithParam<FixedCase> {};

// Each case runs through all six getters. The Arg getters read the argument "v" and the Data
// getters read the node's data.
TEST_P(XmlFixedArrays, AllGetters) {
	const FixedCase &c = GetParam();
	// each getter: its name, and a call that reads into doubles
	struct Getter {
		const char *name;
		int data; // read from the data, else from the argument v
		// Gets the node, an output vector and the count; it leaves the whole buffer in out as
		// doubles and returns the getter's result.
		std::function<int(Xml &, std::vector<double> &, int)> read;
	};
	const Getter getters[] = {
		{"getIntArrayArg", 0, [](Xml &x, std::vector<double> &out, int n) {
			 // n + 1 slots of -7: slot n is a sentinel that no successful or failing read may
			 // touch. Converting to double lets every getter share one comparison path.
			 std::vector<int> v((size_t)n + 1, -7);
			 int ok = x.getIntArrayArg("v", v.data(), n);
			 out.assign(v.begin(), v.end());
			 return ok;
		 }},
		{"getFloatArrayArg", 0, [](Xml &x, std::vector<double> &out, int n) {
			 std::vector<float> v((size_t)n + 1, -7);
			 int ok = x.getFloatArrayArg("v", v.data(), n);
			 out.assign(v.begin(), v.end());
			 return ok;
		 }},
		{"getDoubleArrayArg", 0, [](Xml &x, std::vector<double> &out, int n) {
			 out.assign((size_t)n + 1, -7);
			 return x.getDoubleArrayArg("v", out.data(), n);
		 }},
		{"getIntArrayData", 1, [](Xml &x, std::vector<double> &out, int n) {
			 std::vector<int> v((size_t)n + 1, -7);
			 int ok = x.getIntArrayData(v.data(), n);
			 out.assign(v.begin(), v.end());
			 return ok;
		 }},
		{"getFloatArrayData", 1, [](Xml &x, std::vector<double> &out, int n) {
			 std::vector<float> v((size_t)n + 1, -7);
			 int ok = x.getFloatArrayData(v.data(), n);
			 out.assign(v.begin(), v.end());
			 return ok;
		 }},
		{"getDoubleArrayData", 1, [](Xml &x, std::vector<double> &out, int n) {
			 out.assign((size_t)n + 1, -7);
			 return x.getDoubleArrayData(out.data(), n);
		 }},
	};
	for (const Getter &g : getters) {
		SCOPED_TRACE(g.name);
		// "2.5" reads as 2 through the integer parser
		if (std::string(c.name) == "prefix_of_a_number" && g.name[3] == 'I') continue;
		Xml xml("n");
		// The text goes to the data or to the argument v, whichever this getter reads; with no
		// text neither is set.
		if (c.text && g.data) xml.setData(c.text);
		if (c.text && !g.data) xml.setArg("v", c.text);
		std::string expected_log = expand(c.message, g.name);
		// With no argument v, the argument lookup logs its own line before the array message. For
		// "count_0_of_nothing" that line is the whole log, since the case message is empty.
		if (!c.text && !g.data) expected_log = "Xml::getArg(): can't find \"v\" argument in \"n\" node\n" + expected_log;
		std::vector<double> values;
		testing::internal::CaptureStderr();
		EXPECT_EQ(g.read(xml, values, c.count), c.ok);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_log);
		// Only the slots the case lists are compared. For "too_few" these are slots 0 and 1, and
		// slot 2 must then still hold -7.
		for (size_t i = 0; i < c.values.size(); i++) EXPECT_EQ(values[i], c.values[i]) << i;
		// nothing is written past what was read
		EXPECT_EQ(values[c.values.size()], -7);
	}
}

// Names each instance after its case, so a failure reads as, for example, .../too_few.
INSTANTIATE_TEST_SUITE_P(Xml, XmlFixedArrays, testing::ValuesIn(kFixedCases), [](const auto &i) { return std::string(i.param.name); });

// The Vector overloads size the container to the number of elements found. Blanks, tabs and commas
// all separate, and ",," gives a 0. The int getter takes the integer prefix, so "2.5" gives 2 and
// "-3e2" gives -3.
TEST(XmlAccessorsTest, OpenArrays) {
	Xml xml("n");
	xml.setData(" 1, 2.5\t-3e2,,7 ");
	Vector<int> ints;
	Vector<float> floats;
	Vector<double> doubles;
	EXPECT_EQ(xml.getIntArrayData(ints), 1);
	EXPECT_EQ(xml.getFloatArrayData(floats), 1);
	EXPECT_EQ(xml.getDoubleArrayData(doubles), 1);
	const double expected[] = {1, 2.5, -300, 0, 7};
	ASSERT_EQ(floats.size(), 5);
	ASSERT_EQ(doubles.size(), 5);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(floats[i], (float)expected[i]);
		EXPECT_EQ(doubles[i], expected[i]);
	}
	const int expected_ints[] = {1, 2, -3, 0, 7};
	ASSERT_EQ(ints.size(), 5);
	for (int i = 0; i < 5; i++) EXPECT_EQ(ints[i], expected_ints[i]);

	Xml empty("e");
	// A node with no data returns 0 and leaves the vector empty, although it held five values
	// before.
	EXPECT_EQ(empty.getFloatArrayData(floats), 0);
	EXPECT_EQ(floats.size(), 0);
	empty.setArg("v", "4 5");
	EXPECT_EQ(empty.getIntArrayArg("v", ints), 1);
	EXPECT_EQ(ints.size(), 2);
	EXPECT_EQ(empty.getDoubleArrayArg("v", doubles), 1);
	EXPECT_EQ(empty.getFloatArrayArg("v", floats), 1);
	EXPECT_EQ(floats[1], 5.0f);
}

// Every float element is read as String::atof reads the element alone.
TEST(XmlAccessorsTest, FloatElementsReadLikeAtof) {
	// The elements include hexadecimal, a value beyond float range, a lone sign and an exponent
	// without digits. The plain getter must match String::atof bit for bit even on these, and
	// memcmp compares the exact bits.
	const char *elements[] = {"0.1", "-1.5e-7", "3.4028235e38", "1e39", "123456789012345678", "0x10", "1.e5", ".5", "-", "7e"};
	std::string text;
	for (const char *e : elements) text += std::string(e) + " ";
	Xml xml("n");
	xml.setData(text.c_str());
	Vector<float> values;
	ASSERT_EQ(xml.getFloatArrayData(values), 1);
	ASSERT_EQ(values.size(), 10);
	for (int i = 0; i < 10; i++) {
		float expected = String::atof(elements[i]);
		EXPECT_EQ(memcmp(&values[i], &expected, sizeof(float)), 0) << elements[i];
	}
}

// Read by the checked getter, each element that is wholly a decimal gives the same bits.
TEST(XmlAccessorsTest, CheckedFloatElementsReadLikeAtof) {
	// The checked getter gets only elements that are wholly decimal, since any other would end the
	// read. These include a mantissa longer than float precision and an underflowing 1e-50; the
	// trailing ", " adds no element.
	const char *elements[] = {"0.1", "-1.5e-7", "3.4028235e38", "1e39", "123456789012345678", "1.e5", ".5", "+2",
		"0.1234567890123456789012345678901234567", "1e-50"};
	std::string text;
	for (const char *e : elements) text += std::string(e) + ", ";
	Xml xml("n");
	xml.setData(text.c_str());
	Vector<float> values;
	String bad;
	ASSERT_EQ(xml.getFloatArrayDataChecked(values, bad), 1);
	ASSERT_EQ(values.size(), 10);
	for (int i = 0; i < 10; i++) {
		float expected = String::atof(elements[i]);
		EXPECT_EQ(memcmp(&values[i], &expected, sizeof(float)), 0) << elements[i];
	}
}

// -- Checked arrays: the reads and messages of the plain getters, but an element that is not
// wholly a number ends the read with -1 and its text, stored values before it

struct CheckedCase {
	const char *name;
	// 1 selects getFloatArrayDataChecked, 0 selects getIntArrayDataChecked.
	int floats; // the float getters, else the int ones
	const char *text;
	int count;
	int fixed, open;            // the results of the fixed-count and the open getter
	std::vector<double> values; // the first values stored by both; all of them where the read ends at bad
	// The text of the element that ended the read; it is compared only when a result is -1.
	const char *bad;
	const char *message; // of the fixed-count getter
};

// The results are 1 for a full read, 0 for a count mismatch (which logs) and -1 for an element
// that is not a number (which does not log). In "too_many" the fixed getter stops with 0 after
// three elements without judging "x", while the open getter reads on and ends at "x" with -1. An
// empty element ends a checked read, and blanks alone count as zero elements. The ints cases hold
// the 32-bit limits and accept "+3". Each message comes from the fixed getter alone, because
// stderr covers both calls.
const CheckedCase kCheckedCases[] = {
	{"floats", 1, "1 -2.5 3e2", 3, 1, 1, {1, -2.5, 300}, "", ""},
	{"commas_and_blanks", 1, " 1,2, 3, ", 3, 1, 1, {1, 2, 3}, "", ""},
	{"beyond_the_floats_is_infinite", 1, "1e39 -1e39", 2, 1, 1, {HUGE_VAL, -HUGE_VAL}, "", ""},
	{"word", 1, "1 abc 3", 3, -1, -1, {1}, "abc", ""},
	{"nan", 1, "NaN 1 2", 3, -1, -1, {}, "NaN", ""},
	{"infinity", 1, "1 -INF 2", 3, -1, -1, {1}, "-INF", ""},
	{"number_then_text", 1, "1.5x 2", 2, -1, -1, {}, "1.5x", ""},
	{"hexadecimal", 1, "0x10", 1, -1, -1, {}, "0x10", ""},
	{"exponent_without_digits", 1, "2 1e", 2, -1, -1, {2}, "1e", ""},
	{"decimal_comma", 1, "1 0;5", 2, -1, -1, {1}, "0;5", ""},
	{"empty_element", 1, "1,,3", 3, -1, -1, {1}, "", ""},
	{"blanks_alone", 1, " \n ", 1, 0, 0, {}, "", "Xml::getFloatArrayData(): can't read 0 array element in \"n\" node\n"},
	{"too_few", 1, "1 2", 3, 0, 1, {1, 2}, "", "Xml::getFloatArrayData(): can't read 2 array element in \"n\" node\n"},
	{"too_many", 1, "1 2 3 x", 3, 0, -1, {1, 2, 3}, "x", "Xml::getFloatArrayData(): too many array elements in \"n\" node\n"},
	{"ints", 0, "0 -7 +3 2147483647 -2147483648", 5, 1, 1, {0, -7, 3, 2147483647.0, -2147483648.0}, "", ""},
	{"int_with_a_point", 0, "1 2.5 3", 3, -1, -1, {1}, "2.5", ""},
	{"int_past_32_bits", 0, "1 2147483648", 2, -1, -1, {1}, "2147483648", ""},
	{"int_below_32_bits", 0, "-2147483649", 1, -1, -1, {}, "-2147483649", ""},
	{"int_prefix", 0, "0x10", 1, -1, -1, {}, "0x10", ""},
	{"int_sign_alone", 0, "1 -", 2, -1, -1, {1}, "-", ""},
	{"int_exponent", 0, "1e2", 1, -1, -1, {}, "1e2", ""},
	{"int_too_few", 0, "4", 2, 0, 1, {4}, "", "Xml::getIntArrayData(): can't read 1 array element in \"n\" node\n"},
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const CheckedCase &c, std::ostream *os) {
	*os << c.name;
}

class XmlCheckedArrays : public testing::TestWithParam<CheckedCase> {};

// Both getters read the same data inside one stderr capture, so the expected message is their
// combined log.
TEST_P(XmlCheckedArrays, StopAtAnElementThatIsNoNumber) {
	const CheckedCase &c = GetParam();
	Xml xml("n");
	xml.setData(c.text);
	std::vector<double> fixed, open;
	String fixed_bad, open_bad;
	int fixed_result, open_result;
	testing::internal::CaptureStderr();
	if (c.floats) {
		// Slot count is the sentinel, as in the fixed-count suite.
		std::vector<float> v((size_t)c.count + 1, -7.0f);
		fixed_result = xml.getFloatArrayDataChecked(v.data(), c.count, fixed_bad);
		fixed.assign(v.begin(), v.end());
		Vector<float> all;
		open_result = xml.getFloatArrayDataChecked(all, open_bad);
		open.assign(all.begin(), all.end());
	} else {
		std::vector<int> v((size_t)c.count + 1, -7);
		fixed_result = xml.getIntArrayDataChecked(v.data(), c.count, fixed_bad);
		fixed.assign(v.begin(), v.end());
		Vector<int> all;
		open_result = xml.getIntArrayDataChecked(all, open_bad);
		open.assign(all.begin(), all.end());
	}
	EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
	EXPECT_EQ(fixed_result, c.fixed);
	EXPECT_EQ(open_result, c.open);
	// The bad text is checked only when the getter reports -1.
	if (c.fixed < 0) {
		EXPECT_EQ(fixed_bad, c.bad);
	}
	if (c.open < 0) {
		EXPECT_EQ(open_bad, c.bad);
	}
	for (size_t i = 0; i < c.values.size(); i++) {
		EXPECT_EQ(fixed[i], c.values[i]) << i;
		// ASSERT rather than EXPECT, so that a short open vector ends the test before it is
		// indexed out of range.
		ASSERT_LT(i, open.size());
		EXPECT_EQ(open[i], c.values[i]) << i;
	}
	// nothing is stored past the values read, nor for the element that ends the read
	EXPECT_EQ(fixed[c.fixed < 0 ? c.values.size() : (size_t)c.count], -7);
	// An open read that ends at a bad element keeps exactly the values before it; for "word" that
	// is just {1}.
	if (c.open < 0) {
		EXPECT_EQ(open.size(), c.values.size());
	}
}

INSTANTIATE_TEST_SUITE_P(Xml, XmlCheckedArrays, testing::ValuesIn(kCheckedCases),
	[](const auto &i) { return std::string(i.param.name); });

// "0x10" reads as 16, so getIntArg accepts a hexadecimal prefix. A missing argument with a default
// returns the default silently. Without a default it logs and returns 0. getBoolArg("none") logs
// twice: first the failed lookup, then an unknown bool value "" for the empty text it got back.
// The default of 1 is not used for "yes", which is present but unknown.
TEST(XmlAccessorsTest, Scalars) {
	Xml xml("n", "i=\"0x10\" f=\"0.5\" d=\"0.1\" b=\"true\" y=\"yes\"");
	EXPECT_EQ(xml.getIntArg("i"), 16);
	EXPECT_EQ(xml.getIntArg("none", 5), 5);
	EXPECT_EQ(xml.getFloatArg("f"), 0.5f);
	EXPECT_EQ(xml.getFloatArg("none", 2.0f), 2.0f);
	EXPECT_EQ(xml.getDoubleArg("d"), 0.1);
	EXPECT_EQ(xml.getDoubleArg("none", 3.0), 3.0);
	EXPECT_EQ(xml.getBoolArg("b"), 1);
	EXPECT_EQ(xml.getBoolArg("none", 1), 1);
	testing::internal::CaptureStderr();
	EXPECT_EQ(xml.getBoolArg("y"), 0);
	EXPECT_EQ(xml.getBoolArg("y", 1), 0);
	EXPECT_EQ(xml.getBoolArg("none"), 0);
	EXPECT_EQ(xml.getIntArg("none"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
		"Xml::getBoolArg(): unknown bool value \"yes\" in \"n\" node\n"
		"Xml::getBoolArg(): unknown bool value \"yes\" in \"n\" node\n"
		"Xml::getArg(): can't find \"none\" argument in \"n\" node\n"
		"Xml::getBoolArg(): unknown bool value \"\" in \"n\" node\n"
		"Xml::getArg(): can't find \"none\" argument in \"n\" node\n");

	// Only these exact spellings are accepted, so "True" below logs and reads 0. The expected bit
	// is taken from the second string as a digit.
	const char *bools[][2] = {{"1", "1"}, {"true", "1"}, {"TRUE", "1"}, {"0", "0"}, {"false", "0"}, {"FALSE", "0"}};
	for (auto &b : bools) {
		Xml node("b");
		node.setData(b[0]);
		EXPECT_EQ(node.getBoolData(), b[1][0] - '0') << b[0];
	}
	Xml data("d");
	data.setData("True");
	testing::internal::CaptureStderr();
	EXPECT_EQ(data.getBoolData(), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::getBoolData(): unknown bool value \"True\" in \"d\" node\n");
	data.setLongData(-1234567890123LL);
	EXPECT_EQ(data.getLongData(), -1234567890123LL);
	data.setDoubleData(0.1);
	// Doubles are written with 17 significant digits, so 0.1 reads back to the same value.
	EXPECT_STREQ(data.getData().get(), "0.10000000000000001");
	data.setFloatData(0.1f);
	EXPECT_EQ(data.getFloatData(), 0.1f);
	data.setIntData(255, 16);
	// Base 16 writes the "0x" prefix, and getIntData reads it back to 255.
	EXPECT_STREQ(data.getData().get(), "0xff");
	EXPECT_EQ(data.getIntData(), 255);
}

// The child getters read a named child's data and return the given default when no such child
// exists.
TEST(XmlAccessorsTest, ChildData) {
	Xml xml;
	ASSERT_EQ(xml.parse("<n><i>0x10</i><d>0.1</d><l>123456789012</l><b>TRUE</b><f>1.5</f><a>1 2</a></n>"), 1);
	EXPECT_EQ(xml.getChildIntData("i", 7), 16);
	EXPECT_EQ(xml.getChildIntData("none", 7), 7);
	EXPECT_EQ(xml.getChildDoubleData("d", 0), 0.1);
	EXPECT_EQ(xml.getChildLongData("l", 0), 123456789012LL);
	EXPECT_EQ(xml.getChildBoolData("b", 0), 1);
	EXPECT_EQ(xml.getChildFloatData("f", 0), 1.5f);
	int ints[2] = {0, 0};
	float floats[2] = {0, 0};
	double doubles[2] = {0, 0};
	EXPECT_EQ(xml.getChildIntArrayData("a", ints, 2), 1);
	EXPECT_EQ(xml.getChildFloatArrayData("a", floats, 2), 1);
	EXPECT_EQ(xml.getChildDoubleArrayData("a", doubles, 2), 1);
	EXPECT_EQ(ints[1], 2);
	EXPECT_EQ(floats[1], 2.0f);
	EXPECT_EQ(doubles[1], 2.0);
	// The array form for a missing child returns 0.
	EXPECT_EQ(xml.getChildIntArrayData("none", ints, 2), 0);
	testing::internal::CaptureStderr();
	// Every child's data has been read above, so nothing is logged.
	xml.printUnusedData("f");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Arguments are listed in the order they were set, nine in all. Any nonzero bool is written as
// "1". Floats are written with 9 significant digits and doubles with 17, whole values without a
// point. A string list is joined with ",", keeping the empty string, and a count of 0 writes "".
TEST(XmlAccessorsTest, SettersWriteTheirTexts) {
	Xml xml("n");
	const int ints[] = {1, -2, 255};
	const float floats[] = {1.0f, 0.5f};
	const double doubles[] = {0.1, -2.0};
	Vector<String> strings;
	strings.append(String("a"));
	strings.append(String(""));
	strings.append(String("b c"));
	xml.setBoolArg("b", 7);
	xml.setIntArg("i", 10, 2);
	xml.setIntArrayArg("ia", ints, 3, 10);
	xml.setFloatArg("f", 0.1f);
	xml.setFloatArrayArg("fa", floats, 2);
	xml.setDoubleArg("d", 0.1);
	xml.setDoubleArrayArg("da", doubles, 2);
	xml.setStringArrayArg("sa", strings);
	xml.setIntArrayArg("empty", ints, 0);
	struct Expected {
		const char *name;
		const char *value;
	};
	const Expected expected[] = {{"b", "1"}, {"i", "0b1010"}, {"ia", "1 -2 255"}, {"f", "0.100000001"}, {"fa", "1 0.5"},
		{"d", "0.10000000000000001"}, {"da", "0.10000000000000001 -2"}, {"sa", "a,,b c"}, {"empty", ""}};
	ASSERT_EQ(xml.getNumArgs(), 9);
	for (int i = 0; i < 9; i++) {
		EXPECT_STREQ(xml.getArgName(i).get(), expected[i].name);
		EXPECT_STREQ(xml.getArgValue(i).get(), expected[i].value);
	}

	Vector<String> back;
	// "a,,b c" splits back into three pieces with an empty middle, but the empty argument still
	// gives 1 and one piece.
	EXPECT_EQ(xml.getStringArrayArg("sa", back), 1);
	ASSERT_EQ(back.size(), 3);
	EXPECT_STREQ(back[1].get(), "");
	EXPECT_STREQ(back[2].get(), "b c");
	EXPECT_EQ(xml.getStringArrayArg("empty", back), 1);
	EXPECT_EQ(back.size(), 1);

	Xml data("d");
	data.setIntArrayData(ints, 3, 16);
	// Base 16 writes -2 as its unsigned 32-bit pattern, 0xfffffffe.
	EXPECT_STREQ(data.getData().get(), "0x1 0xfffffffe 0xff");
	data.setFloatArrayData(floats, 2);
	EXPECT_STREQ(data.getData().get(), "1 0.5");
	data.setDoubleArrayData(doubles, 2);
	EXPECT_STREQ(data.getData().get(), "0.10000000000000001 -2");
	data.setStringArrayData(strings, ", ");
	EXPECT_STREQ(data.getData().get(), "a, , b c");
	// An empty list clears the data to length 0.
	data.setStringArrayData(Vector<String>());
	EXPECT_EQ(data.getData().size(), 0);
	data.setBoolData(0);
	EXPECT_STREQ(data.getData().get(), "0");
	// With a child present, setData refuses the data: setFloatData returns 0 and the refusal is
	// logged under setData.
	data.addChild("c");
	testing::internal::CaptureStderr();
	EXPECT_EQ(data.setFloatData(1.0f), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::setData(): can't set data to the node with 1 children\n");
}

// A null or empty separator means ",". "XY" splits only on whole occurrences, so "XYXc" leaves
// "Xc". A trailing separator adds an empty piece, and empty data returns 0 with no pieces.
TEST(XmlAccessorsTest, StringListsOfData) {
	struct Case {
		const char *data;
		const char *separator;
		int ok;
		std::vector<std::string> pieces;
	};
	const Case cases[] = {
		{"a, b, c", ", ", 1, {"a", "b", "c"}},
		{"a,,b,", nullptr, 1, {"a", "", "b", ""}},
		{"a,b", "", 1, {"a", "b"}}, // an empty separator means ","
		{"aXYbXYXc", "XY", 1, {"a", "b", "Xc"}},
		{"", ",", 0, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.data);
		Xml xml("n");
		xml.setData(c.data);
		Vector<String> values;
		// The stale entry shows that the getter replaces the vector's contents rather than
		// appending; it is gone in every case, the empty one included.
		values.append(String("stale"));
		EXPECT_EQ(xml.getStringArrayData(values, c.separator), c.ok);
		std::vector<std::string> pieces;
		for (int i = 0; i < values.size(); i++) pieces.push_back(values[i].get());
		EXPECT_EQ(pieces, c.pieces);
		// The data is marked as used even when the read returns 0.
		EXPECT_TRUE(xml.getFlags() & Xml::FlagDataUsed);
	}
}

// setFloat4Arg writes the four values separated by spaces. getFloat4Data on "5 6" reads four
// floats, logs the shortfall at index 2, keeps x and y, and leaves z at 0 and w at 1.
TEST(XmlAccessorsTest, FourFloats) {
	Xml xml("n");
	xml.setFloat4Arg("v", 1, 2, 3, 4);
	EXPECT_STREQ(xml.getArg("v").get(), "1 2 3 4");
	xml.setFloat4Data(5, 6, 7, 8);
	Xml::Float4 a = xml.getFloat4Arg("v");
	EXPECT_EQ(a.w, 4.0f);
	xml.setData("5 6");
	testing::internal::CaptureStderr();
	Xml::Float4 d = xml.getFloat4Data();
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Xml::getFloatArrayData(): can't read 2 array element in \"n\" node\n");
	EXPECT_EQ(d.x, 5.0f);
	EXPECT_EQ(d.y, 6.0f);
	EXPECT_EQ(d.z, 0.0f);
	EXPECT_EQ(d.w, 1.0f);
}

} // namespace
