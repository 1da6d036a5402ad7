// The caps zysrc can produce, for its pad template and the devices its provider lists.
#pragma once

#define ZY_SRC_CAPS                                                                            \
    "video/x-raw, format = (string) { GRAY16_LE, GRAY8 }, width = (int) [ 1, MAX ], height = " \
    "(int) [ 1, MAX ], framerate = (fraction) [ 0/1, MAX ]"
