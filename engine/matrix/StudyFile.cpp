/*
 * Keeps the matrices of many runs in one HDF5 file, dense or sparse, and reads them back one at a
 * time. A writer locks the file, checks or creates it, and adds each run in steps: cells through
 * ReadBlocks, then record and checksum, then name, then the run count that makes the run part of
 * the study. The first append also fixes the axes, which later runs must match exactly. When an
 * earlier append was cut short, Open copies the counted runs to a second file with a reader and a
 * nested writer, empties the study and copies them back. The reader takes the count as its limit
 * and checks each run's checksum where the study has them.
 */
#include "StudyFile.h"

#include "EnumNames.h"

#include <hdf5.h>
#include <libdeflate.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <numeric>
#include <tuple>

namespace
{
// Both Open methods compare the file's "format" attribute with this text exactly, so changing it
// would make existing studies unreadable.
constexpr const char* FORMAT_NAME = "orvanto study";
// Version 2 keeps names and records as fixed-length text; version 1's variable-length texts
// are still read and appended to.
constexpr int64_t FORMAT_VERSION = 2;
// The committed runs: set after a run's cells and name are flushed, the one count a reader
// trusts (datasets may hold the leftovers of an append cut short).
constexpr const char* RUN_COUNT = "run_count";
// 1 from the start of an append to its commit, or to its clean-up when it stops.
constexpr const char* APPENDING = "appending";
// A dense chunk holds as many of one run's m/z lines as fit in about 1 MiB: small enough
// that an append needs little beyond its run's matrix, large enough to compress well.
constexpr uint64_t CHUNK_BYTES = uint64_t(1) << 20;
// Sparse values are chunked by 256 Ki of them (1 MiB of floats); an append gathers them a
// chunk at a time.
constexpr hsize_t SPARSE_CHUNK = hsize_t(1) << 18;
// Takes effect when a dataset is created; an append to an existing dataset compresses with what
// that dataset was made with.
constexpr unsigned DEFLATE_LEVEL = 1;
// Names and records as fixed-length, zero-padded text, each record a compressed chunk of its
// own: variable-length text lives in HDF5's global heap, whose collections an append updates
// in place, and a kill during that left committed runs' records unreadable or swapped. A
// name is a file's name (at most 255 bytes); a record without its axes is a few KiB.
constexpr size_t NAME_BYTES = 256;
// 65536 bytes. Append compares a record with the size stored in the dataset before it writes a
// cell, so a longer record is refused rather than cut.
constexpr size_t RECORD_BYTES = size_t(1) << 16;

// An HDF5 identifier closed with the function of its kind.
class CHid
{
public:
    CHid() = default;
    CHid(hid_t nId, herr_t (*pfnClose)(hid_t)) : m_nId(nId), m_pfnClose(pfnClose) {}
    // The source is left invalid, so that one object alone closes the identifier.
    CHid(CHid&& other) noexcept : m_nId(other.m_nId), m_pfnClose(other.m_pfnClose)
    {
        other.m_nId = H5I_INVALID_HID;
    }
    // Swapping hands the old identifier to the right-hand side, whose destructor closes it; with a
    // temporary, as in m_pFile->m_file = CHid(...), that happens at the end of the statement.
    CHid& operator=(CHid&& other) noexcept
    {
        std::swap(m_nId, other.m_nId);
        std::swap(m_pfnClose, other.m_pfnClose);
        return *this;
    }
    // A failed HDF5 call gives a negative identifier, which is skipped here, so a result can be
    // wrapped before it is checked.
    ~CHid()
    {
        if (m_nId >= 0 && m_pfnClose)
            m_pfnClose(m_nId);
    }
    // Lends the identifier to HDF5 calls without giving up ownership: a hid_t copied from a CHid
    // is good only while that CHid lives.
    operator hid_t() const { return m_nId; }
    bool Valid() const { return m_nId >= 0; }

private:
    hid_t m_nId = H5I_INVALID_HID;
    herr_t (*m_pfnClose)(hid_t) = nullptr;
};

// The result is invalid when the dataset cannot be opened, so callers test Valid() before they use
// it.
CHid Dataset(hid_t nFile, const char* szPath)
{
    return {H5Dopen2(nFile, szPath, H5P_DEFAULT), H5Dclose};
}

// The type of variable-length text: in memory an element is a char pointer, not the characters, so
// reads and writes with it pass arrays of pointers.
CHid TextType()
{
    CHid type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    return type;
}

// Null padding lets a text fill all nBytes with no terminator after it; whoever reads such an
// element must bound the length by nBytes.
CHid FixedTextType(size_t nBytes)
{
    CHid type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, nBytes);
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    H5Tset_cset(type, H5T_CSET_UTF8);
    return type;
}

// HDF5 prints its own error stack unless told not to: failures are said in our words.
void Quiet()
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// H5Lexists fails when a group on the way is missing, and a failure counts as absent here. Callers
// that cannot be sure of the group ask for it first, then for the path inside it.
bool Exists(hid_t nLocation, const char* szName)
{
    return H5Lexists(nLocation, szName, H5P_DEFAULT) > 0;
}

// Empty when the space cannot be read or has no dimensions, so callers test for empty before they
// use dims[0].
std::vector<hsize_t> Extent(hid_t nDataset)
{
    CHid space(H5Dget_space(nDataset), H5Sclose);
    const int nRank = space.Valid() ? H5Sget_simple_extent_ndims(space) : -1;
    std::vector<hsize_t> dims(size_t(std::max(nRank, 0)));
    if (nRank > 0)
        H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    return dims;
}

// Writes pData as the block at start with sizes count of the dataset; false when it failed.
bool WriteBlock(hid_t nDataset, hid_t nMemType, const std::vector<hsize_t>& start,
                const std::vector<hsize_t>& count, const void* pData)
{
    // The same count shapes the block in the file and the memory behind pData, so the data must be
    // packed without gaps. The block has to lie inside the dataset's present extent: growing it is
    // the caller's step, before this one.
    CHid fileSpace(H5Dget_space(nDataset), H5Sclose);
    CHid memSpace(H5Screate_simple(int(count.size()), count.data(), nullptr), H5Sclose);
    return fileSpace.Valid() && memSpace.Valid() &&
           H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start.data(), nullptr, count.data(),
                               nullptr) >= 0 &&
           H5Dwrite(nDataset, nMemType, memSpace, fileSpace, H5P_DEFAULT, pData) >= 0;
}

bool ReadBlock(hid_t nDataset, hid_t nMemType, const std::vector<hsize_t>& start,
               const std::vector<hsize_t>& count, void* pData)
{
    // As in WriteBlock, count shapes both sides: pData needs room for the product of the counts in
    // the memory type, and a block beyond the extent fails.
    CHid fileSpace(H5Dget_space(nDataset), H5Sclose);
    CHid memSpace(H5Screate_simple(int(count.size()), count.data(), nullptr), H5Sclose);
    return fileSpace.Valid() && memSpace.Valid() &&
           H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start.data(), nullptr, count.data(),
                               nullptr) >= 0 &&
           H5Dread(nDataset, nMemType, memSpace, fileSpace, H5P_DEFAULT, pData) >= 0;
}

