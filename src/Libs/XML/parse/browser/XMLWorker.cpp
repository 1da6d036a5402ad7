/*
 * Converts between arrays of plain structs and XML, guided by a table that gives each tag a type
 * and a byte offset. SetItemStructure supplies that table before records are handled. For reading,
 * ParseOpenFile positions the browser and ParseStructureItems then fills one slot per matching
 * element. For writing, GenAddStructuredItem builds elements on a stack, where each pop links an
 * element into its parent or the document, and GenCloseFile prints the result. The caller sets
 * memory, buffer and file_name directly to choose between a buffer and a file, and failures are
 * thrown as XMLError.
 */
#include "Libs/XML/parse/browser/XMLWorker.h"

#include <cstdio>
#include <cstring>
#include <string>

XMLWorker::XMLWorker()
    : current_item_structure(nullptr),
      item_size(0),
      stack_count(0),
      append(0),
      memory(0),
      buffer(nullptr),
      buffer_size(0),
      generated_length(0) {
    file_name[0] = '\0';
    struct_name[0] = '\0';
    for (TiXmlElement *&e : stack) e = nullptr;
}

XMLWorker::~XMLWorker() {
    // Elements still on the stack are linked to nothing yet.
    for (uint32_t i = 0; i < stack_count; ++i) delete stack[i];
}

// Checks all arguments before storing anything, so a refused call leaves the previous structure in
// force.
void XMLWorker::SetItemStructure(const char *name, const XMLStructureItem *working_structure, uint64_t size) {
    if (working_structure == nullptr) throw XMLError("XMLWorker::SetItemStructure - working_structure is null");
    if (name == nullptr || name[0] == '\0')
        throw XMLError("XMLWorker::SetItemStructure - struct_name is empty or null");
    if (size == 0) throw XMLError("XMLWorker::SetItemStructure - item_size is zero");
    // A string item without its field size could be written past its field.
    for (uint32_t i = 0; i < kMaxItems && working_structure[i].type != XML_ITEM_END; ++i) {
        const XMLStructureItem &item = working_structure[i];
        if (item.type == XML_ITEM_STRING && item.size == 0)
            throw XMLError::format("XMLWorker::SetItemStructure - string item %s has no field size",
                                   item.tag ? item.tag : "(null)");
    }
    std::strncpy(struct_name, name, kStructNameSize - 1);
    // strncpy writes no terminator when the name fills the space; longer names are cut.
    struct_name[kStructNameSize - 1] = '\0';
    // Only the pointer is kept, so the table must outlive its use by this worker.
    current_item_structure = working_structure;
    item_size = size;
}

void XMLWorker::ParseOpenFile() {
    file_name[kFileNameSize - 1] = '\0';  // the caller fills it directly
    if (memory)
        browser.OpenFromMemory(buffer, buffer_size);
    else
        browser.OpenXMLFile(file_name);
    browser.GoToRootNode();
    // Leaves the browser on the root's first child, where FindSection begins.
    browser.GoToFirstChild();
}

// Looks at the current node first and then only forward, so a section that lies before the current
// position is not found.
bool XMLWorker::FindSection(const char *name) {
    for (;;) {
        if (browser.IsNodeName(name)) return true;
        if (!browser.GoToNextSibling()) return false;
    }
}

// first_record must have room for max_records records of item_size bytes. The result is the number
// of slots filled.
uint32_t XMLWorker::ParseStructureItems(const char *section, void *first_record, uint32_t max_records) {
    if (!FindSection(section))
        throw XMLError::format("XMLWorker::ParseStructureItems - Can not find section %s", section);
    // The position is saved before going down to the children and restored at the end, so the
    // caller is back at section level.
    browser.PushParameterNode();
    browser.GoToFirstChild();
    uint32_t count = 0;
    auto *slot = static_cast<unsigned char *>(first_record);
    if (max_records >= 1) {
        do {
            const char *name = browser.GetNodeName();
            if (name == nullptr) break;
            // Other elements are skipped without using a slot: with children partition, note,
            // partition, slots 0 and 1 are filled and the count is 2.
            if (std::strcmp(name, struct_name) == 0) {
                ParseStructureRecord(slot);
                slot += item_size;
                ++count;
            }
        } while (browser.GoToNextSibling() && count < max_records);
    }
    browser.PopParameterNode();
    return count;
}

