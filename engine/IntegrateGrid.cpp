// The averaging pass: per row, each cell divided by the row's header lines ("Integrate
// m/z"); per cell, each cell divided by its peaks. Cells are divided in double precision
// and stored back as floats. Sums and maxima stay as the read pass left them; counts become
// the cells' values.

#include "BinningJob.h"

int CBinningJob::IntegrateGrid()
{
    SetStatus("Integrating...", -1.0f);

    // A row of a cube holds its K mobility bins' cells, averaged alike.
    const size_t nRowCells = size_t(m_nMzBins) * m_nThirdBins, nRows = m_nRowBins;
    float* const pIntensity = m_pIntensity.get();
    const EAggregation eAggregation = m_parameters.Aggregation();
    if (eAggregation == EAggregation::Count)
    {
        const uint32_t* const pCellPoints = m_pCellPoints.get();
        for (size_t k = 0; k < nRows * nRowCells; ++k)
            pIntensity[k] = float(pCellPoints[k]);
    }
    else if (eAggregation == EAggregation::ScanMean)
    {
        for (size_t i = 0; i < nRows; ++i)
        {
            const uint32_t nLines = m_pRowScans[i];
            if (nLines <= 1) // one line leaves its sums as they are, none has nothing
                continue;
            float* const pRow = pIntensity + i * nRowCells;
            for (size_t j = 0; j < nRowCells; ++j)
                pRow[j] = float(double(pRow[j]) / double(nLines));
        }
    }
    else if (eAggregation == EAggregation::PeakMean)
    {
        const uint32_t* const pCellPoints = m_pCellPoints.get();
        for (size_t k = 0; k < nRows * nRowCells; ++k)
            if (pCellPoints[k] != 0)
                pIntensity[k] = float(double(pIntensity[k]) / double(pCellPoints[k]));
    }

    SetStatus("Integrating Complete", -1.0f);
    return 1;
}
