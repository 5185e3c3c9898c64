#pragma once
// The pictures of orvanto-cli are drawn in a module of their own (orvanto-cli-pictures.so,
// beside the executable) that is loaded only when a command asks for a picture: the module
// brings Qt, whose libraries would otherwise add some 20 ms to the start of every run.

#include "Matrix.h"

#include <string>

class CPictureModule
{
public:
    CPictureModule() = default;
    ~CPictureModule();
    CPictureModule(const CPictureModule&) = delete;
    CPictureModule& operator=(const CPictureModule&) = delete;

    // Loads the module and readies drawing; call on the main thread. Empty on success (also
    // when it is loaded already), else why it cannot be loaded.
    std::string Load();

    // Each returns an empty string on success, else why the picture was not written.
    std::string DrawGrid(const CGridView& grid, const std::string& strFileName,
                         const std::string& strAveraging, bool bLinear,
                         const std::string& strPicture);
    // Run nRun (from 0) of the file: a matrix holds one, a stacked study several.
    std::string DrawFile(const std::string& strMatrix, uint32_t nRun, bool bLinear,
                         const std::string& strPicture);

private:
    void* m_pLibrary = nullptr;
    void* m_pContext = nullptr; // the module's drawing context
    void (*m_pfnEnd)(void*) = nullptr;
    std::string (*m_pfnDrawGrid)(const CGridView&, const std::string&, const std::string&, bool,
                                 const std::string&) = nullptr;
    std::string (*m_pfnDrawFile)(const std::string&, uint32_t, bool, const std::string&) = nullptr;
};
