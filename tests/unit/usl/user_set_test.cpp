// The user set layer's own logic, over a flash file layer on a fake flash and a SAL table
// whose entries record their calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../fal/FakeFlash.h"
#include "Layers/Preset/USL_UpperLayer.h"

namespace {

// One recorded SAL call. Integer entries fill value and float entries fvalue, with the other left
// at zero, so a call of the wrong kind does not compare equal. Floats are compared exactly, which
// works because the tests use values such as 123.5 that binary holds without rounding.
struct Call {
    std::string slot;
    uint32_t value;
    float fvalue;
    bool operator==(const Call &o) const { return slot == o.slot && value == o.value && fvalue == o.fvalue; }
};
// A global, because the SAL slots are plain function pointers and cannot carry a test object. The
// fixture clears it before each test.
std::vector<Call> g_calls;
// What the recording entries return. Zero means accepted; a test sets another value to play a SAL
// that refuses.
uint32_t g_status = 0;

// The slot name is a template argument, so each name yields a function of its own with the exact
// signature the table wants.
template <const char *Slot>
uint32_t recordInt(salctx *, uint32_t v) {
    g_calls.push_back({Slot, v, 0.0f});
    return g_status;
}
// For entries that take a float by pointer. The value is copied during the call, so the record
// does not depend on how long the caller's variable lives.
template <const char *Slot>
uint32_t recordFloat(salctx *, float *v) {
    g_calls.push_back({Slot, 0, *v});
    return g_status;
}
// For an entry that is handed a float's bits in an integer: -1.25 arrives as 0xBFA00000. memcpy
// turns the bits back into a float, where a plain conversion would yield a huge number.
template <const char *Slot>
uint32_t recordBits(salctx *, uint32_t *v) {
    float f;
    std::memcpy(&f, v, sizeof f);
    g_calls.push_back({Slot, 0, f});
    return g_status;
}

// Named arrays, since a string literal cannot be a template argument. The same names serve as
// expected values, and Call compares them as text.
constexpr char kExposure[] = "SetExposure", kFOT[] = "SetFOT", kGain[] = "SetGain", kFreq[] = "SetFreq",
               kFrameCount[] = "SetAcquisitionFrameCount", kBurst[] = "SetAcquisitionFrameBurstCount",
               kBlack[] = "SetBlackLevelOffset", kTest[] = "SetTestImage", kMetaSel[] = "SetUserMetadataSelector",
               kMetaVal[] = "SetUserMetadataValue", kWidth[] = "SetWidth", kOffX[] = "SetOffsetX",
               kHeight[] = "SetHeight", kOffY[] = "SetOffsetY", kOut[] = "SetOutputMode",
               kLineSel[] = "SetLineSelector", kLineMode[] = "SetLineMode", kLineInv[] = "SetLineInverter",
               kLineSrc[] = "SetLineSource", kUoSel[] = "SetUserOutputSelector", kUoVal[] = "SetUserOutputValue",
               kUoAll[] = "SetUserOutputValueAll", kUoMask[] = "SetUserOutputValueAllMask",
               kTrSel[] = "SetTriggerSelector", kTrMode[] = "SetTriggerMode", kTrSrc[] = "SetTriggerSource",
               kTrAct[] = "SetTriggerActivation", kTrOv[] = "SetTriggerOverlap",
               kTempSel[] = "SetDeviceTemperatureSelector", kTempOff[] = "SetDeviceTemperatureOffset";

// The table starts zeroed, so slots not assigned here stay null and must not be reached by a test.
salhand recordingTable() {
    salhand h{};
    h.SetExposure = recordInt<kExposure>;
    h.SetFOT = recordInt<kFOT>;
    h.SetGain = recordInt<kGain>;
    h.SetFreq = recordFloat<kFreq>;
    h.SetAcquisitionFrameCount = recordInt<kFrameCount>;
    h.SetAcquisitionFrameBurstCount = recordInt<kBurst>;
    h.SetBlackLevelOffset = recordInt<kBlack>;
    h.SetTestImage = recordInt<kTest>;
    h.SetUserMetadataSelector = recordInt<kMetaSel>;
    h.SetUserMetadataValue = recordInt<kMetaVal>;
    h.SetWidth = recordInt<kWidth>;
    h.SetOffsetX = recordInt<kOffX>;
    h.SetHeight = recordInt<kHeight>;
    h.SetOffsetY = recordInt<kOffY>;
    h.SetOutputMode = recordInt<kOut>;
    h.SetLineSelector = recordInt<kLineSel>;
    h.SetLineMode = recordInt<kLineMode>;
    h.SetLineInverter = recordInt<kLineInv>;
    h.SetLineSource = recordInt<kLineSrc>;
    h.SetUserOutputSelector = recordInt<kUoSel>;
    h.SetUserOutputValue = recordInt<kUoVal>;
    h.SetUserOutputValueAll = recordInt<kUoAll>;
    h.SetUserOutputValueAllMask = recordInt<kUoMask>;
    h.SetTriggerSelector = recordInt<kTrSel>;
    h.SetTriggerMode = recordInt<kTrMode>;
    h.SetTriggerSource = recordInt<kTrSrc>;
    h.SetTriggerActivation = recordInt<kTrAct>;
    h.SetTriggerOverlap = recordInt<kTrOv>;
    h.SetDeviceTemperatureSelector = recordInt<kTempSel>;
    // The one integer-typed slot that carries float bits, hence the different recorder.
    h.SetDeviceTemperatureOffset = recordBits<kTempOff>;
    return h;
}

// Builds one entry. Nothing is escaped, so name and value must not contain characters such as < or
// &.
std::string feature(const char *name, const char *value) {
    return std::string("<f><name>") + name + "</name><value>" + value + "</value></f>";
}
std::string userSet(const std::string &features) {
    return "<userset><parameters>" + features + "</parameters></userset>";
}

constexpr uint32_t kTable = FLASH_PARTITION_TABLE_OFFSET;
// Start of the four user set partitions, 0x10000 bytes apart: set 0 lies at 0x810000 and set 3 at
// 0x840000.
constexpr uint32_t kSetBase = 0x810000;

// A user set context between a flash file layer on fake flash and the recording table. Tests store
// texts through the real file layer, load them, and look at g_calls for what came out.
class UserSet : public ::testing::Test {
protected:
    void SetUp() override {
        // Calls and status outlive a test because they are globals, so a status set by one test
        // would otherwise leak into the next.
        g_calls.clear();
        g_status = 0;
        std::string records;
        // Gives partition i the id i, which lets the user set number double as the file selector
        // value.
        for (uint32_t i = 0; i < 4; ++i)
            records +=
                partitionXml(("user_set_" + std::to_string(i)).c_str(), i, kSetBase + i * 0x10000, 0, 0x10000, 0);
        t.flash.put(kTable, tableXml(records));
        // The context borrows the fixture's members. Its selector fields keep their zeros, so user
        // set 0 is the one loaded unless a test selects another.
        usl.fal_ctx = &t.fal;
        usl.sal_ctx = &t.board.sal;
        usl.sal_handlers = &sal;
    }
    // Stores the text as user set n through the flash file layer.
    void store(uint32_t n, const std::string &text) {
        ASSERT_EQ(t.fal._up.Set_FileSelector(&t.fal, n), 0u);
        ASSERT_EQ(FAL_WriteBufferToSelectedFile(&t.fal, reinterpret_cast<const uint8_t *>(text.data()),
                                                static_cast<uint32_t>(text.size())),
                  0u);
    }
    FalOnFakeFlash t;
    // Each test has its own copy of the table, so clearing a slot in one does not affect the
    // others.
    salhand sal = recordingTable();
    uslctx usl{};
};

// Exposure is called twice, first with 10000 and then with 500: a repeated entry is not merged,
// and the last call decides.
TEST_F(UserSet, AppliesInOrderAndLaterEntriesOverride) {
    store(0, userSet(feature("Exposure", "10000") + feature("Gain", "64") + feature("Exposure", "500")));
    ASSERT_EQ(USL_UserSetLoad(&usl), 0u);
    EXPECT_EQ(g_calls, (std::vector<Call>{{kExposure, 10000, 0}, {kGain, 64, 0}, {kExposure, 500, 0}}));
    // Starts at 9 so that the 0 below proves that the getter wrote it.
    uint32_t id = 9;
    t.fal._up.Get_FileSelector(&t.fal, &id);
    EXPECT_EQ(id, 0u);
}

// Names are compared with regard to case. An unknown one costs a log line, and the entries after
// it are still applied.
TEST_F(UserSet, WrongCaseNameIsLoggedAndTheLoadGoesOn) {
    store(0, userSet(feature("exposure", "1") + feature("Gain", "2")));
    LogCapture log;
    EXPECT_EQ(USL_UserSetLoad(&usl), 0u);
    EXPECT_TRUE(
        log.has("USL_SetSALFeatureByString error: feature exposure not found in list of supported features.\n"));
    EXPECT_EQ(g_calls, (std::vector<Call>{{kGain, 2, 0}}));
}

// Numbers are read as far as they go: leading blanks and a sign are accepted, the first foreign
// character ends the number, and no digits at all means 0. Text is therefore not refused as
// malformed. -5 reaches the unsigned entry as 0xFFFFFFFB, and a number too large is held at
// 0x7FFFFFFF.
TEST_F(UserSet, ValueTexts) {
    struct Case {
        const char *name;
        const char *value;
        Call expected;
    } cases[] = {
        {"Gain", "12abc", {kGain, 12, 0}},
        {"Gain", "abc", {kGain, 0, 0}},
        {"Gain", "  -5", {kGain, static_cast<uint32_t>(-5), 0}},
        {"Gain", "+7", {kGain, 7, 0}},
        {"Gain", "99999999999", {kGain, 0x7FFFFFFF, 0}},
        {"Freq", "123.5MHz", {kFreq, 0, 123.5f}},
        {"Freq", "x", {kFreq, 0, 0.0f}},
        {"DeviceTemperatureOffset", "-1.25", {kTempOff, 0, -1.25f}},
    };
    for (const Case &c : cases) {
        // The recorder is emptied per case, so the comparison also proves that there was exactly
        // one call.
        g_calls.clear();
        EXPECT_EQ(USL_SetSALFeatureByString(&usl, c.name, c.value), 0u);
        EXPECT_EQ(g_calls, std::vector<Call>{c.expected}) << c.name << " " << c.value;
    }
}

// The rows stand in the order of USL_SupportedFeatures, as the loop compares both by index. A
// feature added there needs a row at the same place here.
TEST_F(UserSet, EveryFeatureReachesItsEntry) {
    const std::pair<const char *, const char *> expected[] = {
        {"Exposure", kExposure},
        {"FOT", kFOT},
        {"Gain", kGain},
        {"Freq", kFreq},
        {"AcquisitionFrameCount", kFrameCount},
        {"AcquisitionFrameBurstCount", kBurst},
        {"BlackLevelOffset", kBlack},
        {"TestImage", kTest},
        {"UserHeaderAddr", kMetaSel},
        {"UserHeaderDat", kMetaVal},
        {"Width", kWidth},
        {"OffsetX", kOffX},
        {"Height", kHeight},
        {"OffsetY", kOffY},
        {"OutputMode", kOut},
        {"LineSelector", kLineSel},
        {"LineMode", kLineMode},
        {"LineInverter", kLineInv},
        {"LineSource", kLineSrc},
        {"UserOutputSelector", kUoSel},
        {"UserOutputValue", kUoVal},
        {"UserOutputValueAll", kUoAll},
        {"UserOutputValueAllMask", kUoMask},
        {"TriggerSelector", kTrSel},
        {"TriggerMode", kTrMode},
        {"TriggerSource", kTrSrc},
        {"TriggerActivation", kTrAct},
        {"TriggerOverlap", kTrOv},
        {"DeviceTemperatureSelector", kTempSel},
        {"DeviceTemperatureOffset", kTempOff},
    };
    // Comes before the loop and ends the test on a mismatch, since the loop would otherwise read
    // past the shorter list.
    ASSERT_EQ(std::size(expected), USL_FEATURE_COUNT);
    for (uint32_t i = 0; i < USL_FEATURE_COUNT; ++i) {
        EXPECT_STREQ(USL_SupportedFeatures[i].name, expected[i].first);
        g_calls.clear();
        // The text "3" is valid for the integer and the float entries alike; what matters here is
        // the slot that was reached.
        EXPECT_EQ(USL_SetSALFeatureByString(&usl, expected[i].first, "3"), 0u);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].slot, expected[i].second);
    }
}

