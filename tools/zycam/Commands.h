// The commands of zycam. Each takes the arguments after its name and returns the exit code.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Camera.h"
#include "zyclient/Setting.h"

namespace zy {
class Device;
struct ParamInfo;
}

int cmdList(const CameraChoice &choice, int argc, char **argv);
int cmdInfo(const CameraChoice &choice, int argc, char **argv);
int cmdGet(const CameraChoice &choice, int argc, char **argv);
int cmdSet(const CameraChoice &choice, int argc, char **argv);
int cmdParams(const CameraChoice &choice, int argc, char **argv);
int cmdGrab(const CameraChoice &choice, int argc, char **argv);
int cmdFile(const CameraChoice &choice, int argc, char **argv);
int cmdUserSet(const CameraChoice &choice, int argc, char **argv);
int cmdLens(const CameraChoice &choice, int argc, char **argv);
int cmdSettings(const CameraChoice &choice, int argc, char **argv);
int cmdUserSetSave(const CameraChoice &choice, int argc, char **argv);

// zycam params --long: the parameters by group, with value, unit, what is allowed now and the standard name.
int showParamsLong(zy::Device &device);
// ", \"range\": {\"min\": .., \"max\": .., \"inc\": ..}" with the bounds now, or "" without a range.
nlohmann::ordered_json limitsJson(const zy::Device &device, const zy::ParamInfo &p);

// Applies NAME=VALUE arguments, typed as each parameter is; exit code. `applied` gets the settings made.
int applySettings(zy::Device &device, int argc, char **argv, std::vector<zy::Setting> *applied = nullptr);
