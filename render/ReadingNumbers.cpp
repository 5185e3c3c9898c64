#include "ReadingNumbers.h"

#include "PictureLayout.h"

#include <QString>

#include <cmath>

namespace
{
constexpr int MOST_DECIMALS = 6; // the file's own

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

std::string AxisSummary(const char* szName, const float* pAxis, uint32_t nBins, const char* szUnit)
{
    if (nBins == 0)
        return std::string(szName) + " no bins";
    return std::string(szName) + " " + AxisValueText(pAxis[0], pAxis, nBins) + "–" +
           AxisValueText(pAxis[nBins - 1], pAxis, nBins) + szUnit + ", " + std::to_string(nBins) +
           (nBins == 1 ? " bin" : " bins");
}
} // namespace

std::string AxisValueText(double dValue, const float* pAxis, uint32_t nBins)
{
    // Two digits of the step between bins: enough to tell neighbours apart.
    const double dStep =
        nBins > 1 ? std::fabs(double(pAxis[nBins - 1]) - pAxis[0]) / (nBins - 1) : 0.0;
    int nDecimals = MOST_DECIMALS;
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
    return strFileName + TITLE_SEPARATOR + AxisSummary("m/z", grid.m_pMzAxis, grid.m_nMz, "") +
           TITLE_SEPARATOR +
           (grid.m_bTimeRows ? AxisSummary("retention time", grid.m_pRowAxis, grid.m_nRows, " min")
                             : AxisSummary("scans", grid.m_pRowAxis, grid.m_nRows, ""));
}
