// The hand-built xml3 files against the two byte strings the format gives as examples, so that
// the builders the Xml tests rely on are themselves checked against an outside reading.
#include "Xml3Golden.h"

#include <gtest/gtest.h>

namespace {

TEST(Xml3Golden, BuildersGiveTheFormatsOwnExamples) {
	struct Case {
		const char *name;
		xml3golden::Bytes built;
		xml3golden::Bytes expected;
	};
	const Case cases[] = {
		// a names table with one empty string, three empty tables, then name index 0, argument
		// count 0, child byte 0
		{"empty_node", xml3golden::emptyNode(),
			{0x78, 0x6D, 0x6C, 0x33, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
		// <a x="1"><b x="1"/><b/></a>
		{"shared_value", xml3golden::sharedArgumentValue(),
			{0x78, 0x6D, 0x6C, 0x33,               // magic
				0x02, 0x01, 0x61, 0x01, 0x62,      // names a, b
				0x01, 0x01, 0x78,                  // argument names x
				0x01, 0x01, 0x31,                  // the value 1, used twice
				0x00,                              // no data texts
				0x00, 0x01, 0x00, 0x01, 0x00, 0x02, // a
				0x01, 0x01, 0x00, 0x01, 0x00, 0x00, // the first b
				0x01, 0x00, 0x00}},                // the second b
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.built, c.expected);
	}
}

} // namespace
