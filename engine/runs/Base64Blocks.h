#pragma once
// Base64 decoded 32 characters at a time with AVX2, where the processor has it (chosen when
// the program runs: Debian builds for every x86-64). A measurement made this worth writing:
// the table decoder took a tenth of the time of a whole mzML run.

#include <cstddef>
#include <cstdint>

// Decodes whole blocks of 32 alphabet characters from p on (no white space, no padding), and
// stops before the first block that holds anything else or runs past nChars. Each block
// writes 32 bytes at pOut, of which 24 are the decoded ones: pOut must have 8 bytes of room
// beyond them. Returns the characters decoded (a multiple of 32); 0 without AVX2.
size_t DecodeBase64Blocks(const uint8_t* p, size_t nChars, uint8_t* pOut);
