/*
 * Checks XML reading at two levels: a browser that moves a cursor through a parsed text, and a
 * worker that fills an array of C records from repeated elements. A text has to be opened first,
 * then the cursor goes to the root node and on to its first child, the document element, from
 * which names and XPath lookups start. Something not found comes back as false or a null name,
 * while broken input and misuse raise XMLError. The error texts are matched by pattern, as they
 * contain a source path and line number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "Libs/XML/parse/browser/XMLWorker.h"
#include "Libs/XML/parse/browser/xml_browser.h"

namespace {

// Holds a repeated name, a nested element, an empty one and one with blanks around its text, so
// that one document serves the cursor, lookup and push tests.
const char kDoc[] = "<root><a>one</a><b><c>deep</c></b><a>two</a><empty/><text>  spaced  </text></root>";

// The length leaves out the terminating zero.
void open(XMLBrowser &b, const char *text) { b.OpenFromMemory(text, static_cast<uint32_t>(std::strlen(text))); }

TEST(XMLBrowser, CursorMoves) {
    XMLBrowser b;
    // Before a document is opened, moves fail and the name is null instead of raising an error.
    EXPECT_FALSE(b.GoToFirstChild());
    EXPECT_FALSE(b.GoToNextSibling());
    EXPECT_EQ(b.GetNodeName(), nullptr);
    open(b, kDoc);
    // The root node is the document itself, one level above the root element, hence the extra step
    // down. The document element has no sibling.
    ASSERT_TRUE(b.GoToRootNode());
    ASSERT_TRUE(b.GoToFirstChild());
    EXPECT_STREQ(b.GetNodeName(), "root");
    EXPECT_FALSE(b.GoToNextSibling());
    EXPECT_TRUE(b.IsNodeName("root"));
    EXPECT_FALSE(b.IsNodeName("Root"));
    ASSERT_TRUE(b.GoToFirstChild());
    EXPECT_STREQ(b.GetNodeName(), "a");
    ASSERT_TRUE(b.GoToFirstChild());  // the text node: no child, so no name
    EXPECT_EQ(b.GetNodeName(), nullptr);
    EXPECT_FALSE(b.GoToFirstChild());
    EXPECT_FALSE(b.GoToNextSibling());
}

TEST(XMLBrowser, GetParamByXPathWithoutMovingTheCursor) {
    XMLBrowser b;
    open(b, kDoc);
    b.GoToRootNode();
    b.GoToFirstChild();
    char out[16];
    ASSERT_TRUE(b.GetParam("a", "a", out, sizeof out));
    EXPECT_STREQ(out, "one");  // first in document order
    ASSERT_TRUE(b.GetParam("c", "b/c", out, sizeof out));
    EXPECT_STREQ(out, "deep");
    // The path selects every child of the root element, and the name then picks the one called b.
    ASSERT_TRUE(b.GetParam("b", "*", out, sizeof out));
    EXPECT_STREQ(out, "");  // first child of b is an element, not text
    ASSERT_TRUE(b.GetParam("empty", "empty", out, sizeof out));
    EXPECT_STREQ(out, "");
    ASSERT_TRUE(b.GetParam("text", "text", out, 5));
    EXPECT_STREQ(out, "  sp");  // cut to max length - 1
    // Known content, to show that a failed lookup leaves the caller's buffer untouched.
    std::strcpy(out, "kept");
    EXPECT_FALSE(b.GetParam("a", "b", out, sizeof out));  // selected nodes with another name
    EXPECT_FALSE(b.GetParam("zz", "zz", out, sizeof out));
    EXPECT_STREQ(out, "kept");
    EXPECT_STREQ(b.GetNodeName(), "root");
}

// An unclosed predicate is an error in the request, so it throws and does not return false like a
// path that finds nothing.
TEST(XMLBrowser, BadXPathIsABrowserError) {
    XMLBrowser b;
    open(b, kDoc);
    b.GoToRootNode();
    b.GoToFirstChild();
    char out[8];
    EXPECT_THROW(b.GetParam("a", "a[", out, sizeof out), XMLError);
}

TEST(XMLBrowser, PushAndPopLimits) {
    XMLBrowser b;
    open(b, kDoc);
    b.GoToRootNode();
    b.GoToFirstChild();
    // Saves the cursor at the root element. The pop further down brings it back from the child a
    // and frees the place again.
    b.PushParameterNode();
    b.GoToFirstChild();
    EXPECT_STREQ(b.GetNodeName(), "a");
    b.PopParameterNode();
    EXPECT_STREQ(b.GetNodeName(), "root");
    // The earlier push has been popped, so exactly kMaxPushed fit here and the next one must
    // throw.
    for (uint32_t i = 0; i < XMLBrowser::kMaxPushed; ++i) b.PushParameterNode();
    const std::regex full("XML_Browser_ERR: Max number of parameters pushed\\(\\) .*xml_browser\\.cpp \\([0-9]+\\)");
    try {
        b.PushParameterNode();
        FAIL() << "no error";
    } catch (const XMLError &e) {
        EXPECT_TRUE(std::regex_match(e.what(), full)) << e.what();
    }
    // A browser that has pushed nothing; popping fails even without a document.
    XMLBrowser empty;
    try {
        empty.PopParameterNode();
        FAIL() << "no error";
    } catch (const XMLError &e) {
        EXPECT_TRUE(std::regex_match(
            e.what(),
            std::regex("XML_Browser_ERR: Parameter node is not pushed\\(\\) .*xml_browser\\.cpp \\([0-9]+\\)")))
            << e.what();
    }
}

TEST(XMLBrowser, OpenErrors) {
    XMLBrowser b;
    try {
        open(b, "not xml");
        FAIL() << "no error";
    } catch (const XMLError &e) {
        EXPECT_TRUE(std::regex_match(
            e.what(),
            std::regex("XML_Browser_ERR: XMLBrowser::OpenFromMemory failed\\(\\) .*xml_browser\\.cpp \\([0-9]+\\)")))
            << e.what();
    }
    try {
        // The same browser is used again after the failed open; this time the error text carries
        // the file name.
        b.OpenXMLFile("/nonexistent/user.xml");
        FAIL() << "no error";
    } catch (const XMLError &e) {
        EXPECT_TRUE(std::regex_match(e.what(), std::regex("XML_Browser_ERR: OpenXMLFile file not found or wrong "
                                                          "structure\\.\\(/nonexistent/user\\.xml\\) .* \\([0-9]+\\)")))
            << e.what();
    }
}

TEST(XMLBrowser, TextEndsAtFirstZeroOrAtTheSize) {
    XMLBrowser b;
    // The zero in the middle ends the document although the size passed covers the whole array, so
    // the broken tail is not parsed.
    const char text[] = "<r><v>1</v></r>\0<garbage";
    b.OpenFromMemory(text, sizeof text);
    b.GoToRootNode();
    b.GoToFirstChild();
    EXPECT_STREQ(b.GetNodeName(), "r");
    // The size cuts a text that is not terminated.
    const char cut[] = "<r><v>1</v></r><broken";
    // The first 15 characters are exactly <r><v>1</v></r>. With the full length the unfinished
    // element is included and the open throws.
    b.OpenFromMemory(cut, 15);
    b.GoToRootNode();
    EXPECT_TRUE(b.GoToFirstChild());
    EXPECT_THROW(b.OpenFromMemory(cut, sizeof cut - 1), XMLError);
}

// Malformed or hostile documents: each either parses or raises XMLError, nothing else.
TEST(XMLBrowser, MalformedDocumentsDoNotCrash) {
    const std::string cases[] = {
        "",
        std::string(64, '\xff'),
        "<",
        "<a",
        "<a><b></a>",
        "<a>&bogus;</a>",
        "<?xml version=\"1.0\"?>",
        "<!-- only a comment -->",
        "<a attr='1' attr='2'/>",
        "<records><rec><number>1",
        "<records><rec><name>" + std::string(5000, 'x') + "</name></rec></records>",
        std::string(300, '<'),
        "<records>" + std::string(2000, ' ') + "<rec/></records>",
        "\xfe\xff\x00<\x00r\x00/\x00>",
        "<records><rec><number>1</number></rec></records>\xff\xfe",
        "<records><rec><mask>0x</mask><number>-</number><ratio>nan</ratio><precise>1e999</precise></rec></records>",
    };
    struct Rec {
        char name[40];
        int32_t number;
        uint32_t mask;
        float ratio;
        double precise;
    };
    // Tells the worker where each element's text goes in Rec and how to convert it. Only the
    // string item needs a size, to limit the copy, and the entry with the null name ends the list.
    const XMLStructureItem items[] = {
        {"name", XML_ITEM_STRING, offsetof(Rec, name), sizeof(Rec::name)},
        {"number", XML_ITEM_INT, offsetof(Rec, number), 0},
        {"mask", XML_ITEM_HEX, offsetof(Rec, mask), 0},
        {"ratio", XML_ITEM_FLOAT, offsetof(Rec, ratio), 0},
        {"precise", XML_ITEM_DOUBLE, offsetof(Rec, precise), 0},
        {nullptr, XML_ITEM_END, 0, 0},
    };
    int parsed = 0, refused = 0;
    for (const std::string &c : cases) {
        // Zeroed, so the terminator check at the end also holds for documents that are refused
        // before a record is filled.
        Rec recs[3] = {};
        // The worker takes a writable buffer, so it gets a copy. The copy is declared before the
        // worker and thus outlives it.
        std::string text = c;
        XMLWorker w;
        w.memory = 1;
        w.buffer = text.data();
        w.buffer_size = static_cast<uint32_t>(text.size());
        // Collects what is printed while parsing. The matching call stands after the try block so
        // that it runs on both outcomes, because a second capture may not start while one is
        // active.
        testing::internal::CaptureStdout();
        try {
            w.ParseOpenFile();
            w.SetItemStructure("rec", items, sizeof(Rec));
            // The array has three places, and the count returned must not exceed that.
            EXPECT_LE(w.ParseStructureItems("records", recs, 3), 3u);
            ++parsed;
        } catch (const XMLError &) {
            ++refused;
        }
        testing::internal::GetCapturedStdout();
        // A name of 5000 characters has to be cut to 39 and a zero in the 40-byte field.
        EXPECT_EQ(recs[0].name[sizeof recs[0].name - 1], '\0');
    }
    EXPECT_EQ(parsed + refused, static_cast<int>(std::size(cases)));
    // Guards against a parser that accepts everything, which would pass the sum above.
    EXPECT_GT(refused, 0);
}

}  // namespace
