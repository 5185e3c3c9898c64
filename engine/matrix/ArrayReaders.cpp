/*
 * Loads a compressed sparse row matrix from a .npz archive through libzip and turns ranges of its
 * lines back into dense floats. Each array is a zip member holding a .npy image, so it is read
 * whole into memory and parsed by the same header reader that takes a stream. ReadCsrNpz gets the
 * shape first, then the three arrays, and checks them against each other; Expand relies on those
 * checks and makes none itself. Failures travel as text, an empty string meaning success, and an
 * output may be partly filled after one.
 */
#include "ArrayReaders.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <sstream>

namespace
{
// A whole number of digits at text[p] (spaces before it), moved past; false when there is
// none or it does not fit 64 bits.
bool ReadDimension(const std::string& strText, size_t& p, uint64_t& nValue)
{
    while (p < strText.size() && strText[p] == ' ')
        ++p;
    const char* const pEnd = strText.data() + strText.size();
    // For an unsigned type from_chars accepts no minus sign, so "-3" fails here, while "12, 5"
    // gives 12 and leaves p on the comma.
    const auto result = std::from_chars(strText.data() + p, pEnd, nValue);
    if (result.ec != std::errc() || result.ptr == strText.data() + p)
        return false;
    p = size_t(result.ptr - strText.data());
    return true;
}

// The text value of a key of the header's dictionary: 'descr': '<f4' gives <f4.
std::string QuotedValue(const std::string& strDict, const std::string& strKey)
{
    const size_t p = strDict.find("'" + strKey + "': '");
    if (p == std::string::npos)
        return {};
    // The 5 counts the two quotes round the key, the colon, the space and the opening quote: with
    // descr found at p = 1 the value starts at 1 + 5 + 5 = 11.
    const size_t nStart = p + strKey.size() + 5;
    const size_t nEnd = strDict.find('\'', nStart);
    return nEnd == std::string::npos ? std::string() : strDict.substr(nStart, nEnd - nStart);
}

// A member of the zip read whole; empty or what is wrong.
std::string ReadMember(zip_t* pZip, const char* szName, std::string& strBytes)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(pZip, szName, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return std::string("it has no member ") + szName;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(pZip, szName, 0), zip_fclose);
    if (!file)
        return std::string("its member ") + szName + " cannot be opened";
    strBytes.resize(stat.size);
    // An error gives -1 and a short read a smaller count; both fail this comparison.
    if (zip_fread(file.get(), strBytes.data(), stat.size) != zip_int64_t(stat.size))
        return std::string("its member ") + szName + " cannot be read";
    return {};
}

// A one-dimensional array member of type float32, int32 or int64, into values.
template <class T>
std::string ReadArray(zip_t* pZip, const char* szName, std::vector<T>& values)
{
    std::string strBytes;
    std::string strError = ReadMember(pZip, szName, strBytes);
    if (!strError.empty())
        return strError;
    std::istringstream in(strBytes);
    CNpyHeader header;
    strError = ReadNpyHeader(in, header);
    if (!strError.empty())
        return std::string("its member ") + szName + ": " + strError;
    // With a single dimension C and Fortran order are the same, so the header's order flag need
    // not be looked at.
    if (header.m_shape.size() != 1)
        return std::string("its member ") + szName + " is not one-dimensional";
    const uint64_t nCount = header.m_shape[0];
    // Instantiated for each element type S a file may have, since that is known only at run time,
    // while T is the caller's choice.
    const auto fill = [&](auto sample) -> std::string
    {
        using S = decltype(sample);
        // ReadNpyHeader has read up to the offset, so the subtraction cannot go below zero. Three
        // elements of 8 bytes after a 128-byte header need a member of exactly 152 bytes.
        if (strBytes.size() - header.m_nDataOffset != nCount * sizeof(S))
            return std::string("its member ") + szName + " is cut short";
        values.resize(nCount);
        const char* p = strBytes.data() + header.m_nDataOffset;
        for (uint64_t i = 0; i < nCount; ++i)
        {
            S value;
            // Copied instead of read through a cast pointer, because the elements need not be
            // aligned for S.
            std::memcpy(&value, p + i * sizeof(S), sizeof(S));
            values[i] = T(value);
        }
        return {};
    };
    // Whole numbers are converted for a float vector, but floats are refused for an integer one,
    // where an index would lose its fraction.
    if (header.m_strDescr == "<f4")
        return std::is_floating_point_v<T> ? fill(float())
                                           : std::string("its member ") + szName + " is float";
    if (header.m_strDescr == "<i4")
        return fill(int32_t());
    if (header.m_strDescr == "<i8")
        return fill(int64_t());
    return std::string("its member ") + szName + " is of type " + header.m_strDescr;
}

std::unique_ptr<zip_t, void (*)(zip_t*)> OpenZip(const std::string& strPath, std::string& strError)
{
    int nError = 0;
    zip_t* pZip = zip_open(strPath.c_str(), ZIP_RDONLY, &nError);
    if (!pZip)
    {
        zip_error_t error;
        zip_error_init_with_code(&error, nError);
        strError = std::string("cannot open: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
    }
    // The deleter closes the archive without writing anything back; unique_ptr does not call it
    // for a null handle.
    return {pZip, zip_discard};
}
} // namespace