// Well-formed XML without a usable parameters list is treated like text that is no XML: status
// 303, one log line and no SAL call. Nothing is applied before the structure has been accepted.
TEST_F(UserSet, StructuralFaultsGive303WithOneLine) {
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"no parameters element", "<userset><other><f><name>Gain</name><value>1</value></f></other></userset>"},
        {"not XML", "this is not xml"},
        {"empty parameters", "<userset><parameters/></userset>"},
        {"root without children", "<userset/>"},
        {"only text in the root", "<userset>text</userset>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites user set 1, which is then selected and loaded.
        store(1, c.text);
        ASSERT_EQ(USL_Set_UserSetSelector(&usl, USL_USERSET_1), 0u);
        g_calls.clear();
        LogCapture log;
        EXPECT_EQ(USL_UserSetLoad(&usl), 303u);
        // Compares the whole list of lines, so a second message from a lower layer would fail the
        // test.
        EXPECT_EQ(log.lines,
                  std::vector<std::string>{"zyApi: USL_UserSetLoad - error on parsing structure of user preset"});
        EXPECT_TRUE(g_calls.empty());
    }
}

// Malformed or hostile user set files: each loads (0) or is refused as a parse error (303).
TEST_F(UserSet, MalformedFilesDoNotCrash) {
    // The lone zero byte and the 0xFF run are built by count, because a literal would end at the
    // zero. The other texts break off early, nest too deeply, repeat or leave out elements, or
    // hold values far longer than a real one.
    const std::string cases[] = {
        std::string(1, '\0'),
        std::string(200, '\xff'),
        "<",
        "<a><parameters><f><name>Gain",
        "<a><parameters>text only</parameters></a>",
        "<a><parameters><f/><f></f><f><name/><value/></f></parameters></a>",
        "<a><parameters><f><name>" + std::string(500, 'G') + "</name><value>" + std::string(500, '9') +
            "</value></f></parameters></a>",
        "<a><parameters><f><name>Gain</name><value>1</value><value>2</value></f></parameters></a>",
        "<a><!-- c --><?pi x?><parameters><f><name>Gain</name><value>-</value></f></parameters></a>",
        "<a><parameters><f><name>Freq</name><value>1e999</value></f></parameters></a>",
        "<a><b><c><d><e><parameters><f><name>Gain</name></f></parameters></e></d></c></b></a>",
    };
    for (const std::string &c : cases) {
        store(3, c);
        ASSERT_EQ(USL_Set_UserSetSelector(&usl, USL_USERSET_3), 0u);
        LogCapture log;
        uint32_t st = USL_UserSetLoad(&usl);
        // Which of the two results a text gives is left open; a different status, such as one from
        // the flash layer, would be a failure.
        EXPECT_TRUE(st == 0u || st == 303u) << st;
    }
}

