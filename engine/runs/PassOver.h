#pragma once
// A spectrum of an mzML run read off its bytes without parsing them, so that one of another
// MS level can be passed over at the speed of a search: one walk from '<' to '<' finds its
// end tag (where a search for "</spectrum>" finds it), each tag ending at its first '>'
// outside quoted values and end tags matching start tags, as the parser reads them; a '<'
// inside a tag or a value is a fault, and a spectrum with a fault that could move its end is
// left to the parser, which tells it (one that moves nothing, such as a repeated attribute,
// goes untold: the spectrum is left out either way). Its level is read from its bytes only
// in the plain shape: exactly one "ms level" parameter, written as <cvParam ...
// accession="MS:1000511" ... value="N"/> before the binary data arrays, and nothing that
// could give the spectrum another level as the reader sees it (parameter groups, comments,
// processing instructions, references, single quotes, namespace prefixes, parameters among
// the arrays but outside any one of them, a spectrum inside it). Anything else is doubt, and
// in doubt the spectrum is read in full.
// Nothing else of a spectrum passed over is missed: the polarity and ion mobility that the
// reader reports are those of the spectra of the level asked for.

#include <cstddef>
#include <string_view>

class CSpectrumPeek
{
public:
    // Up to the end of its end tag; 0: left to a search (so is the end of a spectrum whose
    // first level parameter names the level asked for: it is read in full without the walk).
    size_t m_nSpan = 0;
    bool m_bOtherLevel = false; // its level is for sure not the one asked for
};

// text: from a spectrum's start tag on, as far as it has been read (it may hold more than
// the spectrum, or less).
CSpectrumPeek PeekSpectrum(std::string_view text, unsigned nLevel);
