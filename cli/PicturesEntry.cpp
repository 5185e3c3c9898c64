// The entry points of orvanto-cli-pictures.so, the module that draws the command line's
// pictures (PictureModule.h tells why it is apart).

#include "Matrix.h"
#include "MatrixPicture.h"
#include "MatrixReader.h"
#include "PaintingContext.h"

#include <filesystem>
#include <string>

namespace
{
std::string Save(const CMatrixPicture& picture, const std::string& strPicture)
{
    const QString strError = picture.SavePng(QString::fromStdString(strPicture));
    if (strError.isEmpty())
        return {};
    return "cannot write the picture " + strPicture + ": " + strError.toStdString();
}
} // namespace

extern "C"
{
    __attribute__((visibility("default"))) void* OrvantoPicturesBegin()
    {
        return new CPaintingContext;
    }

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

    __attribute__((visibility("default"))) std::string
    OrvantoDrawFile(const std::string& strMatrix, bool bLinear, const std::string& strPicture)
    {
        CMatrix matrix;
        const std::string strError = ReadMatrixFile(strMatrix, matrix);
        if (!strError.empty())
            return strError;
        return OrvantoDrawGrid(matrix.View(), std::filesystem::path(strMatrix).filename().string(),
                               "", bLinear, strPicture);
    }
}