// Inside an entry, name and value are found by element name, so their order is free, and the
// elements around them may be called anything. A sibling ahead of the parameters element is passed
// over.
TEST_F(UserSet, ParametersFoundAmongSiblingsAndFeatureElementsFree) {
    store(2,
          "<anything><a>x</a><parameters><one><value>5</value><name>Width</name></one>"
          "<two><name>Height</name></two></parameters><parameters>" +
              feature("Gain", "1") + "</parameters></anything>");
    USL_Set_UserSetSelector(&usl, USL_USERSET_2);
    LogCapture log;
    EXPECT_EQ(USL_UserSetLoad(&usl), 0u);
    // Height has no value: empty text converts to 0. The second list is not read.
    EXPECT_EQ(g_calls, (std::vector<Call>{{kWidth, 5, 0}, {kHeight, 0, 0}}));
}

TEST_F(UserSet, SelectorRange) {
    EXPECT_EQ(USL_Set_UserSetSelector(&usl, USL_USERSET_3), 0u);
    EXPECT_EQ(usl.selected_file_id, 3u);
    LogCapture log;
    // One past the last user set. The refusal is silent and leaves both selector fields at 3, so a
    // later load still uses the earlier choice.
    EXPECT_EQ(USL_Set_UserSetSelector(&usl, static_cast<USL_userset_selector_e>(4)), 11u);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(usl.selector, 3u);
    EXPECT_EQ(usl.selected_file_id, 3u);
    // A null context gives the same status 11 even though the selector itself is valid.
    EXPECT_EQ(USL_Set_UserSetSelector(nullptr, USL_USERSET_0), 11u);
}

