// Just enough JSON for zycam's --json output.
#pragma once

#include <string>

// The text as a JSON string, quotes included.
std::string jsonString(const std::string &text);
