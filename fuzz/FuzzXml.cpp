// The Xml readers through Xml::load: text (UTF-8, UTF-16 and byte-order marks) and xml3. A load
// gives 1, or 0 with its failure as the last line logged (warnings may come before it), and stays
// within the heap bound of its file and the texts of the tree it gave. A loaded tree is read through the
// accessors and the path search, and must come back alike from its xml3 form; its text form must
// load or fail cleanly.
#include "FuzzSupport.h"

#include "core/Xml.h"
#include "tests/core/XmlDump.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// The load's result against its log: a failure ends with the load's own line.
void check(const char *what, int ok, const std::string &log, const std::string &path) {
	if (ok) return;
	const std::string endings[] = {"Xml::load(): can't load \"" + path + "\" file\n", "Xml::load(): can't read \"" + path + "\" file\n"};
	for (const std::string &end : endings) {
		if (log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0) return;
	}
	fuzzFail("%s: failed without its message: \"%s\"\n", what, log.c_str());
}

// The heap that the texts of a tree hold. An xml3 file stores a repeated text once and the tree a
// copy per use, so a small file may rightly give a large tree; a failed load gives none.
size_t text_bytes(Xml &root) {
	size_t bytes = 0;
	std::vector<Xml *> stack{&root};
	while (!stack.empty()) {
		Xml *node = stack.back();
		stack.pop_back();
		bytes += (size_t)node->getName().size() + 1;
		for (int i = 0; i < node->getNumArgs(); i++) bytes += (size_t)node->getArgName(i).size() + node->getArgValue(i).size() + 2;
		if (node->getData().size() > 0) bytes += (size_t)node->getData().size() + 1 + sizeof(String);
		for (int i = 0; i < node->getNumChildren(); i++) stack.push_back(node->getChild(i));
	}
	return bytes;
}

size_t file_size(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

// Loads the file at path, of size bytes.
int load(Xml &xml, const std::string &path, const char *what, size_t size) {
	std::string log;
	size_t peak;
	int ok;
	{
		LogCapture capture;
		AllocationMeter meter;
		ok = xml.load(path.c_str());
		peak = meter.peak();
		log = capture.text();
	}
	const size_t texts = text_bytes(xml);
	if (peak > fuzzAllocationBound(size) + texts) {
		fuzzFail("%s: took %zu bytes of heap for %zu bytes of file and a tree of %zu bytes of text\n", what, peak, size, texts);
	}
	check(what, ok, log, path);
	return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string path = fuzzWrite("input.xml", nullptr, data, size);
	Xml xml;
	if (!load(xml, path, "Xml::load()", size)) return 0;
	{
		LogCapture quiet;
		Vector<float> floats;
		Vector<String> strings;
		for (Xml *node = xml.find("*"); node != nullptr; node = node->getNumChildren() ? node->getChild(0) : nullptr) {
			node->getFloatArrayData(floats);
			node->getStringArrayData(strings, " ");
			node->getIntArg("count", 0);
		}
		xml.find("* id=\"x\"/*");
		xml.getSubTree();
	}
	const std::string before = dumpXml(xml);

	const std::string binary = fuzzPath("again.xml3");
	{
		LogCapture quiet;
		if (!xml.save(binary.c_str(), 1)) fuzzFail("Xml::save(): can't write the xml3 form of a loaded tree\n");
	}
	Xml again;
	if (!load(again, binary, "Xml::load() of the saved xml3", file_size(binary))) fuzzFail("Xml::load(): can't read the saved xml3 form\n");
	if (dumpXml(again) != before) fuzzFail("the xml3 form gives another tree:\n%s\nafter\n%s\n", dumpXml(again).c_str(), before.c_str());

	const std::string text = fuzzPath("again.xml");
	{
		LogCapture quiet;
		if (!xml.save(text.c_str(), 0)) fuzzFail("Xml::save(): can't write the text form of a loaded tree\n");
	}
	Xml reread;
	load(reread, text, "Xml::load() of the saved text", file_size(text));
	return 0;
}
