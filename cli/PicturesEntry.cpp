// The entry points of orvanto-cli-pictures.so, the module that draws the command line's
// pictures (PictureModule.h tells why it is apart).

#include "Matrix.h"
#include "MatrixPicture.h"
#include "MatrixReader.h"
#include "PaintingContext.h"
#include "RunSource.h"

#include <filesystem>
#include <string>

namespace
{
std::string Save(const CMatrixPicture& picture, const std::string& strPicture)
{
    // The error text doubles as the result: an empty one means the picture was written.
    const QString strError = picture.SavePng(QString::fromStdString(strPicture));
    if (strError.isEmpty())
        return {};
    return "cannot write the picture " + strPicture + ": " + strError.toStdString();
}
} // namespace

// C linkage keeps the names unmangled, as the loader looks them up by plain text. The parameters
// are still C++ types, so the program and the module must agree on their layout and on each
// signature.
extern "C"
{
    __attribute__((visibility("default"))) void* OrvantoPicturesBegin()
    {
        return new CPaintingContext;
    }

    // Takes the pointer that OrvantoPicturesBegin returned; the cast back to the same type lets
    // delete run the right destructor.
    __attribute__((visibility("default"))) void OrvantoPicturesEnd(void* pContext)
    {
        delete static_cast<CPaintingContext*>(pContext);
    }

    __attribute__((visibility("default"))) std::string
    OrvantoDrawGrid(const CGridView& grid, const std::string& strFileName,
                    const std::string& strAveraging, bool bLinear, const std::string& strPicture)
    {
        CPictureOptions options;
        options.m_strTitle = PictureTitle(strFileName, grid, strAveraging);
        options.m_bLinear = bLinear;
        return Save(CMatrixPicture(grid, options), strPicture);
    }

    __attribute__((visibility("default"))) std::string OrvantoDrawRun(const std::string& strMatrix,
                                                                      uint32_t nRun, bool bLinear,
                                                                      const std::string& strPicture)
    {
        std::string strError;
        const std::unique_ptr<CRunSource> pSource = OpenRunSource(strMatrix, strError);
        if (!pSource)
            return strError;
        // nRun counts from 0 but the messages count from 1 as the option does: nRun 3 in a file of
        // 3 runs gives "it holds 3 runs; --run 4 is not one of them".
        if (nRun >= pSource->RunCount())
            return pSource->RunCount() == 1
                       ? "it holds one run; --run 1 is the only one"
                       : "it holds " + std::to_string(pSource->RunCount()) + " runs; --run " +
                             std::to_string(nRun + 1) + " is not one of them";
        CMatrix matrix;
        strError = pSource->LoadRun(nRun, matrix, {});
        if (!strError.empty())
            return strError;
        std::string strName = std::filesystem::path(strMatrix).filename().string();
        // Only a file of several runs needs the run in its title; nRun 1 adds "run 2: " and that
        // run's name after the separator.
        if (pSource->RunCount() > 1)
            strName += TITLE_SEPARATOR + std::string("run ") + std::to_string(nRun + 1) + ": " +
                       pSource->RunName(nRun);
        // The picture is drawn and saved within this call, while the matrix behind the view is
        // still alive.
        return OrvantoDrawGrid(matrix.View(), strName, "", bLinear, strPicture);
    }
}
