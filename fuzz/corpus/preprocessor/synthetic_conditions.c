/* Seed text that drives the preprocessor through conditional branches, nesting and other
   directives. */
#define V 2
#if V == 2 && defined(V) || 0
a
#elif V
b
#else
c
#endif
#ifdef V
#ifndef W
d
#endif
#endif
#pragma pack
#region r
#endregion
