/*
 * Turns axis values and intensities into short text and joins them into the title line of a map.
 * Both forms of ReadableTitle end in AxisSummary, once for the m/z axis and once for the rows.
 * AxisValueText takes its decimals from the whole axis even when only a part is shown, so a value
 * reads the same at every zoom.
 */
#include "ReadingNumbers.h"

#include "PictureLayout.h"

#include <QString>

#include <cmath>

namespace
{
constexpr int MOST_DECIMALS = 6; // the file's own

// Zeros go only behind a decimal point, so that 100 stays 100. A small negative value such as
// -0.00 is cut down to -0, which the last line turns into 0.
std::string Trimmed(QString strText)
{
    if (strText.contains(QLatin1Char('.')))
    {
        while (strText.endsWith(QLatin1Char('0')))
            strText.chop(1);
        if (strText.endsWith(QLatin1Char('.')))
            strText.chop(1);
    }
    return strText == QLatin1String("-0") ? "0" : strText.toStdString();
}

// The bins nFirst to nLast of an axis of nBins.
std::string AxisSummary(const char* szName, const float* pAxis, uint32_t nBins, uint32_t nFirst,
                        uint32_t nLast, const char* szUnit)
{
    // An empty axis has to leave here: its range is still 0 to 0, which would count as one bin and
    // read pAxis[0].
    if (nBins == 0)
        return std::string(szName) + " no bins";
    const uint32_t nShown = nLast - nFirst + 1;
    return std::string(szName) + " " + AxisValueText(pAxis[nFirst], pAxis, nBins) + "–" +
           AxisValueText(pAxis[nLast], pAxis, nBins) + szUnit + ", " + std::to_string(nShown) +
           (nShown == 1 ? " bin" : " bins");
}
} // namespace

std::string AxisValueText(double dValue, const float* pAxis, uint32_t nBins)
{
    // Two digits of the step between bins: enough to tell neighbours apart.
    const double dStep =
        nBins > 1 ? std::fabs(double(pAxis[nBins - 1]) - pAxis[0]) / (nBins - 1) : 0.0;
    int nDecimals = MOST_DECIMALS;
    // A mean step of 0.25 gives ceil(0.602) + 1 = 2 decimals, so 7.800001 becomes 7.80 and is
    // trimmed to 7.8; a step of 30 gives 0 decimals.
    if (dStep > 0.0 && std::isfinite(dStep))
        nDecimals = std::clamp(int(std::ceil(-std::log10(dStep))) + 1, 0, MOST_DECIMALS);
    return Trimmed(QString::number(dValue, 'f', nDecimals));
}

std::string IntensityText(double dValue)
{
    return QString::number(dValue, 'g', 6).toStdString();
}

std::string ReadableTitle(const std::string& strFileName, const CGridView& grid)
{
    CCellRange whole;
    whole.m_nRowLast = grid.m_nRows ? grid.m_nRows - 1 : 0;
    whole.m_nMzLast = grid.m_nMz ? grid.m_nMz - 1 : 0;
    return ReadableTitle(strFileName, grid, whole);
}

std::string ReadableTitle(const std::string& strFileName, const CGridView& grid,
                          const CCellRange& range)
{
    const uint32_t nRows = grid.m_nRows;
    return strFileName + TITLE_SEPARATOR +
           AxisSummary("m/z", grid.m_pMzAxis, grid.m_nMz, range.m_nMzFirst, range.m_nMzLast, "") +
           TITLE_SEPARATOR +
           (grid.m_eRows == ERowAxis::Scan
                ? AxisSummary("scans", grid.m_pRowAxis, nRows, range.m_nRowFirst, range.m_nRowLast,
                              "")
                : AxisSummary(RowAxisWords(grid.m_eRows).m_szName, grid.m_pRowAxis, nRows,
                              range.m_nRowFirst, range.m_nRowLast,
                              RowAxisWords(grid.m_eRows).m_szUnit));
}
