// Maps arrays of described fixed-size records to XML (TinyXML) and back (XMLBrowser).
#pragma once

#include <cstdint>

#include <tinyxml.h>

#include "Libs/XML/parse/browser/XMLError.h"
#include "Libs/XML/parse/browser/xml_browser.h"

enum XMLItemType : uint32_t {
    // Ends an item table: SetItemStructure gets no item count, so a table has to mark its own end.
    XML_ITEM_END = 0,
    XML_ITEM_INT = 1,
    XML_ITEM_HEX = 2,
    XML_ITEM_FLOAT = 3,
    XML_ITEM_DOUBLE = 4,
    XML_ITEM_STRING = 5,
};

struct XMLStructureItem {
    const char *tag;
    uint32_t type;
    // Bytes from the start of the record. With an int32_t followed by char name[8], the name item
    // has offset 4 and size 8.
    uint64_t offset;
    // Bytes of the record field; required for XML_ITEM_STRING, whose text is cut to fit it.
    uint64_t size;
};

class XMLWorker {
public:
    static constexpr uint32_t kFileNameSize = 200;
    static constexpr uint32_t kStructNameSize = 100;
    static constexpr uint32_t kMaxStack = 20;
    static constexpr uint32_t kMaxItems = 999;
    static constexpr uint32_t kTextSize = 200;

    XMLWorker();
    ~XMLWorker();
    XMLWorker(const XMLWorker &) = delete;
    XMLWorker &operator=(const XMLWorker &) = delete;

    // Records are passed as void pointers, so the compiler cannot check that size and the table's
    // offsets fit the record type.
    void SetItemStructure(const char *name, const XMLStructureItem *working_structure, uint64_t size);
    void ParseOpenFile();
    bool FindSection(const char *name);
    uint32_t ParseStructureItems(const char *section, void *first_record, uint32_t max_records);
    bool ParseStructureRecord(void *record);
    void GenAddStructuredItem(const char *section, const void *first_record, uint32_t count);
    void GenCloseFile();

    void StackElementPush(const char *name);
    TiXmlElement *StackElementTop();
    void StackElementPop();

    char file_name[kFileNameSize];
    char struct_name[kStructNameSize];
    // A pointer, not a copy: the table must outlive its use here.
    const XMLStructureItem *current_item_structure;
    uint64_t item_size;
    XMLBrowser browser;
    uint32_t stack_count;
    // Elements linked into a TinyXML document are deleted with it, so no entry may be used after
    // that.
    TiXmlElement *stack[kMaxStack];
    TiXmlDocument document;
    uint8_t append;
    uint8_t memory;
    char *buffer;
    uint32_t buffer_size;
    uint32_t generated_length;
};
