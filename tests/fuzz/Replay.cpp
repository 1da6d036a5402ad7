// Runs a fuzz target without libFuzzer: every file of its corpus, then a fixed-seed
// mutation run derived from those files.
// Usage: fuzz_<target> <corpus dir|file>... [-runs=N] [-seed=S] [-save=FILE]
// -save writes each mutated input to FILE before running it: after a crash FILE holds it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kMaxInput = 64 * 1024;

// xorshift64*: the same inputs on every machine and every run.
struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

bool readFile(const std::filesystem::path &p, Bytes &out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Bytes a mutation likes to insert: XML and parameter syntax.
const char *const kTokens[] = {
    "<",   ">",        "</",           "/>",      "&",   "&amp;",      "<!--",        "-->",  "<![CDATA[",
    "]]>", "<?xml ?>", "\"",           "'",       "=",   ":",          ":value",      ":min", ":max",
    "0x",  "-",        "1e39",         "nan",     "inf", "4294967296", "-2147483649", " ",    "\t",
    "\n",  "\xff",     "\xef\xbb\xbf", "\xfe\xff"};

void mutate(Rng &rng, Bytes &b, const std::vector<Bytes> &corpus) {
    size_t steps = 1 + rng.below(4);
    for (size_t i = 0; i < steps; ++i) {
        switch (rng.below(7)) {
        case 0:  // flip one bit
            if (!b.empty()) b[rng.below(b.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
            break;
        case 1:  // replace a byte
            if (!b.empty()) b[rng.below(b.size())] = static_cast<uint8_t>(rng.next());
            break;
        case 2: {  // insert random bytes
            size_t n = 1 + rng.below(8);
            size_t at = rng.below(b.size() + 1);
            for (size_t k = 0; k < n; ++k) b.insert(b.begin() + at, static_cast<uint8_t>(rng.next()));
            break;
        }
        case 3: {  // insert a token
            const char *t = kTokens[rng.below(std::size(kTokens))];
            size_t at = rng.below(b.size() + 1);
            b.insert(b.begin() + at, t, t + std::strlen(t));
            break;
        }
        case 4: {  // erase a range
            if (b.empty()) break;
            size_t at = rng.below(b.size());
            size_t n = 1 + rng.below(std::min<size_t>(b.size() - at, 64));
            b.erase(b.begin() + at, b.begin() + at + n);
            break;
        }
        case 5:  // truncate
            b.resize(rng.below(b.size() + 1));
            break;
        default: {  // splice: a piece of another input in place of our tail
            const Bytes &other = corpus[rng.below(corpus.size())];
            if (other.empty()) break;
            size_t from = rng.below(other.size());
            size_t n = 1 + rng.below(other.size() - from);
            b.resize(rng.below(b.size() + 1));
            b.insert(b.end(), other.begin() + from, other.begin() + from + n);
            break;
        }
        }
    }
    if (b.size() > kMaxInput) b.resize(kMaxInput);
}

void runOne(const Bytes &b) {
    // A copy of exactly the input's length, so that a read past its end is caught.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(b.empty() ? 1 : b.size()));
    if (copy == nullptr) std::abort();
    if (!b.empty()) std::memcpy(copy, b.data(), b.size());
    LLVMFuzzerTestOneInput(copy, b.size());
    std::free(copy);
}

}  // namespace

int main(int argc, char **argv) {
    unsigned long runs = 2000;
    uint64_t seed = 0x5EEDF00Dull;
    std::string save;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-runs=", 0) == 0) {
            runs = std::strtoul(a.c_str() + 6, nullptr, 10);
        } else if (a.rfind("-seed=", 0) == 0) {
            seed = std::strtoull(a.c_str() + 6, nullptr, 10);
        } else if (a.rfind("-save=", 0) == 0) {
            save = a.substr(6);
        } else if (std::filesystem::is_directory(a)) {
            for (const auto &e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.emplace_back(a);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Bytes> corpus;
    for (const auto &f : files) {
        Bytes b;
        if (!readFile(f, b)) {
            std::fprintf(stderr, "replay: cannot read %s\n", f.string().c_str());
            return 2;
        }
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", f.filename().string().c_str(), b.size());
        runOne(b);
        corpus.push_back(std::move(b));
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "replay: no inputs given\n");
        return 2;
    }
    Rng rng{seed ? seed : 1};
    for (unsigned long i = 0; i < runs; ++i) {
        Bytes b = corpus[rng.below(corpus.size())];
        mutate(rng, b, corpus);
        if (!save.empty()) {
            std::ofstream out(save, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
        }
        runOne(b);
    }
    std::fprintf(stderr, "replay: %zu corpus inputs and %lu mutations passed (seed %llu)\n", corpus.size(), runs,
                 static_cast<unsigned long long>(seed));
    return 0;
}
