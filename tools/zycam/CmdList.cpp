// zycam list: the cameras the library finds, from the registry.
#include <cstdio>

#include "Commands.h"
#include "Output.h"
#include "Status.h"
#include "zyclient/Error.h"

// The camera choice and the arguments are ignored: every camera found is listed.
int cmdList(const CameraChoice &, int, char **) {
    std::vector<zy::CameraInfo> cameras;
    try {
        cameras = zy::cameras();
    } catch (const zy::Error &e) {
        return reportError(e);
    }
    // Finding nothing is reported as a failure, without printing an empty table.
    if (cameras.empty()) return reportFailure("no camera", ZY_STATUS_NO_DEVICE);
    // The widths are minimums matching the rows below; a longer value shifts its row and is not
    // cut.
    std::fprintf(out(), "%-5s %-10s %-8s %s\n", "INDEX", "SERIAL", "USER_ID", "PATH");
    for (const zy::CameraInfo &c : cameras)
        std::fprintf(out(), "%-5u %-10s %-8s %s\n", c.index, c.serial_number.c_str(), c.user_id.c_str(),
                     c.path.c_str());
    return 0;
}
