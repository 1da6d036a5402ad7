/*
 * Checks XMLWorker by turning C records into XML text and back, then by probing its conversion,
 * size, stack and file rules and its exact error messages. The helpers generate() and parse()
 * share one item table, so both directions agree on the fields; tests of limits set up a worker by
 * hand. Generating needs a target and an item structure, then GenAddStructuredItem, then
 * GenCloseFile, which prints the document and sets generated_length. Parsing needs a source,
 * ParseOpenFile and an item structure before ParseStructureItems. The parser prints warnings to
 * standard output, so tests whose records lack items capture it.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Libs/XML/parse/browser/XMLWorker.h"
#include "Portable.h"

namespace {

// Holds one field for each value type that kRecItems uses, so a single record exercises all of
// these conversions.
struct Rec {
    char name[40];
    int32_t number;
    uint32_t mask;
    float ratio;
    double precise;
};

// The row order is the order of the elements in the generated text, so moving a row changes the
// expected strings below. Only the string row carries a size, because SetItemStructure refuses a
// string item without one. The XML_ITEM_END row stops the walk over the table.
const XMLStructureItem kRecItems[] = {
    {"name", XML_ITEM_STRING, offsetof(Rec, name), sizeof(Rec::name)},
    {"number", XML_ITEM_INT, offsetof(Rec, number), 0},
    {"mask", XML_ITEM_HEX, offsetof(Rec, mask), 0},
    {"ratio", XML_ITEM_FLOAT, offsetof(Rec, ratio), 0},
    {"precise", XML_ITEM_DOUBLE, offsetof(Rec, precise), 0},
    {nullptr, XML_ITEM_END, 0, 0},
};

// Generates the records into memory and returns the text.
std::string generate(const Rec *recs, uint32_t count, const char *section = "records") {
    // The buffer starts without any zero byte, so the end of the text can only come from
    // generated_length, never from a terminator that happened to be there.
    std::vector<char> out(8192, '\x7f');
    XMLWorker w;
    w.memory = 1;
    w.buffer = out.data();
    w.buffer_size = static_cast<uint32_t>(out.size());
    w.SetItemStructure("rec", kRecItems, sizeof(Rec));
    w.GenAddStructuredItem(section, recs, count);
    w.GenCloseFile();
    return std::string(out.data(), w.generated_length);
}

// Parses text (given with its buffer size) into zero-filled records.
uint32_t parse(const std::string &text, Rec *recs, uint32_t max, const char *section = "records") {
    // Clearing first makes an untouched field readable as 0, which the conversion and scan tests
    // depend on. Only max records are cleared; a caller with a larger array must initialize the
    // rest itself.
    std::memset(recs, 0, sizeof(Rec) * max);
    // The copy is writable and has no terminating zero, so buffer_size is the only bound the
    // worker gets. It also has to outlive the worker that points into it.
    std::vector<char> in(text.begin(), text.end());
    XMLWorker w;
    w.memory = 1;
    w.buffer = in.data();
    w.buffer_size = static_cast<uint32_t>(in.size());
    w.ParseOpenFile();
    w.SetItemStructure("rec", kRecItems, sizeof(Rec));
    return w.ParseStructureItems(section, recs, max);
}

// Takes a plain function pointer, so the lambdas passed in can't capture anything and build their
// own worker. A call that throws nothing yields a text that matches no expected message, so the
// comparison fails visibly.
std::string errorOf(void (*fn)()) {
    try {
        fn();
    } catch (const XMLError &e) {
        return e.what();
    }
    return "(no error)";
}

Rec makeRec(const char *name, int32_t number, uint32_t mask, float ratio, double precise) {
    Rec r{};
    // At most 39 characters are copied, and the zeroed record supplies the terminator in the last
    // byte.
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.number = number;
    r.mask = mask;
    r.ratio = ratio;
    r.precise = precise;
    return r;
}

// Pins the text byte for byte: markup characters are escaped, 4096 becomes 0x1000, fractions get
// six decimals, and an empty string keeps separate opening and closing tags. The fractions used,
// such as 1.5 and 2.25, are exact in binary and survive six decimals, so plain equality works
// after reading back.
TEST(XMLWorker, GeneratesTheStoredFormatAndReadsItBack) {
    Rec recs[2] = {makeRec("first & <x>", -3, 4096, 1.5f, 2.25), makeRec("", 7, 0, 0.0f, -1.0)};
    std::string text = generate(recs, 2);
    EXPECT_EQ(text,
              "<records>\n"
              "\t<rec>\n"
              "\t\t<name>first &amp; &lt;x&gt;</name>\n"
              "\t\t<number>-3</number>\n"
              "\t\t<mask>0x1000</mask>\n"
              "\t\t<ratio>1.500000</ratio>\n"
              "\t\t<precise>2.250000</precise>\n"
              "\t</rec>\n"
              "\t<rec>\n"
              "\t\t<name></name>\n"
              "\t\t<number>7</number>\n"
              "\t\t<mask>0x0</mask>\n"
              "\t\t<ratio>0.000000</ratio>\n"
              "\t\t<precise>-1.000000</precise>\n"
              "\t</rec>\n"
              "</records>\n");
    // One slot more than the text has records: the count must come from the text, not from the
    // maximum, and the spare slot must keep its zeros.
    Rec back[3];
    ASSERT_EQ(parse(text, back, 3), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ(back[i].name, recs[i].name);
        EXPECT_EQ(back[i].number, recs[i].number);
        EXPECT_EQ(back[i].mask, recs[i].mask);
        EXPECT_EQ(back[i].ratio, recs[i].ratio);
        EXPECT_EQ(back[i].precise, recs[i].precise);
    }
    EXPECT_EQ(back[2].number, 0);
}

// Writing zero records takes a null record pointer. Reading the result back throws instead of
// returning 0, so a caller has to treat an empty list as a section that can't be found.
TEST(XMLWorker, ZeroRecordsGiveASelfClosedSectionThatIsNotFound) {
    std::string text = generate(nullptr, 0);
    EXPECT_EQ(text, "<records />\n");
    Rec back[1];
    try {
        parse(text, back, 1);
        FAIL() << "no error";
    } catch (const XMLError &e) {
        EXPECT_STREQ(e.what(), "XMLWorker::ParseStructureItems - Can not find section records");
    }
}

// The record array in the test has three slots, so max must not exceed 3. Numbers beyond
// expected_count are 0, which shows that those slots were not written.
struct ScanCase {
    const char *what;
    const char *text;
    uint32_t max;
    uint32_t expected_count;
    int32_t expected_numbers[3];
};

// An empty record element works as an end mark: in the first case the record with number 3 is
// never reached, although the maximum would allow it. A foreign element is merely stepped over and
// uses up none of the maximum.
TEST(XMLWorker, ScanRulesOfASection) {
    const ScanCase cases[] = {
        {"an empty record element ends the scan",
         "<records><rec><number>1</number></rec><rec/><rec><number>3</number></rec></records>",
         3,
         1,
         {1, 0, 0}},
        {"foreign elements are skipped and not counted",
         "<records><other><number>9</number></other><rec><number>1</number></rec><x>t</x>"
         "<rec><number>2</number></rec></records>",
         2,
         2,
         {1, 2, 0}},
        {"more records than the maximum: exactly the maximum",
         "<records><rec><number>1</number></rec><rec><number>2</number></rec><rec><number>3</number></rec></records>",
         2,
         2,
         {1, 2, 0}},
        {"maximum 0 reads nothing", "<records><rec><number>1</number></rec></records>", 0, 0, {0, 0, 0}},
        {"the section is found among siblings of the root",
         "<a>x</a><records><rec><number>5</number></rec></records>",
         3,
         1,
         {5, 0, 0}},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.what);
        // parse() clears only c.max records, so for a maximum of 0 or 2 the remaining slots get
        // their zeros here.
        Rec back[3] = {};
        // These records hold nothing but a number, so the parser warns about the other items. Each
        // capture must be ended before the next begins, as GoogleTest allows one standard output
        // capture at a time.
        testing::internal::CaptureStdout();
        uint32_t n = parse(c.text, back, c.max);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(n, c.expected_count);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i].number, c.expected_numbers[i]);
    }
}

struct ValueCase {
    const char *xml_mask;
    uint32_t expected_mask;
    const char *xml_number;
    int32_t expected_number;
};

// A mask needs the lower-case 0x prefix: "0x1f" gives 31, while "1f" and "0X1F" leave the field at
// the 0 that parse() put there. A number is read as decimal up to the first character that doesn't
// fit, so "12abc" gives 12 and "abc" changes nothing.
TEST(XMLWorker, ValueConversionsLeaveUnmatchedFieldsAsTheyWere) {
    const ValueCase cases[] = {
        {"0x1f", 0x1f, "42", 42}, {"1f", 0, "-17", -17},
        {"0X1F", 0, "0x10", 0},   {"0xFFFFFFFF", 0xFFFFFFFFu, "12abc", 12},
        {"", 0, "abc", 0},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.xml_mask);
        std::string text = std::string("<records><rec><name>n</name><number>") + c.xml_number + "</number><mask>" +
                           c.xml_mask + "</mask><ratio>0.25</ratio><precise>1e3</precise></rec></records>";
        Rec back[1];
        ASSERT_EQ(parse(text, back, 1), 1u);
        EXPECT_EQ(back[0].mask, c.expected_mask);
        EXPECT_EQ(back[0].number, c.expected_number);
        EXPECT_EQ(back[0].ratio, 0.25f);
        // Reading accepts an exponent, although generated text uses plain decimals.
        EXPECT_EQ(back[0].precise, 1000.0);
    }
}

// Only mask is absent, so the captured output must be exactly one warning line. The unused second
// slot shows that reaching the end of the section prints nothing more.
TEST(XMLWorker, MissingItemWarnsOnceAndTheRecordCounts) {
    const char *text =
        "<records><rec><name>a</name><number>1</number><ratio>1</ratio><precise>2</precise></rec></records>";
    Rec back[2];
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse(text, back, 2), 1u);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "XMLWorker::ParseStructureRecord Warning: item with tag mask not found in file \n");
    EXPECT_EQ(back[0].number, 1);
}

TEST(XMLWorker, LongStringsAreCutToTheFieldWithTerminator) {
    // Written: at most 199 characters.
    struct Wide {
        char text[300];
    };
    const XMLStructureItem wide_items[] = {{"t", XML_ITEM_STRING, 0, sizeof(Wide::text)},
                                           {nullptr, XML_ITEM_END, 0, 0}};
    // The text is 250 characters in a 300-byte field, so the cut to 199 comes from the worker's
    // own limit and not from the field size.
    Wide w{};
    std::memset(w.text, 'a', 250);
    std::vector<char> out(4096);
    XMLWorker gen;
    gen.memory = 1;
    gen.buffer = out.data();
    gen.buffer_size = 4096;
    gen.SetItemStructure("r", wide_items, sizeof(Wide));
    gen.GenAddStructuredItem("s", &w, 1);
    gen.GenCloseFile();
    std::string text(out.data(), gen.generated_length);
    EXPECT_EQ(text, "<s>\n\t<r>\n\t\t<t>" + std::string(199, 'a') + "</t>\n\t</r>\n</s>\n");

    // Read into a 40-byte field: 39 characters, its terminator, and the next field intact.
    Rec back[2];
    std::string in = "<records><rec><name>" + std::string(120, 'b') + "</name><number>5</number></rec></records>";
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse(in, back, 2), 1u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(back[0].name), std::string(39, 'b'));
    EXPECT_EQ(back[0].number, 5);

    // A field filled to its end without terminator is written up to its end only.
    Rec full = makeRec("", 1, 2, 0, 0);
    // This overwrites the terminator makeRec left. The bytes that follow belong to number, so a
    // read past the 40th character would put them into the element.
    std::memset(full.name, 'c', sizeof full.name);
    EXPECT_NE(generate(&full, 1).find("<name>" + std::string(40, 'c') + "</name>"), std::string::npos);
}

TEST(XMLWorker, TrailingZeroOrErasedBytesAfterTheText) {
    std::string text = "<records><rec><number>8</number></rec></records>";
    // parse() passes the padding on as part of the buffer size: the 48-byte text arrives as 112
    // bytes, and the parser itself has to end the document where the fill begins.
    for (char fill : {'\0', '\xff'}) {
        std::string padded = text + std::string(64, fill);
        Rec back[1];
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse(padded, back, 1), 1u);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(back[0].number, 8);
    }
}

// Rows with several bad arguments fix the order of the checks. The first has a null table, a null
// name and size 0 but must report the table; the second must report the name before the size.
// String items are checked last.
TEST(XMLWorker, SetItemStructureChecksInOrder) {
    const XMLStructureItem no_size[] = {{"s", XML_ITEM_STRING, 0, 0}, {nullptr, XML_ITEM_END, 0, 0}};
    struct Case {
        const char *name;
        const XMLStructureItem *items;
        uint64_t size;
        const char *message;
    } cases[] = {
        {nullptr, nullptr, 0, "XMLWorker::SetItemStructure - working_structure is null"},
        {nullptr, kRecItems, 0, "XMLWorker::SetItemStructure - struct_name is empty or null"},
        {"", kRecItems, 4, "XMLWorker::SetItemStructure - struct_name is empty or null"},
        {"r", kRecItems, 0, "XMLWorker::SetItemStructure - item_size is zero"},
        {"r", no_size, 8, "XMLWorker::SetItemStructure - string item s has no field size"},
    };
    for (const Case &c : cases) {
        XMLWorker w;
        try {
            w.SetItemStructure(c.name, c.items, c.size);
            ADD_FAILURE() << c.message;
        } catch (const XMLError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refused call must leave no structure behind on the new worker.
        EXPECT_EQ(w.current_item_structure, nullptr);
    }
    XMLWorker w;
    // A long name is not an error: 150 characters are cut to 99.
    w.SetItemStructure(std::string(150, 'n').c_str(), kRecItems, sizeof(Rec));
    EXPECT_EQ(std::string(w.struct_name), std::string(99, 'n'));
}

TEST(XMLWorker, UnknownTypeAndTooManyItems) {
    const XMLStructureItem bad[] = {{"x", 6, 0, 0}, {nullptr, XML_ITEM_END, 0, 0}};
    // There is no end row, so the worker's item limit has to strike before 1000 rows or the walk
    // would leave the vector. All rows use offset 0, which keeps every access inside the single
    // int32_t record.
    std::vector<XMLStructureItem> endless(1000, XMLStructureItem{"x", XML_ITEM_INT, 0, 0});
    struct Case {
        const XMLStructureItem *items;
        const char *gen_message;
        const char *parse_message;
    } cases[] = {
        {bad, "XMLWorker::GenAddStructuredItem - Error: unknown item type",
         "XMLWorker::ParseStructureRecord - Error: unknown item type"},
        {endless.data(), "XMLWorker::GenAddStructuredItem - Error: max items reached",
         "XMLWorker::ParseStructureRecord - Error: max items reached"},
    };
    for (const Case &c : cases) {
        int32_t record = 0;
        {
            // No target is needed here, because the error comes from GenAddStructuredItem, before
            // GenCloseFile looks at the buffer.
            XMLWorker w;
            w.SetItemStructure("r", c.items, 4);
            // The item elements are pushed and popped one by one, so the stack never fills.
            try {
                w.GenAddStructuredItem("s", &record, 1);
                ADD_FAILURE() << c.gen_message;
            } catch (const XMLError &e) {
                EXPECT_STREQ(e.what(), c.gen_message);
            }
        }
        // The worker reads straight from this string, so it is declared before the worker and
        // stays alive longer.
        std::string text = "<s><r><x>1</x></r></s>";
        XMLWorker w;
        w.memory = 1;
        w.buffer = text.data();
        w.buffer_size = static_cast<uint32_t>(text.size());
        w.ParseOpenFile();
        w.SetItemStructure("r", c.items, 4);
        try {
            w.ParseStructureItems("s", &record, 1);
            ADD_FAILURE() << c.parse_message;
        } catch (const XMLError &e) {
            EXPECT_STREQ(e.what(), c.parse_message);
        }
    }
}

// Each lambda sets only one of buffer and buffer_size and leaves the other at its initial value,
// so each of the two checks is reached separately.
TEST(XMLWorker, GenCloseFileMemoryErrors) {
    EXPECT_EQ(errorOf([] {
                  XMLWorker w;
                  w.memory = 1;
                  w.buffer_size = 10;
                  w.GenCloseFile();
              }),
              "XMLWorker::GenCloseFile target buffer is not defined");
    EXPECT_EQ(errorOf([] {
                  char b[4];
                  XMLWorker w;
                  w.memory = 1;
                  w.buffer = b;
                  w.GenCloseFile();
              }),
              "XMLWorker::GenCloseFile target buffer has zero size");
}

TEST(XMLWorker, PrintedDocumentStopsAtTheBufferEndAndReportsIt) {
    Rec r = makeRec("x", 1, 2, 0, 0);
    // An uncut run supplies the true length for the message and the prefix to compare with.
    std::string full = generate(&r, 1);
    std::vector<char> out(64, '#');
    XMLWorker w;
    w.memory = 1;
    w.buffer = out.data();
    // The worker is told 40 of the 64 bytes. The last 24 are guards that must stay '#', which also
    // shows that no terminator is written after a cut document.
    w.buffer_size = 40;
    w.SetItemStructure("rec", kRecItems, sizeof(Rec));
    w.GenAddStructuredItem("records", &r, 1);
    try {
        w.GenCloseFile();
        FAIL() << "no error";
    } catch (const XMLError &e) {
        EXPECT_EQ(std::string(e.what()), "XMLWorker::GenCloseFile - Error: document of " + std::to_string(full.size()) +
                                             " bytes cut at the target buffer's end (40 bytes)");
    }
    EXPECT_EQ(w.generated_length, 40u);
    EXPECT_EQ(std::string(out.data(), 40), full.substr(0, 40));
    EXPECT_EQ(std::string(out.data() + 40, 24), std::string(24, '#'));
}

TEST(XMLWorker, GeneratesAgainAfterClose) {
    Rec r = makeRec("a", 1, 1, 0, 0);
    std::vector<char> out(4096);
    XMLWorker w;
    w.memory = 1;
    w.buffer = out.data();
    w.buffer_size = 4096;
    w.SetItemStructure("rec", kRecItems, sizeof(Rec));
    w.GenAddStructuredItem("records", &r, 1);
    w.GenCloseFile();
    std::string first(out.data(), w.generated_length);
    // Target and item structure stay set after closing, but the finished tree must be gone,
    // otherwise this document would contain two sections.
    w.GenAddStructuredItem("records", &r, 1);
    w.GenCloseFile();
    EXPECT_EQ(std::string(out.data(), w.generated_length), first);
}

TEST(XMLWorker, StackLimits) {
    XMLWorker w;
    // Exactly kMaxStack pushes must pass; the loop in the next check uses <= to make one more, and
    // that one throws.
    for (uint32_t i = 0; i < XMLWorker::kMaxStack; ++i) w.StackElementPush("e");
    EXPECT_EQ(errorOf([] {
                  XMLWorker x;
                  for (uint32_t i = 0; i <= XMLWorker::kMaxStack; ++i) x.StackElementPush("e");
              }),
              "XMLWorker::StackElementPush - Error: Stack is full");
    EXPECT_EQ(errorOf([] {
                  XMLWorker x;
                  x.StackElementTop();
              }),
              "XMLWorker::StackElementTop - Error: Stack is empty");
    EXPECT_EQ(errorOf([] {
                  XMLWorker x;
                  x.StackElementPush("a");
                  x.StackElementPop();
                  x.StackElementPop();
              }),
              "XMLWorker::StackElementPop - Error: Stack is empty");
    // Nested pops build the tree inside out.
    std::vector<char> out(4096);
    XMLWorker n;
    n.memory = 1;
    n.buffer = out.data();
    n.buffer_size = 4096;
    n.StackElementPush("outer");
    n.StackElementPush("inner");
    // The first pop hangs inner under outer, the second makes outer the top of the document. An
    // element without content is printed self-closed.
    n.StackElementPop();
    n.StackElementPop();
    n.GenCloseFile();
    EXPECT_EQ(std::string(out.data(), n.generated_length), "<outer>\n\t<inner />\n</outer>\n");
}

TEST(XMLWorker, FileModeReplacesAppendsAndReadsBack) {
    // The process ID keeps test processes running at the same time from using the same file.
    std::string path = testing::TempDir() + "xmlworker_file_mode_" + std::to_string(port::processId()) + ".xml";
    Rec r = makeRec("file", 3, 0x30, 0, 0);
    // Replace twice, then append: two documents in the file.
    for (uint8_t append : {0, 0, 1}) {
        XMLWorker w;
        std::strcpy(w.file_name, path.c_str());
        w.append = append;
        w.SetItemStructure("rec", kRecItems, sizeof(Rec));
        w.GenAddStructuredItem("records", &r, 1);
        w.GenCloseFile();
    }
    std::string content;
    {
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char b[4096];
        size_t n = std::fread(b, 1, sizeof b, f);
        std::fclose(f);
        content.assign(b, n);
    }
    size_t first = content.find("<records>");
    ASSERT_NE(first, std::string::npos);
    size_t second = content.find("<records>", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(content.find("<records>", second + 1), std::string::npos);
    // Equal halves show that the file starts with the first document and that appending adds the
    // same text with nothing in between.
    EXPECT_EQ(content.substr(0, second), content.substr(second));

    XMLWorker reader;
    std::strcpy(reader.file_name, path.c_str());
    reader.ParseOpenFile();
    reader.SetItemStructure("rec", kRecItems, sizeof(Rec));
    Rec back[2] = {};
    testing::internal::CaptureStdout();
    // There is room for two records and the file has two sections, but only the first section is
    // read, so the count is 1.
    EXPECT_EQ(reader.ParseStructureItems("records", back, 2), 1u);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(back[0].name, "file");
    EXPECT_EQ(back[0].mask, 0x30u);
    std::remove(path.c_str());

    XMLWorker bad;
    std::strcpy(bad.file_name, "/nonexistent-dir/x.xml");
    // Gives the worker a small document to write, so that opening the path is what fails.
    bad.StackElementPush("a");
    bad.StackElementPop();
    try {
        bad.GenCloseFile();
        FAIL() << "no error";
    } catch (const XMLError &e) {
        EXPECT_STREQ(e.what(),
                     "XMLWorker::GenCloseFile - Error: write or append to file (/nonexistent-dir/x.xml) failed");
    }
}

}  // namespace