// A dataset whose first dimension grows, chunked as given, with the filter.
CHid GrowingDataset(hid_t nLocation, const char* szName, hid_t nType,
                    const std::vector<hsize_t>& inner, const std::vector<hsize_t>& chunk,
                    EStudyFilter eFilter)
{
    // The run dimension starts at 0 and is unlimited, the inner ones are fixed: inner {2000, 300}
    // gives dims {0, 2000, 300}. The chunk must therefore name one dimension more than inner does.
    std::vector<hsize_t> dims{0}, maxDims{H5S_UNLIMITED};
    dims.insert(dims.end(), inner.begin(), inner.end());
    maxDims.insert(maxDims.end(), inner.begin(), inner.end());
    CHid space(H5Screate_simple(int(dims.size()), dims.data(), maxDims.data()), H5Sclose);
    CHid properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    H5Pset_chunk(properties, int(chunk.size()), chunk.data());
    // Filters run in the order they are added. Shuffle has to come before deflate, since it groups
    // the bytes of equal significance that deflate then compresses better.
    if (eFilter == EStudyFilter::ShuffleDeflate)
        H5Pset_shuffle(properties);
    if (eFilter != EStudyFilter::None)
        H5Pset_deflate(properties, DEFLATE_LEVEL);
    return {H5Dcreate2(nLocation, szName, nType, space, H5P_DEFAULT, properties, H5P_DEFAULT),
            H5Dclose};
}

