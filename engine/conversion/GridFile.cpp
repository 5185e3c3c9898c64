#include "GridFile.h"

#include "BinningParameters.h"
#include "EnumNames.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int GRID_VERSION = 1;
// A grid file is a few hundred bytes; more than this is not one.
constexpr uint64_t MAX_GRID_FILE_BYTES = uint64_t(1) << 20;

// A finite number that a float holds, or what is wrong.
std::string ReadFloat(const CJson& object, const char* szAxis, const char* szKey, float& fValue)
{
    const auto it = object.find(szKey);
    const std::string strName = std::string(szAxis) + "." + szKey;
    if (it == object.end() || !it->is_number())
        return strName + " must be a number";
    const double d = it->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        return strName + " must be a finite number that a float holds";
    fValue = float(d);
    return {};
}

std::string ReadRange(const CJson& object, const char* szAxis, CAxisRange& range)
{
    if (!object.is_object())
        return std::string(szAxis) + " must be an object";
    CAxisRange read;
    std::string strError = ReadFloat(object, szAxis, "start", read.m_fStart);
    if (strError.empty())
        strError = ReadFloat(object, szAxis, "end", read.m_fEnd);
    if (!strError.empty())
        return strError;
    const auto it = object.find("bins");
    if (it == object.end() || !it->is_number_unsigned() || it->get<uint64_t>() == 0 ||
        it->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return std::string(szAxis) + ".bins must be a whole number from 1 to 4294967295";
    read.m_nBins = uint32_t(it->get<uint64_t>());
    range = read;
    return {};
}

CJson RangeJson(const CAxisRange& range)
{
    return {{"start", JsonFloat(range.m_fStart)},
            {"end", JsonFloat(range.m_fEnd)},
            {"bins", range.m_nBins}};
}
} // namespace

std::string ParseMzAxis(const CJson& axis, CGridFile& grid)
{
    if (!axis.is_object())
        return "mz must be an object";
    const auto kind = axis.find("kind");
    const std::string strKind = kind == axis.end()  ? "count"
                                : kind->is_string() ? kind->get<std::string>()
                                                    : "";
    if (strKind == "count")
    {
        CAxisRange range;
        const std::string strError = ReadRange(axis, "mz", range);
        if (strError.empty())
            grid.m_mz = range;
        return strError;
    }
    if (strKind != "width" && strKind != "ppm")
        return "mz.kind must be one of " + NameList<EMzBinKind>(", ");
    CAxisRange range;
    std::string strError = ReadFloat(axis, "mz", "start", range.m_fStart);
    if (strError.empty())
        strError = ReadFloat(axis, "mz", "end", range.m_fEnd);
    if (!strError.empty())
        return strError;
    const auto perBin = axis.find(strKind);
    if (perBin == axis.end() || !perBin->is_number() || !std::isfinite(perBin->get<double>()) ||
        !(perBin->get<double>() > 0.0))
        return "mz." + strKind + " must be a finite number above 0";
    if (strKind == "ppm" && !(range.m_fStart > 0.0f))
        return "mz.start must be above 0 for ppm bins";
    range.m_eKind = *FromName<EMzBinKind>(strKind);
    range.m_dPerBin = perBin->get<double>();
    grid.m_mz = range;
    return {};
}

std::string ParseGrid(const std::string& strText, CGridFile& grid)
{
    const CJson root = CJson::parse(strText, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return "not a JSON object";
    const auto version = root.find("grid_version");
    if (version != root.end() && (!version->is_number_integer() || *version != GRID_VERSION))
        return "grid_version " + version->dump() + " is not one this program reads (1)";
    CGridFile read;
    const auto mz = root.find("mz");
    if (mz == root.end())
        return "no mz axis";
    std::string strError = ParseMzAxis(*mz, read);
    if (!strError.empty())
        return strError;
    const auto rows = root.find("rows");
    if (rows == root.end())
        return "no rows axis";
    if (!rows->is_object())
        return "rows must be an object";
    const auto axis = rows->find("axis");
    const std::optional<ERowAxis> eAxis = axis != rows->end() && axis->is_string()
                                              ? FromName<ERowAxis>(axis->get<std::string>())
                                              : std::nullopt;
    if (!eAxis || *eAxis == ERowAxis::Mobility)
        return "rows.axis must be scan or time";
    read.m_bTime = *eAxis == ERowAxis::Time;
    strError = ReadRange(*rows, "rows", read.m_rows);
    if (!strError.empty())
        return strError;
    grid = read;
    return {};
}

std::string ReadGridFile(const std::string& strPath, CGridFile& grid)
{
    std::string strText;
    const std::string strError = ReadCappedFile(strPath, MAX_GRID_FILE_BYTES, strText);
    return strError.empty() ? ParseGrid(strText, grid) : strError;
}

CJson GridJson(const CGridFile& grid)
{
    const CAxisRange& m = grid.m_mz;
    CJson mz = {{"kind", NameOf(m.m_eKind)}};
    mz.update(RangeJson(m));
    if (m.m_eKind == EMzBinKind::Ppm || m.m_eKind == EMzBinKind::Width)
    {
        mz.erase("bins");
        mz[NameOf(m.m_eKind)] = m.m_dPerBin;
    }
    CJson rows = {{"axis", NameOf(grid.m_bTime ? ERowAxis::Time : ERowAxis::Scan)}};
    rows.update(RangeJson(grid.m_rows));
    return {{"grid", "orvanto grid"}, {"grid_version", GRID_VERSION}, {"mz", mz}, {"rows", rows}};
}
