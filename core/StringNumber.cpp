// The engine's own number parsers (no C library, never failing) and its fixed-format printers.
#include "core/String.h"

#include "core/DigitWord.h"

#include <cmath>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

int skip_sign(const char *&s) {
	while (*s == ' ' || *s == '\t') s++;
	if (*s == '-') {
		s++;
		return 1;
	}
	if (*s == '+') s++;
	return 0;
}

int digit_value(char c) {
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return 16;
}

// Unsigned arithmetic, so that overflow wraps without undefined behaviour.
template <class Unsigned>
Unsigned parse_integer(const char *s) {
	int negative = skip_sign(s);
	Unsigned base = 10;
	if (s[0] == '0') {
		switch (s[1]) {
			case 'b': case 'B': base = 2; s += 2; break;
			case 'o': case 'O': base = 8; s += 2; break;
			case 'x': case 'X': base = 16; s += 2; break;
		}
	}
	Unsigned value = 0;
	for (;; s++) {
		Unsigned digit = (Unsigned)digit_value(*s);
		if (digit >= base) break;
		value = value * base + digit;
	}
	return negative ? 0 - value : value;
}

template <class Unsigned>
InlineString print_integer(Unsigned value, int negative, int base) {
	InlineString ret;
	if (base < 2 || base > 16) return ret;
	if (negative) {
		ret.append('-');
		value = 0 - value;
	}
	if (base == 2) ret.append("0b");
	else if (base == 8) ret.append("0o");
	else if (base == 16) ret.append("0x");
	char digits[64];
	int n = 0;
	do {
		digits[n++] = "0123456789abcdef"[value % (Unsigned)base];
		value /= (Unsigned)base;
	} while (value != 0);
	while (n > 0) ret.append(digits[--n]);
	return ret;
}

} // namespace

// -- Character classes

int String::isSpace(int c) {
	return c == ' ' || c == '\t';
}

int String::isDigit(int c) {
	return c >= '0' && c <= '9';
}

int String::isLower(int c) {
	return c >= 'a' && c <= 'z';
}

int String::isUpper(int c) {
	return c >= 'A' && c <= 'Z';
}

int String::isAlpha(int c) {
	return isLower(c) || isUpper(c);
}

// -- Parsers

int32_t String::atoi(const char *s) {
	return (int32_t)parse_integer<uint32_t>(s);
}

int64_t String::atol(const char *s) {
	return (int64_t)parse_integer<uint64_t>(s);
}

