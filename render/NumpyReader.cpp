/*
 * Reads float32 arrays from .npy files and sparse matrices from .npz archives, and reports failure
 * as a text that is empty on success. For a .npy file, ReadNpyFileHeader checks type, shape and
 * file size without touching the cells, and ReadNpyPieces then uses that header to stream a
 * stretch of them to a callback. An .npz is read whole by ReadNpz: each member is unpacked into
 * memory, its header goes through the same ParseNpyHeader, and the compressed rows are spread into
 * a full matrix.
 */
#include "NumpyReader.h"

#include "CellMemory.h"

#include <zip.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

// Cells and indices are copied from the file's bytes into numbers without swapping, which gives
// the right values only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the arrays are little-endian");

namespace
{
// Six bytes of magic, two of version and two of length make these 10.
constexpr size_t NPY_PREFIX = 10;            // magic, version and the header's length
// This is 4,194,304 floats, or 16 MiB at a time.
constexpr uint64_t READ_PIECE = 1u << 22;    // floats read between two progress reports
constexpr uint64_t MOST_MEMBER = 1ull << 34; // bytes of an .npz member read into memory
constexpr std::string_view SHAPE_KEY = "'shape': (";

// The whole number at text[p] (spaces before it), moved past.
bool ReadWhole(std::string_view text, size_t& p, uint64_t& nValue)
{
    while (p < text.size() && text[p] == ' ')
        ++p;
    const auto result = std::from_chars(text.data() + p, text.data() + text.size(), nValue);
    if (result.ec != std::errc() || result.ptr == text.data() + p)
        return false;
    p = size_t(result.ptr - text.data());
    return true;
}

// Maps a NumPy type code to its bytes per element. The three-byte string gets a size as well, but
// MemberArray turns away whatever is below 4 bytes.
std::string ElementSize(const std::string& strDescr, size_t& nSize)
{
    if (strDescr == "<f4" || strDescr == "<i4")
        nSize = 4;
    else if (strDescr == "<i8")
        nSize = 8;
    else if (strDescr == "|S3")
        nSize = 3;
    else
        return "elements of type " + strDescr + ", not float32 or an integer index";
    return {};
}

// A member of an open .npz, read whole.
std::string ReadMember(zip_t* pZip, const char* szName, std::string& strBytes)
{
    // The size is used only if libzip marks it as valid. It is checked against the limit before
    // any memory is asked for, since it comes from the archive.
    zip_stat_t stat;
    if (zip_stat(pZip, szName, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return std::string("it holds no ") + szName;
    if (stat.size > MOST_MEMBER)
        return std::string("its ") + szName + " is too large";
    zip_file_t* pFile = zip_fopen(pZip, szName, 0);
    if (!pFile)
        return std::string("its ") + szName + " cannot be read";
    try
    {
        strBytes.resize(size_t(stat.size));
    }
    catch (const std::bad_alloc&)
    {
        zip_fclose(pFile);
        return std::string("not enough memory for its ") + szName + " (" +
               std::to_string(stat.size) + " bytes)";
    }
    // A read error gives a negative count and a truncated member a smaller one, so both end in the
    // same message.
    const zip_int64_t nRead = zip_fread(pFile, strBytes.data(), stat.size);
    zip_fclose(pFile);
    if (nRead < 0 || uint64_t(nRead) != stat.size)
        return std::string("its ") + szName + " is cut short";
    return {};
}

// A one-dimensional array of an .npz member, converted to T.
template <class T>
std::string MemberArray(zip_t* pZip, const char* szName, std::vector<T>& values)
{
    // The whole member is held in memory while its elements are converted, so both copies exist
    // for a while.
    std::string strBytes;
    std::string strError = ReadMember(pZip, szName, strBytes);
    CNpyArrayHeader header;
    if (strError.empty())
        strError = ParseNpyHeader(strBytes.data(), strBytes.size(), header);
    // Reasons that already start with "its" or "it " read well as they are. Others get the
    // member's name in front, as in "its data.npy: not a NumPy array (.npy)".
    if (!strError.empty())
        return strError.starts_with("its") || strError.starts_with("it ")
                   ? strError
                   : std::string("its ") + szName + ": " + strError;
    size_t nSize = 0;
    strError = ElementSize(header.m_strDescr, nSize);
    if (!strError.empty() || header.m_shape.size() != 1 || nSize < 4)
        return std::string("its ") + szName + " is not a list of numbers";
    const uint64_t nCount = header.m_shape[0];
    // The count is compared by division first, so that the product after it cannot overflow. The
    // size must match exactly: with the data at byte 128 and 168 bytes in all, a <f4 array must
    // have (168 - 128) / 4 = 10 elements.
    if (nCount > (strBytes.size() - header.m_nDataOffset) / nSize ||
        header.m_nDataOffset + nCount * nSize != strBytes.size())
        return std::string("its ") + szName + "'s size is not that of its shape";
    values.resize(size_t(nCount));
    const char* p = strBytes.data() + header.m_nDataOffset;
    for (size_t i = 0; i < values.size(); ++i, p += nSize)
    {
        if (header.m_strDescr == "<f4")
        {
            float f;
            // memcpy is used because an element may start at an address not aligned for its type.
            std::memcpy(&f, p, 4);
            values[i] = T(f);
        }
        else if (nSize == 4)
        {
            int32_t n;
            std::memcpy(&n, p, 4);
            values[i] = T(n);
        }
        else
        {
            int64_t n;
            std::memcpy(&n, p, 8);
            values[i] = T(n);
        }
    }
    return {};
}

class CZipCloser
{
public:
    // Closes the archive without writing anything back, which suits one opened only for reading.
    void operator()(zip_t* pZip) const { zip_discard(pZip); }
};
} // namespace

// Stops at UINT64_MAX instead of wrapping round, so that a huge shape cannot pass for a small one:
// 2^40 by 2^40 gives UINT64_MAX, not 0. A dimension of 0 makes the count 0, and an empty shape
// counts as 1.
uint64_t CNpyArrayHeader::Count() const
{
    uint64_t nCount = 1;
    for (uint64_t n : m_shape)
        nCount = n != 0 && nCount > UINT64_MAX / n ? UINT64_MAX : nCount * n;
    return nCount;
}

// Finds the three entries by searching the header's text rather than parsing it as a Python
// dictionary, so it relies on the spacing and quotes NumPy writes. The header may be partly filled
// when a reason is returned.
std::string ParseNpyHeader(const char* pBytes, size_t nBytes, CNpyArrayHeader& header)
{
    if (nBytes < NPY_PREFIX || std::memcmp(pBytes, "\x93NUMPY", 6) != 0)
        return "not a NumPy array (.npy)";
    if (pBytes[6] != 1)
        return "a .npy file of a version other than 1.0";
    // The length is two bytes, low byte first: 0x76 0x00 is 118, which puts the data at 10 + 118 =
    // 128. The casts to uint8_t keep bytes above 127 from turning negative.
    const size_t nLength = size_t(uint8_t(pBytes[8])) | size_t(uint8_t(pBytes[9])) << 8;
    if (nBytes < NPY_PREFIX + nLength)
        return "its .npy header is cut short";
    const std::string_view dict(pBytes + NPY_PREFIX, nLength);
    const size_t nDescr = dict.find("'descr': '");
    // The 10 is the length of the key with its opening quote, so the search for the closing quote
    // starts at the type's first letter.
    const size_t nDescrEnd =
        nDescr == std::string_view::npos ? nDescr : dict.find('\'', nDescr + 10);
    if (nDescrEnd == std::string_view::npos)
        return "its .npy header names no type";
    header.m_strDescr = std::string(dict.substr(nDescr + 10, nDescrEnd - nDescr - 10));
    if (dict.find("'fortran_order': False") == std::string_view::npos)
        return "an array not in C order";
    size_t p = dict.find(SHAPE_KEY);
    if (p == std::string_view::npos)
        return "its .npy header gives no shape";
    p += SHAPE_KEY.size();
    header.m_shape.clear();
    // Reads "(3, 5)" as 3 and 5, and "(7,)" as 7 alone, since a comma may be followed directly by
    // the bracket. A fourth dimension is refused. Text that ends without a bracket fails in
    // ReadWhole, so the loop ends on it too.
    for (;;)
    {
        while (p < dict.size() && dict[p] == ' ')
            ++p;
        if (p < dict.size() && dict[p] == ')')
            break;
        uint64_t n = 0;
        if (!ReadWhole(dict, p, n) || header.m_shape.size() >= 3)
            return "its .npy header gives no shape of whole numbers";
        header.m_shape.push_back(n);
        while (p < dict.size() && dict[p] == ' ')
            ++p;
        if (p < dict.size() && dict[p] == ',')
            ++p;
    }
    header.m_nDataOffset = NPY_PREFIX + nLength;
    return {};
}

// Reads only the prefix and the header text, so a large file is judged quickly. On success the
// array is float32 with two or three dimensions, at least one cell and exactly the bytes its shape
// needs.
std::string ReadNpyFileHeader(const std::string& strPath, CNpyArrayHeader& header)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return std::string("cannot open: ") + std::strerror(errno);
    char prefix[NPY_PREFIX];
    if (!file.read(prefix, sizeof prefix) || std::memcmp(prefix, "\x93NUMPY", 6) != 0)
        return "not a NumPy array (.npy)";
    const size_t nLength = size_t(uint8_t(prefix[8])) | size_t(uint8_t(prefix[9])) << 8;
    std::string strBytes(prefix, sizeof prefix);
    // Two bytes of length allow at most 65,535, so this buffer stays small whatever the file says.
    strBytes.resize(NPY_PREFIX + nLength);
    if (!file.read(strBytes.data() + NPY_PREFIX, std::streamsize(nLength)))
        return "its .npy header is cut short";
    std::string strError = ParseNpyHeader(strBytes.data(), strBytes.size(), header);
    if (!strError.empty())
        return strError;
    if (header.m_strDescr != "<f4")
        return "not a little-endian float32 array";
    if (header.m_shape.size() < 2 || header.Count() == 0)
        return "an array of no cells or of one dimension";
    std::error_code error;
    const uint64_t nSize = std::filesystem::file_size(strPath, error);
    const uint64_t nCount = header.Count();
    // The tests run in this order so that neither the subtraction nor nCount * 4 can wrap. A shape
    // of (3, 5) with its data at byte 128 needs a file of 128 + 15 * 4 = 188 bytes.
    if (error || nSize < header.m_nDataOffset || nCount > (nSize - header.m_nDataOffset) / 4 ||
        nSize - header.m_nDataOffset != nCount * 4)
        return "its size is not that of its shape";
    return {};
}

// Hands over nCount floats from the nFirst-th on, in pieces of whole units; nUnit must not be 0.
// The callback gets each piece's offset counted from nFirst, and the buffer is used again for the
// next piece, so it must take what it needs before it returns.
std::string ReadNpyPieces(const std::string& strPath, const CNpyArrayHeader& header,
                          uint64_t nFirst, uint64_t nCount, uint64_t nUnit,
                          const FnFloatPiece& fnPiece, const FnReadProgress& fnProgress)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return std::string("cannot open: ") + std::strerror(errno);
    // The piece is the largest multiple of nUnit within READ_PIECE: units of 1000 give 4194 * 1000
    // = 4,194,000 floats. A unit larger than READ_PIECE is read whole, one at a time.
    const uint64_t nPieceMost = std::min(nCount, std::max(nUnit, READ_PIECE / nUnit * nUnit));
    std::vector<float> piece;
    std::string strError = SizeCells(piece, nPieceMost);
    if (!strError.empty())
        return strError;
    file.seekg(std::streamoff(header.m_nDataOffset + nFirst * 4));
    for (uint64_t nDone = 0; nDone < nCount;)
    {
        const uint64_t nPiece = std::min(nPieceMost, nCount - nDone);
        if (!file.read(reinterpret_cast<char*>(piece.data()), std::streamsize(nPiece * 4)))
            return "its cells cannot be read (cut short?)";
        fnPiece(nDone, piece.data(), nPiece);
        nDone += nPiece;
        if (fnProgress)
            fnProgress(double(nDone) / double(nCount));
    }
    return {};
}

