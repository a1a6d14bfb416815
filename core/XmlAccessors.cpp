// The typed accessors of Xml: numbers, booleans, number arrays and string lists stored in
// arguments and data texts. Array elements are read in place from the text: a float element with
// the bounded String::atof (String::readDecimal when checked), a checked int element as it stands,
// the others through a short copy of the element.
#include "core/Xml.h"

#include "core/Log.h"

#include <cstdint>
#include <cstring>

namespace {

// An element as its own NUL-terminated text, on the stack while it is short.
class Token {
public:
	// Copies [begin, end) into a NUL-terminated text for parsers that need one. In the short case,
	// text points into this object's own local buffer, so get() is only good while the Token
	// lives.
	Token(const char *begin, const char *end) {
		size_t n = (size_t)(end - begin);
		// The strict test keeps one byte for the NUL: a 63-character element fits local, while a
		// 64-character one goes to long_text.
		if (n < sizeof(local)) {
			memcpy(local, begin, n);
			local[n] = 0;
			text = local;
		} else {
			long_text.assign(begin, (int)n);
			text = long_text.get();
		}
	}
	const char *get() const { return text; }

private:
	char local[64];
	String long_text;
	const char *text;
};

// The parsers of the plain getters read every element as far as it is a number; those of the
// checked getters refuse an element that is not wholly one.
struct IntParser {
	static const char *name() { return "Int"; }
	int operator()(const char *begin, const char *end, int &value) const {
		// String::atoi needs a NUL-terminated text. The Token temporary lives to the end of this
		// statement, so it outlives the call. The plain parsers accept every element, so they
		// always return 1.
		value = String::atoi(Token(begin, end).get());
		return 1;
	}
};

struct FloatParser {
	static const char *name() { return "Float"; }
	int operator()(const char *begin, const char *end, float &value) const {
		// The bounded String::atof reads [begin, end) directly, so float elements need no copy.
		value = String::atof(begin, end);
		return 1;
	}
};

struct DoubleParser {
	static const char *name() { return "Double"; }
	int operator()(const char *begin, const char *end, double &value) const {
		// String::atod takes only a NUL-terminated text, so the element is copied as for ints.
		value = String::atod(Token(begin, end).get());
		return 1;
	}
};

// An optional sign and decimal digits, within 32 bits.
struct CheckedIntParser {
	static const char *name() { return "Int"; }
	int operator()(const char *begin, const char *end, int &value) const {
		const char *s = begin;
		int negative = 0;
		// A leading sign is consumed, and negative is 1 only for '-'.
		if (s < end && (*s == '-' || *s == '+')) negative = *s++ == '-';
		// An empty element or a lone sign ("-", "+") is refused.
		if (s == end) return 0;
		// The limit is one higher for negatives, so "-2147483648" is accepted and "2147483648" is
		// refused.
		const int64_t limit = 2147483647LL + negative;
		int64_t read = 0;
		for (; s < end; s++) {
			if (!String::isDigit(*s)) return 0;
			read = read * 10 + (*s - '0');
			// Checking after every digit keeps read below limit * 10 + 10, so the 64-bit sum never
			// overflows even for very long digit runs.
			if (read > limit) return 0;
		}
		// -2147483648 lands exactly on the smallest int here.
		value = (int)(negative ? -read : read);
		return 1;
	}
};

// A decimal in String::decimalEnd's form. An element ends at a blank, a comma or the text's end,
// none of which can go on a number, so readDecimal stops at its end when it is wholly one.
struct CheckedFloatParser {
	static const char *name() { return "Float"; }
	int operator()(const char *begin, const char *end, float &value) const {
		// readDecimal returns where it stopped. For "1.5x" that is the 'x', not end, so the
		// element is refused.
		return String::readDecimal(begin, value) == end;
	}
};

// Exactly count elements of text; the messages name the plain getter ("Xml::getIntArrayArg()").
// With bad (a checked getter), blanks that end the text are no element, and an element that the
// parser refuses is copied into bad and gives -1.
template <class T, class Parser>
int read_fixed(const char *text, T *values, int count, const char *kind, const String &node, String *bad = nullptr) {
	Parser parse;
	const char *s = text;
	for (int i = 0; i < count; i++) {
		const char *begin, *end;
		// n counts the element and the blanks and ',' after it, and is 0 only at the text's end.
		// For "1, 2" the first call gives [begin, end) = "1" and n = 3.
		int n = Xml::read_token(s, begin, end);
		// Only the checked getters pass bad, and only they treat an empty element at the text's
		// end as missing. This reports it as too few elements rather than as a bad text.
		if (n == 0 || (bad != nullptr && begin == end && *end == 0)) {
			// i is zero-based. An empty text with count 4 logs "can't read 0 array element".
			Log::error("Xml::get%sArray%s(): can't read %d array element in \"%s\" node\n", Parser::name(), kind, i, node.get());
			return 0;
		}
		T value;
		// Only the checked parsers ever return 0, and their callers always pass bad. Elements
		// already stored in values stay there.
		if (!parse(begin, end, value)) {
			bad->assign(begin, (int)(end - begin));
			return -1;
		}
		values[i] = value;
		// This steps past the element and its separators to the next one.
		s += n;
	}
	// Text left after count elements is an error. "1 2 3" read with count 2 logs and returns 0,
	// but values[0] and values[1] already hold 1 and 2.
	if (*s != 0) {
		Log::error("Xml::get%sArray%s(): too many array elements in \"%s\" node\n", Parser::name(), kind, node.get());
		return 0;
	}
	return 1;
}

// Every element of text; with bad, as in read_fixed.
template <class T, class Parser>
int read_all(const char *text, Vector<T> &values, String *bad = nullptr) {
	Parser parse;
	// values is emptied first, so on -1 it holds just the elements before the refused one.
	values.clear();
	for (const char *s = text; *s != 0;) {
		const char *begin, *end;
		int n = Xml::read_token(s, begin, end);
		// The end of the text, or a trailing empty element in checked mode, ends the read without
		// a message.
		if (n == 0 || (bad != nullptr && begin == end && *end == 0)) break;
		T value;
		if (!parse(begin, end, value)) {
			bad->assign(begin, (int)(end - begin));
			return -1;
		}
		values.append(value);
		s += n;
	}
	// Empty or blank data gives 0 with an empty values.
	return values.size() > 0;
}

// The elements formatted and joined by separator.
template <class T, class Format>
InlineString join(const T *values, int count, const char *separator, Format format) {
	InlineString ret;
	for (int i = 0; i < count; i++) {
		// The separator goes between elements only. count 0 gives an empty text.
		if (i > 0) ret.append(separator);
		ret.append(format(values[i]));
	}
	return ret;
}

InlineString format_float(float value) {
	return String::ftoa(value, 9);
}

InlineString format_double(double value) {
	return String::dtoa(value, 17, 0);
}

const String &format_string(const String &value) {
	// This returns the reference itself, so join appends each String without a conversion.
	return value;
}

// 1 or 0 for the six bool texts; -1 for any other.
int parse_bool(const char *text) {
	static const char *const yes[] = {"1", "true", "TRUE"};
	static const char *const no[] = {"0", "false", "FALSE"};
	// Matching is exact and case-sensitive: "True" or " 1" gives -1.
	for (const char *t : yes) {
		if (strcmp(text, t) == 0) return 1;
	}
	for (const char *t : no) {
		if (strcmp(text, t) == 0) return 0;
	}
	return -1;
}

int to_bool(const String &text, const char *method, const String &node) {
	int value = parse_bool(text.get());
	if (value >= 0) return value;
	// An unknown text is logged and read as false.
	Log::error("Xml::%s(): unknown bool value \"%s\" in \"%s\" node\n", method, text.get(), node.get());
	return 0;
}

} // namespace

