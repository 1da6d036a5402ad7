/*
 * Serves the cameras over HTTP: a page, JSON endpoints for parameters and status, and pictures as
 * JPEG, PNG, raw windows or a live stream. bind() has to succeed before the server runs, since it
 * also builds the guard and registers the routes. A request first passes the pre-routing checks,
 * then a handler finds its camera by the number in the path and talks to that camera's session or
 * its frame hub. Refusals are JSON written by one of two helpers, depending on whether a library
 * status is involved. Handlers run on connection threads and share an atomic count of
 * full-resolution answers and the stop flag.
 */
#include "Server.h"

#include <atomic>
#include <chrono>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Assets.h"
#include "Connections.h"
#include "Guard.h"
#include "ServedParams.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Error.h"
#include "zyclient/Range.h"
#include "zyclient/Unpack.h"

namespace zyserve {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The stream's Content-Type header and the line before each JPEG have to use the same text, or a
// client cannot find the parts.
const char kBoundary[] = "zyframe";

void reply(httplib::Response &res, int http, const json &body) {
    res.status = http;
    res.set_content(body.dump(), "application/json");
}

// A refusal that carries a library status: its number, name and sentence.
void refuse(httplib::Response &res, int http, uint32_t status, const std::string &detail) {
    json body = {{"status", status}, {"status_name", zy::statusName(status)}, {"sentence", zy::statusSentence(status)}};
    if (!detail.empty()) body["detail"] = detail;
    reply(res, http, body);
}

// A refusal by the server itself, before any camera is asked.
void deny(httplib::Response &res, int http, const std::string &why) { reply(res, http, json{{"error", why}}); }

// Tries the alternatives one by one; what is neither integer nor double must be the string, so the
// last get cannot throw for a variant that holds a value.
json toJson(const ParamValue &v) {
    if (const int64_t *i = std::get_if<int64_t>(&v)) return *i;
    if (const double *d = std::get_if<double>(&v)) return *d;
    return std::get<std::string>(v);
}

// What the parameter description says of a parameter (unit, group, standard name, entries) and
// the range the camera accepts now, for the page's groups, units, sliders and choices.
void describe(CameraSession &cam, const std::string &name, json *e) {
    const zy::ParamInfo *p = zy::findParam(name);
    // A name without a description leaves the entry as it was, so the page has to cope without
    // these keys.
    if (p == nullptr) return;
    (*e)["unit"] = p->unit;
    (*e)["group"] = p->group;
    (*e)["standard_name"] = p->standard_name;
    // The key is left out for a parameter without entries, instead of sending an empty list.
    if (p->entry_count > 0) {
        json entries = json::array();
        for (size_t i = 0; i < p->entry_count; ++i)
            entries.push_back({{"value", p->entries[i].value},
                               {"name", p->entries[i].name},
                               {"description", p->entries[i].description}});
        (*e)["entries"] = std::move(entries);
    }
    zy::Limits l;
    // The range appears only when the description has a minimum and the camera answers with its
    // limits. The numbers come from the camera, as they can change with other settings; only the
    // dynamic flag is taken from the description.
    if (p->range.min[0] != '\0' && cam.limits(name, &l))
        (*e)["range"] = {{"min", l.min}, {"max", l.max}, {"inc", l.inc}, {"rule", l.rule}, {"dynamic", p->range.dynamic}};
}

// Set before any check in the pre-routing handler, so refusals carry these headers too. The policy
// lets the page load scripts and styles and make connections only to its own server, so inline
// scripts and outside resources do not work; blob: and data: are open for images alone.
void secureHeaders(httplib::Response &res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
                   "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    // Frames and parameter values change from moment to moment, so a stored answer would show an
    // old state.
    res.set_header("Cache-Control", "no-store");
}

// Compares only the beginning, so "application/json; charset=utf-8" passes as well.
bool isJsonType(const std::string &type) { return type.rfind("application/json", 0) == 0; }

// httplib listens with a backlog of 5 connections: past it a client's connection waits a second
// or more for the kernel's retry, however idle the server. A listening socket takes a new backlog.
class HttpServer : public httplib::Server {
public:
    // svr_sock_ is a protected member of httplib's server, which is why this takes a derived
    // class. It needs a bound socket, so it is called after binding.
    bool widenBacklog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

// 4096 x 1024 samples, 8 MB: more than a screen shows at 1:1.
constexpr uint64_t kMaxWindowSamples = 4194304;

// Full-resolution answers (windows and snapshots) made at once: each holds a copy of its samples,
// up to a whole frame, so many connections cannot pile them up in memory.
constexpr int kMaxFullResolution = 4;
const char kBusy[] = "the server is making as many full-resolution pictures as it does at once: ask again";

// Holds one of the full-resolution places for as long as it lives, so every return path of a
// handler gives the place back. The caller has to test held() before it does the work.
class FullResolutionSlot {
public:
    // Null: no slot needed.
    explicit FullResolutionSlot(std::atomic<int> *in_use) : in_use_(in_use) {
        // fetch_add returns the count before the addition: with 3 in use the caller gets the
        // fourth place, with 4 it is refused and takes its addition back. Adding first and judging
        // the old value keeps two threads from both seeing the last place free.
        if (in_use_ != nullptr && in_use_->fetch_add(1) >= kMaxFullResolution) {
            in_use_->fetch_sub(1);
            held_ = false;
        }
    }
    ~FullResolutionSlot() {
        // A refused slot has already undone its addition; subtracting again would free a place
        // that someone else holds.
        if (in_use_ != nullptr && held_) in_use_->fetch_sub(1);
    }
    FullResolutionSlot(const FullResolutionSlot &) = delete;
    FullResolutionSlot &operator=(const FullResolutionSlot &) = delete;
    bool held() const { return held_; }

private:
    std::atomic<int> *in_use_;
    // Stays true when no slot is needed, so callers can test held() the same way in both cases.
    bool held_ = true;
};

// Connections served at once (a thread each); more wait for one of them to end.
constexpr size_t kMaxConnections = 512;

void tooLarge(httplib::Response &res) {
    // The rest of the body is never read, so the connection cannot carry another request.
    res.set_header("Connection", "close");
    deny(res, 413, "the request is too large");
}

// TooLarge and Broken are kept apart because the client gets a different answer for each: 413 or
// 400.
enum class Body { Read, TooLarge, Broken };

// The body of a write, read as it arrives and given up past `limit` bytes, chunked or not.
// A request with neither a length nor chunks has none.
Body readBody(const httplib::Request &req, const httplib::ContentReader &reader, size_t limit, std::string *body) {
    // Without either header there is nothing to wait for, and the empty body counts as read.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return Body::Read;
    bool over = false;
    const bool whole = reader([&](const char *data, size_t size) {
        // Tested before appending, so the string does not grow past the limit. With a limit of 100
        // and 90 bytes held, a piece of 20 ends the reading.
        if (body->size() + size > limit) {
            over = true;
            return false;
        }
        body->append(data, size);
        return true;
    });
    // Stopping the reader makes it report failure as well, so `over` is looked at first; otherwise
    // a body that is too large would be called broken.
    return over ? Body::TooLarge : whole ? Body::Read : Body::Broken;
}

// False with the refusal written when the body is not there whole.
bool bodyOf(const httplib::Request &req, const httplib::ContentReader &reader, size_t limit, std::string *body,
            httplib::Response &res) {
    switch (readBody(req, reader, limit, body)) {
    case Body::Read: return true;
    case Body::TooLarge: tooLarge(res); return false;
    case Body::Broken: break;
    }
    // Part of the body may still be on its way and would be taken for the next request if the
    // connection were kept.
    res.set_header("Connection", "close");
    deny(res, 400, "the body did not arrive whole");
    return false;
}

}  // namespace

Server::Server(std::vector<std::unique_ptr<CameraSession>> cameras, ServerOptions options)
    : cameras_(std::move(cameras)), options_(std::move(options)), http_(std::make_unique<HttpServer>()) {
    // httplib calls this when it begins to listen and owns the queue it gets, hence the plain new.
    http_->new_task_queue = [] { return new Connections(kMaxConnections); };
    http_->set_payload_max_length(options_.max_body);
    // Seconds and microseconds. A client that stops sending or receiving gives its thread back
    // after about this long, which matters because each connection occupies one.
    http_->set_read_timeout(5, 0);
    http_->set_write_timeout(5, 0);
    http_->set_keep_alive_timeout(5);
}

Server::~Server() {
    // The join below waits for the listening loop to end, so the loop has to be told first.
    // Destroying a thread that is still joinable would terminate the process.
    stop();
    if (thread_.joinable()) thread_.join();
}

// On false there is no guard and no route, so the server must not be run.
bool Server::bind() {
    if (options_.port == 0) {
        // With port 0 the system picks a free port. The real number is needed below, since the
        // guard compares the port in the Host header with it.
        port_ = http_->bind_to_any_port(options_.bind);
        if (port_ <= 0) return false;
    } else {
        if (!http_->bind_to_port(options_.bind, options_.port)) return false;
        port_ = options_.port;
    }
    // The cast relies on the constructor having made an HttpServer. The result is ignored because
    // the socket still listens with its earlier backlog if this fails.
    static_cast<HttpServer &>(*http_).widenBacklog(256);
    guard_ = std::make_unique<Guard>(options_.bind, port_);
    routes();
    return true;
}

// Blocks the calling thread until stop() is called from another one.
void Server::run() { http_->listen_after_bind(); }

void Server::runInBackground() {
    thread_ = std::thread([this] { http_->listen_after_bind(); });
}

void Server::stop() {
    // Set before the listener stops: a live stream looks at this flag after each wait of at most
    // 500 ms and ends itself, which frees its connection thread.
    stopping_ = true;
    http_->stop();
}

void Server::routes() {
    // Runs before routing, for pages and endpoints alike. Handled ends the request with the answer
    // already written, Unhandled passes it on to the routes.
    http_->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        secureHeaders(res);
        const std::string host = req.get_header_value("Host");
        // Comes before the method test, so reads are held to the Host rule as well as writes.
        if (!guard_->hostAllowed(host)) {
            deny(res, 403, "the Host header does not name this server");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
        if (req.method != "POST") {
            deny(res, 405, "only GET and POST are served");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A missing Origin is refused like a wrong one, so a client other than a browser has to
        // send the header itself for a write.
        if (!req.has_header("Origin") || !guard_->originAllowed(req.get_header_value("Origin"), host)) {
            deny(res, 403, "a write must come from this server's own page (Origin)");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string length = req.get_header_value("Content-Length");
        // The order of the tests matters: at most nine digits and nothing but digits, so stoul can
        // neither throw nor overflow. This refuses by the announced length before any of the body
        // is read; a chunked body has no length and is bounded while it is read.
        if (!length.empty() && (length.size() > 9 || length.find_first_not_of("0123456789") != std::string::npos ||
                                std::stoul(length) > options_.max_body)) {
            tooLarge(res);
            return httplib::Server::HandlerResponse::Handled;
        }
        // A POST with no body, such as start or stop, needs no Content-Type.
        const bool has_body = (!length.empty() && length != "0") || req.has_header("Transfer-Encoding");
        if (has_body && !isJsonType(req.get_header_value("Content-Type"))) {
            deny(res, 415, "the body must be application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http_->set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // httplib also comes here for error answers that a handler wrote; their JSON must not be
        // replaced by a general sentence.
        if (!res.body.empty()) return;
        if (res.status == 413)
            deny(res, 413, "the request is too large");
        else if (res.status == 404)
            deny(res, 404, "no such page or endpoint");
        else
            deny(res, res.status, "the request cannot be served");
    });
    http_->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            // Rethrowing is the way to reach the message inside an exception_ptr. Something not
            // derived from std::exception keeps the general text.
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        deny(res, 500, what);
    });

    // The pattern takes only the root or one lower-case name with one of three endings, so a path
    // with further slashes, digits or dots does not get here.
    http_->Get(R"(/|/[a-z]+\.(html|js|css))", [](const httplib::Request &req, httplib::Response &res) {
        const Asset *a = findAsset(req.path);
        if (a == nullptr) return deny(res, 404, "no such page");
        res.set_content(reinterpret_cast<const char *>(a->data), a->size, a->mime);
    });

    http_->Get("/api/cameras", [this](const httplib::Request &, httplib::Response &res) {
        // Made as an array from the start, so a server without cameras answers [] and not null.
        json list = json::array();
        for (size_t i = 0; i < cameras_.size(); ++i) {
            const CameraIdentity &id = cameras_[i]->identity();
            // The index is the number that the other endpoints expect in their path.
            list.push_back({{"index", i},
                            {"serial", id.serial},
                            {"user_id", id.user_id},
                            {"model", id.model},
                            {"lens", id.lens},
                            {"running", cameras_[i]->running()}});
        }
        reply(res, 200, json{{"cameras", list}});
    });

    // The camera of a request's path, or null with the refusal written.
    auto cameraOf = [this](const httplib::Request &req, httplib::Response &res) -> CameraSession * {
        const std::string n = req.matches[1];
        // The length is tested first, so stoul sees at most three digits and cannot throw. With
        // two cameras, 0 and 1 are accepted and 2 is answered with 404.
        if (n.size() > 3 || std::stoul(n) >= cameras_.size()) {
            refuse(res, 404, ZY_STATUS_NO_DEVICE, "no camera " + n);
            return nullptr;
        }
        // The session stays owned by cameras_; callers only borrow the pointer.
        return cameras_[std::stoul(n)].get();
    };

    http_->Get(R"(/api/cameras/(\d+)/params)", [cameraOf](const httplib::Request &req, httplib::Response &res) {
        CameraSession *cam = cameraOf(req, res);
        if (cam == nullptr) return;
        json list = json::array();
        for (const ServedParam &p : servedParams()) {
            json e = {{"name", p.name},       {"type", p.type}, {"readable", p.readable},      {"writable", p.writable},
                      {"command", p.command}, {"hex", p.hex},   {"description", p.description}};
            describe(*cam, p.name, &e);
            // A parameter that cannot be read is listed without a value. When reading fails, the
            // status goes into that one entry and the rest of the list is still sent.
            if (p.readable) {
                ParamValue v;
                const uint32_t st = cam->get(p.name, &v);
                if (st == ZY_STATUS_OK)
                    e["value"] = toJson(v);
                else
                    e.update(
                        {{"status", st}, {"status_name", zy::statusName(st)}, {"sentence", zy::statusSentence(st)}});
            }
            list.push_back(std::move(e));
        }
        reply(res, 200, json{{"params", list}});
    });

    http_->Post(R"(/api/cameras/(\d+)/params/([^/]+))",
                [this, cameraOf](const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader) {
                    std::string text;
                    // The body is read before the camera and the name are looked up, so a refusal
                    // after this point leaves no unread bytes on a connection that is kept open.
                    if (!bodyOf(req, reader, options_.max_body, &text, res)) return;
                    CameraSession *cam = cameraOf(req, res);
                    if (cam == nullptr) return;
                    const std::string name = req.matches[2];
                    const ServedParam *p = findServed(name);
                    if (p == nullptr)
                        return refuse(res, 404, ZY_STATUS_UNKNOWN_NAME, "this server offers no parameter of that name");
                    // The kind of the served entry decides what is accepted, so the lookup has to
                    // come first.
                    const ValueCheck c = valueFromBody(text, p->kind);
                    if (c.status != ZY_STATUS_OK) return refuse(res, 400, c.status, c.detail);
                    const uint32_t st = cam->set(p->name, c.value);
                    // 400 above means the value was malformed; 422 means it was well formed but
                    // the camera did not take it.
                    if (st != ZY_STATUS_OK) return refuse(res, 422, st, cam->refusal(p->name, st));
                    json body = {{"name", p->name}, {"value", nullptr}};
                    // Answers with what the camera holds after the write, which need not be the
                    // value sent. If that reading fails the answer is still 200 with a null value
                    // and read_status, because the write itself succeeded.
                    if (p->readable) {
                        ParamValue back;
                        const uint32_t rs = cam->get(p->name, &back);
                        if (rs == ZY_STATUS_OK)
                            body["value"] = toJson(back);
                        else
                            body["read_status"] = zy::statusName(rs);
                    }
                    reply(res, 200, body);
                });

    // Saves the current values into a user set ({"value": N}, 0 to 3): what user_set_load reads back.
    http_->Post(R"(/api/cameras/(\d+)/userset/save)", [this, cameraOf](const httplib::Request &req,
                                                                       httplib::Response &res,
                                                                       const httplib::ContentReader &reader) {
        std::string text;
        if (!bodyOf(req, reader, options_.max_body, &text, res)) return;
        CameraSession *cam = cameraOf(req, res);
        if (cam == nullptr) return;
        const ValueCheck c = valueFromBody(text, ValueKind::Int);
        if (c.status != ZY_STATUS_OK) return refuse(res, 400, c.status, c.detail);
        const auto *n = std::get_if<int64_t>(&c.value);
        // Text is let through for every kind, so a value that passed the check may still not be an
        // integer; n is null then.
        if (n == nullptr || *n < 0 || *n > 3) return refuse(res, 400, ZY_STATUS_BAD_VALUE, "user sets are 0 to 3");
        if (const uint32_t st = cam->saveUserSet(static_cast<uint32_t>(*n)))
            return refuse(res, 422, st, "the user set could not be saved");
        // keep_flash is optional and runs only after the camera has saved the set. When it fails
        // the client gets 500, although the save in the camera went through.
        if (options_.keep_flash && !options_.keep_flash())
            return refuse(res, 500, ZY_STATUS_REQUEST_FAILED, "the camera's flash file could not be written");
        reply(res, 200, json{{"saved", *n}});
    });

    http_->Post(R"(/api/cameras/(\d+)/(start|stop))", [this, cameraOf](const httplib::Request &req,
                                                                        httplib::Response &res,
                                                                        const httplib::ContentReader &reader) {
        std::string ignored;  // the verb is in the path; a body, when sent, is only bounded
        if (!bodyOf(req, reader, options_.max_body, &ignored, res)) return;
        CameraSession *cam = cameraOf(req, res);
        if (cam == nullptr) return;
        // Stopping reports no status, so only a start can be refused here.
        if (req.matches[2] == "stop") {
            cam->stop();
        } else if (const uint32_t st = cam->start()) {
            return refuse(res, 409, st, "the stream cannot be started");
        }
        // Asks the session again instead of assuming the outcome from the verb.
        reply(res, 200, json{{"running", cam->running()}});
    });

    // The newest picture, waiting a moment for one when the camera runs and none was made lately;
    // with `after`, one of another frame than that (a page asking for the next frame of a live view).
    auto pictureOf = [](CameraSession *cam, bool full, int64_t after = -1) -> std::shared_ptr<const Picture> {
        FrameHub &hub = cam->hub();
        // Announced before looking, so the capture loop can begin making pictures of the needed
        // kind while this request waits.
        hub.want(full);
        std::shared_ptr<const Picture> p = hub.latest();
        const auto fits = [full](const std::shared_ptr<const Picture> &q) {
            return q && (!full || q->hasFullResolution());
        };
        // `after` is a frame number and not a seq, since the frame number is what clients see. The
        // default of -1 matches no frame, as frame numbers are unsigned.
        const auto next = [&](const std::shared_ptr<const Picture> &q) {
            return fits(q) && static_cast<int64_t>(q->frame_number) != after;
        };
        // The latest picture is current if no frame was counted after it. With seq 40 and 55
        // published, 15 frames went by without a picture, so a running camera is asked for a new
        // one; a stopped camera will make none, and the old one has to do.
        if (next(p) && (p->seq == hub.published() || !cam->running())) return p;
        const auto end = std::chrono::steady_clock::now() + 2s;
        // Short waits within the two seconds let the loop notice a camera that stops. As the end
        // is tested only between waits, the whole can take up to about 2.5 s.
        for (uint64_t seq = p ? p->seq : 0; std::chrono::steady_clock::now() < end;) {
            std::shared_ptr<const Picture> q = hub.waitNewer(seq, 500ms);
            if (next(q)) return q;
            // This picture was newer but unsuitable, perhaps a preview made before full resolution
            // was wanted. Moving past it keeps the next wait from returning it at once.
            if (q) seq = q->seq;
            if (!cam->running()) break;
        }
        // Falls back to the picture found at the beginning, even if it is the very frame named by
        // `after`; the caller recognises that by its number.
        return fits(p) ? p : nullptr;
    };

    http_->Get(R"(/api/cameras/(\d+)/status)", [cameraOf, pictureOf](const httplib::Request &req,
                                                                                 httplib::Response &res) {
        CameraSession *cam = cameraOf(req, res);
        if (cam == nullptr) return;
        FrameHub &hub = cam->hub();
        // Asking for the status counts as wanting previews, so a page that polls keeps them
        // coming. It is fetched before the body is filled, so the rate and counts below are those
        // after the wait.
        std::shared_ptr<const Picture> p = pictureOf(cam, false);
        // Default values for a camera without a picture yet: a client finds frame, lost and
        // underrun in every answer, while size, histogram and header appear only with a picture.
        json body = {{"running", cam->running()},
                     {"fps", hub.fps()},
                     {"published", hub.published()},
                     {"viewers", hub.viewers()},
                     {"frame", nullptr},
                     {"lost", 0},
                     {"underrun", 0}};
        if (const uint32_t ls = cam->loopStatus()) body["loop_status"] = zy::statusName(ls);
        if (p) {
            // Sizes are those of the whole frame, even when only a smaller preview was kept,
            // whereas the histogram is made from the preview's samples. The product is formed in
            // size_t so that it does not wrap at 32 bits.
            body.update({{"frame", p->frame_number},
                         {"lost", p->lost},
                         {"underrun", p->underrun},
                         {"width", p->fullWidth()},
                         {"height", p->fullHeight()},
                         {"bits", p->bits},
                         {"frame_bytes", zy::packedBytes(size_t{p->fullWidth()} * p->fullHeight(), p->bits)},
                         {"histogram", foldHistogram(p->histogram(), 256)},
                         {"header", p->header}});
        }
        reply(res, 200, body);
    });

    http_->Get(R"(/api/cameras/(\d+)/(frame\.jpg|snapshot\.png))",
               [this, cameraOf, pictureOf](const httplib::Request &req, httplib::Response &res) {
                   CameraSession *cam = cameraOf(req, res);
                   if (cam == nullptr) return;
                   const bool png = req.matches[2] == "snapshot.png";
                   // Only the PNG needs a slot, as the JPEG is made once per picture and shared.
                   // The slot is held through the wait for a picture and the encoding, until the
                   // handler returns.
                   FullResolutionSlot slot(png ? &full_resolution_ : nullptr);
                   if (!slot.held()) return refuse(res, 503, ZY_STATUS_NO_MEMORY, kBusy);
                   std::shared_ptr<const Picture> p = pictureOf(cam, png);
                   if (!p) return refuse(res, 503, ZY_STATUS_TIMEOUT, "no frame yet: start the camera");
                   res.set_header("X-Frame-Number", std::to_string(p->frame_number));
                   if (!png) {
                       // Contrast is adjusted unless the request says auto=0.
                       std::shared_ptr<const std::string> jpeg = p->preview(req.get_param_value("auto") != "0");
                       return res.set_content(*jpeg, "image/jpeg");
                   }
                   std::vector<uint16_t> samples;
                   // Asks for the entire frame, which comes from the packed payload if that was
                   // kept and otherwise from the samples of a picture with step 1.
                   if (!p->window(0, 0, p->fullWidth(), p->fullHeight(), &samples))
                       return refuse(res, 503, ZY_STATUS_BAD_SIZE, "the frame could not be unpacked");
                   res.set_header("Content-Disposition",
                                  "attachment; filename=\"zycam_frame_" + std::to_string(p->frame_number) + ".png\"");
                   res.set_content(encodePng16(GreyView{samples.data(), p->fullWidth(), p->fullHeight(), p->bits}),
                                   "image/png");
               });

    // A window of the frame at full resolution, as little-endian 16-bit samples row by row, for the
    // page's 1:1 and zoomed views and the value under the cursor.
    http_->Get(R"(/api/cameras/(\d+)/window)",
               [this, cameraOf, pictureOf](const httplib::Request &req, httplib::Response &res) {
                   CameraSession *cam = cameraOf(req, res);
                   if (cam == nullptr) return;
                   uint32_t box[4] = {0, 0, 0, 0};
                   const char *keys[4] = {"x", "y", "w", "h"};
                   for (int i = 0; i < 4; ++i) {
                       const std::string v = req.get_param_value(keys[i]);
                       // At most five digits, so the largest value is 99999 and stoul cannot fail.
                       if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos)
                           return refuse(res, 400, ZY_STATUS_BAD_VALUE, std::string("the window needs ") + keys[i] +
                                                                            ", a whole number below 100000");
                       box[i] = static_cast<uint32_t>(std::stoul(v));
                   }
                   // Multiplied in 64 bits, because 99999 x 99999 is about ten thousand million
                   // and would wrap in 32. A window of 4096 x 1024 just passes; one row more is
                   // refused.
                   if (uint64_t{box[2]} * box[3] > kMaxWindowSamples)
                       return refuse(res, 413, ZY_STATUS_BAD_SIZE, "a window of at most 4194304 samples is sent");
                   const std::string after = req.get_param_value("after");
                   // Ten digits hold every 32-bit frame number and fit a long long. Unlike the
                   // window's own values, a malformed `after` is not refused but treated as
                   // absent.
                   const bool numbered = !after.empty() && after.size() <= 10 &&
                                         after.find_first_not_of("0123456789") == std::string::npos;
                   // Taken only after the request has been checked, so a malformed one does not
                   // occupy a place.
                   FullResolutionSlot slot(&full_resolution_);
                   if (!slot.held()) return refuse(res, 503, ZY_STATUS_NO_MEMORY, kBusy);
                   std::shared_ptr<const Picture> p = pictureOf(cam, true, numbered ? std::stoll(after) : -1);
                   if (!p) return refuse(res, 503, ZY_STATUS_TIMEOUT, "no frame yet: start the camera");
                   std::vector<uint16_t> samples;
                   // False also for a window without width or height, which therefore gets 416
                   // too.
                   if (!p->window(box[0], box[1], box[2], box[3], &samples))
                       return refuse(res, 416, ZY_STATUS_BAD_VALUE,
                                     "the window leaves the frame of " + std::to_string(p->fullWidth()) + "x" +
                                         std::to_string(p->fullHeight()));
                   std::string bytes(samples.size() * 2, '\0');
                   for (size_t i = 0; i < samples.size(); ++i) {
                       // Splitting by hand fixes the byte order whatever the host uses: sample
                       // 0x0ABC is sent as BC 0A.
                       bytes[2 * i] = static_cast<char>(samples[i] & 0xFF);
                       bytes[2 * i + 1] = static_cast<char>(samples[i] >> 8);
                   }
                   // A client can send this number back as `after` to get a different frame next
                   // time.
                   res.set_header("X-Frame-Number", std::to_string(p->frame_number));
                   res.set_header("X-Bits", std::to_string(p->bits));
                   res.set_header("X-Frame-Size", std::to_string(p->fullWidth()) + "x" + std::to_string(p->fullHeight()));
                   res.set_content(bytes, "application/octet-stream");
               });

    http_->Get(R"(/api/cameras/(\d+)/stream\.mjpg)",
               [this, cameraOf](const httplib::Request &req, httplib::Response &res) {
                   CameraSession *cam = cameraOf(req, res);
                   if (cam == nullptr) return;
                   // Taken before the stream is set up, and given back by the callback that
                   // httplib runs when the stream's content provider is released.
                   if (!cam->hub().joinViewer(options_.max_viewers))
                       return refuse(res, 503, ZY_STATUS_NO_MEMORY, "too many viewers of this camera");
                   const bool auto_contrast = req.get_param_value("auto") != "0";
                   FrameHub *hub = &cam->hub();
                   // The provider runs again and again after this handler has returned, so the
                   // last seq sent lives on the heap. It begins at 0, below every published seq,
                   // so a picture that is already there is sent at once.
                   auto seq = std::make_shared<uint64_t>(0);
                   res.set_chunked_content_provider(
                       std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
                       [this, hub, auto_contrast, seq](size_t, httplib::DataSink &sink) {
                           // Hands over the newest picture, not the next in line, so a client that
                           // writes slowly jumps ahead instead of falling behind.
                           std::shared_ptr<const Picture> p = hub->waitNewer(*seq, 500ms);
                           if (stopping_) return false;
                           // A time-out is no error: true asks httplib to call again, so the
                           // stream stays open while the camera makes no pictures.
                           if (!p) return true;
                           *seq = p->seq;
                           // Viewers with the same contrast setting share one encoded JPEG per
                           // picture.
                           const std::shared_ptr<const std::string> jpeg = p->preview(auto_contrast);
                           const std::string head =
                               std::string("--") + kBoundary +
                               "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg->size()) +
                               "\r\nX-Frame-Number: " + std::to_string(p->frame_number) + "\r\n\r\n";
                           // The write can block on a slow client. Letting the picture go first
                           // means only the JPEG text is held meanwhile, and the sample buffers
                           // can return to their pool.
                           p.reset();
                           // A failed write returns false, which ends the stream for this viewer.
                           return sink.write(head.data(), head.size()) && sink.write(jpeg->data(), jpeg->size()) &&
                                  sink.write("\r\n", 2);
                       },
                       [hub](bool) { hub->leaveViewer(); });
               });
}

}  // namespace zyserve
