/*
 * Seed text with an include guard around an include of the target's own file.
 */
#ifndef INPUT_H
#define INPUT_H
#include <input.h>
#endif
x