// Three different failures: 200 when the partition for the set does not exist, 302 when it exists
// but its file is empty, and 26 for saving.
TEST_F(UserSet, MissingPartitionEmptyFileAndSave) {
    // The new table has a single partition with id 0, so selecting file 3 now fails inside the
    // load while set 0 can still be opened.
    t.flash.putSector(kTable, tableXml(partitionXml("only", 0, kSetBase, 0, 0x10000, 0)));
    USL_Set_UserSetSelector(&usl, USL_USERSET_3);
    LogCapture log;
    EXPECT_EQ(USL_UserSetLoad(&usl), 200u);
    EXPECT_TRUE(
        log.has("Error on USL call (200) - ctx->fal_ctx->_up.Set_FileSelector(ctx->fal_ctx, "
                "ctx->selected_file_id)\n"));
    USL_Set_UserSetSelector(&usl, USL_USERSET_0);
    EXPECT_EQ(USL_UserSetLoad(&usl), 302u);
    EXPECT_EQ(USL_UserSetSave(&usl), 26u);
    // The null check comes ahead of the 26 that a save otherwise returns.
    EXPECT_EQ(USL_UserSetSave(nullptr), 11u);
}

// Called directly, a feature with a null slot returns 26. The load logs it, skips it and still
// returns 0, so one user set can serve camera models with different entries.
TEST_F(UserSet, EntryMissingOnThisModelIsNotCalled) {
    sal.SetFOT = nullptr;
    store(0, userSet(feature("FOT", "10") + feature("Gain", "32")));
    LogCapture log;
    EXPECT_EQ(USL_SetSALFeatureByString(&usl, "FOT", "10"), 26u);
    EXPECT_EQ(USL_UserSetLoad(&usl), 0u);
    EXPECT_TRUE(log.has("feature FOT is not provided by this camera"));
    EXPECT_EQ(g_calls, (std::vector<Call>{{kGain, 32, 0}}));
}

