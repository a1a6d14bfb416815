// The converter program.
#include "converter/Converter.h"

int main(int argc, char **argv) {
	return convert(argc, argv);
}
