#pragma once

// A seam is an interface a lower folder declares and the program fills in at
// start-up (composeApplication). When a call reaches a seam's do-nothing
// default, the program forgot to install it: a debug build stops right there,
// a release build logs it once per seam and carries on doing nothing.
void reportSeamDefault(const char* seam, const char* call);