// Expects SciPy's compressed rows with the m/z bins as lines and the scans, times or mobilities as
// columns, plus the two axes as extra members. The cells come out the other way round, one row of
// the map after another.
std::string ReadNpz(const std::string& strPath, CNpzMatrix& matrix,
                    const FnReadProgress& fnProgress)
{
    int nError = 0;
    std::unique_ptr<zip_t, CZipCloser> zip(zip_open(strPath.c_str(), ZIP_RDONLY, &nError));
    if (!zip)
    {
        if (nError == ZIP_ER_NOENT)
            return std::string("cannot open: ") + std::strerror(ENOENT);
        if (nError == ZIP_ER_OPEN || nError == ZIP_ER_READ)
            return std::string("cannot open: ") + std::strerror(errno);
        return "not an .npz file (no zip archive)";
    }
    std::string strFormat;
    std::string strError = ReadMember(zip.get(), "format.npy", strFormat);
    if (!strError.empty())
        return strError + ": not a sparse matrix saved by SciPy";
    // The member is an array holding one short string, whose bytes come last, so the end of the
    // raw member tells the format without parsing it.
    if (!strFormat.ends_with("csr"))
        return "a sparse matrix in a format other than compressed sparse rows (csr)";
    std::vector<int64_t> shape, indptr, indices;
    std::vector<float> data;
    for (const auto& [szName, pValues] :
         {std::pair("shape.npy", &shape), {"indptr.npy", &indptr}, {"indices.npy", &indices}})
    {
        strError = MemberArray(zip.get(), szName, *pValues);
        if (!strError.empty())
            return strError;
    }
    strError = MemberArray(zip.get(), "data.npy", data);
    if (strError.empty())
        strError = MemberArray(zip.get(), "mz.npy", matrix.m_mzAxis);
    if (!strError.empty())
        return strError;
    // The row axis under its name: scan, time or mobility.
    matrix.m_strRowName.clear();
    // The names are tried in this order and the first that can be read wins. A failed try leaves
    // the axis untouched, because MemberArray resizes its target only after its checks.
    for (const char* szName : {"time", "scan", "mobility"})
        if (MemberArray(zip.get(), (std::string(szName) + ".npy").c_str(), matrix.m_rowAxis)
                .empty())
        {
            matrix.m_strRowName = szName;
            break;
        }
    if (matrix.m_strRowName.empty())
        return "it holds no row axis (time.npy, scan.npy or mobility.npy)";
    if (fnProgress)
        fnProgress(0.5);

    if (shape.size() != 2 || shape[0] <= 0 || shape[1] <= 0)
        return "its shape is not that of a matrix";
    const uint64_t nLines = uint64_t(shape[0]), nColumns = uint64_t(shape[1]);
    if (matrix.m_mzAxis.size() != nLines || matrix.m_rowAxis.size() != nColumns)
        return "its axes are not as long as its shape (" + std::to_string(nLines) + ", " +
               std::to_string(nColumns) + ")";
    // The length is tested first, so front() and back() are reached only when there are pointers
    // to look at. Each line needs a begin and an end, hence one pointer more than lines.
    if (indptr.size() != nLines + 1 || indptr.front() != 0 ||
        uint64_t(indptr.back()) != data.size() || indices.size() != data.size())
        return "its index pointers do not fit its data";
    strError =
        SizeCells(matrix.m_cells, nLines > UINT64_MAX / nColumns ? UINT64_MAX : nLines * nColumns);
    if (!strError.empty())
        return strError;
    for (uint64_t j = 0; j < nLines; ++j)
    {
        const int64_t nBegin = indptr[j], nEnd = indptr[j + 1];
        if (nBegin > nEnd || nEnd > int64_t(data.size()))
            return "its index pointers do not ascend";
        for (int64_t k = nBegin; k < nEnd; ++k)
        {
            if (indices[size_t(k)] < 0 || uint64_t(indices[size_t(k)]) >= nColumns)
                return "a column index outside its shape";
            matrix.m_cells[size_t(uint64_t(indices[size_t(k)]) * nLines + j)] = data[size_t(k)];
        }
    }
    matrix.m_nLines = nLines;
    matrix.m_nColumns = nColumns;
    if (fnProgress)
        fnProgress(1.0);
    return {};
}
