// gzip files are inflated by ISA-L; zlib is the reference. Both must hand on the same bytes of
// a sound file, end in the same place and name the same faults, on sound, multi-member,
// truncated and damaged files, read directly and inflated ahead on a thread.

#include "TestSupport.h"
#include "runs/InputStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// One gzip member of strContent at nLevel (0: stored blocks), optionally with a name, a
// comment, extra data and a header CRC.
std::string GzipMember(const std::string& strContent, int nLevel, bool bFullHeader = false)
{
    z_stream zlib{};
    EXPECT_EQ(deflateInit2(&zlib, nLevel, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    char szName[] = "run.mzML", szComment[] = "made by the test";
    unsigned char extra[] = {'O', 'v', 2, 0, 1, 2};
    gz_header header{};
    if (bFullHeader)
    {
        header.name = reinterpret_cast<Bytef*>(szName);
        header.comment = reinterpret_cast<Bytef*>(szComment);
        header.extra = extra;
        header.extra_len = sizeof extra;
        header.hcrc = 1;
        header.time = 1700000000;
        EXPECT_EQ(deflateSetHeader(&zlib, &header), Z_OK);
    }
    std::string strOut(deflateBound(&zlib, uLong(strContent.size())) + 64, '\0');
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strContent.data()));
    zlib.avail_in = unsigned(strContent.size());
    zlib.next_out = reinterpret_cast<Bytef*>(strOut.data());
    zlib.avail_out = unsigned(strOut.size());
    EXPECT_EQ(deflate(&zlib, Z_FINISH), Z_STREAM_END);
    strOut.resize(zlib.total_out);
    deflateEnd(&zlib);
    return strOut;
}

// Text like a run's: markup and base64, compressible but not trivially.
std::string RunLikeText(size_t nBytes, unsigned nSeed)
{
    std::mt19937 random(nSeed);
    const char* const szBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strText;
    while (strText.size() < nBytes)
    {
        strText += "<spectrum index=\"" + std::to_string(random() % 100000) + "\"><binary>";
        for (unsigned i = random() % 300; i > 0; --i)
            strText += szBase64[random() % 64];
        strText += "</binary></spectrum>\n";
    }
    strText.resize(nBytes);
    return strText;
}

std::string RandomBytes(size_t nBytes, unsigned nSeed)
{
    std::mt19937 random(nSeed);
    std::string strBytes(nBytes, '\0');
    for (char& c : strBytes)
        c = char(random());
    return strBytes;
}

class CStreamRead
{
public:
    std::string m_strContent;
    bool m_bOpened = false, m_bFailed = false, m_bCompressed = false;
    std::string m_strFailure;
    uint64_t m_nPosition = 0;
};

// The whole content of the file through a stream with that inflater, in reads of odd sizes.
CStreamRead ReadStream(const std::string& strPath, EGzipInflater eInflater, bool bAhead)
{
    CInputStream stream(eInflater);
    CStreamRead read;
    read.m_bOpened = stream.Open(strPath) == STREAM_OPEN_OK;
    if (!read.m_bOpened)
        return read;
    read.m_bCompressed = stream.Compressed();
    if (bAhead)
        stream.InflateAhead();
    std::vector<char> buffer(100003);
    for (size_t nRead = 1; nRead > 0;)
    {
        nRead = stream.Read(buffer.data(), buffer.size());
        read.m_strContent.append(buffer.data(), nRead);
    }
    read.m_bFailed = stream.Failed();
    read.m_strFailure = stream.FailureText();
    read.m_nPosition = stream.Position();
    return read;
}

class GzipInflater : public ::testing::Test
{
protected:
    CTempDir m_dir;

