#include "ArrayFiles.h"

#include "OutputFile.h"

#include <zip.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

static_assert(std::endian::native == std::endian::little,
              "the arrays are written as the machine holds them, and declared little-endian");

namespace
{
// The m/z bins gathered at a time: a cache line of each grid row.
constexpr uint32_t BLOCK = 16;

template <class T>
const char* Descr();
template <>
const char* Descr<float>()
{
    return "<f4";
}
template <>
const char* Descr<int32_t>()
{
    return "<i4";
}
template <>
const char* Descr<int64_t>()
{
    return "<i8";
}

// One member of the .npz: an array's header and its elements, kept until the zip is closed.
class CMember
{
public:
    std::string m_strName;
    std::string m_strBytes; // the header, or all of a small member
    const void* m_pData = nullptr;
    size_t m_nBytes = 0;
    zip_buffer_fragment_t m_fragments[2] = {};
};

template <class T>
CMember ArrayMember(const char* szName, const T* pData, uint64_t nCount)
{
    CMember member;
    member.m_strName = std::string(szName) + ".npy";
    member.m_strBytes = NpyHeader(Descr<T>(), {nCount});
    member.m_pData = pData;
    member.m_nBytes = size_t(nCount) * sizeof(T);
    return member;
}

// The rows of the matrix as compressed sparse rows, with indices of type I. The arrays are
// left uninitialised: each element is written once, by Gather.
template <class I>
class CSparse
{
public:
    std::unique_ptr<I[]> m_pIndptr;
    std::unique_ptr<I[]> m_pIndices;
    std::unique_ptr<float[]> m_pData;
    size_t m_nValues = 0;

    int Gather(const CGridView& grid, const FnGoOn& fnGoOn)
    {
        const size_t nMz = grid.m_nMz, nRows = grid.m_nRows;
        // Counted first, so that the arrays are made once at their size.
        std::vector<I> counts(nMz, 0);
        for (size_t i = 0; i < nRows; ++i)
        {
            const float* pRow = grid.m_pValues + i * nMz;
            for (size_t j = 0; j < nMz; ++j)
                counts[j] += pRow[j] != 0.0f;
        }
        m_pIndptr.reset(new I[nMz + 1]);
        m_pIndptr[0] = 0;
        for (size_t j = 0; j < nMz; ++j)
            m_pIndptr[j + 1] = m_pIndptr[j] + counts[j];
        m_nValues = size_t(m_pIndptr[nMz]);
        m_pIndices.reset(new I[m_nValues]);
        m_pData.reset(new float[m_nValues]);
        I* const pIndices = m_pIndices.get();
        float* const pData = m_pData.get();
        std::vector<size_t> next(m_pIndptr.get(), m_pIndptr.get() + nMz);
        for (size_t j0 = 0; j0 < nMz; j0 += BLOCK)
        {
            if (!fnGoOn(uint32_t(j0)))
                return ECANCELED;
            const size_t j1 = std::min(nMz, j0 + BLOCK);
            for (size_t i = 0; i < nRows; ++i)
            {
                const float* pRow = grid.m_pValues + i * nMz;
                for (size_t j = j0; j < j1; ++j)
                    if (pRow[j] != 0.0f)
                    {
                        pIndices[next[j]] = I(i);
                        pData[next[j]++] = pRow[j];
                    }
            }
        }
        return 0;
    }
};

int ErrorOf(zip_error_t* pError)
{
    const int nSystem = zip_error_code_system(pError);
    return zip_error_system_type(pError) == ZIP_ET_SYS && nSystem != 0 ? nSystem : EIO;
}

// The members zipped in memory, then handed to the file: the file alone decides when the
// chosen path is replaced. Stored, not deflated: deflating the cells takes longer than
// writing them as CSV, and a sparse matrix is small already (scipy reads both).
int ZipInto(COutputFile& file, std::vector<CMember>& members)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* pTarget = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!pTarget)
        return ENOMEM;
    zip_source_keep(pTarget);
    const auto freeTarget = [](zip_source_t* p) { zip_source_free(p); };
    std::unique_ptr<zip_source_t, decltype(freeTarget)> target(pTarget, freeTarget);
    zip_t* pZip = zip_open_from_source(pTarget, ZIP_TRUNCATE, &error);
    if (!pZip)
        return ErrorOf(&error);

    for (CMember& member : members)
    {
        // A member's header and elements go in as one buffer source of two fragments.
        member.m_fragments[0] = {reinterpret_cast<zip_uint8_t*>(member.m_strBytes.data()),
                                 member.m_strBytes.size()};
        member.m_fragments[1] = {static_cast<zip_uint8_t*>(const_cast<void*>(member.m_pData)),
                                 member.m_nBytes};
        zip_source_t* pSource =
            zip_source_buffer_fragment(pZip, member.m_fragments, member.m_nBytes ? 2 : 1, 0);
        const zip_int64_t nIndex =
            pSource ? zip_file_add(pZip, member.m_strName.c_str(), pSource, ZIP_FL_ENC_UTF_8) : -1;
        // Members dated 1980-01-01 00:00, as numpy dates them: the same grid gives the same
        // bytes whenever it is written.
        if (nIndex < 0 || zip_set_file_compression(pZip, zip_uint64_t(nIndex), ZIP_CM_STORE, 0) ||
            zip_file_set_dostime(pZip, zip_uint64_t(nIndex), 0, (0 << 9) | (1 << 5) | 1, 0))
        {
            if (pSource && nIndex < 0)
                zip_source_free(pSource);
            const int nError = ErrorOf(zip_get_error(pZip));
            zip_discard(pZip);
            return nError;
        }
    }
    if (zip_close(pZip) != 0)
    {
        const int nError = ErrorOf(zip_get_error(pZip));
        zip_discard(pZip);
        return nError;
    }

    if (zip_source_open(pTarget) != 0)
        return ErrorOf(zip_source_error(pTarget));
    constexpr size_t PIECE = COutputFile::BUFFER_SIZE / 2;
    for (;;)
    {
        char* p = file.Reserve(PIECE);
        const zip_int64_t nRead = zip_source_read(pTarget, p, PIECE);
        if (nRead < 0)
        {
            zip_source_close(pTarget);
            return ErrorOf(zip_source_error(pTarget));
        }
        if (nRead == 0)
            break;
        file.Advance(p + nRead);
    }
    zip_source_close(pTarget);
    return 0;
}