// note: atod sums its digits in double as the engine always has: integer digits as value x 10 +
// digit, fraction digits times 0.1, 0.01, ... (each factor the previous one times 0.1), then one
// multiplication by pow(10, exponent). Two steps make the same bits with less work where they
// are exact: integer digits are gathered in 64 bits while every partial value is below 2^53 (so
// the double sums would be exact too), and the first fraction factors come from a table filled
// by the very multiplications the loop makes (and the products of each with every digit, the same
// bits as the loop's multiplications). Where those sums leave the range of double, a
// decimal scale takes over, so that a long mantissa with a matching exponent keeps its finite
// value: integer digits past the largest double, and leading fraction zeros past 10^-280.
namespace {

const int FractionFactors = 32;

struct FractionTable {
	double factor[FractionFactors];
	double product[FractionFactors][10]; // factor[k] x digit
	FractionTable() {
		double f = 0.1;
		for (int k = 0; k < FractionFactors; k++) {
			factor[k] = f;
			for (int digit = 0; digit < 10; digit++) product[k][digit] = f * digit;
			f *= 0.1;
		}
	}
};

const FractionTable fraction_table;

// Integer values up to this have 15 digits at most: ten times them plus a digit stays below 2^53.
const uint64_t ExactIntegerLimit = 99999999999999ULL;

// The text of a number ends at a NUL, and in the bounded form also at its end pointer.
struct NulEnd {
	int more(const char *s) const { return *s != 0; }
};

struct BoundedEnd {
	const char *end;
	int more(const char *s) const { return s < end && *s != 0; }
};

// value x 10^exponent. pow's one rounding wherever 10^exponent is a normal double; beyond, two
// factors, so that a value far from 1 meets an exponent far from 0 without passing through 0 or
// infinity on the way.
double scale_by_ten(double value, double exponent) {
	if (exponent >= -308.0 && exponent <= 308.0) return value * pow(10.0, exponent);
	// no double mantissa reaches a finite result past 10^+-1000
	if (exponent > 1000.0) exponent = 1000.0;
	if (exponent < -1000.0) exponent = -1000.0;
	double half = std::trunc(exponent * 0.5);
	return value * pow(10.0, half) * pow(10.0, exponent - half);
}

// With stop, *stop is set where reading stopped, or to the start of the text when no digit came
// before the exponent (no number at all).
template <class TextEnd>
double parse_decimal(const char *s, TextEnd text, const char **stop = nullptr) {
	const char *const start = s;
	auto digit = [&]() { return text.more(s) && String::isDigit(*s); };
	while (text.more(s) && String::isSpace(*s)) s++;
	int negative = 0;
	if (text.more(s) && (*s == '-' || *s == '+')) negative = *s++ == '-';
	const char *const digits = s;

	double scale = 0.0; // decimal exponent of digits kept out of value
	uint64_t integer = 0;
	while (digit() && integer <= ExactIntegerLimit) integer = integer * 10 + (uint64_t)(*s++ - '0');
	double value = (double)integer;
	int has_digits = s != digits;
	for (; digit(); s++) {
		double next = value * 10.0 + (*s - '0');
		if (scale == 0.0 && !std::isinf(next)) value = next;
		else scale += 1.0;
	}

	if (text.more(s) && *s == '.') {
		s++;
		double fraction = 0.0;
		int64_t k = 0; // fraction digits read
		for (; k < FractionFactors && digit(); k++) fraction += fraction_table.factor[k] * (*s++ - '0');
		double factor = fraction_table.factor[FractionFactors - 1] * 0.1;
		for (; digit(); s++, k++) {
			if (value == 0.0 && fraction == 0.0 && factor < 1e-280) {
				// only zeros so far: the next digit's 10^-(k + 1) is 0.1 x 10^-k
				factor = 0.1;
				scale -= (double)k;
			}
			fraction += factor * (*s - '0');
			factor *= 0.1;
		}
		value += fraction;
		has_digits |= k > 0;
	}
	int has_exponent = text.more(s) && (*s == 'e' || *s == 'E');
	double exponent = 0.0;
	if (has_exponent) {
		// no blanks after the 'e': "1e 5" is 1
		s++;
		int negative_exponent = 0;
		if (text.more(s) && (*s == '-' || *s == '+')) negative_exponent = *s++ == '-';
		while (digit()) exponent = exponent * 10.0 + (*s++ - '0');
		if (negative_exponent) exponent = -exponent;
	}
	// a zero mantissa stays zero: 0 x pow(10, 400) would be NaN
	if ((has_exponent || scale != 0.0) && value != 0.0) value = scale_by_ten(value, exponent + scale);
	if (stop) *stop = has_digits ? s : start;
	return negative ? -value : value;
}

// Values that round beyond the largest float become infinities, as IEEE narrowing does.
float narrow(double value) {
	const double limit = 0x1.ffffffp127;
	if (value >= limit) return HUGE_VALF;
	if (value <= -limit) return -HUGE_VALF;
	return (float)value;
}

} // namespace

double String::atod(const char *s) {
	return parse_decimal(s, NulEnd());
}

float String::atof(const char *s) {
	return narrow(atod(s));
}

float String::atof(const char *s, const char *end) {
	return narrow(parse_decimal(s, BoundedEnd{end}));
}

