// Spectra of other MS levels passed over unread, their level read off their bytes; the reads
// and messages that stay those of a full read; and the two pieces that keep a run's reader
// fast, the pattern search and the block base64 decoder, against their plain forms.

#include "TestSupport.h"
#include "runs/Base64Blocks.h"
#include "runs/MzmlSource.h"
#include "runs/PassOver.h"
#include "runs/TextSearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
const std::string LEVEL_PARAM =
    "<cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"2\"/>";

// An MS2 spectrum of one peak (100, 5) as writers write them; strEnd ends its lines.
std::string Ms2Spectrum(int nScan, const std::string& strEnd = "\n")
{
    const std::string strScan = std::to_string(nScan);
    return "<spectrum index=\"" + strScan + "\" id=\"scan=" + strScan +
           "\" defaultArrayLength=\"1\">" + strEnd + "  " + LEVEL_PARAM + strEnd +
           "  <precursorList count=\"1\"><precursor><selectedIonList count=\"1\"><selectedIon>"
           "<cvParam accession=\"MS:1000744\" value=\"445.3\"/></selectedIon></selectedIonList>"
           "</precursor></precursorList>" +
           strEnd +
           "  <scanList><scan><cvParam accession=\"MS:1000016\" value=\"91\" "
           "unitAccession=\"UO:0000010\"/></scan></scanList>" +
           strEnd + "  <binaryDataArrayList count=\"2\">" + strEnd +
           "    <binaryDataArray><cvParam accession=\"MS:1000514\"/><cvParam "
           "accession=\"MS:1000521\"/><binary>AADIQg==</binary></binaryDataArray>" +
           strEnd +
           "    <binaryDataArray><cvParam accession=\"MS:1000515\"/><cvParam "
           "accession=\"MS:1000521\"/><binary>AACgQA==</binary></binaryDataArray>" +
           strEnd + "  </binaryDataArrayList>" + strEnd + "</spectrum>";
}

std::string Ms1Spectrum(int nScan, const std::string& strMz = "AADIQg==")
{
    std::string s = Ms2Spectrum(nScan);
    s.replace(s.find("value=\"2\""), 9, "value=\"1\"");
    s.replace(s.find("AADIQg=="), 8, strMz);
    return s;
}

std::string MzmlRun(const std::vector<std::string>& spectra)
{
    std::string s = "<?xml version=\"1.0\"?>\n<mzML><run><spectrumList>\n";
    for (const std::string& strSpectrum : spectra)
        s += strSpectrum + "\n";
    return s + "</spectrumList></run></mzML>\n";
}

class CReads
{
public:
    std::vector<std::string> m_records;
    std::string m_strFailure;
    uint64_t m_nSkipped = 0;
};

// Every record of the run, with its floats' bits, as the reader gives them.
CReads Read(const std::string& strPath, unsigned nLevel, unsigned nWorkers, bool bFastPath,
            bool bPassOver)
{
    CMzmlSource source;
    source.SetFastPath(bFastPath);
    source.SetPassOver(bPassOver);
    CSourceOptions options;
    options.m_nMsLevel = nLevel;
    options.m_nWorkers = nWorkers;
    auto pStream = std::make_unique<CInputStream>();
    EXPECT_EQ(pStream->Open(strPath), STREAM_OPEN_OK);
    EXPECT_TRUE(source.Start(std::move(pStream), {}, 0, options));
    CReads reads;
    CLineRecord records[7];
    size_t nRead;
    do
    {
        nRead = source.Read(records, 7);
        for (size_t i = 0; i < nRead; ++i)
        {
            char szLine[64];
            std::snprintf(szLine, sizeof szLine, "%d/%d %a %a", records[i].m_nKind,
                          records[i].m_nNumbers, double(records[i].m_fFirst),
                          double(records[i].m_fSecond));
            reads.m_records.emplace_back(szLine);
        }
    } while (nRead == 7);
    reads.m_strFailure = source.FailureText();
    reads.m_nSkipped = source.SpectraSkipped();
    return reads;
}
} // namespace