    // ISA-L's reads of the file, direct and ahead, each equal to zlib's; returns zlib's.
    CStreamRead ExpectSameAsZlib(const std::string& strFile)
    {
        const std::string strPath = m_dir.Write("in.gz", strFile);
        const CStreamRead zlib = ReadStream(strPath, EGzipInflater::Zlib, false);
        for (bool bAhead : {false, true})
        {
            SCOPED_TRACE(bAhead ? "inflated ahead" : "inflated directly");
            const CStreamRead isal = ReadStream(strPath, EGzipInflater::Isal, bAhead);
            EXPECT_EQ(isal.m_bFailed, zlib.m_bFailed);
            // Damage is found a few bytes apart (ISA-L takes a gzip header whole, zlib two
            // bytes at a time): the same words, near another byte.
            const size_t nNear = zlib.m_strFailure.find(" near byte ");
            EXPECT_EQ(isal.m_strFailure.substr(0, nNear), zlib.m_strFailure.substr(0, nNear));
            if (nNear == std::string::npos)
            {
                EXPECT_EQ(isal.m_nPosition, zlib.m_nPosition);
            }
            if (!zlib.m_bFailed)
            {
                EXPECT_EQ(isal.m_strContent.size(), zlib.m_strContent.size());
                EXPECT_TRUE(isal.m_strContent == zlib.m_strContent);
            }
            else if (nNear == std::string::npos) // cut short: ISA-L may stop a symbol sooner
            {
                EXPECT_LE(isal.m_strContent.size(), zlib.m_strContent.size());
                EXPECT_TRUE(zlib.m_strContent.starts_with(isal.m_strContent));
            }
        }
        return zlib;
    }
};
} // namespace

TEST_F(GzipInflater, SoundFilesGiveTheirContent)
{
    const std::string strRun = RunLikeText(3 << 20, 1); // several 1 MiB blocks ahead
    const std::string strRandom = RandomBytes(200000, 2);
    const std::string strSmall = "<mzML>\n";
    struct
    {
        const char* m_szWhy;
        std::string m_strFile;
        std::string m_strContent;
    } cases[] = {
        {"one member, level 6", GzipMember(strRun, 6), strRun},
        {"level 1", GzipMember(strRun, 1), strRun},
        {"level 9", GzipMember(strRun, 9), strRun},
        {"stored blocks", GzipMember(strRun, 0), strRun},
        {"incompressible", GzipMember(strRandom, 6), strRandom},
        {"name, comment, extra field and header CRC", GzipMember(strSmall, 6, true), strSmall},
        {"empty", GzipMember("", 6), ""},
        {"three members, one of them empty",
         GzipMember(strRun.substr(0, 70000), 6) + GzipMember("", 1) +
             GzipMember(strRun.substr(70000), 9, true),
         strRun},
        {"many small members",
         [&]
         {
             std::string s;
             for (size_t i = 0; i < strRun.size() / 16; i += 9001)
                 s += GzipMember(strRun.substr(i, 9001), int(i % 10));
             return s;
         }(),
         [&]
         {
             std::string s;
             for (size_t i = 0; i < strRun.size() / 16; i += 9001)
                 s += strRun.substr(i, 9001);
             return s;
         }()},
        {"trailing bytes that are no member", GzipMember(strRun, 6) + "not gzip\n", strRun},
        {"trailing zeros, as tape blocks pad", GzipMember(strSmall, 6) + std::string(512, '\0'),
         strSmall},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        const CStreamRead zlib = ExpectSameAsZlib(c.m_strFile);
        EXPECT_TRUE(zlib.m_bCompressed);
        EXPECT_FALSE(zlib.m_bFailed) << zlib.m_strFailure;
        EXPECT_TRUE(zlib.m_strContent == c.m_strContent);
        EXPECT_EQ(zlib.m_nPosition, c.m_strFile.size());
    }
}

