// orvanto._core: the engine's conversion door as Python sees it. Thin on purpose: keyword
// arguments become a request value, a result becomes numpy arrays over the engine's own
// buffers and the record's JSON text, and every failure kind becomes a Python exception in one
// place (RaiseFailure). The package around it (orvanto/__init__.py) reads the arguments'
// spellings and documents them.

#include "Conversion.h"
#include "EnumNames.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace
{
// How often convert_many's waiting thread answers Ctrl-C, as the engine polls a pass.
constexpr std::chrono::milliseconds POLL_INTERVAL(50);

// The command line's option names, as the engine's messages give them, and the keyword
// arguments that are their Python names.
constexpr std::pair<const char*, const char*> OPTION_NAMES[] = {
    {"--isolation/--per-isolation", "isolation"},
    {"--ms-level", "ms_level"},
    {"--auto", "the survey"},
    {"--mz", "mz"},
    {"--scan", "rows"},
    {"--time", "rows"},
    {"--axis", "axis"},
    {"--grid", "grid"},
    {"--force", "force=True"},
};

// Every occurrence is replaced, table entry by table entry, so a message with "--grid" in it reads
// "grid". The search starts again at the front after each replacement: a keyword that contained
// its own option name would never let the loop end, and an option name that begins another one has
// to come after it in OPTION_NAMES.
std::string PythonWords(std::string strText)
{
    for (const auto& [szOption, szKeyword] : OPTION_NAMES)
        for (size_t nAt; (nAt = strText.find(szOption)) != std::string::npos;)
            strText.replace(nAt, std::strlen(szOption), szKeyword);
    return strText;
}

// The decoder returns a new reference, so it is stolen and not counted again. Needs the GIL.
py::object FsText(const std::string& strText)
{
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(strText.data(), py::ssize_t(strText.size())));
}

// The JSON text of a record; a path that is not UTF-8 has its odd bytes replaced.
std::string JsonText(const CJson& json)
{
    // The indent of -1 gives one line without padding and false leaves characters beyond ASCII as
    // UTF-8. The library's default handler would throw on a byte that is not UTF-8.
    return json.dump(-1, ' ', false, CJson::error_handler_t::replace);
}

