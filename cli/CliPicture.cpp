// The pictures of orvanto-cli: beside each matrix of a process run (--png), and of a matrix
// file (render). Both draw through the same picture code as the matrix window.

#include "CliTool.h"

#include "BinningJob.h"
#include "CliHost.h"
#include "MatrixPicture.h"
#include "MatrixReader.h"
#include "PaintingContext.h"

#include <filesystem>

namespace
{
std::string FileNameOf(const std::string& strPath)
{
    return std::filesystem::path(strPath).filename().string();
}

std::string Save(const CMatrixPicture& picture, const std::string& strPicture)
{
    const QString strError = picture.SavePng(QString::fromStdString(strPicture));
    if (strError.isEmpty())
        return {};
    return "cannot write the picture " + strPicture + ": " + strError.toStdString();
}
} // namespace

std::string CCliTool::PictureFor(const std::string& strMatrix) const
{
    if (m_strPng.empty())
        return {};
    std::error_code error;
    if (!std::filesystem::is_directory(m_strPng, error))
        return m_strPng;
    const std::filesystem::path name = std::filesystem::path(strMatrix).filename();
    return (std::filesystem::path(m_strPng) / name).replace_extension(".png").string();
}

std::string CCliTool::WriteJobPicture(CBinningJob& job, const std::string& strInput,
                                      const std::string& strPicture)
{
    // The pass has ended, so the grid is the job's alone to read without the lock.
    CGridView grid;
    grid.m_pMzAxis = job.m_pMzAxis.get();
    grid.m_pRowAxis = job.m_pRowAxis.get();
    grid.m_pValues = job.m_pIntensity.get();
    grid.m_nMz = job.m_nMzBins;
    grid.m_nRows = job.m_nRowBins;
    grid.m_bTimeRows = job.m_nAxis != 0;
    CPictureOptions options;
    options.m_strTitle =
        PictureTitle(FileNameOf(strInput), grid,
                     job.m_bIntegrate ? "mean over each row's scans" : "mean of each cell's peaks");
    options.m_bLinear = m_bLinear;
    return Save(CMatrixPicture(grid, options), strPicture);
}

std::string CCliTool::WriteFilePicture(const std::string& strMatrix, const std::string& strPicture)
{
    CMatrix matrix;
    const std::string strError = ReadMatrixFile(strMatrix, matrix);
    if (!strError.empty())
        return strError;
    CPictureOptions options;
    options.m_strTitle = PictureTitle(FileNameOf(strMatrix), matrix.View(), "");
    options.m_bLinear = m_bLinear;
    return Save(CMatrixPicture(matrix.View(), options), strPicture);
}

EOutcome CCliTool::RunRender()
{
    const std::string& strMatrix = m_inputs.front();
    std::string strReason = CCliHost::RefuseOutput(m_strOutput, m_bForce);
    if (strReason.empty())
    {
        m_pPainting = std::make_unique<CPaintingContext>();
        strReason = WriteFilePicture(strMatrix, m_strOutput);
    }
    if (!strReason.empty())
        ReportFailure(strMatrix, strReason);
    return Finish();
}
