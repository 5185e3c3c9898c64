#pragma once
// Numbers for a reader rather than for the file: an axis value with as many decimals as the
// spacing of its bins needs (7.8, not the file's 7.800001), an intensity to six significant
// digits, and the title line of a map in those terms.

#include "Matrix.h"
#include "ViewSteps.h"

#include <string>

// A value of an axis of nBins values from pAxis[0] to pAxis[nBins - 1].
std::string AxisValueText(double dValue, const float* pAxis, uint32_t nBins);
std::string IntensityText(double dValue);
// As PictureTitle, with the axis ends so rounded; of the cells of range, when given, in the
// whole grid's rounding.
std::string ReadableTitle(const std::string& strFileName, const CGridView& grid);
std::string ReadableTitle(const std::string& strFileName, const CGridView& grid,
                          const CCellRange& range);
