// The verbs of zycam. Each returns the process exit code.
#pragma once

#include "Camera.h"

int cmdList(int argc, char **argv);
int cmdInfo(const CameraChoice &choice, int argc, char **argv);
int cmdGet(const CameraChoice &choice, int argc, char **argv);
int cmdSet(const CameraChoice &choice, int argc, char **argv);
int cmdParams(const CameraChoice &choice, int argc, char **argv);
int cmdGrab(const CameraChoice &choice, int argc, char **argv);
int cmdFile(const CameraChoice &choice, int argc, char **argv);
int cmdUserSet(const CameraChoice &choice, int argc, char **argv);
int cmdLens(const CameraChoice &choice, int argc, char **argv);

// Applies NAME=VALUE arguments, typed as each parameter is; exit code.
int applySettings(HANDLE h, int argc, char **argv);
