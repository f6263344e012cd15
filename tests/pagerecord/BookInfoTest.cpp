// SPDX-License-Identifier: GPL-3.0-or-later
// The book's metadata as an XMP packet, its contents as a small text, and the identifiers:
// what goes in comes back, text cannot change the markup, damaged or hostile input is refused.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tools/pagerecord/BookContents.h"
#include "tools/pagerecord/BookInfo.h"
#include "tools/pagerecord/PageHeadData.h"

using namespace pagerecord;

namespace {

// The given text goes into the free-text fields, while codes such as the date, language and ISBN
// stay fixed. No two fields get the same value, so a writer or reader that mixes up two of them
// shows in ExpectSame. A new field has to be set here and compared there, or the round trip says
// nothing about it.
BookInfo FullInfo(const std::string& text) {
    BookInfo b;
    b.title = "Title " + text;
    b.titleFileAs = "Title, The";
    b.fullName = "Stored name";
    // The second creator has no sort name: an empty one must come back empty and not pick up
    // "First, A." from its neighbour.
    b.creators = {{"First " + text, "aut", "First, A."}, {"Second", "aut", ""}};
    b.contributors = {{"Tr Anslator", "trl", ""}, {"Ill Ustrator", "ill", "Ustrator, Ill"}};
    b.publisher = "Publisher " + text;
    b.date = "1813-01-28";
    b.description = "Description " + text;
    b.subjects = {"One " + text, "Two"};
    b.language = "en-GB";
    b.rights = "Rights " + text;
    b.asin = "B000ASIN01";
    b.isbn = "978-0-14-143951-8";
    b.source = "urn:source:1234";
    b.series = "Series " + text;
    b.seriesIndex = "2";
    b.identifier = "urn:isbn:9780141439518";
    return b;
}

// The size assertions return from this helper alone. They keep the loops from indexing past a
// shorter list, but the calling test goes on, and the fields after the failed assertion are not
// compared.
void ExpectSame(const BookInfo& a, const BookInfo& b) {
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.titleFileAs, b.titleFileAs);
    EXPECT_EQ(a.fullName, b.fullName);
    ASSERT_EQ(a.creators.size(), b.creators.size());
    for (size_t i = 0; i < a.creators.size(); ++i) {
        EXPECT_EQ(a.creators[i].name, b.creators[i].name);
        EXPECT_EQ(a.creators[i].role, b.creators[i].role);
        EXPECT_EQ(a.creators[i].fileAs, b.creators[i].fileAs);
    }
    ASSERT_EQ(a.contributors.size(), b.contributors.size());
    for (size_t i = 0; i < a.contributors.size(); ++i) {
        EXPECT_EQ(a.contributors[i].name, b.contributors[i].name);
        EXPECT_EQ(a.contributors[i].role, b.contributors[i].role);
    }
    EXPECT_EQ(a.publisher, b.publisher);
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.subjects, b.subjects);
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.rights, b.rights);
    EXPECT_EQ(a.asin, b.asin);
    EXPECT_EQ(a.isbn, b.isbn);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.series, b.series);
    EXPECT_EQ(a.seriesIndex, b.seriesIndex);
    EXPECT_EQ(a.identifier, b.identifier);
}

}  // namespace

