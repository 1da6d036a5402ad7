// The register space of a camera of the library: the feature table's registers read and write the
// library's parameters, and the server's own features (pixel format, payload size, acquisition,
// transport-layer lock) go to the acquisition. No feature reaches a host path.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Features.h"
#include "RegisterSpace.h"
#include "zyclient/Device.h"

namespace gev {

// The stream's side of the acquisition features.
class Acquisition {
public:
    virtual ~Acquisition() = default;
    virtual uint16_t start() = 0;  // a GigE Vision status
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// Bytes of one image of `format`.
uint64_t imageBytes(uint32_t width, uint32_t height, uint32_t format);

class CameraSpace : public RegisterSpace {
public:
    CameraSpace(zy::Device &device, Acquisition &acquisition);

    uint16_t check(uint32_t address, size_t bytes, bool write) const override;
    uint16_t read(uint32_t address, uint8_t *out, size_t bytes) override;
    uint16_t write(uint32_t address, const uint8_t *data, size_t bytes) override;
    bool slow(uint32_t address) const override;
    uint32_t packetSizeAddress() const override;
    const std::string &xml() const override { return xml_; }
    const char *xmlName() const override;

    uint32_t pixelFormat() const;
    uint32_t payloadSize() const;

private:
    const Feature *find(uint32_t address) const;
    uint16_t readFeature(const Feature &f, uint8_t *out);
    uint16_t writeFeature(const Feature &f, const uint8_t *data);
    uint16_t writeServer(const Feature &f, uint32_t value);
    uint16_t saveUserSet();  // into the selected set
    uint32_t sensorBound(const char *name) const;  // SensorWidth/Height, WidthMax/HeightMax

    zy::Device &device_;
    Acquisition &acquisition_;
    std::string xml_;
    const Feature *table_;
    size_t count_;
    mutable std::mutex mutex_;  // the server's values below
    uint32_t pixel_format_;
    uint32_t locked_ = 0;
    std::map<uint32_t, uint32_t> written_;  // the last value of features the library cannot read
};

}  // namespace gev