// A direct call hands the SAL's status back unchanged, while the load drops it and tries the next
// entry.
TEST_F(UserSet, RefusedFeatureDoesNotStopTheLoad) {
    store(0, userSet(feature("Gain", "1") + feature("Exposure", "2")));
    g_status = 101;
    EXPECT_EQ(USL_SetSALFeatureByString(&usl, "Gain", "1"), 101u);
    // The direct call above was recorded too, and would make the count below three.
    g_calls.clear();
    EXPECT_EQ(USL_UserSetLoad(&usl), 0u);
    EXPECT_EQ(g_calls.size(), 2u);
}

// Each context lacks exactly one thing, so the logged name shows which check stopped the call. The
// first three members of uslctx are the flash context, the SAL context and the SAL table.
TEST_F(UserSet, ArgumentChecksInOrder) {
    struct Case {
        uslctx ctx;
        const char *value;
        const char *line;
    } cases[] = {
        {{&t.fal, &t.board.sal, nullptr, 0, 0}, "1", "value (ctx->sal_handlers) is zero"},
        {{&t.fal, nullptr, &sal, 0, 0}, "1", "value (ctx->sal_ctx) is zero"},
        {{&t.fal, &t.board.sal, &sal, 0, 0}, nullptr, "value (value_str) is zero"},
    };
    for (Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(USL_SetSALFeatureByString(&c.ctx, "Gain", c.value), 11u);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(c.line), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find("in:Layers\\Preset\\USL_UpperLayer:"), std::string::npos);
    }
    uslctx no_fal{nullptr, &t.board.sal, &sal, 0, 0};
    LogCapture log;
    EXPECT_EQ(USL_UserSetLoad(&no_fal), 11u);
    EXPECT_TRUE(log.has("value (ctx->fal_ctx) is zero"));
    // Covers the whole test: none of the refused calls got as far as a SAL entry.
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace

#include "FactoryTexts.h"
#include "board/FactoryImage.h"
#include "board/Flash.h"

namespace {

// Runs the factory files of the emulated camera through the layer. Set 0 yields three calls in
// file order, FOT before Exposure before Gain; sets 1 to 3 are empty and give 302.
TEST_F(UserSet, FactoryUserSetsOfTheEmulatedImage) {
    zyemu::Flash image;
    zyemu::writeFactoryFiles(image);
    // Replaces the entire flash content, including the partition table written by the fixture, so
    // the image's own table decides where the files lie.
    t.flash.bytes = image.bytes();
    ASSERT_EQ(USL_UserSetLoad(&usl), 0u);
    EXPECT_EQ(g_calls, (std::vector<Call>{{kFOT, 10, 0}, {kExposure, 10000, 0}, {kGain, 32, 0}}));
    for (USL_userset_selector_e n : {USL_USERSET_1, USL_USERSET_2, USL_USERSET_3}) {
        ASSERT_EQ(USL_Set_UserSetSelector(&usl, n), 0u);
        EXPECT_EQ(USL_UserSetLoad(&usl), 302u);
    }
}

}  // namespace
