#include "math/Simd.h"

#include "core/Log.h"
#include "core/platform/Compiler.h"

// note: both are constant-initialised (constexpr constructor, address constant), so the pointer
// is valid before the first dynamic initialiser of any translation unit runs.
Q_CONSTINIT static SimdGeneric simd_generic;
Q_CONSTINIT SimdGeneric *currentSimd = &simd_generic;

static void release_current() {
	if (currentSimd != &simd_generic && currentSimd != nullptr) delete currentSimd;
	currentSimd = &simd_generic;
}

void setSimdDefault() { release_current(); }

void setSimdGeneric() {
	release_current();
	Log::message("Set %s simd processor\n", currentSimd->getName());
}

void setSimdSSE() {
	release_current();
	currentSimd = new SimdSSE();
	Log::message("Set %s simd processor\n", currentSimd->getName());
}

void setSimdSSE2() {
	release_current();
	currentSimd = new SimdSSE2();
	Log::message("Set %s simd processor\n", currentSimd->getName());
}
