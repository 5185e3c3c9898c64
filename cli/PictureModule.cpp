/*
 * Loads the drawing module at the first picture asked for and passes each request on to it. Both
 * draw calls go through Load, which finds the module, binds its functions and begins a drawing
 * context; later calls reuse that context, which the destructor ends. Failures come back as text,
 * empty meaning success.
 */
#include "PictureModule.h"

#include <dlfcn.h>
#include <filesystem>

namespace
{
// T is deduced from the pointer passed in, and dlsym checks the name alone, so a signature changed
// on one side only goes unnoticed here.
template <class T>
bool Resolve(void* pLibrary, const char* szName, T& pfn)
{
    pfn = reinterpret_cast<T>(::dlsym(pLibrary, szName));
    return pfn != nullptr;
}
} // namespace

CPictureModule::~CPictureModule()
{
    // The context is set last in Load, so when it is non-null m_pfnEnd is bound too.
    if (m_pContext)
        m_pfnEnd(m_pContext);
    // The module stays loaded: Qt keeps threads and handlers that outlive its objects.
}

std::string CPictureModule::Load()
{
    if (m_pContext)
        return {};
    // Beside the program in a build; once installed, in the library folder's orvanto/ under
    // the prefix that holds the program's folder.
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    std::filesystem::path module = folder / "orvanto-cli-pictures.so";
    if (!std::filesystem::exists(module, error))
        module = folder.parent_path() / ORVANTO_PICTURES_DIR / "orvanto-cli-pictures.so";
    // RTLD_NOW makes a missing function fail here with a message, not later in the middle of a
    // drawing.
    m_pLibrary = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_pLibrary)
        return std::string("cannot load the picture module: ") + ::dlerror();
    void* (*pfnBegin)() = nullptr;
    if (!Resolve(m_pLibrary, "OrvantoPicturesBegin", pfnBegin) ||
        !Resolve(m_pLibrary, "OrvantoPicturesEnd", m_pfnEnd) ||
        !Resolve(m_pLibrary, "OrvantoDrawGrid", m_pfnDrawGrid) ||
        !Resolve(m_pLibrary, "OrvantoDrawRun", m_pfnDrawFile))
        return "the picture module " + module.string() + " is not the one of this program";
    m_pContext = pfnBegin();
    return {};
}

std::string CPictureModule::DrawGrid(const CGridView& grid, const std::string& strFileName,
                                     const std::string& strAveraging, bool bLinear,
                                     const std::string& strPicture)
{
    std::string strError = Load();
    return strError.empty() ? m_pfnDrawGrid(grid, strFileName, strAveraging, bLinear, strPicture)
                            : strError;
}

std::string CPictureModule::DrawFile(const std::string& strMatrix, uint32_t nRun, bool bLinear,
                                     const std::string& strPicture)
{
    std::string strError = Load();
    return strError.empty() ? m_pfnDrawFile(strMatrix, nRun, bLinear, strPicture) : strError;
}
