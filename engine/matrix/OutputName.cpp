#include "matrix/OutputName.h"

std::string DefaultOutputName(const std::string& strInputPath)
{
    // Both separators count, so that a Windows path keeps its folders too.
    const size_t nSlash = strInputPath.find_last_of("/\\");
    const size_t nNameStart = nSlash == std::string::npos ? 0 : nSlash + 1;
    if (nNameStart == strInputPath.size())
        return strInputPath + "matrix.csv";
    const size_t nDot = strInputPath.find('.', nNameStart + 1);
    return strInputPath.substr(0, nDot) + ".csv";
}