// -- Argument setters

int Xml::setBoolArg(const char *name, int value) {
	// Writes "1" or "0", which parse_bool reads back.
	return setArg(name, value ? "1" : "0");
}

int Xml::setIntArg(const char *name, int value, int radix) {
	return setArg(name, String::itoa(value, radix).get());
}

int Xml::setIntArrayArg(const char *name, const int *values, int count, int radix) {
	// Elements are joined by single spaces, which read_token splits again.
	return setArg(name, join(values, count, " ", [radix](int v) { return String::itoa(v, radix); }).get());
}

int Xml::setIntArrayArg(const char *name, const Vector<int> &values, int radix) {
	return setIntArrayArg(name, values.get(), values.size(), radix);
}

int Xml::setFloatArg(const char *name, float value) {
	return setArg(name, format_float(value).get());
}

int Xml::setFloatArrayArg(const char *name, const float *values, int count) {
	return setArg(name, join(values, count, " ", format_float).get());
}

int Xml::setFloatArrayArg(const char *name, const Vector<float> &values) {
	return setFloatArrayArg(name, values.get(), values.size());
}

int Xml::setDoubleArg(const char *name, double value) {
	return setArg(name, format_double(value).get());
}

int Xml::setDoubleArrayArg(const char *name, const double *values, int count) {
	return setArg(name, join(values, count, " ", format_double).get());
}

