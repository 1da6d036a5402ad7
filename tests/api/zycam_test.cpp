// zycam's verbs against the emulated camera: output bytes, exit codes, saved images, signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Portable.h"
#include "ZycamRun.h"

namespace {



// Judges zycam from outside, by its exit code, its printed text and the files it leaves. The tests
// expect 0 for success, 1 for a request that failed, 2 for a bad command line and 130 for a grab
// ended by a signal. tempDir gives a test an empty directory whose name includes the process id,
// so parallel runs stay apart, and readPgm decodes saved frames. zycamStdout separates standard
// output from the notices and picks the emulated cameras; zycamOnAFullDisk makes file writes fail.
// Tests that need a POSIX shell are left out on Windows.
std::string tempDir(const char *name) {
    std::string d = ::testing::TempDir() + "zycam_" + name + "_" + std::to_string(port::processId());
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
    EXPECT_TRUE(std::filesystem::create_directories(d, ec)) << d << ": " << ec.message();
    return d;
}

// Reads a binary PGM of 16-bit samples.
bool readPgm(const std::string &path, uint32_t *w, uint32_t *h, std::vector<uint16_t> *px) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    uint32_t maxval = 0;
    // Only a maximum of 4095 is accepted, that is 12-bit samples stored in 16 bits.
    if (!(f >> magic >> *w >> *h >> maxval) || magic != "P5" || maxval != 4095) return false;
    // Extraction stops in front of the single whitespace byte that ends the header. Without
    // skipping it, every sample would be put together from the wrong two bytes.
    f.get();
    px->resize(static_cast<size_t>(*w) * *h);
    for (uint16_t &v : *px) {
        // PGM stores the high byte first: 0x0A then 0xBC gives 0x0ABC, or 2748. The two
        // declarators are evaluated in order, so hi is read before lo.
        int hi = f.get(), lo = f.get();
        // Once the file has ended, further reads also return a negative value, so testing lo
        // covers an end at either byte.
        if (lo < 0) return false;
        v = static_cast<uint16_t>((hi << 8) | lo);
    }
    return true;
}