// note: the steps of parse_decimal for the texts it reads without its wider loops, in the same
// order: the same integer, the same fraction sum, the same narrowing; a text that would need more
// (a 16th integer digit, a 33rd fraction digit, an exponent) is left to it whole.
const char *String::atofPlain(const char *s, float &value) {
	auto digit = [](char c) { return (unsigned)(c - '0') < 10u; };
	int negative = 0;
	if (*s == '-' || *s == '+') negative = *s++ == '-';
	const char *const digits = s;
	uint64_t integer = 0;
	while (digit(*s) && integer <= ExactIntegerLimit) integer = integer * 10 + (uint64_t)(*s++ - '0');
	if (digit(*s)) return nullptr;
	int has_digits = s != digits;
	double result = (double)integer;
	if (*s == '.') {
		s++;
		double fraction = 0.0;
		int k = 0;
		for (; k < FractionFactors && digit(*s); k++) fraction += fraction_table.product[k][*s++ - '0'];
		if (digit(*s)) return nullptr;
		result += fraction;
		has_digits |= k > 0;
	}
	if (!has_digits || *s == 'e' || *s == 'E') return nullptr;
	value = narrow(negative ? -result : result);
	return s;
}

namespace {

// The term of fraction digit k, the character c.
inline double fraction_term(size_t k, char c) {
	// unsigned, so that the '0' folds into the address
	return fraction_table.product[k][(size_t)(unsigned char)c - '0'];
}

// The fraction sum of the loop above for the digits K at q, the first one's term as it stands
// (0.0 plus it is itself): one addition each, in the loop's order.
template <size_t... K>
double fraction_sum(const char *q, std::index_sequence<0, K...>) {
	double fraction = fraction_term(0, q[0]);
	((fraction += fraction_term(K, q[K])), ...);
	return fraction;
}

// Fraction digits that atofPadded sums without a loop: up to two words' worth, less one.
const int PaddedFraction = 15;

// One bit for each of the 16 bytes at s that is a digit, the first byte lowest.
inline unsigned digit_bits(const char *s) {
#ifdef __SSE2__
	// '0' to '9' less ('0' + 128) are the signed bytes -128 to -119, and only they
	const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
	const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8((char)('0' + 128)));
	return (unsigned)_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 10)));
#else
	unsigned bits = 0;
	for (int i = 0; i < 16; i++) bits |= (unsigned)((unsigned)(s[i] - '0') < 10u) << i;
	return bits;
#endif
}

} // namespace

// note: the integer digits and the point are found in the one mask of the 16 bytes after the
// sign; a number of up to 7 integer digits lies below 10^8, so that narrow() would only convert it
const char *String::atofPadded(const char *s, float &value) {
	const int negative = *s == '-';
	const char *const digits = s + (negative | (*s == '+'));
	// the bits from 16 on stand for no digit: a run of 16 digits ends there
	const unsigned others = ~digit_bits(digits);
	const int whole = __builtin_ctz(others);
	if (whole >= 8) return atofPlain(s, value);
	const char *end = digits + whole;
	double fraction = 0.0;
	if (*end == '.') {
		end++;
		int n = __builtin_ctz(others >> (whole + 1));
		if (whole + 1 + n == 16) {
			// the mask ends within the fraction
			int more;
			DigitWord::load(digits + 16, more);
			n += more;
			if (n > PaddedFraction) return atofPlain(s, value);
		}
		switch (n) {
			case 1: fraction = fraction_sum(end, std::make_index_sequence<1>()); break;
			case 2: fraction = fraction_sum(end, std::make_index_sequence<2>()); break;
			case 3: fraction = fraction_sum(end, std::make_index_sequence<3>()); break;
			case 4: fraction = fraction_sum(end, std::make_index_sequence<4>()); break;
			case 5: fraction = fraction_sum(end, std::make_index_sequence<5>()); break;
			case 6: fraction = fraction_sum(end, std::make_index_sequence<6>()); break;
			case 7: fraction = fraction_sum(end, std::make_index_sequence<7>()); break;
			case 8: fraction = fraction_sum(end, std::make_index_sequence<8>()); break;
			case 9: fraction = fraction_sum(end, std::make_index_sequence<9>()); break;
			case 10: fraction = fraction_sum(end, std::make_index_sequence<10>()); break;
			case 11: fraction = fraction_sum(end, std::make_index_sequence<11>()); break;
			case 12: fraction = fraction_sum(end, std::make_index_sequence<12>()); break;
			case 13: fraction = fraction_sum(end, std::make_index_sequence<13>()); break;
			case 14: fraction = fraction_sum(end, std::make_index_sequence<14>()); break;
			case 15: fraction = fraction_sum(end, std::make_index_sequence<15>()); break;
		}
		if (whole + n == 0) return nullptr;
		end += n;
	} else if (whole == 0) {
		return nullptr;
	}
	if (*end == 'e' || *end == 'E') return nullptr;
	double integer;
	if (whole <= 1) {
		integer = (double)(whole != 0 ? (unsigned)(digits[0] - '0') : 0u);
	} else {
		int count;
		integer = (double)DigitWord::value(DigitWord::load(digits, count), whole);
	}
	// note: a text without a point adds 0.0, which leaves every value as it is
	const double result = integer + fraction;
	value = (float)(negative ? -result : result);
	return end;
}