// MS1 asked for: only a spectrum whose level is for sure another is passed over. Its end is
// where a search for the end tag finds it, in text that goes on with the next spectrum, unless
// something that is not markup (a comment, CDATA, a processing instruction) leaves it to the
// search.
TEST(SpectrumPeek, PassesOverOnlyWhatLeavesNoDoubt)
{
    const std::string IN_ARRAY = "<cvParam accession=\"MS:1000514\"/>";
    const std::string LIST_END = "</binaryDataArrayList>";
    struct
    {
        const char* m_szWhy;
        std::string m_strFind, m_strReplace; // in the spectrum; nothing found: as it is
        bool m_bOtherLevel, m_bEndFound;
    } cases[] = {
        {"as written", "", "", true, true},
        {"another level", "value=\"2\"", "value=\"3\"", true, true},
        {"CR LF line ends", "", "", true, true},
        // Read in full without the walk: its end is left to the search.
        {"the level asked for", "value=\"2\"", "value=\"1\"", false, false},
        {"no level", LEVEL_PARAM, "", false, true},
        {"only a level term", LEVEL_PARAM, "<cvParam accession=\"MS:1000580\"/>", false, true},
        {"two levels", LEVEL_PARAM, LEVEL_PARAM + LEVEL_PARAM, false, true},
        {"a level that is no whole number", "value=\"2\"", "value=\"2.0\"", false, true},
        {"level 0", "value=\"2\"", "value=\"0\"", false, true},
        {"a value given twice", "value=\"2\"", "value=\"2\" value=\"1\"", false, true},
        {"a level in another attribute too", "<scanList>",
         "<userParam name=\"MS:1000511\"/><scanList>", false, true},
        {"a level hidden by a reference", "<scanList>",
         "<cvParam accession=\"MS&#58;1000511\" value=\"1\"/><scanList>", false, true},
        {"a level in a comment", "<scanList>",
         "<!-- <cvParam accession=\"MS:1000511\" value=\"1\"/> --><scanList>", false, false},
        {"single quotes", "value=\"2\"", "value='2'", false, true},
        {"a parameter group", "<scanList>", "<referenceableParamGroupRef ref=\"g\"/><scanList>",
         false, true},
        {"a namespace prefix", "<cvParam cvRef=\"MS\" accession=\"MS:1000511\"",
         "<ms:cvParam cvRef=\"MS\" accession=\"MS:1000511\"", false, true},
        {"a processing instruction", "<scanList>", "<?x y?><scanList>", false, false},
        {"a spectrum inside", "<scanList>", "<spectrum/><scanList>", false, true},
        {"the level only inside an array", LEVEL_PARAM, "", false, true},
        {"a parameter among the arrays", LIST_END, LEVEL_PARAM + LIST_END, false, true},
        {"a user parameter in an array", IN_ARRAY, IN_ARRAY + "<userParam name=\"x\"/>", true,
         true},
        {"CDATA in an array", "AADIQg==", "<![CDATA[AADIQg==]]>", false, false},
        {"something else after the arrays", LIST_END, LIST_END + "<userParam name=\"x\"/>", false,
         true},
        {"an end tag with a space", "</spectrum>", "</spectrum >", false, false},
        {"an array inside an array", IN_ARRAY,
         "<binaryDataArray></binaryDataArray><cvParam accession=\"MS:1000511\" value=\"1\"/>" +
             IN_ARRAY,
         false, true},
        {"a name that goes on beyond ASCII", "<scanList>",
         "<x\xC3\xA9:spectrum id=\"scan=9\"/><scanList>", false, true},
        // A '<' in an attribute value is a fault wherever it is: the walk stops, and the
        // search finds the end tag inside the value, which the parser refuses.
        {"an end tag and a start tag in an attribute value", "<scanList>",
         "<userParam name=\"x\" value=\"</spectrum><spectrum id=\"scan=77777\">\"/><scanList>",
         false, false},
        {"a '<' in a single-quoted value", "<scanList>", "<userParam value='a<b'/><scanList>",
         false, false},
        {"a '<' inside a tag", "<scanList>", "<userParam <scanList>", false, false},
        {"'>' in an attribute value", "<scanList>", "<userParam value=\"a>b\"/><scanList>", true,
         true},
        {"quotes of the other kind in a value", "<scanList>",
         "<userParam value=\"it's\" name='say \"x\"'/><scanList>", false, true},
        // Faults of an attribute's own syntax change nothing of where tags end: not looked for.
        {"an attribute without quotes", "<scanList>", "<userParam value=x/><scanList>", true, true},
        {"no space between attributes", "<scanList>",
         "<userParam name=\"a\"value=\"b\"/><scanList>", true, true},
        {"a repeated attribute", "<scanList>", "<userParam name=\"a\" name=\"b\"/><scanList>", true,
         true},
        {"a '<' in a value with a single quote", "<scanList>",
         "<userParam name=\"it's\" value=\"</spectrum>\"/><scanList>", false, false},
        {"a mismatched end tag", "</precursor>", "</precursorList>", false, true},
        {"an element left open", "<scanList>", "<userParam><scanList>", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        const std::string strWhy = c.m_szWhy;
        std::string strSpectrum = Ms2Spectrum(7, strWhy == "CR LF line ends" ? "\r\n" : "\n");
        if (strWhy == "the level only inside an array")
            strSpectrum.replace(strSpectrum.find(IN_ARRAY), IN_ARRAY.size(),
                                IN_ARRAY + LEVEL_PARAM);
        if (!c.m_strFind.empty())
        {
            const size_t nAt = strSpectrum.find(c.m_strFind);
            ASSERT_NE(nAt, std::string::npos);
            strSpectrum.replace(nAt, c.m_strFind.size(), c.m_strReplace);
        }
        const std::string strText = strSpectrum + "\n" + Ms2Spectrum(8);
        const CSpectrumPeek peek = PeekSpectrum(strText, 1);
        EXPECT_EQ(peek.m_bOtherLevel, c.m_bOtherLevel);
        EXPECT_EQ(peek.m_nSpan, c.m_bEndFound ? strSpectrum.size() : 0u);
        // Cut short, the end is not found.
        EXPECT_EQ(PeekSpectrum(std::string_view(strSpectrum).substr(0, strSpectrum.size() - 1), 1)
                      .m_nSpan,
                  0u);
    }
    EXPECT_FALSE(PeekSpectrum(Ms2Spectrum(7), 2).m_bOtherLevel);
}

// Passed over or read in full, on one thread or two: the same records, the same spectra
// left out, and a fault after them told at the same line and column.
TEST(PassingOver, ReadsAndMessagesOfAFullRead)
{
    CTempDir dir;
    std::vector<std::string> spectra;
    for (int i = 1; i <= 40; ++i)
        spectra.push_back(i % 4 == 1 ? Ms1Spectrum(i) : Ms2Spectrum(i, i % 3 ? "\n" : "\r\n"));
    const std::string strRun = dir.Write("run.mzML", MzmlRun(spectra));
    spectra.back() = Ms1Spectrum(40, "AAD!Qg==");
    const std::string strBroken = dir.Write("broken.mzML", MzmlRun(spectra));

    for (const std::string& strPath : {strRun, strBroken})
        for (unsigned nLevel : {1u, 2u})
        {
            SCOPED_TRACE(strPath + ", MS" + std::to_string(nLevel));
            const CReads full = Read(strPath, nLevel, 1, false, false);
            // The broken spectrum is an MS1 spectrum, read only for MS1.
            const bool bBroken = strPath == strBroken;
            EXPECT_EQ(full.m_nSkipped, nLevel == 1 ? 30u - bBroken : 10u + bBroken);
            EXPECT_EQ(full.m_strFailure.empty(), !bBroken || nLevel == 2);
            for (unsigned nWorkers : {1u, 2u})
            {
                const CReads fast = Read(strPath, nLevel, nWorkers, true, true);
                EXPECT_EQ(fast.m_records, full.m_records);
                EXPECT_EQ(fast.m_strFailure, full.m_strFailure);
                EXPECT_EQ(fast.m_nSkipped, full.m_nSkipped);
            }
        }
}

// A fault of the XML inside a spectrum of another level that could move where it ends (a
// '<' in a value, tags that do not match) is told as a full read tells it: the spectrum goes
// to the parser. Faults that move nothing (a repeated attribute, a byte the parser refuses)
// go untold: the reads are those of the run without the fault.
TEST(PassingOver, FaultsOfXmlThatMoveTheEndAreTold)
{
    // A spectrum whose attribute value holds an end tag and a start tag: the rest of it would
    // be a new spectrum, scan 77777, of the other level (no level parameter of its own, or
    // one of level 2 after the value).
    const std::string FAKE =
        "<userParam name=\"x\" value=\"</spectrum><spectrum id=\"scan=77777\">\"/>";
    struct
    {
        const char* m_szWhy;
        unsigned m_nLevel;
        std::string m_strFind, m_strReplace; // in the middle spectrum
        bool m_bMs1;                         // the middle spectrum is an MS1 one
        bool m_bFails;                       // read in full
        bool m_bTold = true;                 // passed over
    } cases[] = {
        {"an MS2 spectrum with an end tag in a value", 1, "<binaryDataArrayList",
         FAKE + "<binaryDataArrayList", false, true},
        {"an MS1 spectrum with an end tag in a value", 2, "<binaryDataArrayList",
         FAKE + LEVEL_PARAM + "<binaryDataArrayList", true, true},
        {"a mismatched end tag", 1, "</precursor>", "</precursorList>", false, true},
        {"a repeated attribute", 1, "<scanList>", "<scanList count=\"1\" count=\"1\">", false, true,
         false},
        {"a control character", 1, "<scanList>", "<scanList>\x01", false, true, false},
        {"\"]]>\" in text", 1, "<scanList>", "<scanList>]]>", false, true, false},
        {"a non-ASCII byte that is no UTF-8", 1, "<scanList>", "<scanList>\xFF", false, true,
         false},
        {"a bracket in a value", 1, "<scanList>",
         "<scanList><userParam value=\"ms2 445.12@cid35.00 [110.00-1000.00]\"/>", false, false},
        {"\"]]>\" in a value", 1, "<scanList>", "<scanList><userParam value=\"[1-2]]>\"/>", false,
         false},
        {"an element left open", 1, "<scanList>", "<scanList><userParam>", false, true},
    };
    CTempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szWhy);
        std::string strMiddle = c.m_bMs1 ? Ms1Spectrum(2) : Ms2Spectrum(2);
        const size_t nAt = strMiddle.find(c.m_strFind);
        ASSERT_NE(nAt, std::string::npos);
        strMiddle.replace(nAt, c.m_strFind.size(), c.m_strReplace);
        const std::string strOuter1 = c.m_bMs1 ? Ms2Spectrum(1) : Ms1Spectrum(1);
        const std::string strOuter3 = c.m_bMs1 ? Ms2Spectrum(3) : Ms1Spectrum(3);
        const std::string strPath =
            dir.Write("run.mzML", MzmlRun({strOuter1, strMiddle, strOuter3}));
        const CReads full = Read(strPath, c.m_nLevel, 1, false, false);
        EXPECT_EQ(full.m_strFailure.empty(), !c.m_bFails) << full.m_strFailure;
        const CReads clean = Read(
            dir.Write("clean.mzML",
                      MzmlRun({strOuter1, c.m_bMs1 ? Ms1Spectrum(2) : Ms2Spectrum(2), strOuter3})),
            c.m_nLevel, 1, false, false);
        for (unsigned nWorkers : {1u, 2u})
        {
            const CReads passed = Read(strPath, c.m_nLevel, nWorkers, true, true);
            const CReads& expected = c.m_bTold ? full : clean;
            EXPECT_EQ(passed.m_strFailure, expected.m_strFailure);
            EXPECT_EQ(passed.m_records, expected.m_records);
            EXPECT_EQ(passed.m_nSkipped, expected.m_nSkipped);
        }
    }
}

