/*
 * Converts grid files between JSON and CGridFile. Reading goes from ReadGridFile through ParseGrid
 * to ParseMzAxis and the small readers for ranges, floats and units; the first error found is
 * returned as text and ends the parse. ParseGrid fills a local grid and copies it out at the end,
 * so a rejected file leaves the caller's grid unchanged. GridJson goes the other way and writes
 * the keys that ParseGrid looks up, so a change to a key or its meaning has to be made on both
 * sides.
 */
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
    // Checked while still a double: 1e39 is finite here but has no float value to convert to.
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
    // The type test comes first so that get reads only unsigned integers. -1 and 651.0 are refused
    // by it, 0 and 4294967296 by the range tests.
    if (it == object.end() || !it->is_number_unsigned() || it->get<uint64_t>() == 0 ||
        it->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return std::string(szAxis) + ".bins must be a whole number from 1 to 4294967295";
    read.m_nBins = uint32_t(it->get<uint64_t>());
    range = read;
    return {};
}

// The unit of a mobility axis: absent or null for one not stated.
std::string ReadUnit(const CJson& object, const char* szAxis, std::string& strUnit)
{
    const auto it = object.find("unit");
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string() || it->get<std::string>().empty())
        return std::string(szAxis) + ".unit must be a unit's name, such as Vs/cm^2 or ms";
    strUnit = it->get<std::string>();
    return {};
}

CJson RangeJson(const CAxisRange& range)
{
    return {{"start", JsonFloat(range.m_fStart)},
            {"end", JsonFloat(range.m_fEnd)},
            {"bins", range.m_nBins}};
}
} // namespace

// Changes only grid.m_mz, and only on success. Width and ppm axes leave m_nBins at 0, as
// ParseMzRange does.
std::string ParseMzAxis(const CJson& axis, CGridFile& grid)
{
    if (!axis.is_object())
        return "mz must be an object";
    const auto kind = axis.find("kind");
    // A missing kind means count, while a kind that is not a string becomes empty and fails the
    // check of the names below.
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
    // The kind is also the key of its value: "kind": "ppm" goes with "ppm": 5.
    const auto perBin = axis.find(strKind);
    if (perBin == axis.end() || !perBin->is_number() || !std::isfinite(perBin->get<double>()) ||
        !(perBin->get<double>() > 0.0))
        return "mz." + strKind + " must be a finite number above 0";
    if (strKind == "ppm" && !(range.m_fStart > 0.0f))
        return "mz.start must be above 0 for ppm bins";
    // The dereference relies on FromName knowing "width" and "ppm", the only two strings that get
    // this far.
    range.m_eKind = *FromName<EMzBinKind>(strKind);
    range.m_dPerBin = perBin->get<double>();
    grid.m_mz = range;
    return {};
}

std::string ParseGrid(const std::string& strText, CGridFile& grid)
{
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const CJson root = CJson::parse(strText, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return "not a JSON object";
    const auto version = root.find("grid_version");
    // A file without a version is accepted. When there is one it must be an integer, so 1.0 is
    // refused although it equals 1.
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
    // A missing axis and one that is not a string both end as nullopt and share the error below.
    const std::optional<ERowAxis> eAxis = axis != rows->end() && axis->is_string()
                                              ? FromName<ERowAxis>(axis->get<std::string>())
                                              : std::nullopt;
    if (!eAxis)
        return "rows.axis must be one of " + NameList<ERowAxis>(", ");
    read.m_eRows = *eAxis;
    strError = ReadRange(*rows, "rows", read.m_rows);
    // A unit beside scan or time rows is not looked at.
    if (strError.empty() && read.m_eRows == ERowAxis::Mobility)
        strError = ReadUnit(*rows, "rows", read.m_strMobilityUnit);
    if (!strError.empty())
        return strError;
    const auto mobility = root.find("mobility");
    if (mobility != root.end() && !mobility->is_null())
    {
        // Both axes would share m_strMobilityUnit, and a grid has at most one mobility axis.
        if (read.m_eRows == ERowAxis::Mobility)
            return "mobility must be left out when the rows are ion mobility";
        // ReadRange refuses 0 bins, so a mobility axis that was read can't be mistaken for none,
        // which m_nBins == 0 stands for.
        strError = ReadRange(*mobility, "mobility", read.m_mobility);
        if (strError.empty())
            strError = ReadUnit(*mobility, "mobility", read.m_strMobilityUnit);
        if (!strError.empty())
            return strError;
    }
    grid = read;
    return {};
}

std::string ReadGridFile(const std::string& strPath, CGridFile& grid)
{
    std::string strText;
    const std::string strError = ReadCappedFile(strPath, MAX_GRID_FILE_BYTES, strText);
    // The text is parsed only if reading it gave no error; either step's error is passed on
    // unchanged.
    return strError.empty() ? ParseGrid(strText, grid) : strError;
}

CJson GridJson(const CGridFile& grid)
{
    const CAxisRange& m = grid.m_mz;
    CJson mz = {{"kind", NameOf(m.m_eKind)}};
    // Merges start, end and bins into the object that already holds the kind.
    mz.update(RangeJson(m));
    if (m.m_eKind == EMzBinKind::Ppm || m.m_eKind == EMzBinKind::Width)
    {
        // These kinds carry no count, so "bins" gives way to the kind's own key: 5 ppm from 50 to
        // 700 is written with "ppm": 5.
        mz.erase("bins");
        mz[NameOf(m.m_eKind)] = m.m_dPerBin;
    }
    // Null rather than an empty string, because ReadUnit takes null as not stated but refuses "".
    const CJson unit =
        grid.m_strMobilityUnit.empty() ? CJson(nullptr) : CJson(grid.m_strMobilityUnit);
    CJson rows = {{"axis", NameOf(grid.m_eRows)}};
    rows.update(RangeJson(grid.m_rows));
    if (grid.m_eRows == ERowAxis::Mobility)
        rows["unit"] = unit;
    CJson json = {
        {"grid", "orvanto grid"}, {"grid_version", GRID_VERSION}, {"mz", mz}, {"rows", rows}};
    // The object is left out altogether without a third axis; written with 0 bins it would be
    // refused on reading.
    if (grid.m_mobility.m_nBins != 0)
    {
        json["mobility"] = RangeJson(grid.m_mobility);
        json["mobility"]["unit"] = unit;
    }
    return json;
}