namespace {
// T must fit the format. The value goes through a local and memcpy because the field is a raw byte
// address. Text that does not match leaves the field as it was: "0x%x" reads "0x1f" as 31 but
// takes nothing from "1f".
template <typename T>
void scanInto(const char *text, const char *format, unsigned char *field) {
    T value;
    if (std::sscanf(text, format, &value) == 1) std::memcpy(field, &value, sizeof value);
}
}  // namespace

// Returns true or throws; there is no false result.
bool XMLWorker::ParseStructureRecord(void *record) {
    auto *base = static_cast<unsigned char *>(record);
    const XMLStructureItem *item = current_item_structure;
    if (item == nullptr) throw XMLError("XMLWorker::ParseStructureRecord - current_item_structure is null");
    for (uint32_t n = 1;; ++n, ++item) {
        // n counts entries from 1, so the end entry must be among the first kMaxItems.
        if (n > kMaxItems) throw XMLError("XMLWorker::ParseStructureRecord - Error: max items reached");
        if (item->type == XML_ITEM_END) return true;
        char text[kTextSize];
        std::memset(text, 0, sizeof text);
        // A missing tag is only a warning, and the field keeps its content, so callers that need a
        // default set it beforehand.
        if (!browser.GetParam(item->tag, item->tag, text, kTextSize)) {
            std::printf("XMLWorker::ParseStructureRecord Warning: item with tag %s not found in file %s\n", item->tag,
                        file_name);
            continue;
        }
        unsigned char *field = base + item->offset;
        switch (item->type) {
        case XML_ITEM_INT: scanInto<int32_t>(text, "%d", field); break;
        case XML_ITEM_HEX: scanInto<uint32_t>(text, "0x%x", field); break;
        case XML_ITEM_FLOAT: scanInto<float>(text, "%f", field); break;
        case XML_ITEM_DOUBLE: scanInto<double>(text, "%lf", field); break;
        case XML_ITEM_STRING: {
            if (item->size == 0) throw XMLError("XMLWorker::ParseStructureRecord - Error: string item without size");
            // One byte is kept for the terminator: a 40-byte field takes at most 39 characters.
            // The size test above also keeps size - 1 from wrapping.
            size_t n_copy = strnlen(text, item->size - 1);
            std::memcpy(field, text, n_copy);
            field[n_copy] = '\0';
            break;
        }
        default: throw XMLError("XMLWorker::ParseStructureRecord - Error: unknown item type");
        }
    }
}

namespace {
// Copies the bytes out, since the field address carries no promise of alignment for T.
template <typename T>
T fieldValue(const unsigned char *field) {
    T value;
    std::memcpy(&value, field, sizeof value);
    return value;
}
}  // namespace