int Xml::setDoubleArrayArg(const char *name, const Vector<double> &values) {
	return setDoubleArrayArg(name, values.get(), values.size());
}

int Xml::setStringArrayArg(const char *name, const Vector<String> &values) {
	// Elements are joined with ',' without escaping. getStringArrayArg cuts at every ',', so
	// {"a,b", "c"} reads back as three elements.
	return setArg(name, join(values.get(), values.size(), ",", format_string).get());
}

// -- Argument getters

int Xml::getBoolArg(const char *name) {
	// A missing argument is logged by getArg. Its empty text is then logged again as an unknown
	// bool, and the result is 0.
	return to_bool(getArg(name), "getBoolArg", this->name);
}

// findArg comes first, so a missing argument gives def without a message. getArgValue sets the
// used flag.
int Xml::getBoolArg(const char *name, int def) {
	int index = findArg(name);
	return index < 0 ? def : to_bool(getArgValue(index), "getBoolArg", this->name);
}

int Xml::getIntArg(const char *name) {
	// A missing argument is logged, and the empty text is handed to atoi.
	return String::atoi(getArg(name).get());
}

int Xml::getIntArg(const char *name, int def) {
	int index = findArg(name);
	return index < 0 ? def : String::atoi(getArgValue(index).get());
}

float Xml::getFloatArg(const char *name) {
	return String::atof(getArg(name).get());
}

float Xml::getFloatArg(const char *name, float def) {
	int index = findArg(name);
	return index < 0 ? def : String::atof(getArgValue(index).get());
}

double Xml::getDoubleArg(const char *name) {
	return String::atod(getArg(name).get());
}

double Xml::getDoubleArg(const char *name, double def) {
	int index = findArg(name);
	return index < 0 ? def : String::atod(getArgValue(index).get());
}

int Xml::getIntArrayArg(const char *name, int *values, int count) {
	// A missing argument is logged by getArg. Its empty text then fails at element 0 with a second
	// message.
	return read_fixed<int, IntParser>(getArg(name).get(), values, count, "Arg", this->name);
}

int Xml::getFloatArrayArg(const char *name, float *values, int count) {
	return read_fixed<float, FloatParser>(getArg(name).get(), values, count, "Arg", this->name);
}

int Xml::getDoubleArrayArg(const char *name, double *values, int count) {
	return read_fixed<double, DoubleParser>(getArg(name).get(), values, count, "Arg", this->name);
}

int Xml::getIntArrayArg(const char *name, Vector<int> &values) {
	// A missing argument yields an empty values and 0.
	return read_all<int, IntParser>(getArg(name).get(), values);
}