// The one place where a failure becomes a Python exception: OSError and its subclasses by the
// errno (FileNotFoundError, FileExistsError, PermissionError), ValueError for parameters,
// orvanto.RunError for a malformed run, MemoryError, orvanto.EmptyMatrixError.
[[noreturn]] void RaiseFailure(const CConversionFailure& failure)
{
    // Everything here is Python work, so callers come only after their GIL-free block has closed.
    const py::module_ builtins = py::module_::import("builtins");
    const py::module_ errors = py::module_::import("orvanto._errors");
    // The path as os.fsdecode gives it: any bytes, not only UTF-8.
    const py::object path =
        failure.m_strPath.empty() ? py::object(py::none()) : FsText(failure.m_strPath);
    // The reason is decoded like the path, since a message may quote file names whose bytes are
    // not UTF-8.
    const py::object strReason = FsText(PythonWords(failure.m_strReason));
    // Without a path the message is the reason alone, otherwise "path: reason". The OSError cases
    // pass the two apart, because OSError puts the file name into its own text.
    const py::object strMessage =
        path.is_none() ? strReason : py::str("{}: {}").format(path, strReason);
    py::object error;
    switch (failure.m_eKind)
    {
        case EFailureKind::None: // not a failure: never asked for
        case EFailureKind::Cancelled:
            // Survey, Convert, ConvertMany and SurveyGrid call RaisePending first, so the user's
            // own exception goes ahead of this general one.
            error = builtins.attr("KeyboardInterrupt")(strMessage);
            break;
        case EFailureKind::BadParameter:
            error = builtins.attr("ValueError")(strMessage);
            break;
        case EFailureKind::OutputRefused:
            // OSError called with an errno returns the matching subclass: a failure without a
            // number of its own takes EEXIST and so becomes FileExistsError.
            error = builtins.attr("OSError")(failure.m_nError ? failure.m_nError : EEXIST,
                                             strReason, path);
            break;
        case EFailureKind::InputOpen:
        case EFailureKind::InputRead:
        case EFailureKind::OutputOpen:
        case EFailureKind::OutputWrite:
            // ENOENT gives FileNotFoundError here, EACCES PermissionError. EIO, the stand-by for a
            // missing number, has no subclass and stays a plain OSError.
            error = builtins.attr("OSError")(failure.m_nError ? failure.m_nError : EIO, strReason,
                                             path);
            break;
        case EFailureKind::Malformed:
            // The line and column travel as arguments of their own, so Python code need not read
            // them out of the message.
            error = errors.attr("RunError")(strMessage, path, failure.m_nLine, failure.m_nColumn);
            break;
        case EFailureKind::NoMemory:
            error = builtins.attr("MemoryError")(strMessage);
            break;
        case EFailureKind::NothingBinned:
            error = errors.attr("EmptyMatrixError")(strMessage, path);
            break;
    }
    // The type is read from the finished instance, as OSError may have built a subclass.
    // error_already_set then takes over the error that was just set, so the two lines belong
    // together.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void RaiseValue(const std::string& strMessage)
{
    throw py::value_error(strMessage);
}

// Turns a Python spelling into the engine's enum value. An unknown name raises a ValueError that
// gives the parameter, the name and the list of names that would have been accepted.
template <class E>
E ValueOf(const char* szParameter, const std::string& strName)
{
    const std::optional<E> value = FromName<E>(strName);
    if (!value)
        RaiseValue(std::string(szParameter) + ": '" + strName + "' is none of " +
                   NameList<E>(", "));
    return *value;
}

// The control of one call, from the thread that called: the engine asks it on that thread,
// without the GIL, which each question takes back for as long as it needs Python.
class CPythonControl
{
public:
    explicit CPythonControl(py::object progress) : m_progress(std::move(progress))
    {
        // Both callbacks hold this object's address, so the object has to outlive the engine's
        // call. That is why the functions below declare it before they release the GIL.
        m_control.m_fnCancelled = [this] { return Cancelled(); };
        m_control.m_fnProgress = [this](const std::string& strStatus, float fDone, float fTotal)
        { Progress(strStatus, fDone, fTotal); };
    }
    // A copy's callbacks would still point at the object it was copied from. Deleting the copy
    // also leaves the class without a move.
    CPythonControl(const CPythonControl&) = delete;
    CPythonControl& operator=(const CPythonControl&) = delete;

    // Ctrl-C: the signal's handler runs here and its KeyboardInterrupt stops the call.
    bool Cancelled()
    {
        // Once stopped, the answer stays true and costs no GIL.
        if (m_bStop)
            return true;
        py::gil_scoped_acquire gil;
        // Python runs signal handlers on its main thread only; on another thread this finds
        // nothing to run. A non-zero return leaves the handler's exception set, and
        // error_already_set picks it up from there.
        if (PyErr_CheckSignals() != 0)
            Stop(py::error_already_set());
        return m_bStop;
    }

    // An exception of the progress callable stops the call too, and is raised in its place.
    void Progress(const std::string& strStatus, float fDone, float fTotal)
    {
        // After a stop the callable is not called again, so it cannot run on while an exception
        // waits to be raised.
        if (m_progress.is_none() || m_bStop)
            return;
        py::gil_scoped_acquire gil;
        try
        {
            // The exception is kept and not let through, since the frames above are the engine's
            // and hold no GIL. The engine learns of it when it next asks Cancelled.
            m_progress(strStatus, fDone, fTotal);
        }
        catch (py::error_already_set& error)
        {
            Stop(std::move(error));
        }
    }

    // Under the GIL, once the engine has returned: the exception that stopped it, if any.
    void RaisePending()
    {
        // Callers ask this before they look at the engine's own failure, because a stopped engine
        // may report no more than that it was cancelled.
        if (m_pending)
        {
            py::error_already_set error = std::move(*m_pending);
            // Emptied before the throw, so that the exception is raised once.
            m_pending.reset();
            throw error;
        }
    }

    // Called with the GIL held, since the exception owns Python references. The first one wins: a
    // later exception is dropped and only the flag is set again.
    void Stop(py::error_already_set error)
    {
        if (!m_pending)
            m_pending = std::move(error);
        m_bStop = true;
    }

    // Handed to the engine by the functions below, except in ConvertMany, whose workers get a
    // control without Python and whose calling thread asks this object directly.
    CConversionControl m_control;
    std::atomic<bool> m_bStop = false;

private:
    // May be None, for no reports. This is a Python reference, so the object must also be
    // destroyed under the GIL.
    py::object m_progress;
    std::optional<py::error_already_set> m_pending;
};

// The name of the capsules that own an engine's matrix, whose arrays Save writes without a
// copy.
constexpr const char* MATRIX_CAPSULE = "orvanto.matrix";

// The arrays over a matrix, which they keep alive together: no cell is copied.
py::tuple MatrixArrays(const std::shared_ptr<CBinnedMatrix>& pMatrix)
{
    // Runs when the last array over the matrix has gone. It deletes the heap-allocated shared_ptr,
    // which gives up one share; the matrix itself goes when no other share is left.
    const auto release = [](PyObject* pCapsule)
    {
        // PyCapsule_GetPointer returns null unless the name matches the one the capsule was made
        // with, so the same constant is used for making, checking and releasing.
        delete static_cast<std::shared_ptr<CBinnedMatrix>*>(
            PyCapsule_GetPointer(pCapsule, MATRIX_CAPSULE));
    };
    // The capsule owns a share of the matrix, not the matrix, so the arrays and C++ code can hold
    // it at the same time. Each array below takes the capsule as its base, which makes it a view
    // and not a copy.
    const py::capsule owner = py::reinterpret_steal<py::capsule>(
        PyCapsule_New(new std::shared_ptr<CBinnedMatrix>(pMatrix), MATRIX_CAPSULE, release));
    if (!owner)
        throw py::error_already_set();
    const py::ssize_t nMz = pMatrix->m_nMz, nRows = pMatrix->m_nRows, nThird = pMatrix->m_nThird;
    const py::ssize_t nFloat = sizeof(float);
    py::array_t<float> mz({nMz}, {nFloat}, pMatrix->m_pMzAxis.get(), owner);
    py::array_t<float> rows({nRows}, {nFloat}, pMatrix->m_pRowAxis.get(), owner);
    // Strides are in bytes. With M = 4 and K = 3 they are 4, 48 and 16: the cell of m/z bin 1, row
    // 2 and mobility bin 1 lies at 4 + 96 + 16 = 116 bytes, which is float 29, the same as (2 * 3
    // + 1) * 4 + 1.
    if (pMatrix->IsCube())
    {
        // The cell of row i, mobility bin k and m/z bin j at (i * K + k) * M + j.
        py::array_t<float> values({nMz, nRows, nThird},
                                  {nFloat, nFloat * nMz * nThird, nFloat * nMz},
                                  pMatrix->m_pValues.get(), owner);
        py::array_t<float> mobility({nThird}, {nFloat}, pMatrix->m_pThirdAxis.get(), owner);
        return py::make_tuple(values, mz, rows, mobility);
    }
    // The cell of row i and m/z bin j at i * M + j: as (m/z, rows), column-major.
    py::array_t<float> values({nMz, nRows}, {nFloat, nFloat * nMz}, pMatrix->m_pValues.get(),
                              owner);
    // None in the fourth place marks a plain matrix; EngineMatrix and Save read it the same way
    // when the arrays come back.
    return py::make_tuple(values, mz, rows, py::none());
}

// The engine's matrix under arrays that MatrixArrays made and that still hold it as it was
// handed over; else none.
std::shared_ptr<CBinnedMatrix> EngineMatrix(const py::array& values, const py::array& mz,
                                            const py::array& rows, const py::object& mobility)
{
    // An array that owns its data has None as its base. That is no capsule of this name, so the
    // answer is null and Save falls back to copying.
    const py::object base = values.attr("base");
    if (!PyCapsule_IsValid(base.ptr(), MATRIX_CAPSULE))
        return nullptr;
    // The shared_ptr is copied out of the capsule, so the matrix stays alive while Save writes it
    // without the GIL, even if Python drops the arrays meanwhile.
    const auto pMatrix = *static_cast<std::shared_ptr<CBinnedMatrix>*>(
        PyCapsule_GetPointer(base.ptr(), MATRIX_CAPSULE));
    const py::ssize_t nDimensions = pMatrix->IsCube() ? 3 : 2;
    // Addresses, shapes and the first stride are compared, not contents: cells changed in place
    // lie in the engine's own buffer and are written with their new values. The number of
    // dimensions is tested before the later shapes are read, as asking for a dimension that is not
    // there throws.
    const bool bSame = values.data() == pMatrix->m_pValues.get() &&
                       mz.data() == pMatrix->m_pMzAxis.get() &&
                       rows.data() == pMatrix->m_pRowAxis.get() && values.ndim() == nDimensions &&
                       values.shape(0) == pMatrix->m_nMz && values.shape(1) == pMatrix->m_nRows &&
                       (nDimensions == 2 || values.shape(2) == pMatrix->m_nThird) &&
                       values.strides(0) == sizeof(float) && mz.size() == pMatrix->m_nMz &&
                       rows.size() == pMatrix->m_nRows && mobility.is_none() == !pMatrix->IsCube();
    return bSame ? pMatrix : nullptr;
}

// The array type ensures contiguous, column-major cells of type T, so one memcpy takes them all in
// the engine's order. The new buffer is left uninitialised because it is overwritten at once.
template <class T>
std::unique_ptr<T[]> Copied(const py::array_t<T, py::array::f_style | py::array::forcecast>& array)
{
    std::unique_ptr<T[]> pCopy(new T[size_t(array.size())]);
    std::memcpy(pCopy.get(), array.data(), size_t(array.size()) * sizeof(T));
    return pCopy;
}

// A matrix written as a conversion writes it, with its record beside: the format's fields
// of the record (format, axes) set for the file, the outputs named.
void Save(const py::array& values, const py::array& mz, const py::array& rows,
          const py::object& mobility, const std::string& strRowAxis, const std::string& strRecord,
          const std::string& strPath, bool bReplace)
{
    // The extension comes with its dot, so ".npy" is cut to "npy". The substr below starts at 1
    // only if there is an extension: starting at 1 in an empty string would throw.
    const std::string strExtension = std::filesystem::path(strPath).extension().string();
    const EMatrixFormat eFormat =
        ValueOf<EMatrixFormat>("path: the extension", strExtension.substr(!strExtension.empty()));
    // Tried first because it saves the copies. Arrays that were made or reshaped in Python take
    // the branch below.
    std::shared_ptr<CBinnedMatrix> pMatrix = EngineMatrix(values, mz, rows, mobility);
    if (!pMatrix)
    {
        using FArray = py::array_t<float, py::array::f_style | py::array::forcecast>;
        // Transposing to (m/z, mobility, rows) and laying that out column-major puts the cell at j
        // + M * (k + K * i), which is the engine's (i * K + k) * M + j.
        const bool bCube = !mobility.is_none();
        // A cube's cells go in as the engine holds them: (m/z, mobility, rows), column-major.
        const FArray cells = FArray::ensure(bCube ? py::object(values.attr("transpose")(0, 2, 1))
                                                  : py::object(values));
        // ensure converts to float and to column-major order where needed. If it cannot, it
        // returns an empty handle and clears the Python error, which is why the handles are tested
        // below.
        const FArray mzAxis = FArray::ensure(mz), rowAxis = FArray::ensure(rows);
        const FArray thirdAxis = bCube ? FArray::ensure(mobility) : FArray();
        // Counted after the transposition: the rows are the last dimension of cells in both cases,
        // with mobility between them and m/z in a cube.
        const py::ssize_t nRowDimension = bCube ? 2 : 1;
        // The order matters: handles first, then the number of dimensions, then the lengths, so
        // that no shape is asked of a missing array or a missing dimension.
        if (!cells || !mzAxis || !rowAxis || (bCube && !thirdAxis) ||
            cells.ndim() != (bCube ? 3 : 2) || mzAxis.ndim() != 1 || rowAxis.ndim() != 1 ||
            mzAxis.size() != cells.shape(0) || rowAxis.size() != cells.shape(nRowDimension) ||
            (bCube && (thirdAxis.ndim() != 1 || thirdAxis.size() != cells.shape(1))))
            RaiseValue("values, mz, rows: not a matrix of shape (m/z, rows) with its two axes, "
                       "nor a cube of shape (m/z, rows, mobility) with its three");
        pMatrix = std::make_shared<CBinnedMatrix>();
        pMatrix->m_nMz = uint32_t(cells.shape(0));
        pMatrix->m_nRows = uint32_t(cells.shape(nRowDimension));
        // The row_axis argument counts only on this path; a matrix found by EngineMatrix keeps the
        // row kind it already has.
        pMatrix->m_eRows = ValueOf<ERowAxis>("row_axis", strRowAxis);
        // The matrix owns its buffers, so the cells are copied out of Python's memory. The write
        // below then touches no Python object.
        pMatrix->m_pValues = Copied(cells);
        pMatrix->m_pMzAxis = Copied(mzAxis);
        pMatrix->m_pRowAxis = Copied(rowAxis);
        if (bCube)
        {
            pMatrix->m_nThird = uint32_t(cells.shape(1));
            pMatrix->m_pThirdAxis = Copied(thirdAxis);
        }
    }
    CJson record = CJson::parse(strRecord);
    // The record may come from a conversion to another format, so its old axes must not survive.
    // Erasing a key that is not there does nothing.
    record.erase("axes");
    if (eFormat != EMatrixFormat::Csv)
    {
        // The binary matrices hold no axes of their own (.npy) or keep them out of scipy's
        // way (.npz): their exact values are in the record too.
        CJson mzValues = CJson::array(), rowValues = CJson::array();
        for (uint32_t j = 0; j < pMatrix->m_nMz; ++j)
            mzValues.push_back(JsonFloat(pMatrix->m_pMzAxis[j]));
        for (uint32_t i = 0; i < pMatrix->m_nRows; ++i)
            rowValues.push_back(JsonFloat(pMatrix->m_pRowAxis[i]));
        // A braced list of pairs that start with a string becomes a JSON object, here one with the
        // keys mz and rows.
        record["axes"] = {{"mz", std::move(mzValues)}, {"rows", std::move(rowValues)}};
        if (pMatrix->IsCube())
        {
            CJson thirdValues = CJson::array();
            for (uint32_t k = 0; k < pMatrix->m_nThird; ++k)
                thirdValues.push_back(JsonFloat(pMatrix->m_pThirdAxis[k]));
            record["axes"]["mobility"] = std::move(thirdValues);
        }
    }
    CConversionFailure failure;
    {
        // Only C++ values are used while the GIL is away, so other Python threads can run during
        // the write. The failure is declared outside, as raising it needs the GIL again.
        py::gil_scoped_release release;
        failure = SaveMatrix(*pMatrix, record, strPath, eFormat, RecordNameFor(strPath), bReplace);
    }
    if (failure.Failed())
        RaiseFailure(failure);
}

void SetMzRange(CBinningParameters& parameters, const CAxisRange& range)
{
    parameters.m_fMzStart = range.m_fStart;
    parameters.m_fMzEnd = range.m_fEnd;
    parameters.m_nMzBins = range.m_nBins;
    parameters.m_eMzKind = static_cast<EMzBinKind>(range.m_eKind);
    // One of the two sizes is set at most and the other is cleared: a Width range with 0.5 per bin
    // gives a width of 0.5 and a ppm of 0, and a Count range leaves both at 0. Both lines read the
    // kind stored just above them.
    parameters.m_dMzWidth = parameters.m_eMzKind == EMzBinKind::Width ? range.m_dPerBin : 0.0;
    parameters.m_dMzPpm = parameters.m_eMzKind == EMzBinKind::Ppm ? range.m_dPerBin : 0.0;
}

// The range goes into the fields of the row axis that is already chosen, so the axis must be set
// before this call. The fields of the other axes stay as they are.
void SetRowRange(CBinningParameters& parameters, const CAxisRange& range)
{
    // Asked first, because MakeRequest leaves m_nAxis at 0 for mobility rows just as for scan
    // rows.
    if (parameters.m_bMobilityRows)
    {
        parameters.m_fMobilityStart = range.m_fStart;
        parameters.m_fMobilityEnd = range.m_fEnd;
        parameters.m_nMobilityBins = range.m_nBins;
    }
    else if (parameters.RowAxis() == ERowAxis::Time)
    {
        parameters.m_fTimeStart = range.m_fStart;
        parameters.m_fTimeEnd = range.m_fEnd;
        parameters.m_nTimeCount = range.m_nBins;
    }
    else
    {
        parameters.m_fScanStart = range.m_fStart;
        parameters.m_fScanEnd = range.m_fEnd;
        parameters.m_nScanCount = range.m_nBins;
    }
}

// What every conversion of a call shares; only the input differs.
// A window's two ends, NaN for none.
using CWindowEnds = std::pair<float, float>;

CConversionRequest MakeRequest(const CAxisRange& mz, const std::string& strAxis,
                               const CAxisRange& rows, const std::optional<CAxisRange>& mobility,
                               const CWindowEnds& rtWindow, const CWindowEnds& scanWindow,
                               const std::string& strAgg, std::optional<unsigned> msLevel,
                               std::optional<double> isolation, const std::string& strOutside,
                               bool bSurvey, const std::string& strGrid,
                               const std::string& strMobilityUnit, bool bAllowEmpty,
                               unsigned nThreads)
{
    CConversionRequest request;
    CBinningParameters& parameters = request.m_parameters;
    // The axis is settled before SetRowRange, which reads it to find the fields for the range.
    const ERowAxis eRows = ValueOf<ERowAxis>("axis", strAxis);
    parameters.m_nAxis = eRows == ERowAxis::Time ? 1 : 0;
    parameters.m_bMobilityRows = eRows == ERowAxis::Mobility;
    SetMzRange(parameters, mz);
    SetRowRange(parameters, rows);
    // These are the fields SetRowRange fills for mobility rows. This runs later, so if both are
    // given the mobility argument wins.
    if (mobility)
    {
        parameters.m_fMobilityStart = mobility->m_fStart;
        parameters.m_fMobilityEnd = mobility->m_fEnd;
        parameters.m_nMobilityBins = mobility->m_nBins;
    }
    // Each window is a pair of start and end, unpacked into its two fields. A NaN end passes
    // through unchanged.
    std::tie(parameters.m_fRtWindowStart, parameters.m_fRtWindowEnd) = rtWindow;
    std::tie(parameters.m_fScanWindowStart, parameters.m_fScanWindowEnd) = scanWindow;
    parameters.m_eAggregate = ValueOf<EAggregation>("agg", strAgg);
    parameters.m_eOutside = ValueOf<EOutside>("outside", strOutside);
    // Left out, the level stays at the engine's default. The check comes before the cast to a
    // signed number.
    if (msLevel)
    {
        if (*msLevel < 1 || *msLevel > 999)
            RaiseValue("ms_level: " + std::to_string(*msLevel) + " is not from 1 to 999");
        parameters.m_nMsLevel = int32_t(*msLevel);
    }
    // Keeps a level that was asked for apart from the default, even when the two are the same
    // number.
    request.m_bMsLevelChosen = msLevel.has_value();
    if (isolation)
    {
        // isfinite is needed for NaN, which is neither below 0 nor above 1e9 and would pass the
        // two comparisons.
        if (!std::isfinite(*isolation) || *isolation < 0.0 || *isolation > 1e9)
            RaiseValue("isolation: " + std::to_string(*isolation) + " is not from 0 to 10^9");
        parameters.m_dIsolation = *isolation;
    }
    request.m_bSurveyMz = request.m_bSurveyRows = bSurvey;
    request.m_strGrid = strGrid;
    request.m_strMobilityUnit = strMobilityUnit;
    request.m_bAllowEmpty = bAllowEmpty;
    request.m_strProgram = "orvanto-python";
    request.m_nWorkers = nThreads;
    return request;
}

// The engine's parsers return an error text, empty on success. A range that is not m/z is reported
// as "rows", whatever axis it is meant for.
CAxisRange ParseRange(const std::string& strText, bool bMz)
{
    CAxisRange range;
    const std::string strError =
        bMz ? ParseMzRange(strText, range) : ParseAxisRange(strText, range);
    if (!strError.empty())
        RaiseValue(std::string(bMz ? "mz" : "rows") + ": " + strError);
    return range;
}

py::dict Survey(const std::string& strPath, unsigned nMsLevel, unsigned nThreads,
                py::object progress)
{
    CSurveyRequest request;
    request.m_strInput = strPath;
    request.m_parameters.m_nMsLevel = int32_t(nMsLevel);
    request.m_nWorkers = nThreads;
    CPythonControl control(std::move(progress));
    CSurveyResult result;
    {
        // The converter lives and dies inside this block, so the engine's set-up, work and
        // clean-up all run without the GIL.
        py::gil_scoped_release release;
        CConverter converter;
        result = converter.Survey(request, control.m_control);
    }
    // Before the engine's failure, so that a Ctrl-C or an exception of the progress callable is
    // raised as itself.
    control.RaisePending();
    if (result.m_failure.Failed())
        RaiseFailure(result.m_failure);
    // The result goes through JSON text and json.loads, which builds plain Python objects without
    // a conversion written for each field.
    return py::module_::import("json").attr("loads")(JsonText(result.Json()));
}

py::tuple Convert(const std::string& strPath, const CConversionRequest& common, py::object progress)
{
    // A copy, since the caller may use the same Request object for further inputs.
    CConversionRequest request = common;
    request.m_strInput = strPath;
    CPythonControl control(std::move(progress));
    CConversionResult result;
    {
        py::gil_scoped_release release;
        CConverter converter;
        result = converter.Convert(request, control.m_control);
    }
    control.RaisePending();
    if (result.m_failure.Failed())
        RaiseFailure(result.m_failure);
    // A result that claims success but has no matrix becomes a MemoryError here, before
    // MatrixArrays would read through a null pointer.
    if (!result.m_pMatrix)
        RaiseFailure({EFailureKind::NoMemory, ENOMEM, strPath, "no matrix was handed back"});
    return py::make_tuple(MatrixArrays(result.m_pMatrix), JsonText(result.m_record));
}

// Every input on the same grid into one array of shape (runs, m/z, rows), or (runs, m/z,
// rows, mobility) for cubes, each run's cells as the engine holds them (column-major): jobs
// threads, each with its own converter, while
// the calling thread answers Ctrl-C and reports the runs done.
py::tuple ConvertMany(const std::vector<std::string>& inputs, const CConversionRequest& common,
                      unsigned nJobs, py::object progress)
{
    const size_t nRuns = inputs.size();
    CPythonControl control(std::move(progress));
    // One slot for each input, so the records come back in the order of the inputs, whichever
    // thread finishes first.
    std::vector<CConversionResult> results(nRuns);
    std::mutex mutex;
    std::condition_variable cvDone;
    size_t nDone = 0;
    std::atomic<size_t> nNext = 0;
    // Allocated by the first run that succeeds, since the shape is not known before. This, the
    // shape, nDone, firstFailed and results are shared and touched by the workers under the mutex;
    // nNext and bStop are atomic and read without it.
    std::unique_ptr<float[]> pCells;
    uint32_t nMz = 0, nRows = 0, nThird = 1;
    bool bCubes = false;
    std::optional<size_t> firstFailed;
    std::atomic<bool> bStop = false;

    CConversionControl workerControl;
    // The workers never touch Python: they see a stop only through this flag, which the calling
    // thread sets for them.
    workerControl.m_fnCancelled = [&] { return bStop.load(); };
    workerControl.m_fnProgress = [](const std::string&, float, float) {};
    const auto work = [&]
    {
        CConverter converter;
        // The increment hands each index to one thread. The flag is asked first, so no new input
        // is begun after a stop.
        for (size_t i; !bStop && (i = nNext++) < nRuns;)
        {
            CConversionRequest request = common;
            request.m_strInput = inputs[i];
            CConversionResult result = converter.Convert(request, workerControl);
            // Held to the end of the turn. The conversion above runs in parallel, while the
            // copying and the bookkeeping go one run at a time.
            std::lock_guard guard(mutex);
            const std::shared_ptr<CBinnedMatrix> pMatrix = result.m_pMatrix;
            if (!result.m_failure.Failed() && !pMatrix)
                result.m_failure = {EFailureKind::NoMemory, ENOMEM, inputs[i],
                                    "no matrix was handed back"};
            if (!result.m_failure.Failed() && !pCells)
            {
                // The first success fixes the shape. Three runs of 1000 x 200 with a third size of
                // 1 need 600000 floats; nRuns is a size_t and stands first in the product, so it
                // is not worked out in 32 bits.
                nMz = pMatrix->m_nMz;
                nRows = pMatrix->m_nRows;
                nThird = pMatrix->m_nThird;
                bCubes = pMatrix->IsCube();
                // Left uninitialised: each run's cells are written once, below.
                pCells.reset(new (std::nothrow) float[nRuns * nMz * nRows * nThird]);
                // The allocation reports failure by a null pointer and not by throwing, because an
                // exception that left a thread's function would end the whole process.
                if (!pCells)
                    result.m_failure = {EFailureKind::NoMemory, ENOMEM, inputs[i],
                                        "not enough memory for " + std::to_string(nRuns) +
                                            " matrices of " + std::to_string(nMz) + " x " +
                                            std::to_string(nRows) +
                                            (nThird > 1 ? " x " + std::to_string(nThird) : "")};
            }
            // The run that set the shape passes by itself. Any other must match it, or its cells
            // would not fit the slot reserved for it.
            if (!result.m_failure.Failed() &&
                (pMatrix->m_nMz != nMz || pMatrix->m_nRows != nRows || pMatrix->m_nThird != nThird))
                result.m_failure = {EFailureKind::BadParameter, 0, inputs[i],
                                    "its matrix is not of the others' shape: give a grid"};
            // Run i starts at i * nRunCells: with 200000 cells a run, run 2 begins at float
            // 400000. The slots do not overlap and follow the order of the inputs.
            const size_t nRunCells = size_t(nMz) * nRows * nThird;
            if (!result.m_failure.Failed())
                std::memcpy(pCells.get() + i * nRunCells, pMatrix->m_pValues.get(),
                            nRunCells * sizeof(float));
            else if (result.m_failure.m_eKind != EFailureKind::Cancelled &&
                     (!firstFailed || i < *firstFailed))
            {
                // The lowest index is kept among the failures seen, as runs under way when the
                // stop came can still fail on their own. Cancelled runs are left out, since they
                // only follow from the stop.
                firstFailed = i;
                bStop = true;
            }
            // The cells are already in the common array, so keeping each run's matrix in results
            // would only hold the memory twice.
            result.m_pMatrix.reset(); // the run's grid stays in the converter for the next
            results[i] = std::move(result);
            ++nDone;
            cvDone.notify_all();
        }
    };

    // Eight jobs for three inputs become three and zero becomes one. The inner max keeps the upper
    // bound from falling below the lower one, which clamp does not allow; with no inputs the one
    // thread finds no index and ends.
    nJobs = unsigned(std::clamp<size_t>(nJobs, 1, std::max<size_t>(nRuns, 1)));
    {
        py::gil_scoped_release release;
        std::vector<std::thread> workers;
        for (unsigned n = 0; n < nJobs; ++n)
            workers.emplace_back(work);
        std::unique_lock lock(mutex);
        // A count that cannot occur, so the first turn reports even when no run is done.
        size_t nReported = size_t(-1);
        for (;;)
        {
            // Wakes when the runs are done or stopped, and otherwise after the interval, so that
            // Ctrl-C is asked for even while no run finishes.
            cvDone.wait_for(lock, POLL_INTERVAL, [&] { return nDone == nRuns || bStop; });
            const size_t nNow = nDone;
            // The lock is given up before any Python runs: a slow progress callable would
            // otherwise keep the workers from handing in their results. The count is copied first
            // for the same reason.
            lock.unlock();
            const bool bFinished = nNow == nRuns || bStop || control.Cancelled();
            // Passes a Ctrl-C on to the workers, who know only bStop.
            if (control.m_bStop)
                bStop = true;
            // Reported only when the count has changed. The last turn comes through here too, so a
            // full count is reported before the loop ends.
            if (nNow != nReported && !bStop)
                control.Progress("Converting...", float(nNow), float(nRuns));
            nReported = nNow;
            // The callable may just have raised. bFinished was worked out before that, so the loop
            // takes one more turn, whose wait returns at once because bStop is set.
            if (control.m_bStop)
                bStop = true;
            lock.lock();
            if (bFinished)
                break;
        }
        // Workers still need the mutex to finish their turn, so joining them while holding it
        // would never end.
        lock.unlock();
        // All are joined before anything below is read: the threads use this function's locals by
        // reference, and from here on no lock is needed.
        for (std::thread& worker : workers)
            worker.join();
    }
    control.RaisePending();
    // Of several failures, the one of the earliest input recorded is raised.
    if (firstFailed)
        RaiseFailure(results[*firstFailed].m_failure);

    py::list records;
    const py::object loads = py::module_::import("json").attr("loads");
    for (const CConversionResult& result : results)
        records.append(loads(JsonText(result.m_record)));
    // Ownership passes from the unique_ptr to the capsule, whose function frees the cells with
    // delete[] to match the new[] that made them.
    float* const p = pCells.release();
    const py::capsule owner(p,
                            [](void* pCellsOwned) { delete[] static_cast<float*>(pCellsOwned); });
    const py::ssize_t nFloat = sizeof(float), nMzBins = nMz, nRowBins = nRows, nK = nThird;
    // The bytes of one run: 4 * 1000 * 200 * 1 = 800000 for 1000 m/z bins and 200 rows. As the
    // first stride it steps from run to run; the others are those of MatrixArrays.
    const py::ssize_t nRun = nFloat * nMzBins * nRowBins * nK;
    if (bCubes)
    {
        py::array_t<float> cells({py::ssize_t(nRuns), nMzBins, nRowBins, nK},
                                 {nRun, nFloat, nFloat * nMzBins * nK, nFloat * nMzBins}, p, owner);
        return py::make_tuple(cells, records);
    }
    py::array_t<float> cells({py::ssize_t(nRuns), nMzBins, nRowBins},
                             {nRun, nFloat, nFloat * nMzBins}, p, owner);
    return py::make_tuple(cells, records);
}

// The union of the runs' surveys as a grid file's JSON text, and the notes for people.
py::tuple SurveyGrid(const std::vector<std::string>& inputs, const CAxisRange& mz,
                     const std::string& strAxis, const CAxisRange& rows,
                     const std::optional<CAxisRange>& mobility, unsigned nThreads,
                     py::object progress)
{
    CGridRequest request;
    request.m_inputs = inputs;
    request.m_mz = mz;
    request.m_eRows = ValueOf<ERowAxis>("axis", strAxis);
    request.m_rows = rows;
    // Without a mobility range the request keeps its default one.
    if (mobility)
        request.m_mobility = *mobility;
    request.m_nWorkers = nThreads;
    CPythonControl control(std::move(progress));
    CGridResult result;
    {
        py::gil_scoped_release release;
        CConverter converter;
        result = converter.SurveyGrid(request, control.m_control);
    }
    control.RaisePending();
    // The result can hold several failures, but one exception can be raised, so the first stands
    // for them all.
    if (!result.m_failures.empty())
        RaiseFailure(result.m_failures.front());
    // The grid stays JSON text here and is not loaded as Survey's result is, so it can be written
    // to a file or given to GridAxes as it is.
    return py::make_tuple(JsonText(result.Json()), result.m_notes);
}

py::tuple GridAxes(const std::string& strText)
{
    CGridFile grid;
    const std::string strError = ParseGrid(strText, grid);
    if (!strError.empty())
        RaiseValue("grid: " + strError);
    // Zero bins mean that the grid has no mobility axis, which Python sees as None.
    const py::object mobility =
        grid.m_mobility.m_nBins != 0 ? py::cast(grid.m_mobility) : py::none();
    const py::object unit =
        grid.m_strMobilityUnit.empty() ? py::none() : py::cast(grid.m_strMobilityUnit);
    return py::make_tuple(grid.m_mz, NameOf(grid.m_eRows), grid.m_rows, mobility, unit);
}

// The command line's spelling of a range: BINS as a count, WIDTHda or PPMppm.
std::string Spelling(const CAxisRange& range)
{
    if (range.m_eKind == EMzBinKind::Count)
        return FormatAxisRange(range);
    // to_chars writes the shortest digits that read back as the same double, at most 24
    // characters, so the buffer is large enough. It adds no terminator, which is why the string
    // ends at result.ptr. A ppm range with 10.0 per bin ends in "10ppm".
    char szPerBin[32];
    const auto result = std::to_chars(szPerBin, szPerBin + sizeof szPerBin, range.m_dPerBin);
    return ShortestFloat(range.m_fStart) + ":" + ShortestFloat(range.m_fEnd) + ":" +
           std::string(szPerBin, result.ptr) + (range.m_eKind == EMzBinKind::Ppm ? "ppm" : "da");
}

template <class E>
py::list Names()
{
    py::list names;
    for (const CNamed<E>& named : CNameTable<E>::NAMES)
        names.append(named.m_szName);
    return names;
}
} // namespace

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The Orvanto engine's conversion door; use the package orvanto instead.";
    module.attr("VERSION") = OrvantoVersion();
    // The spellings come from the engine's name tables, so a name added there shows up in Python
    // without a change here.
    module.attr("NAMES") =
        py::dict(py::arg("axis") = Names<ERowAxis>(), py::arg("agg") = Names<EAggregation>(),
                 py::arg("outside") = Names<EOutside>(), py::arg("format") = Names<EMatrixFormat>(),
                 py::arg("mz_kind") = Names<EMzBinKind>());
    const CBinningParameters defaults;
    // The first three counts are read from default-constructed parameters. The one for mobility is
    // written out here and has to be changed by hand.
    module.attr("DEFAULT_BINS") =
        py::dict(py::arg("mz") = defaults.m_nMzBins, py::arg("scan") = defaults.m_nScanCount,
                 py::arg("time") = defaults.m_nTimeCount, py::arg("mobility") = 200);

    // No constructor is bound and the fields are read-only, so Python gets these objects from
    // parse_range and grid_axes, already parsed by the engine.
    py::class_<CAxisRange>(module, "AxisRange")
        .def_readonly("start", &CAxisRange::m_fStart)
        .def_readonly("end", &CAxisRange::m_fEnd)
        .def_readonly("bins", &CAxisRange::m_nBins)
        .def_property_readonly("kind", [](const CAxisRange& range)
                               { return NameOf(static_cast<EMzBinKind>(range.m_eKind)); })
        .def_readonly("per_bin", &CAxisRange::m_dPerBin)
        .def("__str__", &Spelling)
        .def("__repr__",
             [](const CAxisRange& range) { return "AxisRange('" + Spelling(range) + "')"; });

    // What every conversion of a call shares, made once from the keyword arguments.
    py::class_<CConversionRequest>(module, "Request");

    module.def(
        "parse_range",
        [](const std::string& strText, bool bMz) { return ParseRange(strText, bMz); },
        py::arg("text"), py::arg("mz"));
    module.def("grid_axes", &GridAxes, py::arg("text"));
    module.def("save", &Save, py::arg("values"), py::arg("mz"), py::arg("rows"),
               py::arg("mobility"), py::arg("row_axis"), py::arg("record"), py::arg("path"),
               py::arg("replace"));
    // Returns the two ends as a tuple. The error text goes out without a parameter's name, since
    // the same parser can serve both the rt_window and the scan_window.
    module.def(
        "parse_window",
        [](const std::string& strText)
        {
            CWindowEnds ends;
            const std::string strError = ParseWindow(strText, ends.first, ends.second);
            if (!strError.empty())
                RaiseValue(strError);
            return ends;
        },
        py::arg("text"));
    // Returned as bytes, because a path need not be UTF-8 and the usual conversion to str would
    // fail on such a name.
    module.def(
        "record_name", [](const std::string& strPath) { return py::bytes(RecordNameFor(strPath)); },
        py::arg("path"));
    // No argument has a default here, so the caller passes each one; None is accepted for
    // mobility, ms_level and isolation and means not given.
    module.def(
        "request",
        [](const CAxisRange& mz, const std::string& strAxis, const CAxisRange& rows,
           const std::optional<CAxisRange>& mobility, const CWindowEnds& rtWindow,
           const CWindowEnds& scanWindow, const std::string& strAgg,
           std::optional<unsigned> msLevel, std::optional<double> isolation,
           const std::string& strOutside, bool bSurvey, const std::string& strGrid,
           const std::string& strMobilityUnit, bool bAllowEmpty, unsigned nThreads)
        {
            return MakeRequest(mz, strAxis, rows, mobility, rtWindow, scanWindow, strAgg, msLevel,
                               isolation, strOutside, bSurvey, strGrid, strMobilityUnit,
                               bAllowEmpty, nThreads);
        },
        py::arg("mz"), py::arg("axis"), py::arg("rows"), py::arg("mobility"), py::arg("rt_window"),
        py::arg("scan_window"), py::arg("agg"), py::arg("ms_level"), py::arg("isolation"),
        py::arg("outside"), py::arg("survey"), py::arg("grid"), py::arg("mobility_unit"),
        py::arg("allow_empty"), py::arg("threads"));
    // These functions are bound without a call guard that drops the GIL: they need it at the start
    // and the end and release it themselves around the engine's work.
    module.def("survey", &Survey, py::arg("path"), py::arg("ms_level"), py::arg("threads"),
               py::arg("progress"));
    module.def("convert", &Convert, py::arg("path"), py::arg("request"), py::arg("progress"));
    module.def("convert_many", &ConvertMany, py::arg("paths"), py::arg("request"), py::arg("jobs"),
               py::arg("progress"));
    module.def("survey_grid", &SurveyGrid, py::arg("paths"), py::arg("mz"), py::arg("axis"),
               py::arg("rows"), py::arg("mobility"), py::arg("threads"), py::arg("progress"));
}