// A fault of content inside a spectrum that is passed over goes untold: its records would not
// be read. Read in full, the same run fails.
TEST(PassingOver, FaultsOfContentInsideAreNotLookedFor)
{
    CTempDir dir;
    std::string strMs2 = Ms2Spectrum(2);
    strMs2.replace(strMs2.find("value=\"91\""), 10, "value=\"soon\"");
    const std::string strPath =
        dir.Write("run.mzML", MzmlRun({Ms1Spectrum(1), strMs2, Ms1Spectrum(3)}));
    const CReads full = Read(strPath, 1, 1, true, false);
    EXPECT_NE(full.m_strFailure.find("is no number"), std::string::npos) << full.m_strFailure;
    for (unsigned nWorkers : {1u, 2u})
    {
        const CReads passed = Read(strPath, 1, nWorkers, true, true);
        EXPECT_EQ(passed.m_strFailure, "");
        EXPECT_EQ(passed.m_records.size(), 6u); // two spectra: scan, time and a peak each
    }
}

TEST(TextSearch, FindsWhatStringViewFinds)
{
    std::mt19937 random(7);
    const std::string_view patterns[] = {"</spectrum>", "MS:1000511", "<a", "ab", "abcabd"};
    for (int nRound = 0; nRound < 2000; ++nRound)
    {
        std::string strText(random() % 80, 'a');
        for (char& c : strText)
            c = "abcd<>/"[random() % 7];
        for (const std::string_view pattern : patterns)
        {
            if (random() % 3 == 0 && strText.size() > pattern.size())
                strText.replace(random() % (strText.size() - pattern.size()), pattern.size(),
                                pattern);
            const size_t nFrom = random() % (strText.size() + 2);
            ASSERT_EQ(FindText(strText, pattern, nFrom),
                      std::string_view(strText).find(pattern, nFrom))
                << strText << " / " << pattern << " from " << nFrom;
        }
        ASSERT_EQ(HasAnyOf(strText, '&', '!', '?', '\''),
                  strText.find_first_of("&!?'") != std::string::npos);
    }
}

