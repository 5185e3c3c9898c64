#pragma once
// Picks the reader for an input by its content.

#include "RecordSource.h"

#include <memory>
#include <string>

// Opens an input for the read passes, with the reader that its first bytes call for
// (runs/InputFormat.h); null when it cannot be opened (missing, no permission, a folder, no
// memory). Pipes and devices are read as text exports without a look at their content.
std::unique_ptr<CRecordSource> OpenRecordSource(const std::string& strPath,
                                                const CSourceOptions& options);
