#pragma once
// The controlled-vocabulary terms that the mzML reader acts on: PSI-MS (MS:) and the Unit
// Ontology (UO:), by accession, as mzML names them.

#include <string_view>

// Spectrum terms.
constexpr std::string_view CV_MS_LEVEL = "MS:1000511";         // ms level (value: 1, 2, ...)
constexpr std::string_view CV_MS1_SPECTRUM = "MS:1000579";     // MS1 spectrum
constexpr std::string_view CV_MSN_SPECTRUM = "MS:1000580";     // MSn spectrum
constexpr std::string_view CV_SCAN_START_TIME = "MS:1000016";  // scan start time
constexpr std::string_view CV_ISOLATION_TARGET = "MS:1000827"; // isolation window target m/z
constexpr std::string_view CV_UNIT_MINUTE = "UO:0000031";      // minute
constexpr std::string_view CV_UNIT_SECOND = "UO:0000010";      // second

// Binary data array terms.
constexpr std::string_view CV_MZ_ARRAY = "MS:1000514";             // m/z array
constexpr std::string_view CV_INTENSITY_ARRAY = "MS:1000515";      // intensity array
constexpr std::string_view CV_FLOAT_32 = "MS:1000521";             // 32-bit float
constexpr std::string_view CV_FLOAT_64 = "MS:1000523";             // 64-bit float
constexpr std::string_view CV_NO_COMPRESSION = "MS:1000576";       // no compression
constexpr std::string_view CV_ZLIB_COMPRESSION = "MS:1000574";     // zlib compression
constexpr std::string_view CV_INTEGER_32 = "MS:1000519";           // 32-bit integer
constexpr std::string_view CV_FLOAT_16 = "MS:1000520";             // 16-bit float
constexpr std::string_view CV_INTEGER_64 = "MS:1000522";           // 64-bit integer
constexpr std::string_view CV_NULL_TERMINATED_TEXT = "MS:1001479"; // null-terminated ASCII
constexpr std::string_view CV_NUMPRESS_LINEAR = "MS:1002312";      // MS-Numpress linear prediction
constexpr std::string_view CV_NUMPRESS_PIC = "MS:1002313";         // MS-Numpress positive integer
constexpr std::string_view CV_NUMPRESS_SLOF = "MS:1002314";        // MS-Numpress short logged float
constexpr std::string_view CV_NUMPRESS_LINEAR_ZLIB = "MS:1002746"; // linear prediction, zlib
constexpr std::string_view CV_NUMPRESS_PIC_ZLIB = "MS:1002747";    // positive integer, zlib
constexpr std::string_view CV_NUMPRESS_SLOF_ZLIB = "MS:1002748";   // short logged float, zlib
