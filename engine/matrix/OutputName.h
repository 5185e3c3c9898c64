#pragma once
// What the writer offers in its save chooser, for the front ends too.

#include <string>

// The input path with the file name cut at its first '.' (not counting a leading one) and
// ".csv" appended; "sample.raw.txt" gives "sample.csv", a name without '.' gains ".csv",
// and an empty name gives "matrix.csv".
std::string DefaultOutputName(const std::string& strInputPath);
