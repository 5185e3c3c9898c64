#pragma once
// The MS level of an mzML spectrum read off its bytes, without parsing them, so that a
// spectrum of another level can be passed over at the speed of a search. Only the plain shape
// is taken: exactly one "ms level" parameter, written as <cvParam ... accession="MS:1000511"
// ... value="N"/> before the binary data arrays, and nothing that could give the spectrum
// another level as the reader sees it (parameter groups, comments, processing
// instructions, references, single quotes, parameters among the arrays but outside any one
// of them, a spectrum inside it). Anything else is doubt, and doubt is 0: the spectrum is
// then read in full.

#include <string_view>

// span: a spectrum element, from its start tag to its end tag.
int PeekSpectrumLevel(std::string_view span);