TEST(BookInfo, EveryFieldComesBackThroughXmpWhateverItsText) {
    // The second text would close a list item or a CDATA section if written unescaped. The third
    // has UTF-8 sequences of two, three and four bytes. The last is a document type as mere text,
    // which must survive, though a real one makes FromXmp refuse the packet.
    const std::string texts[] = {"plain", "<&>\"' ]]> </rdf:li>", "caf\xC3\xA9 \xE6\x9D\x8E \xF0\x9F\x93\x96",
                                 "<!DOCTYPE x [<!ENTITY e 'boom'>]>&e;"};
    for (const std::string& text : texts) {
        const BookInfo info = FullInfo(text);
        BookInfo back;
        ASSERT_TRUE(FromXmp(ToXmp(info), back)) << text;
        ExpectSame(info, back);
        // And inside the page's head, where the batch's page travels.
        BookInfo fromHead;
        // The head's own title element holds "x", so a reader that took the page's title for the
        // book's would fail the comparison.
        const std::string head = "<head>" + MetadataElement(info) + "<title>x</title></head>";
        ASSERT_TRUE(MetadataFromHead(head, fromHead));
        ExpectSame(info, fromHead);
    }
    // Characters XML cannot hold are dropped, broken UTF-8 replaced.
    BookInfo odd;
    // The literal is split because a hex escape takes in every hex digit after it: "\x01b" would
    // be one escape, not two characters. The four bytes are 61 01 62 C3.
    odd.title = std::string(
        "a\x01"
        "b\xC3",
        4);
    BookInfo back;
    ASSERT_TRUE(FromXmp(ToXmp(odd), back));
    // The control byte 01 vanishes, and C3, a lead byte with nothing after it, becomes U+FFFD,
    // which is EF BF BD in UTF-8.
    EXPECT_EQ(back.title, "ab\xEF\xBF\xBD");
}

TEST(BookInfo, ReadsDublinCoreOfAPacketFromElsewhere) {
    // Unlike the other values, the identifier is an attribute of the Description element, a short
    // form that RDF allows, so the reader has to look in both places.
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:identifier='isbn:123'>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='de'>Der Titel</rdf:li><rdf:li xml:lang='x-default'>The Title</rdf:li>"
        "</rdf:Alt></dc:title>"
        "<dc:creator><rdf:Seq><rdf:li>One</rdf:li><rdf:li>Two</rdf:li></rdf:Seq></dc:creator>"
        "<dc:subject><rdf:Bag><rdf:li>S1</rdf:li><rdf:li>S2</rdf:li></rdf:Bag></dc:subject>"
        "<dc:date><rdf:Seq><rdf:li>2001-05-06T10:00:00Z</rdf:li></rdf:Seq></dc:date>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    BookInfo info;
    ASSERT_TRUE(FromXmp(xmp, info));
    // The x-default title wins although the German one comes first.
    EXPECT_EQ(info.title, "The Title");
    ASSERT_EQ(info.creators.size(), 2u);
    EXPECT_EQ(info.creators[1].name, "Two");
    EXPECT_EQ(info.subjects, (std::vector<std::string>{"S1", "S2"}));
    EXPECT_EQ(info.date, "2001-05-06");
    EXPECT_EQ(info.identifier, "isbn:123");
}

TEST(BookInfo, RefusesDamagedOrHostilePackets) {
    const std::string cases[] = {
        "",
        "not xml",
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>",  // never closed
        // A document type (and its entities) has no place in a packet.
        "<!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>]><x>&b;</x>",
        "<!DOCTYPE x SYSTEM 'file:///etc/passwd'><x/>",
        std::string(kMaxXmpBytes + 1, ' '),
    };
    for (const std::string& xmp : cases) {
        BookInfo info;
        // A title set beforehand shows that a refusal clears the caller's object and does not
        // leave an earlier book's data in it.
        info.title = "left over";
        EXPECT_FALSE(FromXmp(xmp, info)) << xmp.substr(0, 60);
        EXPECT_TRUE(info.title.empty());
    }
    // A packet of countless values keeps no more than the limit of them.
    std::string many =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>";
    // These items come to 90,000 bytes, 18 each. The test needs kMaxInfoValues to be at most 5000
    // and kMaxXmpBytes to be larger than this packet; surplus values are dropped without failing
    // the read, while an oversized packet is refused.
    for (int i = 0; i < 5000; ++i) many += "<rdf:li>s</rdf:li>";
    many += "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>";
    BookInfo info;
    ASSERT_TRUE(FromXmp(many, info));
    EXPECT_EQ(info.subjects.size(), kMaxInfoValues);
}

