/*
 * Saves a camera's settings as user-set XML in flash or as a JSON settings file, and writes such a
 * JSON file back. Both outputs come from presentSteps(), which reads the camera into an ordered
 * list of writes, moving its selectors for a while to do so. Loading parses the text, translates
 * names and units, checks the entries against catalogue and ranges, and sorts them into steps
 * before applySteps() makes the first settings write. applySteps() takes its own presentSteps()
 * list beforehand and replays it if a write is refused, so the order of that list matters for
 * saving and rollback alike.
 */
#include "zyclient/Persist.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "Portable.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Device.h"
#include "zyclient/Error.h"
#include "zyclient/Range.h"
#include "zyclient/StandardNames.h"

namespace zy {
namespace {

struct Step {
    std::string name;  // the library's name
    Value value;
};

const char *const kWindow[] = {"width", "height", "offsetX", "offsetY"};

bool isWindow(const std::string &name) {
    return std::find(std::begin(kWindow), std::end(kWindow), name) != std::end(kWindow);
}

// Parameters that address one item of several, and the selector that picks it.
struct Selected {
    const char *selector;
    int64_t count;
    std::vector<const char *> values;
};
const Selected kSelected[] = {
    {"io_line_selector", 12, {"io_line_mode", "io_line_inverter", "io_line_source"}},
    {"trigger_selector", 13, {"trigger_mode", "trigger_source", "trigger_activator", "trigger_overlap"}},
};

// Names a settings file carries: readable and writable values that configure the camera; not the
// identity (a file put on another camera must not copy it), not the flash, not a host path.
bool kept(const ParamInfo &p) {
    static const char *const identity[] = {"device_version", "device_serial_number", "device_user_id"};
    if (!p.readable || !p.writable || p.command || p.host_path || !p.has_type) return false;
    if (std::string(p.group) == "Flash") return false;
    for (const char *n : identity)
        if (p.name == std::string(n)) return false;
    return true;
}

// freq first (exposure is computed with it), then the frame overhead time, then the rest.
int priority(const std::string &name) {
    if (name == "freq") return 0;
    if (name == "frame_overhead_time") return 1;
    return 2;
}

std::string valueToText(const Value &v) {
    if (const double *f = std::get_if<double>(&v)) {
        char buf[40];
        // Nine significant digits are enough to bring a 32-bit float back unchanged; a long result
        // such as -1.23456789e-308 takes 16 characters.
        std::snprintf(buf, sizeof buf, "%.9g", *f);
        return buf;
    }
    return valueText(v);
}

// The value read, or false when this model does not provide the reader or no lens answers.
bool readValue(const Device &d, const std::string &name, Value *out) {
    try {
        *out = d.get(name);
        return true;
    } catch (const Error &e) {
        uint32_t s = e.status();
        // These three mean the setting is absent here, so the caller leaves it out; other failures
        // propagate rather than yield a partial list.
        if (s == ZY_STATUS_NOT_IMPLEMENTED || s == ZY_STATUS_LENS_NOT_ENABLED || s == ZY_STATUS_LENS_NO_ANSWER)
            return false;
        throw;
    }
}

// The serial text is read as a hexadecimal number, from which modelGeometry() fills in the sensor
// size; false if either step fails.
bool sensorOf(const Device &d, Geometry *g) {
    std::string serial;
    return d.readText("device_serial_number", &serial) == ZY_STATUS_OK &&
           modelGeometry(static_cast<uint32_t>(std::strtoul(serial.c_str(), nullptr, 16)), g);
}

// The window's writes in an order every state allows: offsets to 0, the full sensor width (any
// height then passes the 1024-bit rule), the height, the width, the offsets.
std::vector<Step> windowSteps(const Device &d, int64_t w, int64_t h, int64_t x, int64_t y) {
    Geometry g;
    // With 640x480 at 100,50 on a sensor 2048 wide the writes are offsets 0 and 0, width 2048,
    // height 480, width 640, offsets 100 and 50. If the sensor is unknown, the target width stands
    // in for the full one.
    int64_t full = sensorOf(d, &g) ? g.width : w;
    return {{"offsetX", int64_t{0}}, {"offsetY", int64_t{0}}, {"width", full}, {"height", h},
            {"width", w},            {"offsetX", x},          {"offsetY", y}};
}

// The camera's present settings as writes that give them back, in an order that works.
std::vector<Step> presentSteps(const Device &d) {
    // Although d is const, the selector loops below write to the camera, so its selectors move
    // during the call and are put back at the end of each group.
    std::vector<Step> out;
    size_t count = 0;
    const ParamInfo *all = catalogue(&count);
    Value v;
    for (const char *n : {"freq", "frame_overhead_time"})
        if (readValue(d, n, &v)) out.push_back({n, v});
    // All four or none: windowSteps() needs the whole window to order its writes.
    Value w, h, x, y;
    if (readValue(d, "width", &w) && readValue(d, "height", &h) && readValue(d, "offsetX", &x) &&
        readValue(d, "offsetY", &y)) {
        for (Step &s : windowSteps(d, std::get<int64_t>(w), std::get<int64_t>(h), std::get<int64_t>(x),
                                   std::get<int64_t>(y)))
            out.push_back(s);
    }
    // Reading a line's or trigger's settings means selecting it: the selector is put back after.
    Device &dev = const_cast<Device &>(d);
    for (size_t i = 0; i < count; ++i) {
        const ParamInfo &p = all[i];
        if (!kept(p) || isWindow(p.name) || priority(p.name) < 2) continue;
        bool item = false;
        for (const Selected &s : kSelected)
            for (const char *n : s.values) item = item || p.name == std::string(n);
        // Read here, it would give only the currently selected item's value; the selector's own
        // turn covers each item.
        if (item) continue;
        if (p.name == std::string("user_output_value")) continue;  // in user_output_value_all
        if (p.name == std::string("user_output_value_all")) {
            // The mask limits which outputs take a write: every one, then the mask as it was.
            Value values, mask;
            if (!readValue(d, "user_output_value_all", &values) || !readValue(d, "user_output_value_all_mask", &mask))
                continue;
            out.push_back({"user_output_value_all_mask", int64_t{0xFFFF}});
            out.push_back({"user_output_value_all", values});
            out.push_back({"user_output_value_all_mask", mask});
            continue;
        }
        // Goes out only beside user_output_value_all; if either cannot be read, both are left out.
        if (p.name == std::string("user_output_value_all_mask")) continue;
        const Selected *group = nullptr;
        for (const Selected &s : kSelected)
            if (p.name == std::string(s.selector)) group = &s;
        if (group == nullptr) {
            if (readValue(d, p.name, &v)) out.push_back({p.name, v});
            continue;
        }
        Value chosen;
        // Without the present selection there is nothing to put back, so the group is not touched.
        if (!readValue(d, group->selector, &chosen)) continue;
        try {
            for (int64_t item_no = 0; item_no < group->count; ++item_no) {
                check(dev.writeText(group->selector, std::to_string(item_no)), group->selector);
                // The selector step must precede the item's values, as a replay writes to
                // whichever item is selected. The io_line_selector group yields up to 12 x (1 + 3)
                // steps, plus one for the original selection.
                out.push_back({group->selector, item_no});
                for (const char *n : group->values)
                    if (readValue(d, n, &v)) out.push_back({n, v});
            }
        } catch (...) {
            (void)dev.writeText(group->selector, valueToText(chosen));
            throw;
        }
        check(dev.writeText(group->selector, valueToText(chosen)), group->selector);
        // Last of the group, so that a replay also ends on the original selection.
        out.push_back({group->selector, chosen});
    }
    return out;
}

uint32_t apply(Device &d, const Step &s) { return d.writeText(s.name, valueToText(s.value)); }

// ---- the settings file: {"parameters": [{"name": ..., "value": ...}, ...]}, one entry a line ----

struct Entry {
    int line;
    std::string name;
    Value value;
    bool is_text;
};

// A recursive descent parser for just this layout: p_ is the next unread character, line_ the line
// reported in errors. The text is held by reference and must outlive the Reader.
class Reader {
public:
    explicit Reader(const std::string &text) : t_(text) {}

