// Compiler: spellings that g++ (the product's builds) and clang (the fuzz targets' build) need
// differently.
#pragma once

// Makes the compiler prove that a static object is constant-initialised, so dynamic initialisers
// of any unit may read it before its own unit's have run.
#ifdef __clang__
#define Q_CONSTINIT __attribute__((require_constant_initialization))
#else
#define Q_CONSTINIT __constinit
#endif
