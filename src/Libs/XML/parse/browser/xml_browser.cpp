/*
 * Loads XML from memory or a file and walks it with one cursor, current, which the queries start
 * from. Opening leaves the cursor empty, so GoToRootNode has to come before the other moves and
 * GetParam. A move that finds no node returns false and leaves the cursor in place, while parse
 * errors, bad queries and misuse of the saved-cursor stack throw through fail.
 */
#include "Libs/XML/parse/browser/xml_browser.h"

#include <cstring>

XMLBrowser::XMLBrowser() { std::strcpy(file_name, "-undef-"); }

// The caller passes its own __LINE__, since the macro used here would give the same line for every
// failure.
void XMLBrowser::fail(const char *reason, const char *detail, int line) const {
    throw XMLError::format("XML_Browser_ERR: %s(%s) %s (%d)", reason, detail, __FILE__, line);
}

void XMLBrowser::OpenFromMemory(const char *buffer, uint32_t size) {
    // Loading destroys the old tree, so the cursor and saved nodes are dropped first; they stay
    // dropped if parsing throws.
    current = pugi::xml_node();
    pushed_count = 0;
    // The text ends at its first zero byte: flash areas are padded after it.
    size_t length = buffer ? strnlen(buffer, size) : 0;
    // pugixml parses a copy, so the caller keeps its buffer. Null or empty text has no document
    // element and ends in fail.
    pugi::xml_parse_result result =
        document.load_buffer(buffer ? buffer : "", length, pugi::parse_default, pugi::encoding_auto);
    if (!result) fail("XMLBrowser::OpenFromMemory failed", "", __LINE__);
}

void XMLBrowser::OpenXMLFile(const char *path) {
    current = pugi::xml_node();
    pushed_count = 0;
    const char *p = path ? path : "";
    std::strncpy(file_name, p, kFileNameSize - 1);
    // strncpy adds no terminator when it fills its limit. A 250-character path is stored as its
    // first 199 characters but opened in full through p.
    file_name[kFileNameSize - 1] = '\0';
    pugi::xml_parse_result result = document.load_file(p, pugi::parse_default, pugi::encoding_auto);
    if (!result) fail("OpenXMLFile file not found or wrong structure.", p, __LINE__);
}

bool XMLBrowser::GoToRootNode() {
    // This is the document node, above the top element; GoToFirstChild then reaches that element.
    current = document;
    return !current.empty();
}

bool XMLBrowser::GoToFirstChild() {
    if (current.empty()) return false;
    pugi::xml_node next = current.first_child();
    if (next.empty()) return false;
    current = next;
    return true;
}

bool XMLBrowser::GoToNextSibling() {
    if (current.empty()) return false;
    pugi::xml_node next = current.next_sibling();
    if (next.empty()) return false;
    current = next;
    return true;
}

const char *XMLBrowser::GetNodeName() const {
    // A node without children counts as nameless: <a>1</a> gives "a", <a/> gives null, so
    // IsNodeName never matches an empty element.
    if (current.empty() || current.first_child().empty()) return nullptr;
    return current.name();
}

bool XMLBrowser::IsNodeName(const char *name) const {
    const char *own = GetNodeName();
    return own != nullptr && name != nullptr && std::strcmp(own, name) == 0;
}

bool XMLBrowser::GetParam(const char *name, const char *query, char *out, uint32_t max_length) const {
    if (current.empty() || name == nullptr || query == nullptr || out == nullptr || max_length == 0) return false;
    pugi::xpath_node_set nodes;
    try {
        nodes = current.select_nodes(query);
    } catch (const pugi::xpath_exception &) {
        fail("XMLBrowser::GetParam bad query", query, __LINE__);
    }
    // XPath results may be unordered; sorting makes the first match in document order win.
    nodes.sort();
    for (const pugi::xpath_node &selected : nodes) {
        pugi::xml_node node = selected.node();
        // A query that selects attributes yields empty nodes here, which are skipped.
        if (node.empty() || std::strcmp(node.name(), name) != 0) continue;
        const char *text = node.first_child().value();
        // Leaves room for the terminator: "hello" with max_length 4 becomes "hel", still reported
        // as true. An element without text gives an empty string.
        size_t n = strnlen(text, max_length - 1);
        std::memcpy(out, text, n);
        out[n] = '\0';
        return true;
    }
    return false;
}

void XMLBrowser::PushParameterNode() {
    if (pushed_count >= kMaxPushed) fail("Max number of parameters pushed", "", __LINE__);
    pushed[pushed_count++] = current;
}

void XMLBrowser::PopParameterNode() {
    if (pushed_count == 0) fail("Parameter node is not pushed", "", __LINE__);
    current = pushed[--pushed_count];
}