TEST_F(GzipInflater, FaultsAreNamedAsZlibNamesThem)
{
    const std::string strRun = RunLikeText(300000, 3);
    const std::string strMember = GzipMember(strRun, 6);
    auto flipped = [](std::string s, size_t nAt, char cMask)
    {
        s[nAt] ^= cMask;
        return s;
    };
    struct
    {
        const char* m_szWhy;
        std::string m_strFile;
        const char* m_szMessage;
    } cases[] = {
        {"cut in the middle", strMember.substr(0, strMember.size() / 2),
         "the gzip data ends early at byte"},
        {"cut in the header", strMember.substr(0, 5), "the gzip data ends early at byte 5"},
        {"cut in the trailer", strMember.substr(0, strMember.size() - 3),
         "the gzip data ends early at byte"},
        {"cut in the second member", strMember + strMember.substr(0, 1000),
         "the gzip data ends early at byte"},
        {"data CRC", flipped(strMember, strMember.size() - 8, 0x55),
         "the gzip data is damaged (incorrect data check)"},
        {"a second member with a bad method",
         strMember + std::string("\x1f\x8b\x07\0\0\0\0\0\0\x03rest", 14),
         "the gzip data is damaged (unknown compression method)"},
        {"a second member cut in its header", strMember + std::string("\x1f\x8b\x08", 3),
         "the gzip data ends early"},
        {"an unknown method", flipped(strMember, 2, 0x01),
         "the gzip data is damaged (unknown compression method)"},
        {"reserved header flags", flipped(strMember, 3, char(0xE0)), "the gzip data is damaged"},
        {"a wrong length in the trailer", flipped(strMember, strMember.size() - 2, 0x01),
         "the gzip data is damaged"},
        {"a distance too far back", flipped(strMember, 10, 0x06),
         "the gzip data is damaged (invalid distance too far back)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        const CStreamRead zlib = ExpectSameAsZlib(c.m_strFile);
        EXPECT_TRUE(zlib.m_bFailed);
        EXPECT_EQ(zlib.m_strFailure.rfind(c.m_szMessage, 0), 0u) << zlib.m_strFailure;
    }
}

// Every cut and a spread of flipped bytes: never a crash, and a failure wherever zlib fails.
// ISA-L checks some faults at other places than zlib (a bad code can pass as another code
// until the CRC), so damaged files need only fail both ways.
TEST_F(GzipInflater, HostileFilesFailBothWays)
{
    const std::string strMember = GzipMember(RunLikeText(20000, 4), 6);
    const std::string strTwo = strMember + GzipMember("second member\n", 9, true);
    for (size_t nCut = 0; nCut < strTwo.size(); nCut += nCut < 64 ? 1 : 97)
    {
        SCOPED_TRACE("cut at " + std::to_string(nCut));
        ExpectSameAsZlib(strTwo.substr(0, nCut));
    }
    std::mt19937 random(5);
    for (unsigned i = 0; i < 300; ++i)
    {
        std::string strFile = strTwo;
        const size_t nAt = random() % strFile.size();
        strFile[nAt] ^= char(1 + random() % 255);
        SCOPED_TRACE("byte " + std::to_string(nAt) + " changed");
        const std::string strPath = m_dir.Write("in.gz", strFile);
        const CStreamRead zlib = ReadStream(strPath, EGzipInflater::Zlib, false);
        const CStreamRead isal = ReadStream(strPath, EGzipInflater::Isal, i % 2 == 1);
        EXPECT_EQ(isal.m_bFailed, zlib.m_bFailed)
            << zlib.m_strFailure << " | " << isal.m_strFailure;
        if (!zlib.m_bFailed)
        {
            EXPECT_TRUE(isal.m_strContent == zlib.m_strContent);
        }
        else
        {
            EXPECT_EQ(isal.m_strFailure.rfind("the gzip data ", 0), 0u) << isal.m_strFailure;
        }
    }
}

// Members of a few dozen bytes, shifted byte by byte against the 64 KiB blocks the file is
// read in: a member's header (its magic too), data and trailer each meet a block's end
// somewhere, where ISA-L holds bytes it has taken but not yet decoded.
TEST_F(GzipInflater, MembersEndAnywhereInAnInputBlock)
{
    std::string strTiny, strTinyContent;
    for (int i = 0; strTiny.size() < (size_t(1) << 16) + 4096; ++i)
    {
        const std::string strLine = "<scan num=\"" + std::to_string(i) + "\"/>\n";
        strTiny += GzipMember(strLine, i % 3 == 0 ? 0 : 6);
        strTinyContent += strLine;
    }
    const std::string strLead = RunLikeText(1 << 16, 6);
    for (size_t nShift = 0; nShift < 24; ++nShift)
    {
        SCOPED_TRACE("shifted by " + std::to_string(nShift));
        // Stored blocks: the lead member's size moves byte for byte with its content.
        const std::string strContent = strLead.substr(0, 60000 + nShift) + strTinyContent;
        const CStreamRead zlib =
            ExpectSameAsZlib(GzipMember(strLead.substr(0, 60000 + nShift), 0) + strTiny);
        EXPECT_FALSE(zlib.m_bFailed);
        EXPECT_EQ(zlib.m_strContent.size(), strContent.size());
        EXPECT_TRUE(zlib.m_strContent == strContent);
    }
}
