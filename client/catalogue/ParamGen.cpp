// zyparamgen JSON XML OUTDIR: holds the generated catalogue against the library's own tables and,
// when they agree, puts parameters.json and the GenICam description into OUTDIR (share/zyApi).
// A parameter whose entry does not match the tables fails the build with its name.
#include <fstream>
#include <iostream>

#include "CatalogueBuild.h"

namespace {

bool copy(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in && static_cast<bool>(out.flush());
}

std::string baseName(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::cerr << "usage: zyparamgen JSON XML OUTDIR\n";
        return 2;
    }
    std::vector<std::string> mismatches = catalogueMismatches();
    for (const std::string &m : mismatches) std::cerr << "zyparamgen: " << m << "\n";
    if (!mismatches.empty()) return 1;
    for (int i = 1; i <= 2; ++i) {
        std::string to = std::string(argv[3]) + "/" + baseName(argv[i]);
        if (!copy(argv[i], to)) {
            std::cerr << "zyparamgen: cannot copy " << argv[i] << " to " << to << "\n";
            return 1;
        }
    }
    return 0;
}
