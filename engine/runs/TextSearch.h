#pragma once
// Finds a short pattern in markup at the speed of a scan. glibc's memmem is general; here the
// text is mostly base64 and tags, and a test of the pattern's first and last bytes, 16
// places at a time, leaves few places to compare in full.

#include <cstddef>
#include <string_view>

// Where pattern first occurs in text at or after nFrom; npos when it does not.
size_t FindText(std::string_view text, std::string_view pattern, size_t nFrom = 0);

// Whether any of the four bytes occurs in text.
bool HasAnyOf(std::string_view text, char a, char b, char c, char d);
