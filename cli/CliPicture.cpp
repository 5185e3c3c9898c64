// The pictures of orvanto-cli: beside each matrix of a process run (--png), and of a matrix
// file (render). Both draw through the same picture code as the matrix window.

#include "CliTool.h"

#include "PictureModule.h"

#include <filesystem>

// The answer is empty without --png, a path in the folder when --png names one, and otherwise the
// --png path as it stands. With --png pics, the matrix out/run.csv gets pics/run.png.
std::string CCliTool::PictureFor(const std::string& strMatrix) const
{
    if (m_strPng.empty())
        return {};
    std::error_code error;
    // The error-code form does not throw: a path that does not exist yet is simply no folder, and
    // so becomes the file to write.
    if (!std::filesystem::is_directory(m_strPng, error))
        return m_strPng;
    const std::filesystem::path name = std::filesystem::path(strMatrix).filename();
    return (std::filesystem::path(m_strPng) / name).replace_extension(".png").string();
}

std::string CCliTool::DrawGridPicture(const CGridView& grid, const CBinningParameters& parameters,
                                      const std::string& strInput, const std::string& strPicture)
{
    const std::string strMissing = MissingFolder(strPicture);
    if (!strMissing.empty())
        return "cannot write the picture " + strPicture + ": " + strMissing;
    // The grid comes in const, so the row axis of this run's parameters is set on a copy.
    CGridView view = grid;
    view.m_eRows = parameters.RowAxis();
    return m_pPictures->DrawGrid(view, std::filesystem::path(strInput).filename().string(),
                                 parameters.m_bIntegrate ? "mean over each row's scans"
                                                         : "mean of each cell's peaks",
                                 m_bLinear, strPicture);
}

std::string CCliTool::WriteFilePicture(const std::string& strMatrix, const std::string& strPicture)
{
    const std::string strMissing = MissingFolder(strPicture);
    if (!strMissing.empty())
        return "cannot write the picture " + strPicture + ": " + strMissing;
    // --run counts from 1 and DrawFile from 0: --run 3 passes 2.
    return m_pPictures->DrawFile(strMatrix, m_nRenderRun - 1, m_bLinear, strPicture);
}

EOutcome CCliTool::RunRender()
{
    // The render command expects exactly one MATRIX, so front() has an element.
    const std::string& strMatrix = m_inputs.front();
    std::string strReason = RefuseOutput(m_strOutput, m_bForce);
    if (strReason.empty())
    {
        strReason = WriteFilePicture(strMatrix, m_strOutput);
    }
    if (!strReason.empty())
        ReportFailure(strMatrix, strReason);
    return Finish();
}
