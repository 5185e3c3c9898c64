#pragma once
// What the mzML and mzXML readers share: the input fed to expat block by block; the MS1
// spectra turned into the records that a text export of them would give (a scan record, a
// retention-time record, one peak record per data point); the base64 text of a binary
// element decoded as it arrives; and failures told with the place where they happened.
// Memory stays at one input block and the largest spectrum, whatever the file's size: the
// parser is suspended after each spectrum until the passes have taken its records.

#include "RecordSource.h"
#include "runs/Base64.h"
#include "runs/BinaryArray.h"
#include "runs/InputStream.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct XML_ParserStruct;

class CXmlRunSource : public CRecordSource
{
public:
    ~CXmlRunSource() override;
    CXmlRunSource(const CXmlRunSource&) = delete;
    CXmlRunSource& operator=(const CXmlRunSource&) = delete;

    // strHead: bytes already read from the stream, from "<?xml" on; nSkipped: the bytes
    // before them (a byte-order mark, white space), for the offsets in messages. False when
    // there is no memory for the parser.
    bool Start(std::unique_ptr<CInputStream> pStream, std::string strHead, uint64_t nSkipped);

    uint64_t Size() const override { return m_pStream->Size(); }
    uint64_t Position() const override { return m_pStream->Position(); }
    size_t Read(CLineRecord* pRecords, size_t nMax) override;
    bool Failed() const override { return m_bFailed; }
    std::string FailureText() const override { return m_strError; }
    uint64_t SpectraSkipped() const override { return m_nSpectraSkipped; }
    bool Compressed() const override { return m_pStream->Compressed(); }

protected:
    CXmlRunSource();

    // Elements by their local name (any namespace prefix removed); attributes as expat
    // gives them: name, value, ..., null.
    virtual void OnStartElement(std::string_view name, const char** ppAttributes) = 0;
    virtual void OnEndElement(std::string_view name) = 0;

    // Hands one spectrum to the passes; pdMinutes null when it has no retention time. Peak i
    // is pMz[i * nStride], pIntensity[i * nStride].
    void QueueSpectrum(double dScan, const double* pdMinutes, const float* pMz,
                       const float* pIntensity, size_t nPoints, size_t nStride);

    // Decodes the character data from now until FinishBinary as base64; strWhat names the
    // array in messages ("the m/z array of spectrum 'scan=7'").
    void BeginBinary(std::string strWhat);
    bool Collecting() const { return m_bCollecting; }
    // The array's values; false (and failed) when it does not decode.
    bool FinishBinary(const CArrayEncoding& encoding, std::vector<float>& values);

    // Spectra of other MS levels, left out.
    uint64_t m_nSpectraSkipped = 0;

    // Ends the reads with a message that tells what is wrong and where.
    void Fail(const std::string& strWhat);
    bool HasFailed() const { return m_bFailed; }

    // The value of an attribute, null when it is missing. The attributes that both formats
    // define carry no namespace prefix.
    static const char* Attribute(const char** ppAttributes, const char* szName);
    // A decimal number that fills the text (white space around it allowed).
    static bool ParseNumber(std::string_view text, double& dValue);
    // At most the first 80 characters, for a message.
    static std::string Quote(std::string_view text);

private:
    static void StartHandler(void* pUser, const char* szName, const char** ppAttributes);
    static void EndHandler(void* pUser, const char* szName);
    static void TextHandler(void* pUser, const char* pText, int nLength);
    void Advance();
    void FailWithParserError();
    std::string Where() const;

    XML_ParserStruct* m_pParser = nullptr;
    std::unique_ptr<CInputStream> m_pStream;
    std::string m_strHead;
    uint64_t m_nSkipped = 0;

    std::vector<CLineRecord> m_queue; // records of parsed spectra not yet read
    size_t m_nQueueRead = 0;
    bool m_bSuspended = false;
    bool m_bFinal = false; // the last block has been handed to the parser
    bool m_bDone = false;
    bool m_bFailed = false;
    std::string m_strError;

    // The binary element being collected.
    bool m_bCollecting = false;
    std::string m_strBinaryWhat;
    CBase64Decoder m_base64;
    std::vector<uint8_t> m_bytes, m_scratch;

    // The names of the open elements (the first m_nDepth, up to a limit), for the message of
    // a file that ends early.
    std::vector<std::string> m_openElements;
    size_t m_nDepth = 0;
};
