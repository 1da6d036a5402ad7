// The parameter layer: name-keyed get and set dispatch and image metadata.
#pragma once

#include <cstdint>

struct ZyDevice;

// Bodies of zyGetParam and zySetParam.
uint32_t zyApiParamGet(ZyDevice *pDev, const char *name, void *val, uint32_t *size, uint32_t *type);
uint32_t zyApiParamSet(ZyDevice *pDev, const char *name, const void *val, uint32_t size, uint32_t type);

// Splits "base:suffix"; both outputs hold kParamTextSize bytes. False when a part does not fit.
bool SplitParamName(const char *name, char *suffix, char *base_name);
uint32_t ParseParamInt(const void *val, uint32_t size, uint32_t type, uint32_t *out);
uint32_t ParseParamFloat(const void *val, uint32_t size, uint32_t type, float *out);

uint32_t zyApiGetImageMetaData(const void *image, int32_t selector, uint32_t *meta_value);
