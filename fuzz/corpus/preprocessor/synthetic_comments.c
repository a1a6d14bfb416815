#!/bin/run
a /* x
y */ b // c
s = "/* \" */"; c = '"'; d = '\'';
#define L 1 + \
 2
## kept
{ f(L); }
