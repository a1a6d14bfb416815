// Plain little-endian byte appends for the hand-written binary fixtures of the older engine
// files. They stand apart from the project's own streams on purpose: a fixture that went through
// the reader's own Stream code would share its reading of the format.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace le {

using Bytes = std::vector<unsigned char>;

inline void put_u8(Bytes &out, uint8_t v) {
	out.push_back(v);
}

inline void put_u16(Bytes &out, uint16_t v) {
	out.push_back((unsigned char)(v & 0xff));
	out.push_back((unsigned char)(v >> 8));
}

inline void put_i32(Bytes &out, int32_t v) {
	const uint32_t u = (uint32_t)v;
	for (int i = 0; i < 4; i++) out.push_back((unsigned char)((u >> (8 * i)) & 0xff));
}

inline void put_f32(Bytes &out, float v) {
	uint32_t u;
	std::memcpy(&u, &v, sizeof(u));
	put_i32(out, (int32_t)u);
}

// The text's bytes alone, without a terminator.
inline void put_bytes(Bytes &out, const std::string &text) {
	out.insert(out.end(), text.begin(), text.end());
}

// A name in a fixed field of 128 bytes, padded with NULs; a longer name fills the field and is
// cut there, so a name of 128 bytes is stored without any NUL.
inline void put_name128(Bytes &out, const std::string &name) {
	for (size_t i = 0; i < 128; i++) out.push_back(i < name.size() ? (unsigned char)name[i] : 0);
}

// A string after its int32 length, which counts the NUL; a length other than -1 is written in
// place of the true one, to make a damaged file.
inline void put_string(Bytes &out, const std::string &text, int32_t length = -1) {
	put_i32(out, length != -1 ? length : (int32_t)text.size() + 1); // string: length, counting the NUL
	put_bytes(out, text); // string: the bytes
	put_u8(out, 0); // string: the NUL
}

} // namespace le