std::string ReadNpyHeader(std::istream& in, CNpyHeader& header)
{
    char prefix[10];
    if (!in.read(prefix, sizeof prefix) || std::memcmp(prefix, "\x93NUMPY", 6) != 0)
        return "not a NumPy array (.npy)";
    if (prefix[6] != 1)
        return "a .npy file of a version other than 1.0";
    // Low byte first; the casts keep a byte of 0x80 or more from being sign-extended. Bytes 0x76
    // 0x00 give 118, so the elements start at 10 + 118 = 128.
    const size_t nLength = size_t(uint8_t(prefix[8])) | size_t(uint8_t(prefix[9])) << 8;
    std::string strDict(nLength, '\0');
    if (!in.read(strDict.data(), std::streamsize(nLength)))
        return "its .npy header is cut short";
    header.m_strDescr = QuotedValue(strDict, "descr");
    header.m_bFortranOrder = strDict.find("'fortran_order': True") != std::string::npos;
    constexpr std::string_view SHAPE = "'shape': (";
    size_t p = strDict.find(SHAPE);
    if (p == std::string::npos)
        return "its .npy header gives no shape";
    p += SHAPE.size();
    header.m_shape.clear();
    // Each pass takes one number and then a comma, or leaves the closing bracket for the next pass
    // to stop at: "(3, 5)" gives 3 and 5, "(7,)" gives 7, "()" gives an empty shape, and "(3 5)"
    // is refused.
    for (;;)
    {
        while (p < strDict.size() && strDict[p] == ' ')
            ++p;
        if (p < strDict.size() && strDict[p] == ')')
            break;
        uint64_t nValue = 0;
        if (!ReadDimension(strDict, p, nValue))
            return "its .npy header gives no shape of whole numbers";
        header.m_shape.push_back(nValue);
        while (p < strDict.size() && strDict[p] == ' ')
            ++p;
        if (p < strDict.size() && strDict[p] == ',')
            ++p;
        else if (p >= strDict.size() || strDict[p] != ')')
            return "its .npy header gives no shape of whole numbers";
    }
    // Counted from where the stream stood on entry, which need not be the start of a file.
    header.m_nDataOffset = 10 + nLength;
    return {};
}

void CCsrMatrix::Expand(uint64_t nFirst, uint64_t nCount, float* pLines) const
{
    const uint64_t nCells = m_shape[1];
    std::fill(pLines, pLines + nCount * nCells, 0.0f);
    for (uint64_t j = 0; j < nCount; ++j)
        for (int64_t k = m_indptr[nFirst + j]; k < m_indptr[nFirst + j + 1]; ++k)
            pLines[j * nCells + uint64_t(m_indices[size_t(k)])] = m_data[size_t(k)];
}

std::string ReadCsrShape(const std::string& strPath, std::vector<uint64_t>& shape)
{
    std::string strError;
    auto zip = OpenZip(strPath, strError);
    if (!zip)
        return strError;
    std::string strFormat;
    strError = ReadMember(zip.get(), "format.npy", strFormat);
    if (!strError.empty())
        return "not a sparse matrix of scipy: " + strError;
    // The format's text ends the member, so its tail is compared without parsing the header. The
    // length is tested first because size() - 3 would wrap round for a shorter member.
    if (strFormat.size() < 3 || strFormat.compare(strFormat.size() - 3, 3, "csr") != 0)
        return "not a sparse matrix in CSR format";
    std::vector<int64_t> values;
    strError = ReadArray(zip.get(), "shape.npy", values);
    if (!strError.empty())
        return strError;
    // The values are still signed here, so a negative dimension is caught before it becomes a huge
    // unsigned one.
    if (values.size() != 2 || values[0] <= 0 || values[1] <= 0)
        return "its shape holds no cells";
    shape.assign(values.begin(), values.end());
    return {};
}

std::string ReadCsrNpz(const std::string& strPath, CCsrMatrix& matrix)
{
    std::string strError = ReadCsrShape(strPath, matrix.m_shape);
    if (!strError.empty())
        return strError;
    auto zip = OpenZip(strPath, strError);
    if (!zip)
        return strError;
    // The list is built before the loop starts, so all three members are read even if the first
    // fails; the first error in this order is returned.
    for (const auto& [szName, strRead] :
         {std::pair{"data.npy", ReadArray(zip.get(), "data.npy", matrix.m_data)},
          std::pair{"indices.npy", ReadArray(zip.get(), "indices.npy", matrix.m_indices)},
          std::pair{"indptr.npy", ReadArray(zip.get(), "indptr.npy", matrix.m_indptr)}})
        if (!strRead.empty())
            return strRead;
    const uint64_t nLines = matrix.m_shape[0], nCells = matrix.m_shape[1];
    // The size test comes first: it proves the pointers are not empty before front() and back()
    // are used. Starting at 0, never falling and ending at the number of values, every pointer
    // lies within the values.
    if (matrix.m_indptr.size() != nLines + 1 || matrix.m_indices.size() != matrix.m_data.size() ||
        matrix.m_indptr.front() != 0 || uint64_t(matrix.m_indptr.back()) != matrix.m_data.size() ||
        !std::is_sorted(matrix.m_indptr.begin(), matrix.m_indptr.end()))
        return "its row pointers do not match its values";
    // This keeps each write of Expand inside its own line.
    if (!std::all_of(matrix.m_indices.begin(), matrix.m_indices.end(),
                     [nCells](int64_t n) { return n >= 0 && uint64_t(n) < nCells; }))
        return "an index of its values is outside its shape";
    return {};
}