template <class I>
int WriteSparse(COutputFile& file, const CGridView& grid, const char* szRowName,
                const FnGoOn& fnGoOn)
{
    CSparse<I> sparse;
    const int nGathered = sparse.Gather(grid, fnGoOn);
    if (nGathered != 0)
        return nGathered;
    const int64_t shape[2] = {grid.m_nMz, grid.m_nRows};

    std::vector<CMember> members;
    CMember format;
    format.m_strName = "format.npy";
    format.m_strBytes = NpyHeader("|S3", {}) + "csr";
    members.push_back(std::move(format));
    members.push_back(ArrayMember("shape", shape, 2));
    members.push_back(ArrayMember("data", sparse.m_pData.get(), sparse.m_nValues));
    members.push_back(ArrayMember("indices", sparse.m_pIndices.get(), sparse.m_nValues));
    members.push_back(ArrayMember("indptr", sparse.m_pIndptr.get(), uint64_t(grid.m_nMz) + 1));
    members.push_back(ArrayMember("mz", grid.m_pMzAxis, grid.m_nMz));
    members.push_back(ArrayMember(szRowName, grid.m_pRowAxis, grid.m_nRows));
    return ZipInto(file, members);
}
} // namespace

std::string NpyHeader(const char* szDescr, const std::vector<uint64_t>& shape)
{
    std::string strShape = "(";
    for (uint64_t n : shape)
        strShape += std::to_string(n) + ", ";
    if (shape.size() > 1)
        strShape.resize(strShape.size() - 2);
    else if (shape.size() == 1)
        strShape.pop_back();
    strShape += ")";
    std::string strDict = std::string("{'descr': '") + szDescr +
                          "', 'fortran_order': False, 'shape': " + strShape + ", }";
    // Magic, version and length take 10 bytes; the dictionary ends in a newline, padded with
    // spaces so that the elements start on a 64-byte boundary, as numpy writes it.
    const size_t nPadded = (10 + strDict.size() + 1 + 63) / 64 * 64;
    strDict.append(nPadded - 10 - strDict.size() - 1, ' ');
    strDict += '\n';
    const size_t nLength = strDict.size();
    std::string strHeader("\x93NUMPY\x01\x00", 8);
    strHeader += char(nLength & 0xff);
    strHeader += char(nLength >> 8);
    return strHeader + strDict;
}

int WriteNpy(COutputFile& file, const CGridView& grid, const FnGoOn& fnGoOn)
{
    const std::string strHeader = grid.IsCube()
                                      ? NpyHeader("<f4", {grid.m_nMz, grid.m_nRows, grid.m_nThird})
                                      : NpyHeader("<f4", {grid.m_nMz, grid.m_nRows});
    file.Append(strHeader.data(), strHeader.size());

    // A cube's rows and third bins, in C order, are one run of columns: (i * K + k).
    const size_t nMz = grid.m_nMz, nRows = size_t(grid.m_nRows) * grid.m_nThird;
    std::unique_ptr<float[]> pBlock(new (std::nothrow) float[BLOCK * nRows]);
    if (!pBlock)
        return ENOMEM;
    for (size_t j0 = 0; j0 < nMz && !file.Failed(); j0 += BLOCK)
    {
        if (!fnGoOn(uint32_t(j0)))
            return ECANCELED;
        const size_t nLines = std::min<size_t>(BLOCK, nMz - j0);
        for (size_t i = 0; i < nRows; ++i)
        {
            const float* pCells = grid.m_pValues + i * nMz + j0;
            for (size_t b = 0; b < nLines; ++b)
                pBlock[b * nRows + i] = pCells[b];
        }
        file.Append(reinterpret_cast<const char*>(pBlock.get()), nLines * nRows * sizeof(float));
    }
    return 0;
}

int WriteNpz(COutputFile& file, const CGridView& grid, const char* szRowName, const FnGoOn& fnGoOn)
{
    try
    {
        // Indices as scipy makes them: 32-bit while they fit.
        const uint64_t nCells = uint64_t(grid.m_nMz) * grid.m_nRows;
        if (nCells <= uint64_t(std::numeric_limits<int32_t>::max()))
            return WriteSparse<int32_t>(file, grid, szRowName, fnGoOn);
        return WriteSparse<int64_t>(file, grid, szRowName, fnGoOn);
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
}
