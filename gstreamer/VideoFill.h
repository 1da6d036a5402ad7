// A camera frame into a GRAY16_LE or GRAY8 video frame.
#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <vector>

#include "zyclient/Frame.h"

namespace zysrc {

// Unpacks what the camera's buffer holds into map, laid out as info says; a cut frame's missing
// part stays black. shift: GRAY16_LE samples moved to the full 16-bit range. False for a pixel size
// other than 8, 12 or 16 bits.
bool fillVideoFrame(const zy::Frame &f, const GstVideoInfo &info, bool shift, GstMapInfo &map,
                    std::vector<uint16_t> &scratch);

}  // namespace zysrc