    std::vector<Entry> entries() {
        expect('{');
        if (key() != "parameters") throw SettingsError(line_, "the file's object holds \"parameters\"");
        expect(':');
        expect('[');
        std::vector<Entry> out;
        if (!peek(']')) {
            do {
                out.push_back(entry());
            } while (take(','));
        }
        expect(']');
        expect('}');
        blanks();
        if (p_ != t_.size()) throw SettingsError(line_, "text after the settings");
        return out;
    }

private:
    Entry entry() {
        blanks();
        Entry e{line_, "", int64_t{0}, false};
        expect('{');
        // The two fields may come in either order; if one is repeated, the later one counts.
        bool named = false, valued = false;
        do {
            std::string k = key();
            expect(':');
            if (k == "name") {
                blanks();
                if (!peek('"')) throw SettingsError(line_, "a name is a string");
                e.name = string();
                named = true;
            } else if (k == "value") {
                value(&e);
                valued = true;
            } else {
                throw SettingsError(line_, "unknown field \"" + k + "\"");
            }
        } while (take(','));
        expect('}');
        if (!named || !valued) throw SettingsError(e.line, "an entry has a name and a value");
        return e;
    }
    void value(Entry *e) {
        blanks();
        if (peek('"')) {
            e->value = string();
            e->is_text = true;
            return;
        }
        // Takes the longest run of number characters, then lets the conversion judge it: 42
        // becomes an integer, 4.2e1 a double, and 1-2 stops both conversions early and is refused.
        size_t start = p_;
        while (p_ < t_.size() && std::string("+-.0123456789eE").find(t_[p_]) != std::string::npos) ++p_;
        std::string n = t_.substr(start, p_ - start);
        char *end = nullptr;
        if (n.empty()) throw SettingsError(line_, "a value is a number or a string");
        if (n.find_first_of(".eE") == std::string::npos) {
            long long v = std::strtoll(n.c_str(), &end, 10);
            if (*end == '\0') {
                e->value = static_cast<int64_t>(v);
                return;
            }
        }
        double f = std::strtod(n.c_str(), &end);
        if (*end != '\0') throw SettingsError(line_, "\"" + n + "\" is not a number");
        e->value = f;
    }
    std::string key() {
        blanks();
        if (!peek('"')) throw SettingsError(line_, "a field name is expected");
        return string();
    }
    std::string string() {
        expect('"');
        std::string s;
        while (p_ < t_.size() && t_[p_] != '"') {
            if (t_[p_] == '\n') throw SettingsError(line_, "a string ends on its line");
            // Drops the backslash and keeps the next character as it stands, which undoes
            // jsonString(); an escaped quote therefore does not end the string.
            if (t_[p_] == '\\' && p_ + 1 < t_.size()) ++p_;
            s += t_[p_++];
        }
        expect('"');
        return s;
    }
    void blanks() {
        // The cast matters: isspace() on a negative char is undefined.
        while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_]))) {
            if (t_[p_] == '\n') ++line_;
            ++p_;
        }
    }
    bool peek(char c) {
        // Blanks are consumed even when the character does not match, so an error that follows
        // names the line of the next token.
        blanks();
        return p_ < t_.size() && t_[p_] == c;
    }
    bool take(char c) {
        if (!peek(c)) return false;
        ++p_;
        return true;
    }
    void expect(char c) {
        if (!take(c)) throw SettingsError(line_, std::string("'") + c + "' is expected");
    }

    const std::string &t_;
    size_t p_ = 0;
    int line_ = 1;
};

