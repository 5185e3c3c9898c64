#include "MatrixFile.h"

#include "EnumNames.h"
#include "matrix/FloatFormat.h"
#include "matrix/MatrixLines.h"
#include "matrix/OutputFile.h"

#include <cerrno>
#include <cstring>

namespace
{
void AppendText(COutputFile& file, const char* szText)
{
    const size_t nLength = std::strlen(szText);
    char* p = file.Reserve(nLength);
    std::memcpy(p, szText, nLength);
    file.Advance(p + nLength);
}

// Appends cSeparator and the number.
void AppendNumber(COutputFile& file, char cSeparator, float fValue)
{
    char* p = file.Reserve(MAX_FIXED6_LENGTH + 1);
    *p++ = cSeparator;
    file.Advance(FormatFixed6(p, fValue));
}

// One line per m/z bin and one column per row bin, the axes as the first line and the first
// column. fnGoOn is asked before every line.
int WriteCsv(COutputFile& file, const CGridView& grid, ERowAxis eRows, const FnGoOn& fnGoOn)
{
    AppendText(file, eRows == ERowAxis::Scan   ? "ScanNum->"
                     : eRows == ERowAxis::Time ? "RetentionTime->"
                                               : "IonMobility->");
    for (uint32_t i = 0; i < grid.m_nRows; ++i)
        AppendNumber(file, ',', grid.m_pRowAxis[i]);

    CMatrixLines lines(grid.m_pMzAxis, grid.m_pValues, grid.m_nMz, grid.m_nRows);
    for (uint32_t j = 0; j < grid.m_nMz && !file.Failed(); ++j)
    {
        if (!fnGoOn(j))
            return ECANCELED;
        const char* pText;
        size_t nLength;
        if (!lines.Line(j, pText, nLength))
            return ENOMEM;
        file.Append(pText, nLength);
    }
    AppendText(file, "\n");
    return 0;
}
} // namespace

int WriteMatrix(COutputFile& file, const CGridView& grid, EMatrixFormat eFormat, ERowAxis eRows,
                const FnGoOn& fnGoOn)
{
    if (grid.IsCube() && eFormat != EMatrixFormat::Npy)
        return EINVAL; // refused before the grid is made; a matrix format holds two axes
    switch (eFormat)
    {
        case EMatrixFormat::Csv:
            return WriteCsv(file, grid, eRows, fnGoOn);
        case EMatrixFormat::Npy:
            return WriteNpy(file, grid, fnGoOn);
        case EMatrixFormat::Npz:
            return WriteNpz(file, grid, NameOf(eRows), fnGoOn);
    }
    return EINVAL;
}
