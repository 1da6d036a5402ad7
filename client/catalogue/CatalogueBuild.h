// The catalogue's entries, built from the library's get and set tables and the descriptions file.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CatalogueEntry {
    std::string name;
    std::string type;  // "int", "int64", "float", "string", or "none"
    bool readable = false, writable = false, command = false, hex = false;
    std::vector<std::string> suffixes;
    std::string description;
};

// name -> description; false with a message naming the line that does not parse.
bool readDescriptions(const std::string &path, std::map<std::string, std::string> *out, std::string *error);
// Every name of both tables once, get table order first; descriptions looked up (empty when missing).
std::vector<CatalogueEntry> buildCatalogue(const std::map<std::string, std::string> &descriptions);
std::string catalogueJson(const std::vector<CatalogueEntry> &entries);
// The text in double quotes with quotes and backslashes escaped: a JSON string and a C++ literal alike.
std::string quoted(const std::string &s);
