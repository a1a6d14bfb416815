/* Seed text for object and function macros, stringizing, token pasting, __LINE__ and #undef. */
#define A 1
#define F(a, b) (a + b)
#define S(x) #x
#define J(a, b) a ## b
int x = F(A, F(2, 3)); char *s = S(a "b"); int J(y, z) = __LINE__;
#undef A