TEST(Zycam, ListAndInfoShowTheDefaultCamera) {
    ToolRun list = zycam("list");
    EXPECT_EQ(list.code, 0) << list.out;
    EXPECT_NE(list.out.find("0     00001A28   CAM0"), std::string::npos) << list.out;
    // Asking for the emulator where it is always used changes nothing.
    EXPECT_EQ(zycam("--emulator list").out, list.out);
    ToolRun info = zycam("info 0");
    EXPECT_EQ(info.code, 0) << info.out;
    EXPECT_NE(info.out.find("serial number      00001A28"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("width              5120"), std::string::npos) << info.out;
    // The versions are texts whose readers refuse a size query: they are read, not reported as status 11.
    EXPECT_EQ(info.out.find("status"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("version            01.00"), std::string::npos) << info.out;
    ToolRun versions = zycam("get device_version device_firmware_version");
    EXPECT_EQ(versions.code, 0) << versions.out;
    EXPECT_NE(versions.out.find("device_version=01.00"), std::string::npos) << versions.out;
    // The firmware version's value is left open; only its presence is checked.
    EXPECT_NE(versions.out.find("device_firmware_version="), std::string::npos) << versions.out;
}

TEST(Zycam, GetSetAndTheirFailures) {
    ToolRun get = zycam("get gain freq");
    EXPECT_EQ(get.code, 0) << get.out;
    EXPECT_NE(get.out.find("gain=32\n"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("freq=240\n"), std::string::npos) << get.out;
    ToolRun set = zycam("set width=2048 gain=40");
    EXPECT_EQ(set.code, 0) << set.out;
    EXPECT_NE(set.out.find("width=2048\n"), std::string::npos) << set.out;
    ToolRun unknown = zycam("get no_such_parameter");
    EXPECT_EQ(unknown.code, 1);
    // A failure names both the number and the symbol of its status, so scripts and people can each
    // use it.
    EXPECT_NE(unknown.out.find("status 100 (ZY_STATUS_UNKNOWN_NAME)"), std::string::npos) << unknown.out;
    ToolRun readonly = zycam("set device_model_name=x");
    EXPECT_EQ(readonly.code, 1);
    EXPECT_NE(readonly.out.find("status 109 (ZY_STATUS_READ_ONLY)"), std::string::npos) << readonly.out;
    ToolRun nocam = zycam("--camera 7 get gain");
    EXPECT_NE(nocam.code, 0);
    // The camera may be given by its user ID as well as by its index.
    ToolRun byid = zycam("--camera CAM0 get gain");
    EXPECT_EQ(byid.code, 0) << byid.out;
}

TEST(Zycam, GrabSavesTheTestImageRamp) {
    std::string dir = tempDir("ramp");
    ToolRun grab = zycam("grab -n 2 -o " + dir + " --format pgm width=1024 height=64 test_image=1");
    ASSERT_EQ(grab.code, 0) << grab.out;
    EXPECT_NE(grab.out.find("frames received    2 (2 saved"), std::string::npos) << grab.out;
    uint32_t w = 0, h = 0;
    std::vector<uint16_t> px;
    // The second frame is read, which also shows that the files are numbered from 1 with four
    // digits.
    ASSERT_TRUE(readPgm(dir + "/frame_0002.pgm", &w, &h, &px));
    ASSERT_EQ(w, 1024u);
    ASSERT_EQ(h, 64u);
    // Mismatches are counted so that a broken image gives one failure instead of up to 65536.
    size_t wrong = 0;
    // The ramp is x + y, cut to 12 bits. In this window it peaks at 1023 + 63 = 1086, so the mask
    // never wraps here.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) wrong += px[y * w + x] != ((x + y) & 0xFFFu);
    EXPECT_EQ(wrong, 0u);
}

TEST(Zycam, GrabLosesNoFrameWhileItsFilesAreSlowerThanTheCamera) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer slows copying a frame out below the camera's frame rate";
#endif
    // A full-frame PNG takes many frame periods to write, far longer than copying the frame out.
    std::string dir = tempDir("keep_up");
    ToolRun grab = zycam("grab -n 12 -o " + dir + " width=5120 height=3840");
    ASSERT_EQ(grab.code, 0) << grab.out;
    EXPECT_NE(grab.out.find("frames received    12 (12 saved"), std::string::npos) << grab.out;
    EXPECT_NE(grab.out.find("lost / underrun    0 / 0\n"), std::string::npos) << grab.out;
    auto files = std::filesystem::directory_iterator(dir);
    // Exactly one file for each frame: a leftover partial file would make the count 13.
    EXPECT_EQ(std::distance(std::filesystem::begin(files), std::filesystem::end(files)), 12);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The camera runs on until the device closes, and every frame after the stream's close flushed its
// queue counts as lost: at 500 frames/s a few of them would pass during the close. Buffers for
// 60 ms, so that a busy machine loses none while the grab runs.
TEST(Zycam, GrabCountsNoFrameLostAfterItsStreamEnded) {
    std::string dir = tempDir("fast");
    // At 500 frames/s a frame takes 2 ms, so 32 buffers last for 64 ms.
    ToolRun grab = zycam("grab -n 10 --buffers 32 --format raw -o " + dir + " width=256 height=16 exposure=1000");
    ASSERT_EQ(grab.code, 0) << grab.out;
    EXPECT_NE(grab.out.find("frames received    10 (10 saved"), std::string::npos) << grab.out;
    EXPECT_NE(grab.out.find("lost / underrun    0 / 0\n"), std::string::npos) << grab.out;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(Zycam, GrabRespondsToExposure) {
    std::string dir = tempDir("exposure");
    double mean[2] = {};
    const char *exposures[2] = {"500", "2000"};
    for (int i = 0; i < 2; ++i) {
        // Both runs write frame_0001.pgm into the same directory, so the mean has to be taken
        // before the next run replaces the file.
        ToolRun grab = zycam("grab -n 1 -o " + dir + " --format pgm width=1024 height=64 exposure=" + exposures[i]);
        ASSERT_EQ(grab.code, 0) << grab.out;
        uint32_t w = 0, h = 0;
        std::vector<uint16_t> px;
        ASSERT_TRUE(readPgm(dir + "/frame_0001.pgm", &w, &h, &px));
        for (uint16_t v : px) mean[i] += v;
        mean[i] /= px.size();
    }
    // The exposure is four times as long, but a factor of 1.5 is enough, so the response need not
    // be proportional.
    EXPECT_GT(mean[1], mean[0] * 1.5);
}

TEST(Zycam, FlashFileRoundTripThroughAHostFile) {
    std::string dir = tempDir("file");
    ToolRun get = zycam("file get 0 " + dir + "/userset0.xml");
    ASSERT_EQ(get.code, 0) << get.out;
    std::ifstream f(dir + "/userset0.xml");
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("<name>Exposure</name>"), std::string::npos) << text.str();
    ToolRun missing = zycam("file put 4 " + dir + "/does_not_exist");
    // A host file that cannot be read is a failed request with exit code 1, not a usage error with
    // 2.
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("status 210"), std::string::npos) << missing.out;
    ToolRun userset = zycam("userset load 0");
    EXPECT_EQ(userset.code, 0) << userset.out;
}

TEST(Zycam, UsageAndUnknownVerbs) {
    EXPECT_EQ(zycam("--help").code, 0);
    EXPECT_EQ(zycam("frobnicate").code, 2);
    EXPECT_EQ(zycam("grab --format jpeg").code, 2);
    // Each verb tells its own usage when asked, on standard output, and runs nothing.
    for (const char *verb : {"grab", "get", "set", "params", "info", "file", "lens", "userset", "list"}) {
        const ToolRun help = zycam(std::string(verb) + " --help");
        EXPECT_EQ(help.code, 0) << verb << ": " << help.out;
        // rfind with position 0 matches only at the very start, so the usage line has to be the
        // first thing printed.
        EXPECT_EQ(help.out.rfind(std::string("usage: zycam [-v] [--emulator] [--camera CAMERA] ") + verb, 0), 0u)
            << verb << ": " << help.out;
        EXPECT_EQ(help.out.find("unknown option"), std::string::npos) << verb;
    }
    // Help wins over the other options: no grab runs, although a frame count and an output
    // directory are given.
    EXPECT_EQ(zycam("grab -h -n 1 -o /nonexistent/dir").out.find("frames received"), std::string::npos);
    const ToolRun version = zycam("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("zycam ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
}

// zycam with a machine of its own (ZYEMU_CAMERAS, ZYEMU_FLASH_DIR) and only its standard output
// kept; `shell` is run around the command line where a test needs the shell's help.
struct Machine {
    // Null leaves ZYEMU_CAMERAS unset, which gives the emulator's default machine.
    const char *cameras = nullptr;
    std::string flash_dir;
};

// Sets the environment of the test process itself, which the child inherits. Both variables are
// cleared beforehand, so a caller's own settings cannot leak in, and again afterwards, so the next
// test starts without them. Earlier values are not restored.
ToolRun zycamStdout(const std::string &args, const Machine &m = {}) {
    port::unsetEnv("ZYEMU_CAMERAS");
    port::unsetEnv("ZYEMU_FLASH_DIR");
    if (m.cameras != nullptr) port::setEnv("ZYEMU_CAMERAS", m.cameras);
    if (!m.flash_dir.empty()) port::setEnv("ZYEMU_FLASH_DIR", m.flash_dir.c_str());
    ToolRun r;
    r.code = port::runCommand(zycamLine() + " " + args + " 2>" + port::kNullDevice, &r.out);
    port::unsetEnv("ZYEMU_CAMERAS");
    port::unsetEnv("ZYEMU_FLASH_DIR");
    return r;
}

[[maybe_unused]] std::vector<std::string> filesIn(const std::string &dir) {  // its tests are POSIX-only
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Semicolons separate the cameras and commas their fields. Index 0 is the cmv20000 and index 1 the
// 4096, which is what --camera 1 picks.
const char *const kTwoModels = "sensor=cmv20000,serial=0x00001A28,user=CAM0;sensor=4096,serial=0x00101A26,user=CAM1";

TEST(Zycam, StandardOutputCarriesOnlyZycamsOwnLines) {
    // Exact comparison is the point here: one stray line on standard output fails the test, where
    // a search would let it pass.
    EXPECT_EQ(zycamStdout("get gain").out, "gain=32\n");
    EXPECT_EQ(zycamStdout("-v get gain").out, "gain=32\n");
    EXPECT_EQ(zycamStdout("set width=2048 gain=40").out, "width=2048\ngain=40\n");
    // The file does not exist, so the command fails and its message must not appear on standard
    // output.
    EXPECT_EQ(zycamStdout("file put 4 /no/such/file").out, "");
    // The library's console notices go to standard error with -v, nowhere without.
    for (const char *v : {"-v ", ""}) {
        std::string errors;
        // The order of the redirections matters: standard error is first pointed at the captured
        // output, then standard output alone is discarded. The other way round, both would be
        // discarded.
        port::runCommand(zycamLine() + " " + v + "get gain 2>&1 >" + port::kNullDevice, &errors);
        // *v is '-' in the first round and the terminator in the second, so the notice is required
        // with -v and forbidden without it.
        EXPECT_EQ(errors.find("CMV Serdes training please wait...") != std::string::npos, *v != '\0') << errors;
    }
    ToolRun list = zycamStdout("list", {kTwoModels, {}});
    // If there is no line break, npos + 1 wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(list.out.substr(0, list.out.find('\n') + 1), "INDEX SERIAL     USER_ID  PATH\n");
    // The heading and one line for each of the two cameras.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3);
}

#if !defined(_WIN32)
TEST(Zycam, AShellCutsAValueOutOfItsOutput) {
    ToolRun r;
    std::string zy = port::shellQuote(ZYCAM_EXE);
    // cut keeps what follows the equals sign, and the brackets make stray blanks or extra lines in
    // the value visible.
    r.code = port::runCommand("env -u ZYEMU_CAMERAS -u ZYEMU_FLASH_DIR sh -c 'exposure=$(" + zy +
                                  " get exposure | cut -d= -f2); echo \"[$exposure]\"'",
                              &r.out);
    EXPECT_EQ(r.code, 0);
    // The shortest good output is a bracket, one digit, a bracket and a line break. The check also
    // keeps the substr calls below within the string.
    ASSERT_GE(r.out.size(), 4u) << r.out;
    EXPECT_EQ(r.out.front(), '[');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "]\n");
    // Drops the opening bracket and the closing \"]\\n\": of the 6 characters in \"[500]\\n\", the
    // 3 from position 1 remain.
    std::string number = r.out.substr(1, r.out.size() - 3);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << r.out;
}

TEST(Zycam, ParamsJsonIsReadByPython) {
    ToolRun r;
    std::string zy = port::shellQuote(ZYCAM_EXE);
    std::string script =
        "import json,sys\n"
        "d=json.load(sys.stdin)\n"
        "p={e['name']:e for e in d['parameters']}\n"
        "print(p['gain']['value'], p['freq']['value'], p['device_serial_number']['value'])\n"
        "print(p['lc_fstop_val']['status'], p['lc_fstop_val']['status_name'], p['lc_fstop_val']['value'])\n"
        "print('lc_focal_length_min ' in p, 'device_reset' in p, len(p))\n"
        // 64-bit counters are whole numbers, and the versions read as text (not as status 11).
        "print(type(p['device_timestamp']['value']).__name__, p['device_timestamp']['type'])\n"
        "print(p['device_version']['value'], p['device_version']['status'])\n";
    // The shell returns the status of the last command in the pipe, so r.code is Python's: it is
    // non-zero when the JSON cannot be parsed or a key is missing. Discarding standard error keeps
    // notices out of what Python reads.
    r.code = port::runCommand(
        "env -u ZYEMU_CAMERAS " + zy + " params --json 2>/dev/null | /usr/bin/python3 -c " + port::shellQuote(script),
        &r.out);
    EXPECT_EQ(r.code, 0) << r.out;
    // An unreadable value is still listed, with its status and a null value, here None. The third
    // line relies on the name lc_focal_length_min keeping its trailing blank in the JSON.
    EXPECT_EQ(r.out, "32 240 00001A28\n115 ZY_STATUS_LENS_NOT_ENABLED None\nTrue False 55\nint int64\n01.00 0\n");
}
#endif

TEST(Zycam, ParamsWalksTheCatalogue) {
    ToolRun r = zycamStdout("params");
    EXPECT_EQ(r.code, 0);
    // The leading line break ties the name to the start of a line, and the exact blanks pin the
    // column where values begin.
    EXPECT_NE(r.out.find("\ngain                         32\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nlc_focal_length_min          (status 115, ZY_STATUS_LENS_NOT_ENABLED)\n"),
              std::string::npos)
        << r.out;
    // device_reset must not appear in the listing, just as it is absent from the JSON.
    EXPECT_EQ(r.out.find("device_reset"), std::string::npos);
    // One line for each parameter and no heading. The count equals the number of JSON entries, so
    // a new parameter changes both tests.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 55);
}

TEST(Zycam, GrabSizesBuffersForAModelWithoutWindowReaders) {
    std::string dir = tempDir("model4096");
    // A whole 18 MiB frame: slow under a sanitizer on a busy machine.
    ToolRun r = zycamStdout("--camera 1 grab -n 1 --timeout 60000 --format raw -o " + dir, {kTwoModels, {}});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("frames received    1 (1 saved"), std::string::npos) << r.out;
    // Raw samples are packed two to three bytes: 4096 x 3072 x 3 / 2 = 18874368 bytes. Multiplying
    // before dividing keeps the result exact.
    EXPECT_EQ(std::filesystem::file_size(dir + "/frame_0001.raw"), 4096u * 3072u * 3u / 2u);
}

TEST(Zycam, ArgumentsWithoutTheirValueAreRefused) {
    struct Case {
        const char *args, *message;
    } cases[] = {
        {"grab -n 2 -o", "zycam grab: -o needs a value\n"},
        {"grab -n", "zycam grab: -n needs a value\n"},
        {"grab --format", "zycam grab: --format needs a value\n"},
        {"--camera -1 get gain", "zycam: --camera: '-1' is not a camera index (0, 1, ...)\n"},
        {"--camera 4294967296 get gain", "zycam: --camera: '4294967296' is not a camera index (0, 1, ...)\n"},
        {"--camera", "zycam: --camera needs a value\n"},
        {"file put 4 x.xml --key", "zycam file: --key needs a value\n"},
        {"file get 4 x.xml extra", nullptr},
    };
    // Every case must stop as a usage error. 4294967296 is 2 to the 32nd, which would turn into
    // camera 0 if it were cut to 32 bits.
    for (const Case &c : cases) {
        ToolRun r = zycam(c.args);
        EXPECT_EQ(r.code, 2) << c.args << ": " << r.out;
        // A null message means that only the exit code is checked. Otherwise the message must be
        // the entire output, with no usage text after it.
        if (c.message != nullptr) {
            EXPECT_EQ(r.out, c.message) << c.args;
        }
    }
    // 3 is a well-formed index with no camera behind it, so this is a failed request with code 1
    // rather than a usage error.
    ToolRun missing = zycam("--camera 3 get gain");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("no camera 3 (1 found)"), std::string::npos) << missing.out;
}

// The camera chosen before the verb is the one served, unless one is named after it. 192.0.2.1
// (TEST-NET) is no address of this machine: a serve that got its camera stops at binding.
TEST(Zycam, ServeServesTheCameraGivenBeforeTheVerb) {
    // The verb is looked for in the help text, because a build without serve would fail every case
    // below.
    if (zycam("help").out.find("\n  serve ") == std::string::npos) GTEST_SKIP() << "zycam was built without serve";
    const std::string missing = "zycam serve: no camera 7 (1 found): status 56 (ZY_STATUS_NO_DEVICE)";
    const std::string bound = "zycam serve: cannot listen on 192.0.2.1 port 8080\n";
    struct Case {
        const char *args;
        // A reference is enough, since both strings are declared before the table and outlive it.
        const std::string &message;
    } cases[] = {
        {"--camera 7 serve --bind 192.0.2.1", missing},
        {"--camera 0 serve --bind 192.0.2.1", bound},
        {"--camera CAM0 serve --bind 192.0.2.1", bound},
        {"--camera 7 serve --camera 0 --bind 192.0.2.1", bound},
        {"--camera 0 serve --camera 7 --bind 192.0.2.1", missing},
    };
    for (const Case &c : cases) {
        ToolRun r = zycam(c.args);
        // Both outcomes exit with 1, so only the message tells whether the right camera was
        // chosen.
        EXPECT_EQ(r.code, 1) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
    }
}

#if !defined(_WIN32)
// Runs zycam under a file size limit of `blocks`: writes beyond it fail as on a full disk.
ToolRun zycamOnAFullDisk(const std::string &args, int blocks) {
    // Going over the limit raises XFSZ, which would kill the process. Ignoring it makes the write
    // return an error instead, and the ignored state survives exec. exec also makes the exit code
    // zycam's own. The limit applies to regular files, so the piped output still arrives. args is
    // left unquoted for the shell to split into words.
    std::string line = "env -u ZYEMU_CAMERAS -u ZYEMU_FLASH_DIR sh -c " +
                       port::shellQuote("trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec " +
                                        port::shellQuote(ZYCAM_EXE) + " " + args + " 2>&1");
    ToolRun r;
    r.code = port::runCommand(line, &r.out);
    return r;
}

TEST(Zycam, GrabSaysWhyFramesWereNotSavedAndLeavesNoPartialFile) {
    std::string dir = tempDir("full");
    // Each format is tried, and all share one directory, so a file left by one round would also
    // fail the next.
    for (const char *format : {"pgm", "raw", "png"}) {
        ToolRun r =
            zycamOnAFullDisk(std::string("grab -n 3 --format ") + format + " -o " + dir + " width=1024 height=64", 0);
        // Frames were received but none was saved, and that alone has to make the exit code 1.
        EXPECT_EQ(r.code, 1) << format << ": " << r.out;
        EXPECT_NE(r.out.find("zycam grab: frame 1 not saved: cannot write " + dir + "/frame_0001." + format),
                  std::string::npos)
            << r.out;
        // Frames after the first may have come while it was being written.
        EXPECT_NE(r.out.find(" (0 saved in " + dir), std::string::npos) << r.out;
        EXPECT_TRUE(filesIn(dir).empty()) << format << ": " << filesIn(dir).size() << " files left";
    }
    // A regular file stands where the directory should go, so creating the directory fails.
    std::string file = dir + "/not_a_dir";
    std::ofstream(file) << "x";
    ToolRun r = zycam("grab -n 1 -o " + file);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("cannot create the directory " + file), std::string::npos) << r.out;
}