int String::isNumber(const char *s) {
	const char *stop;
	parse_decimal(s, NulEnd(), &stop);
	return stop != s && *stop == 0;
}

// -- Printers

InlineString String::itoa(int32_t value, int base) {
	return print_integer<uint32_t>((uint32_t)value, base == 10 && value < 0, base);
}

InlineString String::ltoa(int64_t value, int base) {
	return print_integer<uint64_t>((uint64_t)value, base == 10 && value < 0, base);
}

InlineString String::dtoa(double value, int precision, int clamp) {
	static const char *const fixed[] = {"%.0lf", "%.1lf", "%.2lf", "%.3lf", "%.4lf", "%.5lf", "%.6lf", "%.7lf", "%.8lf"};
	static const char *const general[] = {"%.9g", "%.10g", "%.11g", "%.12g", "%.13g", "%.14g", "%.15g", "%.16g"};
	static const char *const zeros[] = {"0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000", "0.0000000", "0.00000000"};
	static const double smallest[] = {1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
	InlineString ret;
	double magnitude = fabs(value);
	if (precision == 0) {
		ret.printf(fixed[0], value);
	} else if (precision >= 1 && precision <= 8) {
		// note: NaN fails the test and prints as zero too
		if (!(magnitude >= smallest[precision - 1])) {
			ret = zeros[precision - 1];
		} else {
			// one decimal fewer for each of 10^3 .. 10^(precision + 1) that the value reaches
			int decimals = precision;
			double threshold = 1000.0;
			for (int i = 3; i <= precision + 1 && magnitude >= threshold; i++) {
				decimals--;
				threshold *= 10.0;
			}
			ret.printf(fixed[decimals], value);
		}
	} else if (precision >= 9 && precision <= 16) {
		ret.printf(general[precision - 9], value);
	} else if (precision == -1) {
		ret.printf("%g", value);
	} else {
		ret.printf("%.17g", value);
	}
	if (clamp) {
		if (value >= 1e9) ret = "inf";
		else if (!(value > -1e9)) ret = "-inf";
	}
	return ret;
}

InlineString String::ftoa(float value, int precision) {
	return dtoa((double)value, precision, 0);
}

InlineString String::memory(uint64_t size) {
	if (size < 1024) return format("%dB", (int32_t)size);
	if (size < 1048576) return format("%.1fKB", (double)size / 1024.0);
	if (size < 1073741824) return format("%.1fMB", (double)size / 1048576.0);
	return format("%.1fGB", (double)size / 1073741824.0);
}