TEST(BookInfo, Identifiers) {
    EXPECT_EQ(NameBasedUuid("the same bytes"), NameBasedUuid("the same bytes"));
    EXPECT_NE(NameBasedUuid("one book"), NameBasedUuid("another book"));
    const std::string uuid = NameBasedUuid("x");
    // Nine characters of "urn:uuid:" and 36 of the UUID. This has to be an assertion, since
    // positions 23 and 28 are read below.
    ASSERT_EQ(uuid.size(), 45u);
    EXPECT_EQ(uuid.compare(0, 9, "urn:uuid:"), 0);
    EXPECT_EQ(uuid[9 + 14], '5');                                          // version 5
    // The groups have 8, 4, 4, 4 and 12 digits, so offset 19 is the first digit of the fourth. Its
    // top two bits are 1 and 0, which leaves 8, 9, a or b; an upper-case digit would fail here.
    EXPECT_NE(std::string("89ab").find(uuid[9 + 19]), std::string::npos);  // RFC 4122 variant

    // What remains without the label, spaces and hyphens must have 10 or 13 characters, a final X
    // included. The last entry begins with a complete ISBN and must be refused, not cut down to
    // it.
    const std::pair<const char*, const char*> isbns[] = {
        {"978-0-14-143951-8", "9780141439518"},
        {"0-14-143951-3", "0141439513"},
        {"ISBN 0 8044 2957 X", "080442957X"},
        {"12345", ""},
        {"", ""},
        {"9780141439518999", ""},
    };
    for (auto& [in, out] : isbns) EXPECT_EQ(IsbnDigits(in), out) << in;

    // The steps build on one object, so each shows what outranks the values set before it: the
    // fallback serves only while nothing else is set, and the ISBN wins over an ASIN that is still
    // there.
    BookInfo b;
    EXPECT_EQ(PackageIdentifier(b, "urn:uuid:fallback"), "urn:uuid:fallback");
    b.asin = "B00ABCDEFG";
    EXPECT_EQ(PackageIdentifier(b, "urn:uuid:fallback"), "B00ABCDEFG");
    // A UUID in the ASIN field is recognised by its shape and gets the "urn:uuid:" prefix, which
    // an ordinary ASIN does not.
    b.asin = "c4538366-fbdc-4014-bb39-7e755972b788";
    EXPECT_EQ(PackageIdentifier(b, "f"), "urn:uuid:c4538366-fbdc-4014-bb39-7e755972b788");
    b.isbn = "978-0-14-143951-8";
    EXPECT_EQ(PackageIdentifier(b, "f"), "urn:isbn:9780141439518");

    // The longest sound beginning is kept: month 13 costs "1813-13-01" its month and day but not
    // its year. Five digits are no year, so "18130" gives nothing.
    const std::pair<const char*, const char*> dates[] = {
        {"2024-01-01T00:00:00+00:00", "2024-01-01"},
        {"1813", "1813"},
        {"1813-13-01", "1813"},
        {"1813-01", "1813-01"},
        {"March 1813", ""},
        {"18130", ""},
    };
    for (auto& [in, out] : dates) EXPECT_EQ(DatePart(in), out) << in;
}

TEST(BookContents, EntriesComeBackWhateverTheirTitles) {
    // The depths 1, 2, 3, 2, 1 go down one level at a time, as ParseContents demands, and may come
    // back up. The third title contains a tab and a line end, the very characters that separate
    // fields and entries.
    const std::vector<ContentsEntry> entries = {{1, "p0-title", "Title Page"},
                                                {2, "p1-chapter-1", "I. \"Quoted\" <b>&amp;</b>"},
                                                {3, "7", "tab\there\nnewline"},
                                                {2, "p2", "caf\xC3\xA9"},
                                                {1, "p3", ""}};
    std::vector<ContentsEntry> back;
    ASSERT_TRUE(ParseContents(SerializeContents(entries), back));
    ASSERT_EQ(back.size(), entries.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].depth, entries[i].depth);
        EXPECT_EQ(back[i].target, entries[i].target);
    }
    EXPECT_EQ(back[1].title, entries[1].title);
    // Each separator inside a title becomes a space; kept as it was, it would split the entry.
    EXPECT_EQ(back[2].title, "tab here newline");
    EXPECT_EQ(back[4].title, "-");  // an empty title is no field
    std::vector<ContentsEntry> fromHead;
    ASSERT_TRUE(ContentsFromHead("<head>" + ContentsElement(entries) + "</head>", fromHead));
    EXPECT_EQ(fromHead.size(), entries.size());
}