// Made at its final size and written at once. A failed write returns an invalid handle, so Valid()
// on the result also says that the values are in.
CHid FixedDataset(hid_t nLocation, const char* szName, const std::vector<float>& values)
{
    const hsize_t nCount = values.size();
    CHid space(H5Screate_simple(1, &nCount, nullptr), H5Sclose);
    CHid dataset(
        H5Dcreate2(nLocation, szName, H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
        H5Dclose);
    if (dataset.Valid() &&
        H5Dwrite(dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        return {};
    return dataset;
}

// Creates the attribute and fails if the object has it already. With bScalar exactly one text must
// be given, as a scalar space holds one element; otherwise the attribute is a list as long as
// texts.
bool WriteTextAttribute(hid_t nObject, const char* szName, const std::vector<std::string>& texts,
                        bool bScalar)
{
    CHid type = TextType();
    const hsize_t nCount = texts.size();
    CHid space(bScalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &nCount, nullptr), H5Sclose);
    CHid attribute(H5Acreate2(nObject, szName, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    // These point into texts, which has to stay unchanged until H5Awrite has returned.
    std::vector<const char*> pointers;
    for (const std::string& strText : texts)
        pointers.push_back(strText.c_str());
    return attribute.Valid() && H5Awrite(attribute, type, pointers.data()) >= 0;
}

bool ReadTextAttribute(hid_t nObject, const char* szName, std::string& strText)
{
    if (H5Aexists(nObject, szName) <= 0)
        return false;
    CHid attribute(H5Aopen(nObject, szName, H5P_DEFAULT), H5Aclose);
    CHid type = TextType();
    CHid space(H5Aget_space(attribute), H5Sclose);
    // One text is read into one pointer below, so a list such as "dimensions" is refused rather
    // than written past pText.
    if (H5Sget_simple_extent_npoints(space) != 1)
        return false;
    char* pText = nullptr;
    if (H5Aread(attribute, type, &pText) < 0)
        return false;
    strText = pText ? pText : "";
    // HDF5 allocated the text during the read, so HDF5's own function has to free it.
    H5free_memory(pText);
    return true;
}

// Overwrites the attribute or creates it when the object has none, so an append can set APPENDING
// in a study that was made without it.
bool WriteCount(hid_t nObject, const char* szName, int64_t nValue)
{
    if (H5Aexists(nObject, szName) <= 0)
    {
        CHid space(H5Screate(H5S_SCALAR), H5Sclose);
        CHid attribute(H5Acreate2(nObject, szName, H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT),
                       H5Aclose);
        return attribute.Valid() && H5Awrite(attribute, H5T_NATIVE_INT64, &nValue) >= 0;
    }
    CHid attribute(H5Aopen(nObject, szName, H5P_DEFAULT), H5Aclose);
    return attribute.Valid() && H5Awrite(attribute, H5T_NATIVE_INT64, &nValue) >= 0;
}

// False when the attribute is absent, with nValue left as it was; callers set their default before
// the call.
bool ReadCount(hid_t nObject, const char* szName, int64_t& nValue)
{
    if (H5Aexists(nObject, szName) <= 0)
        return false;
    CHid attribute(H5Aopen(nObject, szName, H5P_DEFAULT), H5Aclose);
    return attribute.Valid() && H5Aread(attribute, H5T_NATIVE_INT64, &nValue) >= 0;
}

// The texts [0, nCount) of a text dataset.
bool ReadTexts(hid_t nFile, const char* szPath, hsize_t nFirst, hsize_t nCount,
               std::vector<std::string>& texts)
{
    // Reads nCount elements from nFirst on: the Open methods pass 0 and the run count to get the
    // names, ReadCells passes a run and 1 to get its record.
    texts.clear();
    if (nCount == 0)
        return true;
    CHid dataset = Dataset(nFile, szPath);
    if (!dataset.Valid())
        return false;
    CHid fileType(H5Dget_type(dataset), H5Tclose);
    if (!fileType.Valid() || H5Tget_class(fileType) != H5T_STRING)
        return false;
    // The stored type decides the path: fixed-length elements arrive as one block of characters,
    // variable-length ones further down as pointers that must be freed.
    if (H5Tis_variable_str(fileType) <= 0)
    {
        const size_t nBytes = H5Tget_size(fileType);
        CHid type = FixedTextType(nBytes);
        std::vector<char> buffer(nCount * nBytes);
        if (nBytes == 0 || !ReadBlock(dataset, type, {nFirst}, {nCount}, buffer.data()))
            return false;
        for (hsize_t n = 0; n < nCount; ++n)
        {
            // Element n starts at n * nBytes. A text of the full length has no zero byte after it,
            // so strnlen stops at nBytes instead of running into the next element.
            const char* pText = buffer.data() + n * nBytes;
            texts.emplace_back(pText, strnlen(pText, nBytes));
        }
        return true;
    }
    CHid type = TextType();
    std::vector<char*> pointers(nCount, nullptr);
    if (!ReadBlock(dataset, type, {nFirst}, {nCount}, pointers.data()))
        return false;
    // Each text was allocated by HDF5 during the read and is freed as soon as it is copied; a null
    // pointer becomes an empty text.
    for (char* p : pointers)
    {
        texts.emplace_back(p ? p : "");
        H5free_memory(p);
    }
    return true;
}

bool ReadFloats(hid_t nFile, const char* szPath, std::vector<float>& values)
{
    CHid dataset = Dataset(nFile, szPath);
    if (!dataset.Valid())
        return false;
    const std::vector<hsize_t> dims = Extent(dataset);
    // The buffer is sized from one dimension while H5Dread reads the whole dataset, so another
    // rank is refused.
    if (dims.size() != 1)
        return false;
    values.resize(dims[0]);
    return H5Dread(dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0;
}

// Text element nIndex of a names' or records' dataset, in its own kind of text; false when it
// failed or the text does not fit.
bool WriteText(hid_t nDataset, hsize_t nIndex, const std::string& strText)
{
    CHid fileType(H5Dget_type(nDataset), H5Tclose);
    if (!fileType.Valid())
        return false;
    // The dataset's own type is asked, not the format version, so an append writes the kind of
    // text the study already has. For variable-length text the element is the pointer itself,
    // hence the address of szText.
    if (H5Tis_variable_str(fileType) > 0)
    {
        CHid type = TextType();
        const char* szText = strText.c_str();
        return WriteBlock(nDataset, type, {nIndex}, {1}, &szText);
    }
    const size_t nBytes = H5Tget_size(fileType);
    // A text of exactly nBytes fits, because null padding needs no terminator; a longer one would
    // overrun the padded buffer.
    if (strText.size() > nBytes)
        return false;
    std::vector<char> padded(nBytes, '\0');
    std::copy(strText.begin(), strText.end(), padded.begin());
    CHid type = FixedTextType(nBytes);
    return WriteBlock(nDataset, type, {nIndex}, {1}, padded.data());
}

// The size of a fixed-length text dataset's texts; 0 for variable-length ones.
size_t FixedTextBytes(hid_t nDataset)
{
    // Append takes 0 as "no limit" and skips its length check; a type that cannot be read also
    // gives 0.
    CHid fileType(H5Dget_type(nDataset), H5Tclose);
    return fileType.Valid() && H5Tis_variable_str(fileType) == 0 ? H5Tget_size(fileType) : 0;
}

const char* NameOfLayout(EStudyLayout eLayout)
{
    return eLayout == EStudyLayout::Sparse ? "sparse" : "dense";
}

// The product of the dimensions after the first: {2000, 300} gives 300. The shape needs at least
// one dimension, as the sum starts at begin() + 1.
uint64_t LineCells(const std::vector<uint64_t>& shape)
{
    return std::accumulate(shape.begin() + 1, shape.end(), uint64_t(1), std::multiplies<>());
}

// With 300 cells a line takes 1200 bytes, and 1048576 / 1200 gives 873 lines; a run of 500 lines
// is clamped to 500, and a line larger than 1 MiB still gives 1. Neither dimension may be 0: the
// division and the clamp's bounds depend on it, and Create checks both.
uint64_t LinesPerChunk(const std::vector<uint64_t>& shape)
{
    return std::clamp<uint64_t>(CHUNK_BYTES / (LineCells(shape) * sizeof(float)), 1, shape[0]);
}

// The filter of a study's cells, as their dataset was made; none when there are none.
std::optional<EStudyFilter> CellsFilter(hid_t nFile, EStudyLayout eLayout)
{
    const char* szCells = eLayout == EStudyLayout::Sparse ? "/sparse/data" : "/matrices";
    const char* szGroup = eLayout == EStudyLayout::Sparse ? "sparse" : "matrices";
    if (!Exists(nFile, szGroup) || !Exists(nFile, szCells))
        return std::nullopt;
    CHid cells = Dataset(nFile, szCells);
    CHid properties(cells.Valid() ? H5Dget_create_plist(cells) : H5I_INVALID_HID, H5Pclose);
    if (!properties.Valid())
        return std::nullopt;
    bool bShuffle = false, bDeflate = false;
    const int nFilters = H5Pget_nfilters(properties);
    for (int n = 0; n < nFilters; ++n)
    {
        unsigned nFlags = 0, nConfig = 0;
        size_t nValues = 0;
        // Just the filter's identifier is wanted, so no room is given for its values or its name.
        const H5Z_filter_t nFilter = H5Pget_filter2(properties, unsigned(n), &nFlags, &nValues,
                                                    nullptr, 0, nullptr, &nConfig);
        bShuffle = bShuffle || nFilter == H5Z_FILTER_SHUFFLE;
        bDeflate = bDeflate || nFilter == H5Z_FILTER_DEFLATE;
    }
    // Shuffle is tested first because a shuffled dataset also has deflate; the other order would
    // report it as plain deflate.
    return bShuffle   ? EStudyFilter::ShuffleDeflate
           : bDeflate ? EStudyFilter::Deflate
                      : EStudyFilter::None;
}

// The growing datasets, by the group that holds each.
constexpr std::pair<const char*, const char*> GROWING[] = {
    {"runs", "/runs/name"},    {"runs", "/runs/record"},     {"runs", "/runs/checksum"},
    {"matrices", "/matrices"}, {"sparse", "/sparse/indptr"}, {"sparse", "/sparse/start"}};

// Whether a growing dataset holds more than the committed runs.
bool HasLeftovers(hid_t nFile, hsize_t nCommitted)
{
    // The datasets in GROWING have one entry per run along their first dimension, so the extent
    // compares directly with the run count. /sparse/indices and /sparse/data grow by values
    // instead and are not in the list; AppendSparse finds its place in them from the last
    // committed run.
    for (const auto& [szGroup, szPath] : GROWING)
        if (Exists(nFile, szGroup) && Exists(nFile, szPath))
        {
            CHid dataset = Dataset(nFile, szPath);
            const std::vector<hsize_t> dims = Extent(dataset);
            if (!dims.empty() && dims[0] > nCommitted)
                return true;
        }
    return false;
}

// Shrinks the growing datasets to the committed runs; false when one cannot be.
bool DropLeftovers(hid_t nFile, hsize_t nCommitted)
{
    bool bDone = true;
    for (const auto& [szGroup, szPath] : GROWING)
        if (Exists(nFile, szGroup) && Exists(nFile, szPath))
        {
            CHid dataset = Dataset(nFile, szPath);
            std::vector<hsize_t> dims = Extent(dataset);
            if (!dims.empty() && dims[0] > nCommitted)
            {
                dims[0] = nCommitted;
                // The call stands before "&& bDone" so that the remaining datasets are still
                // shrunk after one has failed.
                bDone = H5Dset_extent(dataset, dims.data()) >= 0 && bDone;
            }
        }
    return bDone;
}

// The reason comes from errno, which HDF5 calls may leave untouched. Callers set errno to 0 before
// the calls they report on, or an old error would be given as the reason.
std::string Why(const std::string& strWhat)
{
    return strWhat + (errno ? std::string(": ") + std::strerror(errno) : std::string());
}
} // namespace

// The writer and the reader own the HDF5 file through a pointer to this. Resetting the pointer
// closes the file's identifier, and hid_t copies taken from it must not be used afterwards.
class CStudyHandles
{
public:
    CHid m_file;
};

CStudyWriter::CStudyWriter() = default;

CStudyWriter::~CStudyWriter()
{
    m_pFile.reset(); // the file closed before its lock is given up
    if (m_nLockFile >= 0)
        ::close(m_nLockFile);
}

// OpenLocked does the opening. When it had to make the file anew it leaves the path of the copied
// runs in m_strCopiedOut, and they are appended here like new runs.
std::string CStudyWriter::Open(const std::string& strPath, EStudyLayout eLayout,
                               std::optional<EStudyFilter> filter, bool bReplace)
{
    std::string strError = OpenLocked(strPath, eLayout, filter, bReplace);
    if (strError.empty() && !m_strCopiedOut.empty())
    {
        // The copy is removed once the last run is back. After a failure it stays on disk, and the
        // message names it, since it then holds the runs.
        strError = CopyRuns(m_strCopiedOut, *this);
        if (strError.empty())
            std::filesystem::remove(m_strCopiedOut);
        else
            strError = "an append to it was cut short, and its runs cannot be copied back from " +
                       m_strCopiedOut + ": " + strError;
        m_strCopiedOut.clear();
    }
    if (!strError.empty())
    {
        // A study refused is let go of, lock and all.
        m_pFile.reset();
        if (m_nLockFile >= 0)
            ::close(m_nLockFile);
        m_nLockFile = -1;
    }
    return strError;
}

// The order matters: lock, then empty the file if it is to be replaced, then create or check it.
// Members that Append relies on are filled from the file here, or by CreateFile and the first
// Append.
std::string CStudyWriter::OpenLocked(const std::string& strPath, EStudyLayout eLayout,
                                     std::optional<EStudyFilter> filter, bool bReplace)
{
    Quiet();
    m_strPath = strPath;
    // The lock is the study file's own (flock), taken before HDF5 reads a byte of it, and
    // HDF5's locking is left off for this writer: its refusal would not say why.
    m_nLockFile = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_nLockFile < 0)
        return std::string("cannot open: ") + std::strerror(errno);
    if (::flock(m_nLockFile, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? "another program has the study open (a writer, or a "
                                      "reader that keeps writers out); a study takes one "
                                      "writer at a time"
                                    : std::string("cannot lock: ") + std::strerror(errno);
    // Replaced under the lock: a writer that holds the study is never pulled from under.
    if (bReplace && ::ftruncate(m_nLockFile, 0) != 0)
        return std::string("cannot replace: ") + std::strerror(errno);
    // A path that did not exist was just created empty by O_CREAT, so new, replaced and empty
    // files all arrive here with size 0 and are made from scratch.
    struct stat status = {};
    if (::fstat(m_nLockFile, &status) == 0 && status.st_size == 0)
        return CreateFile(eLayout, filter.value_or(DefaultStudyFilter(eLayout)));

    // HDF5 opens the file through a descriptor of its own, and flock treats that as a second
    // holder even within one process: its lock would collide with the one on m_nLockFile.
    CHid access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    H5Pset_file_locking(access, false, true);
    m_pFile = std::make_unique<CStudyHandles>();
    errno = 0;
    m_pFile->m_file = CHid(H5Fopen(strPath.c_str(), H5F_ACC_RDWR, access), H5Fclose);
    if (!m_pFile->m_file.Valid())
        return H5Fis_hdf5(strPath.c_str()) > 0 ? Why("cannot open") : "not an HDF5 file";
    const hid_t nFile = m_pFile->m_file;
    std::string strFormat, strLayout;
    int64_t nRuns = 0, nAppending = 0;
    if (!ReadTextAttribute(nFile, "format", strFormat) || strFormat != FORMAT_NAME ||
        !ReadTextAttribute(nFile, "layout", strLayout) || !ReadCount(nFile, RUN_COUNT, nRuns) ||
        nRuns < 0)
        return "not a study of Orvanto (an HDF5 file without its attributes)";
    m_eLayout = strLayout == "sparse" ? EStudyLayout::Sparse : EStudyLayout::Dense;
    if (m_eLayout != eLayout)
        return std::string("the study is ") + NameOfLayout(m_eLayout) + ", not " +
               NameOfLayout(eLayout) +
               (m_eLayout == EStudyLayout::Sparse ? " (give --sparse)" : "");
    // A filter the caller names must agree with the one in the file once there are runs, because a
    // dataset's filter is fixed when it is created. A caller that names none gets the file's own.
    const std::optional<EStudyFilter> kept = CellsFilter(nFile, m_eLayout);
    if (nRuns > 0 && kept && filter && *kept != *filter)
        return std::string("the study's cells are kept with ") + NameOf(*kept) + ", not " +
               NameOf(*filter) + " (leave --compression out to append with its own)";
    // The file's filter wins when it has runs, then the caller's, then the layout's default. A
    // study kept with Deflate and opened without a filter stays with Deflate, also when it is
    // rebuilt below.
    const EStudyFilter eFilter =
        nRuns > 0 && kept ? *kept : filter.value_or(DefaultStudyFilter(eLayout));
    if (nRuns == 0)
    {
        // Nothing committed: whatever a first append cut short left goes with the file.
        m_pFile.reset();
        // Emptying the file through the locked descriptor keeps the same file, and so the lock.
        // The HDF5 file is closed first, so that it cannot write cached data into the emptied one.
        if (::ftruncate(m_nLockFile, 0) != 0)
            return std::string("cannot replace: ") + std::strerror(errno);
        return CreateFile(eLayout, eFilter);
    }
    // The position of a name in m_names is its run's number, and Append takes the size of the list
    // as the number of the next run.
    if (!ReadTexts(nFile, "/runs/name", 0, hsize_t(nRuns), m_names) ||
        !ReadFloats(nFile, "/axes/mz", m_mzAxis) || !ReadFloats(nFile, "/axes/rows", m_rowAxis))
        return "its runs or axes cannot be read";
    m_runShape = {m_mzAxis.size(), m_rowAxis.size()};
    // Tells Append to compare a run with these axes instead of calling Create, whose groups exist
    // already.
    m_bHasAxes = true;
    m_eFilter = eFilter;
    // An append that ended without its commit or its clean-up may have left HDF5's indexes
    // half written (a kill during a flush): the runs that count read back, but nothing more
    // may be written into that file. They are copied out, the file is made anew, and Open
    // copies them back in.
    const bool bCutShort = ReadCount(nFile, APPENDING, nAppending) && nAppending != 0;
    // Either sign is enough for a rebuild: the flag still set, or datasets longer than the run
    // count. A study without the flag is judged by its datasets alone.
    if (!bCutShort && !HasLeftovers(nFile, hsize_t(nRuns)))
        return {};
    // CopyRuns opens the study through a reader of its own, so this handle goes first. The names
    // and the axes flag are cleared because the appends that bring the runs back build them again;
    // names left here would be refused as duplicates.
    m_pFile.reset();
    m_names.clear();
    m_bHasAxes = false;
    const std::string strCopy = strPath + ".rebuilding";
    {
        // The scope closes the copy and gives up its lock before Open reads it. Opening with
        // bReplace empties whatever an earlier rebuild left there, so this nested writer takes the
        // path for a new file and does not start a rebuild itself.
        CStudyWriter copy;
        std::string strError = copy.Open(strCopy, eLayout, eFilter, true);
        if (strError.empty())
            strError = CopyRuns(strPath, copy);
        if (!strError.empty())
            return "an append to it was cut short, and its runs cannot be copied out to " +
                   strCopy + " to make it anew: " + strError;
    }
    // Reached only when each counted run has been read, checked and appended to the copy; until
    // here the study itself has not been changed.
    if (::ftruncate(m_nLockFile, 0) != 0)
        return std::string("cannot replace: ") + std::strerror(errno);
    // Set once the study has been emptied: from now on Open has to bring the runs back from this
    // file.
    m_strCopiedOut = strCopy;
    return CreateFile(eLayout, eFilter);
}

// Writes the attributes that identify a study and no datasets: their sizes are not known until the
// first run brings its shape, when Append calls Create.
std::string CStudyWriter::CreateFile(EStudyLayout eLayout, EStudyFilter eFilter)
{
    CHid access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    H5Pset_file_locking(access, false, true);
    m_pFile = std::make_unique<CStudyHandles>();
    errno = 0;
    m_pFile->m_file =
        CHid(H5Fcreate(m_strPath.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access), H5Fclose);
    if (!m_pFile->m_file.Valid())
        return Why("cannot create");
    const hid_t nFile = m_pFile->m_file;
    // The flush puts a valid study of no runs on disk at once; the count must exist, since both
    // Open methods refuse a file without it.
    if (!WriteTextAttribute(nFile, "format", {FORMAT_NAME}, true) ||
        !WriteCount(nFile, "format_version", FORMAT_VERSION) ||
        !WriteTextAttribute(nFile, "layout", {NameOfLayout(eLayout)}, true) ||
        !WriteCount(nFile, RUN_COUNT, 0) || !WriteCount(nFile, APPENDING, 0) ||
        H5Fflush(nFile, H5F_SCOPE_GLOBAL) < 0)
        return Why("cannot write");
    m_eLayout = eLayout;
    m_eFilter = eFilter;
    return {};
}

// Reads one run at a time into memory and appends it to the other writer. ReadRun compares
// checksums where the study has them, so a damaged run ends the copy with an error instead of
// being copied.
std::string CStudyWriter::CopyRuns(const std::string& strFrom, CStudyWriter& to)
{
    CStudyReader reader;
    std::string strError = reader.Open(strFrom, false); // the writer holds the study's lock
    // One shape serves the whole copy, as a study's runs share their axes: the first append
    // creates the datasets from it and the later ones are checked against it. If the reader could
    // not open, strError keeps the loop from starting.
    CStudyShape shape;
    shape.m_runShape = reader.RunShape();
    shape.m_mzAxis = reader.MzAxis();
    shape.m_rowAxis = reader.RowAxis();
    shape.m_eRows = reader.Rows();
    shape.m_strGridJson = reader.GridJson();
    std::vector<float> lines;
    std::string strRecord;
    for (size_t i = 0; strError.empty() && i < reader.RunCount(); ++i)
    {
        strError = reader.ReadRun(i, lines, strRecord);
        if (strError.empty())
            strError = to.Append(reader.Names()[i], strRecord, shape,
                                 [&](uint64_t nFirst, uint64_t nCount, float* pLines)
                                 {
                                     const uint64_t nCells = LineCells(shape.m_runShape);
                                     std::copy_n(lines.begin() + long(nFirst * nCells),
                                                 nCount * nCells, pLines);
                                     return true;
                                 });
    }
    return strError;
}

bool CStudyWriter::Holds(const std::string& strName) const
{
    // Append holds this mutex from start to end, so a call from another thread waits for the
    // running append, and the answer covers committed runs alone.
    std::lock_guard guard(m_mutex);
    return std::find(m_names.begin(), m_names.end(), strName) != m_names.end();
}

size_t CStudyWriter::RunCount() const
{
    std::lock_guard guard(m_mutex);
    return m_names.size();
}

// Called by Append with the mutex held. The axes are compared value by value with no tolerance, so
// a run fits only if its axes were computed to exactly the same floats.
std::string CStudyWriter::CheckShape(const CStudyShape& shape) const
{
    if (shape.m_runShape != m_runShape)
    {
        std::string strShape;
        for (uint64_t n : shape.m_runShape)
            strShape += (strShape.empty() ? "" : " x ") + std::to_string(n);
        std::string strStudy;
        for (uint64_t n : m_runShape)
            strStudy += (strStudy.empty() ? "" : " x ") + std::to_string(n);
        return "its matrix is " + strShape + ", the study's runs are " + strStudy;
    }
    if (shape.m_mzAxis != m_mzAxis)
        return "its m/z axis differs from the study's";
    if (shape.m_rowAxis != m_rowAxis)
        return "its row axis differs from the study's";
    return {};
}

// Called by Append for the first run, with the mutex held. It lays out the groups and datasets
// that later appends extend, each growing one starting with no runs.
std::string CStudyWriter::Create(const CStudyShape& shape)
{
    const hid_t nFile = m_pFile->m_file;
    const auto& s = shape.m_runShape;
    // Besides agreeing with the axes, both dimensions must be above 0, because LinesPerChunk
    // divides by the cells of a line and clamps to the number of lines.
    if (s.size() != 2 || s[0] == 0 || s[1] == 0 || shape.m_mzAxis.size() != s[0] ||
        shape.m_rowAxis.size() != s[1])
        return "its shape does not match its axes";
    const char* szRows = NameOf(shape.m_eRows);
    CHid axes(H5Gcreate2(nFile, "axes", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    CHid runs(H5Gcreate2(nFile, "runs", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    if (!axes.Valid() || !runs.Valid())
        return Why("cannot write");
    CHid mz = FixedDataset(axes, "mz", shape.m_mzAxis);
    CHid rows = FixedDataset(axes, "rows", shape.m_rowAxis);
    // Names in chunks of 64, written in place; a record per chunk, compressed, written once.
    CHid names =
        GrowingDataset(runs, "name", FixedTextType(NAME_BYTES), {}, {64}, EStudyFilter::None);
    CHid records =
        GrowingDataset(runs, "record", FixedTextType(RECORD_BYTES), {}, {1}, EStudyFilter::Deflate);
    CHid checksums =
        GrowingDataset(runs, "checksum", H5T_STD_U32LE, {}, {1024}, EStudyFilter::None);
    if (!mz.Valid() || !rows.Valid() || !names.Valid() || !records.Valid() || !checksums.Valid() ||
        !WriteTextAttribute(rows, "axis", {szRows}, true) ||
        !WriteTextAttribute(nFile, "dimensions", {"run", "mz", szRows}, false) ||
        !WriteTextAttribute(nFile, "grid", {shape.m_strGridJson}, true))
        return Why("cannot write");
    const std::vector<hsize_t> inner(s.begin(), s.end());
    if (m_eLayout == EStudyLayout::Dense)
    {
        // The leading 1 keeps each chunk within one run, so adding a run never rewrites another
        // run's cells. A run of 2000 lines of 300 cells gets chunks of {1, 873, 300}.
        std::vector<hsize_t> chunk{1, LinesPerChunk(s)};
        chunk.insert(chunk.end(), inner.begin() + 1, inner.end());
        if (!GrowingDataset(nFile, "matrices", H5T_IEEE_F32LE, inner, chunk, m_eFilter).Valid())
            return Why("cannot write");
    }
    else
    {
        CHid sparse(H5Gcreate2(nFile, "sparse", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        // One more than the lines: line j's values lie from pointer j up to pointer j + 1, and the
        // last pointer is the run's count of values.
        const hsize_t nPointers = s[0] + 1;
        if (!sparse.Valid() ||
            !GrowingDataset(sparse, "indptr", H5T_STD_I64LE, {nPointers}, {1, nPointers}, m_eFilter)
                 .Valid() ||
            !GrowingDataset(sparse, "start", H5T_STD_I64LE, {}, {1024}, EStudyFilter::None)
                 .Valid() ||
            !GrowingDataset(sparse, "indices", H5T_STD_I32LE, {}, {SPARSE_CHUNK}, m_eFilter)
                 .Valid() ||
            !GrowingDataset(sparse, "data", H5T_IEEE_F32LE, {}, {SPARSE_CHUNK}, m_eFilter).Valid())
            return Why("cannot write");
    }
    // Set after the last dataset is made, so m_bHasAxes is not true for a study whose creation
    // failed on the way.
    m_runShape = shape.m_runShape;
    m_mzAxis = shape.m_mzAxis;
    m_rowAxis = shape.m_rowAxis;
    m_bHasAxes = true;
    return {};
}

// Reads the run's lines a chunk's worth at a time, each block handed to fnBlock (its first
// line, its count of lines, the lines): memory stays at one chunk whatever the run's size.
// Empty, "stopped", or what fnBlock says went wrong.
std::string CStudyWriter::ReadBlocks(
    const FnReadLines& fnReadLines,
    const std::function<std::string(uint64_t nFirst, uint64_t nCount, const float*)>& fnBlock) const
{
    const uint64_t nLines = m_runShape[0], nCells = LineCells(m_runShape);
    // The block has as many lines as a chunk made by Create, so a dense chunk is compressed and
    // written once. 2000 lines at 873 a block come as 873, 873 and 254.
    const uint64_t nBlock = LinesPerChunk(m_runShape);
    // One buffer serves all blocks, so fnBlock has to write or copy what it needs before it
    // returns. The non-throwing new turns a lack of memory into an error text.
    std::unique_ptr<float[]> pBlock(new (std::nothrow) float[nBlock * nCells]);
    if (!pBlock)
        return "cannot write: " + std::string(std::strerror(ENOMEM));
    for (uint64_t j0 = 0; j0 < nLines; j0 += nBlock)
    {
        const uint64_t nCount = std::min(nBlock, nLines - j0);
        // Append compares its result with exactly this word to tell a stop by the source from a
        // failed write.
        if (!fnReadLines(j0, nCount, pBlock.get()))
            return "stopped";
        if (std::string strError = fnBlock(j0, nCount, pBlock.get()); !strError.empty())
            return strError;
    }
    return {};
}

std::string CStudyWriter::AppendDense(uint64_t nRun, const FnReadLines& fnReadLines)
{
    CHid dataset = Dataset(m_pFile->m_file, "/matrices");
    // The dataset grows to nRun + 1 runs before the first block, since a block outside the extent
    // cannot be written. Until RUN_COUNT is raised, readers do not look at the new part.
    std::vector<hsize_t> dims{nRun + 1};
    dims.insert(dims.end(), m_runShape.begin(), m_runShape.end());
    if (!dataset.Valid() || H5Dset_extent(dataset, dims.data()) < 0)
        return Why("cannot write");
    return ReadBlocks(fnReadLines,
                      [&](uint64_t j0, uint64_t nCount, const float* pLines) -> std::string
                      {
                          std::vector<hsize_t> start{nRun, j0}, count{1, nCount};
                          for (size_t d = 1; d < m_runShape.size(); ++d)
                          {
                              start.push_back(0);
                              count.push_back(m_runShape[d]);
                          }
                          // Cleared for each block, because reading the lines in between may have
                          // left an errno of its own.
                          errno = 0;
                          if (!WriteBlock(dataset, H5T_NATIVE_FLOAT, start, count, pLines))
                              return Why("cannot write");
                          return {};
                      });
}

// Stores the nonzero cells as compressed rows: column indices and values side by side in two long
// datasets, a start per run, and row pointers counted from that start. The values go first, then
// start and pointers, which need the final counts.
std::string CStudyWriter::AppendSparse(uint64_t nRun, const FnReadLines& fnReadLines)
{
    const hid_t nFile = m_pFile->m_file;
    const uint64_t nLines = m_runShape[0], nCells = LineCells(m_runShape);
    CHid starts = Dataset(nFile, "/sparse/start");
    CHid pointers = Dataset(nFile, "/sparse/indptr");
    CHid indexSet = Dataset(nFile, "/sparse/indices");
    CHid dataSet = Dataset(nFile, "/sparse/data");
    if (!starts.Valid() || !pointers.Valid() || !indexSet.Valid() || !dataSet.Valid())
        return "its sparse datasets cannot be opened";
    // The run's values begin a chunk of their own after the last committed run's, over any
    // leftovers: a committed run's compressed chunk is never written again, which would move
    // it where the index on disk does not look until the next flush.
    int64_t nStart = 0;
    if (nRun > 0)
    {
        int64_t nLastStart = 0, nLastCount = 0;
        // The last run's final row pointer is its number of values, so its start plus that pointer
        // is where the committed values end.
        if (!ReadBlock(starts, H5T_NATIVE_INT64, {nRun - 1}, {1}, &nLastStart) ||
            !ReadBlock(pointers, H5T_NATIVE_INT64, {nRun - 1, nLines}, {1, 1}, &nLastCount) ||
            nLastStart < 0 || nLastCount < 0)
            return "its last run's place cannot be read";
        const uint64_t nEnd = uint64_t(nLastStart) + uint64_t(nLastCount);
        // Rounds up to a multiple of 262144. A last run that starts at 262144 with 300000 values
        // ends at 562144, so this one starts at 786432; an end that is already a multiple stays as
        // it is.
        nStart = int64_t((nEnd + SPARSE_CHUNK - 1) / SPARSE_CHUNK * SPARSE_CHUNK);
    }
    // Values are gathered a chunk at a time and each chunk written once, whole: memory stays
    // at a chunk and the run's row pointers whatever the run's size.
    std::vector<int64_t> indptr(nLines + 1, 0);
    std::vector<int32_t> indices;
    std::vector<float> data;
    indices.reserve(SPARSE_CHUNK);
    data.reserve(SPARSE_CHUNK);
    hsize_t nWritten = 0;
    const auto writeGathered = [&]() -> std::string
    {
        if (data.empty())
            return {};
        // Pieces before the last are full chunks and nStart is a multiple of the chunk, so each
        // write begins on a chunk boundary.
        const hsize_t nFirst = hsize_t(nStart) + nWritten, nCount = data.size();
        const hsize_t nEnd = nFirst + nCount;
        errno = 0;
        // Sets the length to exactly the end of this piece, which also cuts off longer leftovers
        // of an append that was not committed.
        if (H5Dset_extent(indexSet, &nEnd) < 0 || H5Dset_extent(dataSet, &nEnd) < 0 ||
            !WriteBlock(indexSet, H5T_NATIVE_INT32, {nFirst}, {nCount}, indices.data()) ||
            !WriteBlock(dataSet, H5T_NATIVE_FLOAT, {nFirst}, {nCount}, data.data()))
            return Why("cannot write");
        nWritten += nCount;
        indices.clear();
        data.clear();
        return {};
    };
    std::string strError = ReadBlocks(
        fnReadLines,
        [&](uint64_t j0, uint64_t nCount, const float* pLines) -> std::string
        {
            for (uint64_t b = 0; b < nCount; ++b)
            {
                const float* pLine = pLines + b * nCells;
                for (uint64_t i = 0; i < nCells; ++i)
                    if (pLine[i] != 0.0f)
                    {
                        indices.push_back(int32_t(i));
                        data.push_back(pLine[i]);
                        if (data.size() == SPARSE_CHUNK)
                            if (std::string strWrite = writeGathered(); !strWrite.empty())
                                return strWrite;
                    }
                // The count of values up to the end of this line, written and gathered together,
                // so a flush within a line does not disturb it. Lines with 3, 0 and 2 values give
                // the pointers 0, 3, 3, 5.
                indptr[j0 + b + 1] = int64_t(nWritten + data.size());
            }
            return {};
        });
    // The last chunk is rarely full and is written here; writeGathered does nothing when no values
    // are left.
    if (strError.empty())
        strError = writeGathered();
    if (!strError.empty())
        return strError;
    errno = 0;
    const hsize_t nRuns = nRun + 1;
    const hsize_t pointerDims[2] = {nRuns, nLines + 1};
    if (H5Dset_extent(starts, &nRuns) < 0 || H5Dset_extent(pointers, pointerDims) < 0 ||
        !WriteBlock(starts, H5T_NATIVE_INT64, {nRun}, {1}, &nStart) ||
        !WriteBlock(pointers, H5T_NATIVE_INT64, {nRun, 0}, {1, nLines + 1}, indptr.data()))
        return Why("cannot write");
    return {};
}

// Adds one run in a fixed order: checks, the flag, cells, record and checksum, then name and
// count. An end before the count is raised leaves the study with the runs it had.
std::string CStudyWriter::Append(const std::string& strName, const std::string& strRecord,
                                 const CStudyShape& shape, const FnReadLines& fnReadLines)
{
    // Held while fnReadLines delivers the matrix too, so appends from several threads follow one
    // another, and each sees the run number the one before it left.
    std::lock_guard guard(m_mutex);
    if (!m_pFile || !m_pFile->m_file.Valid())
        return "the study is not open";
    if (std::find(m_names.begin(), m_names.end(), strName) != m_names.end())
        return "the study " + m_strPath + " holds a run named " + strName + " already";
    // The first run defines the axes of the study; from the second on a run has to match them.
    std::string strError = m_bHasAxes ? CheckShape(shape) : Create(shape);
    if (!strError.empty())
        return strError;
    const hid_t nFile = m_pFile->m_file;
    CHid names = Dataset(nFile, "/runs/name");
    CHid records = Dataset(nFile, "/runs/record");
    errno = 0;
    if (!names.Valid() || !records.Valid())
        return Why("cannot write");
    // Refused before a cell is written.
    for (const auto& [pText, nDataset, szWhat] : {std::tuple(&strName, hid_t(names), "name"),
                                                  std::tuple(&strRecord, hid_t(records), "record")})
        if (const size_t nBytes = FixedTextBytes(nDataset); nBytes != 0 && pText->size() > nBytes)
            return std::string("its ") + szWhat + " is " + std::to_string(pText->size()) +
                   " bytes, more than the study keeps (" + std::to_string(nBytes) + ")";
    const uint64_t nRun = m_names.size();
    // Flushed before the first cell, so that the flag is already in the file if the program ends
    // while cells are being written.
    if (!WriteCount(nFile, APPENDING, 1) || H5Fflush(nFile, H5F_SCOPE_GLOBAL) < 0)
        return Why("cannot write");
    // The cells' checksum, in the order a reader gets them: a run that a kill during a flush
    // took from HDF5's index would read as zeros, and is told from its checksum instead.
    uint32_t nChecksum = 0;
    const uint64_t nLineBytes = LineCells(m_runShape) * sizeof(float);
    // The checksum is carried from block to block. ReadBlocks asks for the lines once and in
    // ascending order, so the result equals one CRC over the whole matrix, which is what ReadRun
    // computes.
    const FnReadLines checkedLines = [&](uint64_t nFirst, uint64_t nCount, float* pLines)
    {
        if (!fnReadLines(nFirst, nCount, pLines))
            return false;
        nChecksum = libdeflate_crc32(nChecksum, pLines, nCount * nLineBytes);
        return true;
    };
    strError = m_eLayout == EStudyLayout::Dense ? AppendDense(nRun, checkedLines)
                                                : AppendSparse(nRun, checkedLines);
    if (strError == "stopped")
    {
        // Stopped by its source, with HDF5's state whole: the cells written go at once.
        if (DropLeftovers(nFile, nRun) && WriteCount(nFile, APPENDING, 0))
            H5Fflush(nFile, H5F_SCOPE_GLOBAL);
        return strError;
    }
    // A failed write leaves the flag at 1 on purpose of the next open: HDF5's state is not known
    // to be whole here, so nothing is tidied up in this file.
    if (!strError.empty())
        return strError;

    const hsize_t nRuns = nRun + 1;
    errno = 0;
    const bool bChecksums = Exists(nFile, "/runs/checksum"); // not in version 1
    // A study without this dataset gets none now: it would hold no checksums for the earlier runs,
    // and ReadRun takes a present dataset to cover each run.
    CHid checksums = bChecksums ? Dataset(nFile, "/runs/checksum") : CHid();
    if (H5Dset_extent(records, &nRuns) < 0 || !WriteText(records, nRun, strRecord) ||
        (bChecksums && (H5Dset_extent(checksums, &nRuns) < 0 ||
                        !WriteBlock(checksums, H5T_NATIVE_UINT32, {nRun}, {1}, &nChecksum))) ||
        H5Fflush(nFile, H5F_SCOPE_GLOBAL) < 0)
        return Why("cannot write");
    // Called when the cells, the record and the checksum are flushed but the run does not count
    // yet. If it returns false the append ends without clean-up, the flag still 1.
    if (m_fnBeforeName && !m_fnBeforeName())
        return "stopped";
    // The name, then the count that makes the run part of the study, each flushed.
    if (H5Dset_extent(names, &nRuns) < 0 || !WriteText(names, nRun, strName) ||
        H5Fflush(nFile, H5F_SCOPE_GLOBAL) < 0 || !WriteCount(nFile, RUN_COUNT, int64_t(nRuns)) ||
        !WriteCount(nFile, APPENDING, 0) || H5Fflush(nFile, H5F_SCOPE_GLOBAL) < 0)
        return Why("cannot write");
    // Added after the final flush, so that the size of m_names keeps matching the run count in the
    // file.
    m_names.push_back(strName);
    return {};
}

CStudyReader::CStudyReader() = default;
CStudyReader::~CStudyReader() = default;

// CopyRuns passes false for bFileLocking, because a writer in the same process already holds the
// lock on the study; with true, HDF5's usual locking applies.
std::string CStudyReader::Open(const std::string& strPath, bool bFileLocking)
{
    Quiet();
    errno = 0;
    m_pFile = std::make_unique<CStudyHandles>();
    CHid access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!bFileLocking)
        H5Pset_file_locking(access, false, true);
    m_pFile->m_file = CHid(H5Fopen(strPath.c_str(), H5F_ACC_RDONLY, access), H5Fclose);
    if (!m_pFile->m_file.Valid())
    {
        std::error_code error;
        if (!std::filesystem::exists(strPath, error))
            return std::string("cannot open: ") + std::strerror(ENOENT);
        return H5Fis_hdf5(strPath.c_str()) > 0 ? Why("cannot open") : "not an HDF5 file";
    }
    const hid_t nFile = m_pFile->m_file;
    std::string strFormat, strLayout, strAxis;
    int64_t nRuns = 0;
    if (!ReadTextAttribute(nFile, "format", strFormat) || strFormat != FORMAT_NAME ||
        !ReadTextAttribute(nFile, "layout", strLayout) || !ReadCount(nFile, RUN_COUNT, nRuns) ||
        nRuns < 0)
        return "not a study of Orvanto (an HDF5 file without its attributes)";
    m_eLayout = strLayout == "sparse" ? EStudyLayout::Sparse : EStudyLayout::Dense;
    m_names.clear();
    // A study without runs has no axes to read yet, as they are made with the first run. It opens
    // without an error and has no names, so a request for a run is refused by number.
    if (nRuns == 0)
        return {};
    if (!ReadFloats(nFile, "/axes/mz", m_mzAxis) || !ReadFloats(nFile, "/axes/rows", m_rowAxis) ||
        !ReadTexts(nFile, "/runs/name", 0, hsize_t(nRuns), m_names))
        return "its axes or its runs' names cannot be read";
    CHid rows = Dataset(nFile, "/axes/rows");
    // A missing or unknown axis name falls back to Scan instead of refusing the study.
    m_eRows = ReadTextAttribute(rows, "axis", strAxis)
                  ? FromName<ERowAxis>(strAxis).value_or(ERowAxis::Scan)
                  : ERowAxis::Scan;
    // "null" is itself valid JSON, so whoever parses the grid text needs no special case for its
    // absence.
    if (!ReadTextAttribute(nFile, "grid", m_strGridJson))
        m_strGridJson = "null";
    m_runShape = {m_mzAxis.size(), m_rowAxis.size()};
    return {};
}

std::string CStudyReader::ReadCells(size_t nRun, std::vector<float>& values,
                                    std::string& strRecord) const
{
    // m_names has one entry per counted run, so this also keeps out rows that an unfinished append
    // left in the datasets.
    if (nRun >= m_names.size())
        return "it holds no run " + std::to_string(nRun) + " (it holds " +
               std::to_string(m_names.size()) + ")";
    const hid_t nFile = m_pFile->m_file;
    std::vector<std::string> records;
    if (!ReadTexts(nFile, "/runs/record", nRun, 1, records))
        return "the record of run " + m_names[nRun] + " cannot be read";
    strRecord = records[0];
    const uint64_t nLines = m_runShape[0], nCells = LineCells(m_runShape);
    try
    {
        // The zeros matter for sparse runs, where just the stored cells are filled in below. The
        // size comes from the file's axes, so a lack of memory is reported as an error of this
        // run.
        values.assign(nLines * nCells, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return "its run " + m_names[nRun] + " does not fit in memory";
    }
    const std::string strCannot = "the cells of run " + m_names[nRun] + " cannot be read";
    if (m_eLayout == EStudyLayout::Dense)
    {
        CHid dataset = Dataset(nFile, "/matrices");
        // Becomes start {nRun, 0, 0} and count {1, lines, cells}: one whole run, in the line order
        // the checksum was taken in.
        std::vector<hsize_t> start{nRun, 0}, count{1};
        count.insert(count.end(), m_runShape.begin(), m_runShape.end());
        start.resize(count.size(), 0);
        if (!dataset.Valid() || !ReadBlock(dataset, H5T_NATIVE_FLOAT, start, count, values.data()))
            return strCannot;
        return {};
    }
    CHid starts = Dataset(nFile, "/sparse/start");
    CHid pointers = Dataset(nFile, "/sparse/indptr");
    CHid indexSet = Dataset(nFile, "/sparse/indices");
    CHid dataSet = Dataset(nFile, "/sparse/data");
    int64_t nStart = 0;
    std::vector<int64_t> indptr(nLines + 1);
    if (!starts.Valid() || !pointers.Valid() || !indexSet.Valid() || !dataSet.Valid() ||
        !ReadBlock(starts, H5T_NATIVE_INT64, {nRun}, {1}, &nStart) ||
        !ReadBlock(pointers, H5T_NATIVE_INT64, {nRun, 0}, {1, nLines + 1}, indptr.data()))
        return strCannot;
    // The last pointer is the run's number of values, and it sizes both buffers. A run of zeros
    // alone has none, and its two reads are skipped.
    const uint64_t nValues = uint64_t(indptr[nLines]);
    std::vector<int32_t> indices(nValues);
    std::vector<float> data(nValues);
    if (nValues > 0 &&
        (!ReadBlock(indexSet, H5T_NATIVE_INT32, {hsize_t(nStart)}, {nValues}, indices.data()) ||
         !ReadBlock(dataSet, H5T_NATIVE_FLOAT, {hsize_t(nStart)}, {nValues}, data.data())))
        return strCannot;
    for (uint64_t j = 0; j < nLines; ++j)
        for (int64_t k = indptr[j]; k < indptr[j + 1]; ++k)
        {
            // Pointers and column indices come from the file, so both are checked before each
            // store: a bad pointer would read beyond data, a bad index would write into another
            // line or beyond values.
            if (k < 0 || uint64_t(k) >= nValues || indices[size_t(k)] < 0 ||
                uint64_t(indices[size_t(k)]) >= nCells)
                return "the sparse cells of run " + m_names[nRun] + " point outside its matrix";
            values[j * nCells + uint64_t(indices[size_t(k)])] = data[size_t(k)];
        }
    return {};
}

// ReadCells fetches the run and this method decides whether it can be believed. On an error,
// values and strRecord may already be filled and must not be used.
std::string CStudyReader::ReadRun(size_t nRun, std::vector<float>& values,
                                  std::string& strRecord) const
{
    std::string strError = ReadCells(nRun, values, strRecord);
    if (!strError.empty())
        return strError;
    const hid_t nFile = m_pFile->m_file;
    if (!Exists(nFile, "/runs/checksum"))
        return {}; // version 1
    uint32_t nChecksum = 0;
    CHid checksums = Dataset(nFile, "/runs/checksum");
    const std::string strDamaged = "the study is damaged (a program was stopped while it wrote "
                                   "it): run " +
                                   m_names[nRun];
    if (!checksums.Valid() || !ReadBlock(checksums, H5T_NATIVE_UINT32, {nRun}, {1}, &nChecksum))
        return strDamaged + "'s checksum cannot be read";
    // A compressed chunk that HDF5's index no longer knows reads as zeros, which comes back as an
    // empty text. In a study with checksums an empty record therefore counts as lost.
    if (strRecord.empty())
        return strDamaged + " has lost its record";
    // Taken over the full matrix, zeros included, for dense and sparse alike, because Append
    // summed the lines before they were made sparse.
    if (libdeflate_crc32(0, values.data(), values.size() * sizeof(float)) != nChecksum)
        return strDamaged + "'s cells do not match their checksum";
    return {};
}
