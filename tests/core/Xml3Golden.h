// Whole "xml3" files written byte by byte from the format's layout, apart from the Xml code, for
// the reader and writer tests: reading one must give the tree in its comment, and saving that
// tree must give these bytes. Standard library only.
//
//   file:   magic "xml3" | names | argument names | argument values | data texts | root record
//   table:  count (compressed signed int), then each string
//   string: uint8 length below 255, else 0xFF and an int32 length; the bytes, no terminator
//   index:  uint8 into a table of at most 255 entries, uint16 up to 65535, else int32
//   node:   name index | argument count (uint8, or 0xFF and int32) | arguments | child byte
//           (count below 63 in bits 0-5, else 63 and a compressed count; bit 6 ordinary data,
//           bit 7 raw data) | [long child count] | [data: flag 1 and index, or 0 and string]
//           | children
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xml3golden {

using Bytes = std::vector<unsigned char>;

namespace detail {

inline void put_u8(Bytes &out, uint32_t v) {
	out.push_back((unsigned char)(v & 0xff));
}

inline void put_u16(Bytes &out, uint32_t v) {
	put_u8(out, v);
	put_u8(out, v >> 8);
}

inline void put_i32(Bytes &out, int32_t v) {
	const uint32_t u = (uint32_t)v;
	for (int i = 0; i < 4; i++) put_u8(out, u >> (8 * i));
}

// Compressed signed int: a first byte of "more" (bit 7), sign (bit 6) and six value bits, then
// groups of seven with their own "more" bit, the fifth byte five bits; each length is used from
// one below the largest magnitude it could hold (so 63 takes two bytes).
inline void put_int2(Bytes &out, int32_t v) {
	const uint32_t s = v < 0 ? 0x40 : 0;
	const uint32_t m = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
	if (m <= 62) return put_u8(out, m | s);
	put_u8(out, (m & 0x3f) | s | 0x80);
	if (m <= 8190) return put_u8(out, (m >> 6) & 0x7f);
	put_u8(out, ((m >> 6) & 0x7f) | 0x80);
	if (m <= 0xffffe) return put_u8(out, (m >> 13) & 0x7f);
	put_u8(out, ((m >> 13) & 0x7f) | 0x80);
	if (m <= 0x7fffffe) return put_u8(out, (m >> 20) & 0x7f);
	put_u8(out, ((m >> 20) & 0x7f) | 0x80);
	put_u8(out, (m >> 27) & 0x1f);
}

inline void put_string(Bytes &out, const std::string &text) {
	if (text.size() < 255) {
		put_u8(out, (uint32_t)text.size()); // string: length byte
	} else {
		put_u8(out, 255); // string: length byte 255, the long length follows
		put_i32(out, (int32_t)text.size()); // string: long length
	}
	out.insert(out.end(), text.begin(), text.end()); // string: the bytes
}

inline void put_index(Bytes &out, int index, size_t table_count) {
	if (table_count <= 255) {
		put_u8(out, (uint32_t)index); // index: uint8 for tables of up to 255 entries
	} else if (table_count <= 65535) {
		put_u16(out, (uint32_t)index); // index: uint16 up to 65535 entries
	} else {
		put_i32(out, index); // index: int32 beyond
	}
}

inline void put_magic(Bytes &out) {
	put_i32(out, 0x336c6d78); // "xml3"
}

// A table: its compressed count, then its strings.
inline void put_table(Bytes &out, const std::vector<std::string> &table) {
	put_int2(out, (int32_t)table.size()); // table: count
	for (const std::string &s : table) put_string(out, s); // table: each string
}

// The child byte and, for 63 children or more, the compressed count. data: 0 none, 1 ordinary,
// 2 raw.
inline void put_children(Bytes &out, int children, int data) {
	const uint32_t data_bits = data == 2 ? 0x80 : data == 1 ? 0x40 : 0;
	if (children < 63) {
		put_u8(out, (uint32_t)children | data_bits); // child byte: the count in bits 0-5
	} else {
		put_u8(out, 63 | data_bits); // child byte: 63, the long count follows
		put_int2(out, children); // long child count
	}
}

// n names made of the prefix and a number: "x0", "x1", ...
inline std::vector<std::string> numbered(const char *prefix, int n) {
	std::vector<std::string> names;
	for (int i = 0; i < n; i++) names.push_back(prefix + std::to_string(i));
	return names;
}

} // namespace detail

// A node with an empty name and nothing else.
inline Bytes emptyNode() {
	using namespace detail;
	Bytes out;
	put_magic(out); // magic
	put_table(out, {""}); // names: ""
	put_table(out, {}); // argument names: none
	put_table(out, {}); // argument values: none
	put_table(out, {}); // data texts: none
	put_index(out, 0, 1); // node: name index ""
	put_u8(out, 0); // node: argument count 0
	put_children(out, 0, 0); // node: child byte, no children, no data
	return out;
}

// <a x="1"><b x="1"/><b/></a>: the value 1 is used twice, so it stands in the values table.
inline Bytes sharedArgumentValue() {
	using namespace detail;
	Bytes out;
	put_magic(out); // magic
	put_table(out, {"a", "b"}); // names
	put_table(out, {"x"}); // argument names
	put_table(out, {"1"}); // argument values: used twice
	put_table(out, {}); // data texts: none
	put_index(out, 0, 2); // a: name index
	put_u8(out, 1); // a: argument count
	put_index(out, 0, 1); // a: argument x, name index
	put_u8(out, 1); // a: argument x, flag 1 (value from the table)
	put_index(out, 0, 1); // a: argument x, value index of "1"
	put_children(out, 2, 0); // a: child byte, two children
	put_index(out, 1, 2); // first b: name index
	put_u8(out, 1); // first b: argument count
	put_index(out, 0, 1); // first b: argument x, name index
	put_u8(out, 1); // first b: argument x, flag 1 (value from the table)
	put_index(out, 0, 1); // first b: argument x, value index of "1"
	put_children(out, 0, 0); // first b: child byte
	put_index(out, 1, 2); // second b: name index
	put_u8(out, 0); // second b: argument count
	put_children(out, 0, 0); // second b: child byte
	return out;
}

// <a x="1" y="2" z="3"><b y="2" z="3"/></a>: "1" is used once and written inline; "2" and "3"
// are used twice. The once-used "1" leaves the values table by taking its last entry into its
// place, so the table is ("3", "2"), not the order of first use.
inline Bytes valuesOnceAndTwice() {
	using namespace detail;
	Bytes out;
	put_magic(out); // magic
	put_table(out, {"a", "b"}); // names
	put_table(out, {"x", "y", "z"}); // argument names
	put_table(out, {"3", "2"}); // argument values used twice, after dropping "1"
	put_table(out, {}); // data texts: none
	put_index(out, 0, 2); // a: name index
	put_u8(out, 3); // a: argument count
	put_index(out, 0, 3); // a: argument x, name index
	put_u8(out, 0); // a: argument x, flag 0 (inline value)
	put_string(out, "1"); // a: argument x, the value inline
	put_index(out, 1, 3); // a: argument y, name index
	put_u8(out, 1); // a: argument y, flag 1 (value from the table)
	put_index(out, 1, 2); // a: argument y, value index of "2"
	put_index(out, 2, 3); // a: argument z, name index
	put_u8(out, 1); // a: argument z, flag 1 (value from the table)
	put_index(out, 0, 2); // a: argument z, value index of "3"
	put_children(out, 1, 0); // a: child byte, one child
	put_index(out, 1, 2); // b: name index
	put_u8(out, 2); // b: argument count
	put_index(out, 1, 3); // b: argument y, name index
	put_u8(out, 1); // b: argument y, flag 1
	put_index(out, 1, 2); // b: argument y, value index of "2"
	put_index(out, 2, 3); // b: argument z, name index
	put_u8(out, 1); // b: argument z, flag 1
	put_index(out, 0, 2); // b: argument z, value index of "3"
	put_children(out, 0, 0); // b: child byte
	return out;
}

namespace detail {

// <r><c/><c/>...</r> with n children named c.
inline Bytes childCount(int n) {
	Bytes out;
	put_magic(out); // magic
	put_table(out, {"r", "c"}); // names
	put_table(out, {}); // argument names: none
	put_table(out, {}); // argument values: none
	put_table(out, {}); // data texts: none
	put_index(out, 0, 2); // r: name index
	put_u8(out, 0); // r: argument count
	put_children(out, n, 0); // r: child byte (and the long count from 63 on)
	for (int i = 0; i < n; i++) {
		put_index(out, 1, 2); // c: name index
		put_u8(out, 0); // c: argument count
		put_children(out, 0, 0); // c: child byte
	}
	return out;
}

// <a>xxx...</a>: ordinary data of n bytes 'x', used once and so inline.
inline Bytes dataOfLength(int n) {
	Bytes out;
	put_magic(out); // magic
	put_table(out, {"a"}); // names
	put_table(out, {}); // argument names: none
	put_table(out, {}); // argument values: none
	put_table(out, {}); // data texts: used once, so none
	put_index(out, 0, 1); // a: name index
	put_u8(out, 0); // a: argument count
	put_children(out, 0, 1); // a: child byte, no children, ordinary data
	put_u8(out, 0); // a: data flag 0 (inline)
	put_string(out, std::string((size_t)n, 'x')); // a: the data inline
	return out;
}

// <t>DATA<n0/><n1/>...</t>: a names table of n + 1 entries, the root's data given by data_kind
// (1 ordinary, 2 raw) and text, used once and so inline.
inline Bytes namesTable(int n, int data_kind, const std::string &text) {
	std::vector<std::string> names = numbered("n", n);
	names.insert(names.begin(), "t");
	Bytes out;
	put_magic(out); // magic
	put_table(out, names); // names: t, n0, n1, ...
	put_table(out, {}); // argument names: none
	put_table(out, {}); // argument values: none
	put_table(out, {}); // data texts: used once, so none
	put_index(out, 0, names.size()); // t: name index
	put_u8(out, 0); // t: argument count
	put_children(out, n, data_kind); // t: child byte 63 with the data bit, then the long count
	put_u8(out, 0); // t: data flag 0 (inline)
	put_string(out, text); // t: the data inline
	for (int i = 0; i < n; i++) {
		put_index(out, i + 1, names.size()); // n<i>: name index
		put_u8(out, 0); // n<i>: argument count
		put_children(out, 0, 0); // n<i>: child byte
	}
	return out;
}

} // namespace detail

// <r> with 62 children <c/>: the count fits in the child byte.
inline Bytes childCount62() {
	return detail::childCount(62);
}

// <r> with 63 children <c/>: the child byte 0x3F, then the compressed count 63 (0xBF 0x00).
inline Bytes childCount63() {
	return detail::childCount(63);
}

// <a> whose data is 254 bytes 'x': a one-byte length.
inline Bytes string254() {
	return detail::dataOfLength(254);
}

// <a> whose data is 255 bytes 'x': the length byte 0xFF and the int32 255.
inline Bytes string255() {
	return detail::dataOfLength(255);
}

// <t>plain<n0/>...<n253/></t>: 255 names, indexes of one byte; the root's 254 children with
// ordinary data make the child byte 0x7F.
inline Bytes namesTable255() {
	return detail::namesTable(254, 1, "plain");
}

// <t><![CDATA[raw]]><n0/>...<n254/></t>: 256 names, indexes of two bytes; the root's 255
// children with raw data make the child byte 0xBF.
inline Bytes namesTable256() {
	return detail::namesTable(255, 2, "raw");
}

// <a><b><![CDATA[1 < 2]]></b><c>1 &lt; 2</c><d>once</d></a>: one text as raw data of b and
// ordinary data of c, so in the data texts table; d's text is used once and written inline.
inline Bytes rawAndOrdinaryData() {
	using namespace detail;
	Bytes out;
	put_magic(out); // magic
	put_table(out, {"a", "b", "c", "d"}); // names
	put_table(out, {}); // argument names: none
	put_table(out, {}); // argument values: none
	put_table(out, {"1 < 2"}); // data texts used twice, after dropping "once"
	put_index(out, 0, 4); // a: name index
	put_u8(out, 0); // a: argument count
	put_children(out, 3, 0); // a: child byte, three children
	put_index(out, 1, 4); // b: name index
	put_u8(out, 0); // b: argument count
	put_children(out, 0, 2); // b: child byte, raw data (0x80)
	put_u8(out, 1); // b: data flag 1 (from the table)
	put_index(out, 0, 1); // b: data index of "1 < 2"
	put_index(out, 2, 4); // c: name index
	put_u8(out, 0); // c: argument count
	put_children(out, 0, 1); // c: child byte, ordinary data (0x40)
	put_u8(out, 1); // c: data flag 1 (from the table)
	put_index(out, 0, 1); // c: data index of "1 < 2"
	put_index(out, 3, 4); // d: name index
	put_u8(out, 0); // d: argument count
	put_children(out, 0, 1); // d: child byte, ordinary data (0x40)
	put_u8(out, 0); // d: data flag 0 (inline)
	put_string(out, "once"); // d: the data inline
	return out;
}

// a with the data "text" and one child <b/> (the text form drops such data; this form keeps it).
inline Bytes dataAndChildren() {
	using namespace detail;
	Bytes out;
	put_magic(out); // magic
	put_table(out, {"a", "b"}); // names
	put_table(out, {}); // argument names: none
	put_table(out, {}); // argument values: none
	put_table(out, {}); // data texts: used once, so none
	put_index(out, 0, 2); // a: name index
	put_u8(out, 0); // a: argument count
	put_children(out, 1, 1); // a: child byte, one child and ordinary data (0x41)
	put_u8(out, 0); // a: data flag 0 (inline)
	put_string(out, "text"); // a: the data inline, before the children
	put_index(out, 1, 2); // b: name index
	put_u8(out, 0); // b: argument count
	put_children(out, 0, 0); // b: child byte
	return out;
}

// <a x0="0" x1="1" ... x254="254"/>: 255 arguments, so the count byte 0xFF and the int32 255;
// every value is used once and written inline.
inline Bytes argumentCount255() {
	using namespace detail;
	const std::vector<std::string> names = numbered("x", 255);
	Bytes out;
	put_magic(out); // magic
	put_table(out, {"a"}); // names
	put_table(out, names); // argument names: x0 ... x254
	put_table(out, {}); // argument values: each used once, so none
	put_table(out, {}); // data texts: none
	put_index(out, 0, 1); // a: name index
	put_u8(out, 255); // a: argument count byte 255, the long count follows
	put_i32(out, 255); // a: long argument count
	for (int i = 0; i < 255; i++) {
		put_index(out, i, names.size()); // x<i>: name index
		put_u8(out, 0); // x<i>: flag 0 (inline value)
		put_string(out, std::to_string(i)); // x<i>: the value inline
	}
	put_children(out, 0, 0); // a: child byte
	return out;
}

} // namespace xml3golden
