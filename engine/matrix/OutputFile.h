#pragma once
// The output file, written so that no damaged matrix is ever left at the chosen path: the
// text goes to a temporary file in the same folder, which replaces the path only once its
// last byte is written, flushed to the disk and closed. Where the file system allows, the
// temporary file has no name until then (O_TMPFILE), so that even a killed process leaves
// nothing behind. A path that exists and is not a regular file (a
// device, a FIFO) is written in place: renaming onto it would replace the node itself.
// Full buffers go to the file on a thread of their own, so that the system's copying of
// them overlaps with the formatting of the next one.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

class COutputFile
{
public:
    COutputFile();
    ~COutputFile(); // discards whatever was not committed
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // False when the file cannot be made: an existing file that may not be written, a
    // folder that is missing or cannot be written, no memory for the buffer; Error() then
    // tells why. A FIFO is opened once a reader has opened it, or not at all when
    // fnStopRequested says so while it waits (Error() is then ECANCELED).
    bool Open(const std::string& strPath, const std::function<bool()>& fnStopRequested = {});

    // The path that names standard output: written in place, as it is, never replaced.
    static constexpr const char* STANDARD_OUTPUT = "-";

    // Room for at least nBytes (at most BUFFER_SIZE / 2) at the returned pointer; Advance
    // then takes the text up to pEnd.
    char* Reserve(size_t nBytes)
    {
        if (BUFFER_SIZE - m_nUsed < nBytes)
            Flush();
        return m_pBuffer.get() + m_nUsed;
    }
    void Advance(char* pEnd) { m_nUsed = size_t(pEnd - m_pBuffer.get()); }
    // Any amount of text.
    void Append(const char* pText, size_t nLength);

    // True once a write has failed; nothing more is written after that.
    bool Failed() const { return m_bFailed.load(std::memory_order_relaxed); }
    // The system's error number of the first failure; 0 before any.
    int Error() const { return m_nError.load(std::memory_order_relaxed); }

    // Writes what is buffered, closes the file and puts it in place. False when any of it
    // failed; the chosen path then holds what it held before.
    bool Commit();
    // Closes the file and removes the temporary one, leaving the chosen path as it was.
    void Discard();

    static constexpr size_t BUFFER_SIZE = size_t(1) << 20;

private:
    void Flush(); // hands the full buffer to the writing thread and takes the other one
    void StartWriter();
    void StopWriter();
    void WriteInBackground();
    void WriteAll(const char* pText, size_t nLength);
    void Fail(int nError);
    bool OpenInPlace(const std::function<bool()>& fnStopRequested);
    bool OpenUnnamed(mode_t nMode);
    bool PlaceUnnamed();

    std::string m_strPath;     // the chosen path (a symbolic link resolved)
    std::string m_strTempPath; // empty when writing in place or unnamed
    bool m_bUnnamed = false;   // an O_TMPFILE file, linked in by Commit
    int m_nFile = -1;
    std::atomic<bool> m_bFailed = false;
    std::atomic<int> m_nError = 0;
    std::unique_ptr<char[]> m_pBuffer; // being filled
    size_t m_nUsed = 0;

    // The writing thread and the buffer it writes; without the thread (none could be started)
    // Flush writes itself.
    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_cvWriter;
    std::unique_ptr<char[]> m_pSpare; // being written
    size_t m_nPending = 0;            // bytes of m_pSpare still to write
    bool m_bStop = false;
};
