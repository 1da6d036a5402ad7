// The parameter layer: name-keyed get and set dispatch and image metadata.
#pragma once

#include <cstddef>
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

// One name of a parameter table as the parameter catalogue reads it.
struct ZyParamInfo {
    const char *name;
    int32_t type;      // the value's natural ZY_TYPE_ code; -1 where the entry takes or gives no value
    bool hex;          // get: integer text in hexadecimal
    bool command;      // set: runs an action, the value is ignored
    uint32_t refusal;  // 0, or the status every call of this entry gets (110, 109, 12)
};
// The entries of the get and the set table in order; each returns the table's size and fills at most max.
size_t zyApiParamGetTable(ZyParamInfo *out, size_t max);
size_t zyApiParamSetTable(ZyParamInfo *out, size_t max);

// A name modifier the set path checks, and one base name that takes it.
struct ZyParamModifier {
    const char *suffix;
    const char *base;
};
size_t zyApiParamModifiers(const ZyParamModifier **out);
