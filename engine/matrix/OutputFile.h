#pragma once
// The output file, written so that no damaged matrix is ever left at the chosen path: the
// text goes to a temporary file in the same folder, which replaces the path only once its
// last byte is written and it is closed. A path that exists and is not a regular file (a
// device, a FIFO) is written in place: renaming onto it would replace the node itself.
// Full buffers go to the file on a thread of their own, so that the system's copying of
// them overlaps with the formatting of the next one.

#include <atomic>
#include <condition_variable>
#include <cstddef>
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
    // folder that is missing or cannot be written, no memory for the buffer.
    bool Open(const std::string& strPath);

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

    std::string m_strPath;     // the chosen path (a symbolic link resolved)
    std::string m_strTempPath; // empty when writing in place
    int m_nFile = -1;
    std::atomic<bool> m_bFailed = false;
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