namespace
{
const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Whole groups of alphabet characters, decoded the plainest way.
std::vector<uint8_t> PlainDecode(std::string_view text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 4 <= text.size(); i += 4)
    {
        uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k)
            n = n << 6 | uint32_t(ALPHABET.find(text[i + k]));
        bytes.insert(bytes.end(), {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    }
    return bytes;
}
} // namespace

// Every byte in every place of a block: taken and decoded exactly when it is an alphabet
// character. Without AVX2 the blocks decode nothing.
TEST(Base64Blocks, SameAsAPlainDecoder)
{
    std::mt19937 random(11);
    std::string strText(96, 'A');
    for (char& c : strText)
        c = ALPHABET[random() % 64];
    const std::vector<uint8_t> expected = PlainDecode(strText);
    std::vector<uint8_t> out(strText.size() / 4 * 3 + 8);
    const size_t nBlocks = DecodeBase64Blocks(reinterpret_cast<const uint8_t*>(strText.data()),
                                              strText.size(), out.data());
    if (nBlocks == 0)
        GTEST_SKIP() << "no AVX2 here";
    ASSERT_EQ(nBlocks, 96u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));

    for (size_t nPlace = 0; nPlace < 32; ++nPlace)
        for (int nByte = 0; nByte < 256; ++nByte)
        {
            std::string strBlock = strText.substr(0, 32);
            strBlock[nPlace] = char(nByte);
            const bool bAlphabet = ALPHABET.find(char(nByte)) != std::string::npos;
            const size_t nDecoded = DecodeBase64Blocks(
                reinterpret_cast<const uint8_t*>(strBlock.data()), 32, out.data());
            ASSERT_EQ(nDecoded, bAlphabet ? 32u : 0u) << nPlace << " " << nByte;
            if (bAlphabet)
            {
                const std::vector<uint8_t> bytes = PlainDecode(strBlock);
                ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin()));
            }
        }
}