std::string jsonString(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw SettingsError(0, "cannot be read", path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A Float value may hold an integer: 5.0 is saved as 5, and the Reader brings that back as int64.
// Call it only on numbers; text makes std::get throw.
double numberOf(const Value &v) {
    return std::holds_alternative<int64_t>(v) ? static_cast<double>(std::get<int64_t>(v)) : std::get<double>(v);
}

// Checks one entry against the catalogue and its range, the range's other values as the file
// leaves them (the window as a whole, the exposure at the file's clock).
void checkEntry(const Device &d, const Entry &e, const ParamInfo &p, const std::map<std::string, double> &assumed) {
    auto bad = [&](const std::string &why) { throw SettingsError(e.line, e.name + ": " + why); };
    bool text = p.type == ParamType::String;
    if (text != e.is_text) bad(text ? "the value is a string" : "the value is a number");
    if (text) return;
    // With no unit scale, 5.0 is refused for an Int, as its decimal point made it a double; the
    // reverse, 5 for a Float, passes.
    if ((p.type == ParamType::Int || p.type == ParamType::Int64) && std::holds_alternative<double>(e.value))
        bad("the value is an integer");
    if (p.range.min[0] == '\0') return;
    Limits l;
    if (limitsAssuming(d, p.name, assumed, &l) != ZY_STATUS_OK) return;  // the write will say why
    if (!withinLimits(l, numberOf(e.value))) bad("out of range: " + acceptedText(d, p.name));
}

// Writes the steps; on a refusal puts the camera back and throws naming the entry's line.
void applySteps(Device &d, const std::vector<Step> &steps, const std::vector<int> &lines) {
    // Taken before the first write, so it shows the camera as it was; if this throws, no step has
    // been applied.
    std::vector<Step> before = presentSteps(d);
    for (size_t i = 0; i < steps.size(); ++i) {
        uint32_t status = apply(d, steps[i]);
        if (status == ZY_STATUS_OK) continue;
        // The whole snapshot is replayed, not just the names already written; refusals here are
        // ignored so that the first one is reported.
        for (const Step &s : before) (void)apply(d, s);
        throw SettingsError(lines[i], failureText(d, steps[i].name, status));
    }
}

}  // namespace

SettingsError::SettingsError(int line, const std::string &message, const std::string &path)
    : std::runtime_error((path.empty() ? (line > 0 ? "line " + std::to_string(line) + ": " : std::string())
                                        : path + (line > 0 ? ":" + std::to_string(line) + ": " : std::string(": "))) +
                         message),
      line_(line), message_(message) {}

std::string userSetText(const Device &device) {
    std::string xml = "<user_set>\n\t<parameters>\n";
    // Repeated names stay, as the selector steps only work in sequence; settings with an empty
    // user_set_feature are dropped.
    for (const Step &s : presentSteps(device)) {
        const ParamInfo *p = findParam(s.name);
        if (p == nullptr || p->user_set_feature[0] == '\0') continue;
        xml += "\t\t<feature>\n\t\t\t<name>" + std::string(p->user_set_feature) + "</name>\n\t\t\t<value>" +
               valueToText(s.value) + "</value>\n\t\t</feature>\n";
    }
    return xml + "\t</parameters>\n</user_set>\n";
}

void saveUserSet(Device &device, uint32_t n) {
    if (n > 3) throw std::invalid_argument("user set " + std::to_string(n) + ": there are user sets 0 to 3");
    std::string xml = userSetText(device);
    std::string dir = port::makeTempDir("zyuserset");
    if (dir.empty()) throw Error(ZY_STATUS_HOST_FILE_FAILED, "user set " + std::to_string(n) + ": temporary directory");
    std::string fresh = dir + "/new.xml", old = dir + "/old.xml";
    auto cleanUp = [&]() {
        std::remove(fresh.c_str());
        std::remove(old.c_str());
        port::removeDir(dir);
    };
    {
        // This block closes the file before its path is handed to the device.
        std::ofstream f(fresh, std::ios::binary);
        f << xml;
        if (!f.flush()) {
            cleanUp();
            throw Error(ZY_STATUS_HOST_FILE_FAILED, fresh);
        }
    }
    const std::string id = std::to_string(n);
    uint32_t status = device.writeText("nvmem_file_selector", id);
    // The flash file layer rewrites a file in place: a write cut on the way leaves it damaged.
    // The previous set is read first and written back when the new one does not go in whole.
    bool had_old = status == ZY_STATUS_OK && device.writeText("nvmem_file_read_name", old) == ZY_STATUS_OK;
    // Skipped if selecting the file failed. A failed read of the old set does not stop the save,
    // it only leaves nothing to restore.
    if (status == ZY_STATUS_OK) status = device.writeText("nvmem_file_write_name", fresh);
    if (status != ZY_STATUS_OK) {
        if (had_old && device.writeText("nvmem_file_selector", id) == ZY_STATUS_OK)
            (void)device.writeText("nvmem_file_write_name", old);
        cleanUp();
        throw Error(status, "user set " + id + ": flash file write");
    }
    cleanUp();
}

std::string settingsJson(const Device &device) {
    std::string j = "{\"parameters\": [\n";
    std::vector<Step> steps = presentSteps(device);
    // The window's intermediate writes are the loader's business: the file gives the final ones.
    std::vector<Step> shown;
    for (const Step &s : steps) {
        if (isWindow(s.name)) {
            // Only window names are merged. The seven steps shrink to four entries holding the
            // last value, so width 2048 then 640 is saved as 640; repeated selectors must stay, as
            // each one addresses the values after it.
            auto it = std::find_if(shown.begin(), shown.end(), [&](const Step &o) { return o.name == s.name; });
            if (it != shown.end()) {
                it->value = s.value;
                continue;
            }
        }
        shown.push_back(s);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        const Step &s = shown[i];
        std::string v = std::holds_alternative<std::string>(s.value) ? jsonString(std::get<std::string>(s.value))
                                                                     : valueToText(s.value);
        j += "  {\"name\": " + jsonString(s.name) + ", \"value\": " + v + "}" + (i + 1 < shown.size() ? ",\n" : "\n");
    }
    return j + "]}\n";
}

void saveSettings(const Device &device, const std::string &path) {
    std::string text = settingsJson(device);
    // Written beside the target and then swapped in, so a failed write leaves the file at path as
    // it was.
    std::string part = path + ".part";
    {
        std::ofstream f(part, std::ios::binary);
        f << text;
        if (!f.flush()) {
            std::remove(part.c_str());
            throw SettingsError(0, path + ": cannot be written");
        }
    }
    if (!port::replaceFile(part, path)) {
        std::remove(part.c_str());
        throw SettingsError(0, path + ": cannot be written");
    }
}

void applySettingsJson(Device &device, const std::string &json) {
    std::vector<Entry> entries = Reader(json).entries();
    // Standard names become the library's, in its unit.
    for (Entry &e : entries) {
        double scale = 1;
        const ParamInfo *p = findAnyName(e.name, &scale);
        if (p == nullptr) throw SettingsError(e.line, e.name + ": no such parameter");
        if (!kept(*p)) throw SettingsError(e.line, e.name + ": not a setting a file may change");
        // With a scale of 1000, 5000 in the file becomes 5. Integer parameters are rounded, halves
        // away from zero: 2500 becomes 3.
        if (scale != 1 && !e.is_text) {
            double v = std::holds_alternative<int64_t>(e.value) ? static_cast<double>(std::get<int64_t>(e.value))
                                                                 : std::get<double>(e.value);
            v /= scale;
            if (p->type == ParamType::Float)
                e.value = v;
            else
                e.value = static_cast<int64_t>(std::llround(v));
        }
        // From here on the entry carries the library's name, which isWindow() and priority() need
        // to recognise it.
        e.name = p->name;
    }
    std::map<std::string, double> assumed;
    // For a repeated name the last value stands, as in target() below.
    for (const Entry &e : entries)
        if (!e.is_text) assumed[e.name] = numberOf(e.value);
    for (const Entry &e : entries) checkEntry(device, e, *findParam(e.name), assumed);
    // Order: freq, the frame overhead time, the window (as one), then the rest as the file gives them.
    std::vector<const Entry *> order;
    for (const Entry &e : entries) order.push_back(&e);
    // Ranks are 0 freq, 1 overhead time, 2 window, 3 the rest; priority() gives the rest 2, hence
    // the remapping. The sort must be stable: in io_line_selector 0, io_line_mode,
    // io_line_selector 1, io_line_mode, each mode belongs to the selector before it.
    std::stable_sort(order.begin(), order.end(), [](const Entry *a, const Entry *b) {
        int pa = isWindow(a->name) ? 2 : priority(a->name) < 2 ? priority(a->name) : 3;
        int pb = isWindow(b->name) ? 2 : priority(b->name) < 2 ? priority(b->name) : 3;
        return pa < pb;
    });
    std::vector<Step> steps;
    std::vector<int> lines;
    bool window_done = false;
    for (const Entry *e : order) {
        if (isWindow(e->name)) {
            // The first window entry stands for all of them; its line is reported for any of the
            // seven writes.
            if (window_done) continue;
            window_done = true;
            // Takes the last such entry, or the camera's present value for a side the file does
            // not give: with width alone, height and offsets are kept.
            auto target = [&](const char *n) -> int64_t {
                for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                    if (it->name == n) return std::get<int64_t>(it->value);
                return std::get<int64_t>(device.get(n));
            };
            for (Step &s : windowSteps(device, target("width"), target("height"), target("offsetX"), target("offsetY"))) {
                steps.push_back(s);
                lines.push_back(e->line);
            }
            continue;
        }
        steps.push_back({e->name, e->value});
        lines.push_back(e->line);
    }
    applySteps(device, steps, lines);
}

void loadSettings(Device &device, const std::string &path) {
    // Outside the try, as readFile() already puts the path in its error.
    std::string text = readFile(path);
    try {
        applySettingsJson(device, text);
    } catch (const SettingsError &e) {
        throw SettingsError(e.line(), e.message(), path);
    }
}

}  // namespace zy