int Xml::getFloatArrayArg(const char *name, Vector<float> &values) {
	return read_all<float, FloatParser>(getArg(name).get(), values);
}

int Xml::getDoubleArrayArg(const char *name, Vector<double> &values) {
	return read_all<double, DoubleParser>(getArg(name).get(), values);
}

int Xml::getStringArrayArg(const char *name, Vector<String> &values) {
	const String &text = getArg(name);
	values.clear();
	const char *s = text.get();
	for (;;) {
		// Every ',' ends a piece. "a,,b" gives "a", "" and "b", and an empty value gives one empty
		// element.
		const char *comma = strchr(s, ',');
		values.append(String());
		// With no comma left, -1 is passed and the last piece takes the rest of the text.
		values[values.size() - 1].assign(s, comma ? (int)(comma - s) : -1);
		if (comma == nullptr) return 1;
		s = comma + 1;
	}
}

// -- Data setters

int Xml::setBoolData(int value) {
	// setData's result is passed through, so a node with children gives 0.
	return setData(value ? "1" : "0");
}

int Xml::setIntData(int value, int radix) {
	return setData(String::itoa(value, radix).get());
}

int Xml::setIntArrayData(const int *values, int count, int radix) {
	// count 0 joins to an empty text, which leaves the node without data.
	return setData(join(values, count, " ", [radix](int v) { return String::itoa(v, radix); }).get());
}

int Xml::setIntArrayData(const Vector<int> &values, int radix) {
	return setIntArrayData(values.get(), values.size(), radix);
}

int Xml::setLongData(long long value) {
	// Long values are always written in base 10.
	return setData(String::ltoa(value, 10).get());
}

int Xml::setFloatData(float value) {
	return setData(format_float(value).get());
}

int Xml::setFloatArrayData(const float *values, int count) {
	return setData(join(values, count, " ", format_float).get());
}

int Xml::setFloatArrayData(const Vector<float> &values) {
	return setFloatArrayData(values.get(), values.size());
}

int Xml::setDoubleData(double value) {
	return setData(format_double(value).get());
}

int Xml::setDoubleArrayData(const double *values, int count) {
	return setData(join(values, count, " ", format_double).get());
}

int Xml::setDoubleArrayData(const Vector<double> &values) {
	return setDoubleArrayData(values.get(), values.size());
}

int Xml::setStringArrayData(const Vector<String> &values, const char *separator) {
	return setData(join(values.get(), values.size(), separator ? separator : ",", format_string).get());
}

// -- Data getters

int Xml::getBoolData() {
	// No data gives the empty text, which is logged as an unknown bool and read as 0.
	return to_bool(getData(), "getBoolData", name);
}

int Xml::getIntData() {
	return String::atoi(getData().get());
}

long long Xml::getLongData() {
	return String::atol(getData().get());
}

float Xml::getFloatData() {
	return String::atof(getData().get());
}

double Xml::getDoubleData() {
	return String::atod(getData().get());
}

int Xml::getIntArrayData(int *values, int count) {
	return read_fixed<int, IntParser>(getData().get(), values, count, "Data", name);
}

int Xml::getFloatArrayData(float *values, int count) {
	return read_fixed<float, FloatParser>(getData().get(), values, count, "Data", name);
}

int Xml::getDoubleArrayData(double *values, int count) {
	return read_fixed<double, DoubleParser>(getData().get(), values, count, "Data", name);
}

int Xml::getIntArrayData(Vector<int> &values) {
	return read_all<int, IntParser>(getData().get(), values);
}

int Xml::getFloatArrayData(Vector<float> &values) {
	return read_all<float, FloatParser>(getData().get(), values);
}

int Xml::getDoubleArrayData(Vector<double> &values) {
	return read_all<double, DoubleParser>(getData().get(), values);
}

int Xml::getIntArrayDataChecked(int *values, int count, String &bad) {
	// Messages name the plain getter, such as getIntArrayData. A refused element goes to bad
	// without a message.
	return read_fixed<int, CheckedIntParser>(getData().get(), values, count, "Data", name, &bad);
}

