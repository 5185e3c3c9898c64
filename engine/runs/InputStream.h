#pragma once
// The bytes of an input file, inflated on the way when the file is gzip-compressed (one or
// more members, as gzip writes them). The run readers and the text reader of a compressed
// export parse through it. Size and Position count the file's own bytes, so that a
// compressed run's progress still goes from 0 to its size.
//
// ISA-L inflates: in half zlib's processor time for a text export, three quarters for an
// mzML run's base64 (bench/README.md). zlib stays as the reference that the tests hold ISA-L
// to, byte for byte and fault for fault.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct z_stream_s;
struct inflate_state;

constexpr size_t INPUT_BLOCK_BYTES = size_t(64) << 10;

enum EStreamOpen
{
    STREAM_OPEN_OK,
    STREAM_OPEN_FAILED,      // missing, no permission, a folder, no memory
    STREAM_OPEN_NOT_REGULAR, // a pipe or a device: only the text reader reads those
};

enum class EGzipInflater
{
    Isal,
    Zlib,
};

class CInputStream
{
public:
    explicit CInputStream(EGzipInflater eInflater = EGzipInflater::Isal);
    ~CInputStream();
    CInputStream(const CInputStream&) = delete;
    CInputStream& operator=(const CInputStream&) = delete;

    EStreamOpen Open(const std::string& strPath);

    uint64_t Size() const { return m_nSize; }
    // The file bytes that the content read so far came from.
    uint64_t Position() const;
    bool Compressed() const { return m_bGzip; }

    // A compressed file is inflated ahead on a thread of its own from now on: the reader
    // parses one block while the next is inflated.
    void InflateAhead();

    // Reads up to nMax bytes of content; fewer only at the end or on a failure, 0 after it.
    size_t Read(char* pData, size_t nMax);
    bool Failed() const { return m_bReportedFailed; }
    // What went wrong with the compressed data; empty for a read error of the file.
    const std::string& FailureText() const { return m_strReportedError; }

private:
    class CAhead;
    void InflateBlocks();
    uint64_t InflatedPosition() const;
    size_t ReadNow(char* pData, size_t nMax);
    bool FillInput(size_t nMax = INPUT_BLOCK_BYTES);
    void TopUpInput(size_t nBytes);
    size_t ReadFile(char* pData, size_t nMax);
    size_t Inflate(char* pData, size_t nMax);
    size_t InflateZlib(char* pData, size_t nMax);
    size_t InflateIsal(char* pData, size_t nMax);
    bool NextMember(); // after a member's end: true when another one follows
    void ReturnIsalBits();
    bool IsalMemberStarts();
    void Fail(const std::string& strError);

    int m_nFile = -1;
    uint64_t m_nSize = 0;
    uint64_t m_nFileRead = 0; // bytes taken from the file
    bool m_bEof = false;
    bool m_bEnded = false; // the content has ended (gzip: the last member and its trailer)
    bool m_bFailed = false;
    std::string m_strError;

    // Compressed files only.
    bool m_bGzip = false;
    const EGzipInflater m_eInflater;
    // Holds the input block's place for either inflater (and the first block of any file).
    std::unique_ptr<z_stream_s> m_pZlib;
    std::unique_ptr<inflate_state> m_pIsal;
    bool m_bIsalStarted = false; // the first member's header has been looked at
    std::unique_ptr<unsigned char[]> m_pInput;

    // Inflating ahead: the thread owns everything above once it runs; the reading thread
    // sees blocks, and the position and failure of the last block it took.
    std::unique_ptr<CAhead> m_pAhead;
    // What the reading thread reports: the state after its last read, however made.
    uint64_t m_nReportedPosition = 0;
    bool m_bReportedFailed = false;
    std::string m_strReportedError;
    void Report();
};