// Adds one section with count records inside it. If something throws between a push and its pop,
// the elements stay on the stack and the destructor deletes them.
void XMLWorker::GenAddStructuredItem(const char *section, const void *first_record, uint32_t count) {
    StackElementPush(section);
    const auto *record = static_cast<const unsigned char *>(first_record);
    for (uint32_t r = 0; r < count; ++r, record += item_size) {
        // Checked per record, so an empty section can be generated without any structure set.
        if (current_item_structure == nullptr)
            throw XMLError("XMLWorker::GenAddStructuredItem - current_item_structure is null");
        StackElementPush(struct_name);
        const XMLStructureItem *item = current_item_structure;
        for (uint32_t n = 1;; ++n, ++item) {
            if (n > kMaxItems) throw XMLError("XMLWorker::GenAddStructuredItem - Error: max items reached");
            if (item->type == XML_ITEM_END) break;
            const unsigned char *field = record + item->offset;
            char text[kTextSize];
            text[0] = '\0';
            switch (item->type) {
            case XML_ITEM_INT: std::snprintf(text, sizeof text, "%d", fieldValue<int32_t>(field)); break;
            case XML_ITEM_HEX: std::snprintf(text, sizeof text, "0x%x", fieldValue<uint32_t>(field)); break;
            case XML_ITEM_FLOAT:
                std::snprintf(text, sizeof text, "%f", static_cast<double>(fieldValue<float>(field)));
                break;
            case XML_ITEM_DOUBLE: std::snprintf(text, sizeof text, "%lf", fieldValue<double>(field)); break;
            case XML_ITEM_STRING: {
                if (item->size == 0)
                    throw XMLError("XMLWorker::GenAddStructuredItem - Error: string item without size");
                // Never read past the field, even when it lacks its terminator.
                size_t limit = item->size < kTextSize ? item->size : kTextSize - 1;
                // A 40-byte field without a terminator gives all 40 characters; text has room for
                // them and the terminator.
                size_t n_copy = strnlen(reinterpret_cast<const char *>(field), limit);
                std::memcpy(text, field, n_copy);
                text[n_copy] = '\0';
                break;
            }
            default: throw XMLError("XMLWorker::GenAddStructuredItem - Error: unknown item type");
            }
            StackElementPush(item->tag);
            // The element takes ownership of the text node. At this point the stack holds section,
            // record and item, three levels deep.
            StackElementTop()->LinkEndChild(new TiXmlText(text));
            StackElementPop();
        }
        StackElementPop();
    }
    StackElementPop();
}

// On success the document is cleared, so the next generation starts empty.
void XMLWorker::GenCloseFile() {
    if (memory) {
        if (buffer == nullptr) throw XMLError("XMLWorker::GenCloseFile target buffer is not defined");
        if (buffer_size == 0) throw XMLError("XMLWorker::GenCloseFile target buffer has zero size");
        TiXmlPrinter printer;
        printer.SetIndent("\t");
        printer.SetLineBreak("\n");
        document.Accept(&printer);
        size_t length = printer.Size();
        // Copies what fits and records that length before throwing: 40000 bytes into a buffer of
        // 32768 leaves generated_length at 32768. No terminator is added, so readers must go by
        // the length.
        size_t copied = length < buffer_size ? length : buffer_size;
        std::memcpy(buffer, printer.CStr(), copied);
        generated_length = static_cast<uint32_t>(copied);
        if (copied < length)
            throw XMLError::format(
                "XMLWorker::GenCloseFile - Error: document of %zu bytes cut at the target "
                "buffer's end (%u bytes)",
                length, buffer_size);
    } else {
        file_name[kFileNameSize - 1] = '\0';
        FILE *file = std::fopen(file_name, append ? "a" : "w");
        bool ok = file != nullptr && document.SaveFile(file);
        // The close counts as part of the write, because buffered data may reach the disk only
        // then and fail there.
        if (file != nullptr && std::fclose(file) != 0) ok = false;
        if (!ok)
            throw XMLError::format("XMLWorker::GenCloseFile - Error: write or append to file (%s) failed", file_name);
    }
    document.Clear();
}

void XMLWorker::StackElementPush(const char *name) {
    // Tested before the allocation, so a full stack leaks nothing.
    if (stack_count >= kMaxStack) throw XMLError("XMLWorker::StackElementPush - Error: Stack is full");
    stack[stack_count++] = new TiXmlElement(name ? name : "");
}

// The stack still owns the element; the pointer is for adding children before the pop.
TiXmlElement *XMLWorker::StackElementTop() {
    if (stack_count == 0) throw XMLError("XMLWorker::StackElementTop - Error: Stack is empty");
    return stack[stack_count - 1];
}

void XMLWorker::StackElementPop() {
    if (stack_count == 0) throw XMLError("XMLWorker::StackElementPop - Error: Stack is empty");
    // The entry leaves the stack before it is linked, so the destructor cannot delete an element
    // that its new parent owns.
    TiXmlElement *top = stack[--stack_count];
    stack[stack_count] = nullptr;
    // The outermost element goes to the document, an inner one to the element below it. Children
    // are thus linked in the order of their pops, which is the order in the text.
    if (stack_count == 0)
        document.LinkEndChild(top);
    else
        stack[stack_count - 1]->LinkEndChild(top);
}