int Xml::getFloatArrayDataChecked(float *values, int count, String &bad) {
	return read_fixed<float, CheckedFloatParser>(getData().get(), values, count, "Data", name, &bad);
}

int Xml::getIntArrayDataChecked(Vector<int> &values, String &bad) {
	return read_all<int, CheckedIntParser>(getData().get(), values, &bad);
}

int Xml::getFloatArrayDataChecked(Vector<float> &values, String &bad) {
	return read_all<float, CheckedFloatParser>(getData().get(), values, &bad);
}

int Xml::getStringArrayData(Vector<String> &values, const char *separator) {
	// note: an empty separator would cut nowhere and everywhere; it means "," like NULL
	if (separator == nullptr || separator[0] == 0) separator = ",";
	// step is the separator's full length, so a separator of ", " splits "a, b" into "a" and "b".
	const size_t step = strlen(separator);
	values.clear();
	const String &text = getData();
	// Unlike getStringArrayArg, no data gives 0 and an empty values, not one empty element.
	if (text.size() == 0) return 0;
	const char *s = text.get();
	for (;;) {
		const char *cut = strstr(s, separator);
		values.append(String());
		// A cut at the text's very end adds a final empty piece: "a," gives "a" and "".
		values[values.size() - 1].assign(s, cut ? (int)(cut - s) : -1);
		if (cut == nullptr) return 1;
		s = cut + step;
	}
}

// -- Child data getters

int Xml::getChildBoolData(const char *name, int def) {
	Xml *child = getChild(name);
	// Only the first direct child of that name is read, and its data-used flag is set. A missing
	// child gives def without a message.
	return child ? child->getBoolData() : def;
}

int Xml::getChildIntData(const char *name, int def) {
	Xml *child = getChild(name);
	return child ? child->getIntData() : def;
}

long long Xml::getChildLongData(const char *name, long long def) {
	Xml *child = getChild(name);
	return child ? child->getLongData() : def;
}

float Xml::getChildFloatData(const char *name, float def) {
	Xml *child = getChild(name);
	return child ? child->getFloatData() : def;
}

double Xml::getChildDoubleData(const char *name, double def) {
	Xml *child = getChild(name);
	return child ? child->getDoubleData() : def;
}

int Xml::getChildIntArrayData(const char *name, int *values, int count) {
	Xml *child = getChild(name);
	// A missing child gives 0 without a message and leaves values untouched.
	return child ? child->getIntArrayData(values, count) : 0;
}

int Xml::getChildFloatArrayData(const char *name, float *values, int count) {
	Xml *child = getChild(name);
	return child ? child->getFloatArrayData(values, count) : 0;
}

int Xml::getChildDoubleArrayData(const char *name, double *values, int count) {
	Xml *child = getChild(name);
	return child ? child->getDoubleArrayData(values, count) : 0;
}

// -- Four-float values

int Xml::setFloat4Arg(const char *name, float x, float y, float z, float w) {
	const float values[4] = {x, y, z, w};
	// The four floats are written as one space-joined argument, which getFloat4Arg reads back.
	return setFloatArrayArg(name, values, 4);
}

Xml::Float4 Xml::getFloat4Arg(const char *name) {
	// The defaults are filled first. A short text such as "1 2" is logged and gives (1, 2, 0, 1).
	// A text with five numbers is logged and keeps the first four.
	float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	getFloatArrayArg(name, values, 4);
	return Float4{values[0], values[1], values[2], values[3]};
}

int Xml::setFloat4Data(float x, float y, float z, float w) {
	const float values[4] = {x, y, z, w};
	return setFloatArrayData(values, 4);
}

Xml::Float4 Xml::getFloat4Data() {
	float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	// The result is ignored, so a missing or short data text falls back to the defaults in the
	// same way as getFloat4Arg.
	getFloatArrayData(values, 4);
	return Float4{values[0], values[1], values[2], values[3]};
}
