/*
 * Opens the path with a line reader that the caller then owns; null when it won't open.
 */
#include "RecordSource.h"

#include "LineReader.h"

std::unique_ptr<CRecordSource> OpenRecordSource(const std::string& strPath,
                                                const CSourceOptions& options)
{
    auto pReader = std::make_unique<CLineReader>();
    if (!pReader->Open(strPath, options))
        return nullptr;
    return pReader;
}