TEST(BookContents, RefusesBadInput) {
    const std::string head = "tomewright-contents 1\n";
    // After the header comes a line with the number of entries, then a line for each with depth,
    // target and title between tabs. The first entry must have depth 1, as if an entry of depth 0
    // stood before it.
    const std::string cases[] = {
        "",
        "tomewright-contents 2\n0\n",
        head + "1\n",           // fewer entries than it says
        head + "0\n1\tx\ty\n",  // more than it says
        head + "-1\n",
        head + "99999999\n",
        head + "1\n2\tx\ttitle\n",  // deeper than one below the entry before
        head + "1\n0\tx\ttitle\n",
        head + "1\n1\t\ttitle\n",       // no target
        head + "1\n1\tx\t\n",           // no title
        head + "1\n1\tx\n",             // a field missing
        head + "1\n1\tx\tti\x01tle\n",  // a control character
        head + "1\n1\tx\t\xC3(\n",      // broken UTF-8
        head + "1\n1\t" + std::string(kMaxContentsTargetBytes + 1, 'x') + "\tt\n",
        head + "1\n1\tx\t" + std::string(kMaxContentsTitleBytes + 1, 't') + "\n",
        head + "1\nx\tx\tt\n",
        head + "1\n1\tx\tt",  // cut in its last line
    };
    for (const std::string& data : cases) {
        std::vector<ContentsEntry> entries = {{1, "left", "over"}};
        EXPECT_FALSE(ParseContents(data, entries)) << data.substr(0, 80);
        EXPECT_TRUE(entries.empty());
    }
    std::string data;
    // In turn: characters outside the alphabet, a length that is no multiple of four, padding
    // without data, a sound group followed by a stray quote, and padding before data.
    for (const char* value : {"not base64!", "abc", "====", "QUJD\"", "QU=D"})
        EXPECT_FALSE(FromAttributeValue(value, 100, data)) << value;
    EXPECT_FALSE(FromAttributeValue(ToAttributeValue(std::string(200, 'x')), 100, data));
    EXPECT_TRUE(FromAttributeValue(ToAttributeValue("hello"), 100, data));
    EXPECT_EQ(data, "hello");
}

// Random damage to sound contents: each result is refused, or read as entries within the
// limits that obey the depth rule.
TEST(BookContents, RandomDamageNeverYieldsBadEntries) {
    std::vector<ContentsEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back({1 + (i % 3), "p" + std::to_string(i), "Entry " + std::to_string(i)});
    const std::string sound = SerializeContents(entries);
    // With a constant seed, the same build makes the same damage in each run, so a failing round
    // can be repeated.
    std::mt19937 random(28);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string data = sound;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const size_t at = random() % data.size();
            switch (random() % 3) {
            // The new byte may equal the old one, so a round can leave the data sound; acceptance
            // is as valid an outcome as refusal.
            case 0: data[at] = static_cast<char>(random() % 256); break;
            case 1: data.erase(at, 1 + random() % 8); break;
            default: data.insert(at, std::string(1 + random() % 3, static_cast<char>(random() % 256))); break;
            }
            // An erase can remove everything, and the next change would then take a remainder by
            // zero.
            if (data.empty()) data = "x";
        }
        std::vector<ContentsEntry> read;
        if (!ParseContents(data, read)) {
            ++refused;
            EXPECT_TRUE(read.empty());
            continue;
        }
        // Starting from 0 holds the first entry to depth 1; after an entry of depth 3, the next
        // may have 1 to 4, within kMaxContentsDepth.
        int previous = 0;
        for (const ContentsEntry& e : read) {
            EXPECT_TRUE(e.depth >= 1 && e.depth <= previous + 1 && e.depth <= kMaxContentsDepth);
            EXPECT_FALSE(e.target.empty() || e.title.empty());
            EXPECT_LE(e.title.size(), kMaxContentsTitleBytes);
            previous = e.depth;
        }
    }
    // A parser that accepted all input might pass the checks above by luck; this makes sure that
    // the refusing branch was reached.
    EXPECT_GT(refused, 0);
}