TEST(Zycam, FileGetOntoAFullDiskKeepsTheOldFileAndLeavesNoPart) {
    std::string dir = tempDir("fullget");
    std::string path = dir + "/userset0.xml";
    // The old content is short and recognisable, so a replaced or truncated file would show.
    std::ofstream(path) << "old";
    ToolRun r = zycamOnAFullDisk("file get 0 " + path, 0);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("status 210"), std::string::npos) << r.out;
    // The whole listing is compared, so a temporary file left beside the old one fails as well.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"userset0.xml"});
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), "old");
    // The same command without the limit succeeds and replaces the three old bytes, which shows
    // that the limit caused the failure.
    EXPECT_EQ(zycam("file get 0 " + path).code, 0);
    EXPECT_GT(std::filesystem::file_size(path), 100u);
}

TEST(Zycam, ASignalDuringGrabStopsCleanlyWithTheSummaryAndTheFlashSaved) {
    // A million frames are asked for, so the grab is still running when the signal arrives.
    for (const char *signal : {"INT", "TERM"}) {
        // Frames and flash image go to separate directories, so each listing below sees only its
        // own kind of file.
        std::string dir = tempDir(signal), flash = tempDir((std::string("flash") + signal).c_str());
        std::string zy = port::shellQuote(ZYCAM_EXE);
        // The NV memory write makes the flash differ from its saved image.
        std::string script = "ZYEMU_FLASH_DIR=" + flash + " " + zy + " grab -n 1000000 --format raw -o " + dir +
                             " width=256 height=64 user_nvmem_addr=3 user_nvmem_dat=171 > " + dir + "/../out_" +
                             signal +
                             " 2>/dev/null & pid=$!\n"
                             "i=0; while [ ! -e " +
                             dir +
                             "/frame_0003.raw ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                             "kill -" +
                             signal +
                             " $pid\n"
                             // Bounded: a zycam that does not stop by itself is killed after 20 s.
                             "(sleep 20; kill -KILL $pid) >/dev/null 2>&1 & guard=$!\n"
                             "wait $pid; rc=$?; kill $guard 2>/dev/null; echo $rc";
        ToolRun r;
        // The script starts zycam in the background and polls for the third frame for at most 400
        // x 0.05 = 20 s, so the signal normally arrives in the middle of the stream. The exit code
        // is echoed, which is why r.out is checked next.
        r.code = port::runCommand("env -u ZYEMU_CAMERAS sh -c " + port::shellQuote(script), &r.out);
        // The code is 130 for both signals, so zycam must choose it itself: a process killed by
        // TERM would give 128 + 15 = 143, and one killed by the guard 137.
        EXPECT_EQ(r.out, "130\n") << signal;
        // The output was written beside the frame directory, not into it, so it does not turn up
        // among the frames listed below.
        std::ifstream f(dir + "/../out_" + signal);
        std::stringstream text;
        text << f.rdbuf();
        EXPECT_NE(text.str().find("frames received    "), std::string::npos) << text.str();
        // The interrupted wait must not be counted as a time-out.
        EXPECT_NE(text.str().find("time-outs          0\n"), std::string::npos) << text.str();
        std::vector<std::string> saved = filesIn(flash);
        // The image is named after the camera's serial number.
        EXPECT_NE(std::find(saved.begin(), saved.end(), "00001A28.flash"), saved.end()) << signal;
        // A frame that was being written when the signal came must be finished or removed, not
        // left as a .part file.
        for (const std::string &name : filesIn(dir)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
}
#endif

}  // namespace
