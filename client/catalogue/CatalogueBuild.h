// The catalogue's entries as the library's own get and set tables give them, to hold the
// generated catalogue against.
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

// Every name of both tables once, get table order first; descriptions looked up (empty when missing).
std::vector<CatalogueEntry> buildCatalogue(const std::map<std::string, std::string> &descriptions);
// The differences between the tables and the generated catalogue, one line each naming the parameter;
// empty when they agree.
std::vector<std::string> catalogueMismatches();
