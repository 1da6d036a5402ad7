// The parameter layer's value encoders: deliver one value in the caller's
// requested type (0 int32, 1 float, 2 text, 3 int64) or answer a type query (val null).
#pragma once

#include <cstdint>

enum : uint32_t { ParamTypeInt = 0, ParamTypeFloat = 1, ParamTypeString = 2, ParamTypeInt64 = 3 };

// Text items are read through a buffer of this size; a text query reports it.
constexpr uint32_t kParamTextSize = 260;

uint32_t ReturnParamInt(void *val, uint32_t *size, uint32_t *type, uint32_t value);
uint32_t ReturnParamIntHex(void *val, uint32_t *size, uint32_t *type, uint32_t value);
uint32_t ReturnParamInt64(void *val, uint32_t *size, uint32_t *type, int64_t value);
uint32_t ReturnParamInt64Hex(void *val, uint32_t *size, uint32_t *type, int64_t value);
uint32_t ReturnParamFloat(void *val, uint32_t *size, uint32_t *type, float value);
uint32_t ReturnParamString(void *val, uint32_t *size, uint32_t *type, const char *value);
