// Tree dumps for the Xml tests: one line per node, indented two spaces per depth, with its
// arguments and data, so that a whole tree compares as one string and a difference shows where.
//
//   a x="1" y=""
//     b = "text"
//     c = "<x>" raw
#pragma once

#include "core/Xml.h"

#include <cstdio>
#include <string>
#include <vector>

// The text in double quotes, with C escapes for quotes, backslashes and control bytes.
inline std::string xmlQuote(const String &text) {
	std::string ret = "\"";
	for (int i = 0; i < text.size(); i++) {
		unsigned char c = (unsigned char)text[i];
		if (c == '"' || c == '\\') {
			ret += '\\';
			ret += (char)c;
		} else if (c == '\n') {
			ret += "\\n";
		} else if (c == '\t') {
			ret += "\\t";
		} else if (c == '\r') {
			ret += "\\r";
		} else if (c < 0x20) {
			char hex[8];
			snprintf(hex, sizeof(hex), "\\x%02x", c);
			ret += hex;
		} else {
			ret += (char)c;
		}
	}
	return ret + "\"";
}

// Every node below and including root, without recursion. It reads through the getters, so it
// marks every argument and data text used.
inline std::string dumpXml(Xml &root) {
	std::string out;
	std::vector<std::pair<Xml *, int>> stack{{&root, 0}};
	while (!stack.empty()) {
		Xml *node = stack.back().first;
		int depth = stack.back().second;
		stack.pop_back();
		out.append((size_t)depth * 2, ' ');
		out += node->getName().get();
		for (int i = 0; i < node->getNumArgs(); i++) {
			out += ' ';
			out += node->getArgName(i).get();
			out += '=';
			out += xmlQuote(node->getArgValue(i));
		}
		const String &data = node->getData();
		if (data.size() > 0) {
			out += " = " + xmlQuote(data);
			if (node->getFlags() & Xml::FlagRawData) out += " raw";
			if (node->getFlags() & Xml::FlagXmlData) out += " xml";
		}
		out += '\n';
		for (int i = node->getNumChildren() - 1; i >= 0; i--) stack.push_back({node->getChild(i), depth + 1});
	}
	return out;
}
