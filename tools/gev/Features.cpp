// The feature table and its GenICam description, kept together so that both can be replaced at once
// by the ones generated from the parameter description.
#include "Features.h"

namespace gev {

namespace {

const Feature kFeatures[] = {
    {"Width", 0x10000, 4, Kind::Int, "width", true, true, true, false},
    {"Height", 0x10004, 4, Kind::Int, "height", true, true, true, false},
    {"OffsetX", 0x10008, 4, Kind::Int, "offsetX", true, true, true, false},
    {"OffsetY", 0x1000C, 4, Kind::Int, "offsetY", true, true, true, false},
    {"PixelFormat", 0x10010, 4, Kind::Enum, nullptr, true, true, true, false},
    {"PayloadSize", 0x10014, 4, Kind::Int, nullptr, true, false, false, false},
    {"ExposureTime", 0x10018, 4, Kind::Float, "exposure", true, true, false, false},
    {"Gain", 0x1001C, 4, Kind::Float, "gain", true, true, false, false},
    {"TriggerMode", 0x10020, 4, Kind::Enum, "trigger_mode", true, true, false, false},
    {"TestImage", 0x10024, 4, Kind::Enum, "test_image", false, true, false, false},
    {"AcquisitionMode", 0x10028, 4, Kind::Enum, nullptr, true, true, true, false},
    {"AcquisitionStart", 0x1002C, 4, Kind::Command, nullptr, true, true, false, true},
    {"AcquisitionStop", 0x10030, 4, Kind::Command, nullptr, true, true, false, false},
    {"UserSetSelector", 0x10034, 4, Kind::Enum, "user_set_selector", false, true, false, false},
    {"UserSetLoad", 0x10038, 4, Kind::Command, "user_set_load", true, true, true, true},
    {"UserSetSave", 0x1003C, 4, Kind::Command, "user_set_save", true, true, false, true},
    {"TLParamsLocked", 0x10040, 4, Kind::Int, nullptr, true, true, false, false},
    {"DeviceTemperature", 0x10044, 4, Kind::Float, "device_temperature", true, false, false, false},
    {"DeviceClockFrequency", 0x10048, 4, Kind::Float, "freq", true, true, false, false, 1e6},
    {"Timestamp", 0x1004C, 8, Kind::Int, "device_timestamp", true, false, false, false, 1000},
    {"SensorWidth", 0x10054, 4, Kind::Int, nullptr, true, false, false, false},
    {"SensorHeight", 0x10058, 4, Kind::Int, nullptr, true, false, false, false},
    {"WidthMax", 0x1005C, 4, Kind::Int, nullptr, true, false, false, false},
    {"HeightMax", 0x10060, 4, Kind::Int, nullptr, true, false, false, false},
    {"GevSCPSPacketSize", 0x10064, 4, Kind::Int, nullptr, true, true, false, false},
    {"DeviceFirmwareVersion", 0x10100, 32, Kind::String, "device_firmware_version", true, false, false, false},
};

// Integer and float registers are big-endian words in the feature block at 0x10000; the device's
// texts are the bootstrap's; the transport layer's registers are the stream channel's.
const char kXml[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="zyApiCamera" VendorName="zyApi" ToolTip="A camera of the zyApi library"
    StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="5A594150-4743-4556-8000-000000000001" VersionGuid="5A594150-4743-4556-8000-000000000002"
    xmlns="http://www.genicam.org/GenApi/Version_1_1"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">

  <Category Name="Root" NameSpace="Standard">
    <pFeature>DeviceControl</pFeature>
    <pFeature>ImageFormatControl</pFeature>
    <pFeature>AcquisitionControl</pFeature>
    <pFeature>AnalogControl</pFeature>
    <pFeature>UserSetControl</pFeature>
    <pFeature>TransportLayerControl</pFeature>
  </Category>

  <Category Name="DeviceControl" NameSpace="Standard">
    <pFeature>DeviceVendorName</pFeature>
    <pFeature>DeviceModelName</pFeature>
    <pFeature>DeviceVersion</pFeature>
    <pFeature>DeviceFirmwareVersion</pFeature>
    <pFeature>DeviceSerialNumber</pFeature>
    <pFeature>DeviceUserID</pFeature>
    <pFeature>DeviceTemperature</pFeature>
    <pFeature>DeviceClockFrequency</pFeature>
    <pFeature>Timestamp</pFeature>
  </Category>
  <StringReg Name="DeviceVendorName" NameSpace="Standard">
    <Address>0x48</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceModelName" NameSpace="Standard">
    <Address>0x68</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceVersion" NameSpace="Standard">
    <Address>0x88</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceFirmwareVersion" NameSpace="Standard">
    <Address>0x10100</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceSerialNumber" NameSpace="Standard">
    <Address>0xD8</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceUserID" NameSpace="Standard">
    <Address>0xE8</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>
  <Float Name="DeviceTemperature" NameSpace="Standard">
    <pValue>DeviceTemperatureReg</pValue><Unit>C</Unit>
  </Float>
  <FloatReg Name="DeviceTemperatureReg">
    <Address>0x10044</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess>
  </FloatReg>
  <Float Name="DeviceClockFrequency" NameSpace="Standard">
    <pValue>DeviceClockFrequencyReg</pValue><Min>120000000</Min><Max>480000000</Max><Unit>Hz</Unit>
  </Float>
  <FloatReg Name="DeviceClockFrequencyReg">
    <Address>0x10048</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess>
  </FloatReg>
  <IntReg Name="SensorWidth" NameSpace="Standard">
    <Address>0x10054</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="SensorHeight" NameSpace="Standard">
    <Address>0x10058</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="WidthMax" NameSpace="Standard">
    <Address>0x1005C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="HeightMax" NameSpace="Standard">
    <Address>0x10060</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="Timestamp" NameSpace="Standard">
    <Address>0x1004C</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>

  <Category Name="ImageFormatControl" NameSpace="Standard">
    <pFeature>SensorWidth</pFeature>
    <pFeature>SensorHeight</pFeature>
    <pFeature>WidthMax</pFeature>
    <pFeature>HeightMax</pFeature>
    <pFeature>Width</pFeature>
    <pFeature>Height</pFeature>
    <pFeature>OffsetX</pFeature>
    <pFeature>OffsetY</pFeature>
    <pFeature>PixelFormat</pFeature>
    <pFeature>TestImage</pFeature>
  </Category>
  <Integer Name="Width" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>WidthReg</pValue><Min>16</Min><Max>5120</Max><Inc>16</Inc>
  </Integer>
  <IntReg Name="WidthReg">
    <Address>0x10000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Height" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>HeightReg</pValue><Min>2</Min><Max>3840</Max><Inc>2</Inc>
  </Integer>
  <IntReg Name="HeightReg">
    <Address>0x10004</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="OffsetX" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>OffsetXReg</pValue><Min>0</Min><Max>5104</Max><Inc>16</Inc>
  </Integer>
  <IntReg Name="OffsetXReg">
    <Address>0x10008</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="OffsetY" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>OffsetYReg</pValue><Min>0</Min><Max>3838</Max><Inc>1</Inc>
  </Integer>
  <IntReg Name="OffsetYReg">
    <Address>0x1000C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="PixelFormat" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <EnumEntry Name="Mono8" NameSpace="Standard"><Value>0x01080001</Value></EnumEntry>
    <EnumEntry Name="Mono12p" NameSpace="Standard"><Value>0x010C0047</Value></EnumEntry>
    <EnumEntry Name="Mono16" NameSpace="Standard"><Value>0x01100007</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatReg">
    <Address>0x10010</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="TestImage">
    <ToolTip>The ramp (x + y) mod 4096 instead of the sensor's picture</ToolTip>
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Ramp"><Value>1</Value></EnumEntry>
    <pValue>TestImageReg</pValue>
  </Enumeration>
  <IntReg Name="TestImageReg">
    <Address>0x10024</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="PayloadSize" NameSpace="Standard">
    <pValue>PayloadSizeReg</pValue>
  </Integer>
  <IntReg Name="PayloadSizeReg">
    <Address>0x10014</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>

  <Category Name="AcquisitionControl" NameSpace="Standard">
    <pFeature>AcquisitionMode</pFeature>
    <pFeature>AcquisitionStart</pFeature>
    <pFeature>AcquisitionStop</pFeature>
    <pFeature>ExposureTime</pFeature>
    <pFeature>TriggerMode</pFeature>
    <pFeature>PayloadSize</pFeature>
  </Category>
  <Enumeration Name="AcquisitionMode" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <EnumEntry Name="Continuous" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <pValue>AcquisitionModeReg</pValue>
  </Enumeration>
  <IntReg Name="AcquisitionModeReg">
    <Address>0x10028</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="AcquisitionStart" NameSpace="Standard">
    <pValue>AcquisitionStartReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="AcquisitionStartReg">
    <Address>0x1002C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="AcquisitionStop" NameSpace="Standard">
    <pValue>AcquisitionStopReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="AcquisitionStopReg">
    <Address>0x10030</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Float Name="ExposureTime" NameSpace="Standard">
    <pValue>ExposureTimeReg</pValue><Min>1</Min><Max>10000000</Max><Unit>us</Unit>
  </Float>
  <FloatReg Name="ExposureTimeReg">
    <Address>0x10018</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess>
  </FloatReg>
  <Enumeration Name="TriggerMode" NameSpace="Standard">
    <EnumEntry Name="Off" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <pValue>TriggerModeReg</pValue>
  </Enumeration>
  <IntReg Name="TriggerModeReg">
    <Address>0x10020</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>

  <Category Name="AnalogControl" NameSpace="Standard">
    <pFeature>Gain</pFeature>
  </Category>
  <Float Name="Gain" NameSpace="Standard">
    <ToolTip>The sensor's gain code; 32 is the factory default</ToolTip>
    <pValue>GainReg</pValue><Min>1</Min><Max>63</Max>
  </Float>
  <FloatReg Name="GainReg">
    <Address>0x1001C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess>
  </FloatReg>

  <Category Name="UserSetControl" NameSpace="Standard">
    <pFeature>UserSetSelector</pFeature>
    <pFeature>UserSetLoad</pFeature>
    <pFeature>UserSetSave</pFeature>
  </Category>
  <Enumeration Name="UserSetSelector" NameSpace="Standard">
    <EnumEntry Name="UserSet0"><Value>0</Value></EnumEntry>
    <EnumEntry Name="UserSet1" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <EnumEntry Name="UserSet2" NameSpace="Standard"><Value>2</Value></EnumEntry>
    <EnumEntry Name="UserSet3" NameSpace="Standard"><Value>3</Value></EnumEntry>
    <pValue>UserSetSelectorReg</pValue>
  </Enumeration>
  <IntReg Name="UserSetSelectorReg">
    <Address>0x10034</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="UserSetLoad" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>UserSetLoadReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="UserSetLoadReg">
    <Address>0x10038</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="UserSetSave" NameSpace="Standard">
    <pValue>UserSetSaveReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="UserSetSaveReg">
    <Address>0x1003C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>

  <Category Name="TransportLayerControl" NameSpace="Standard">
    <pFeature>TLParamsLocked</pFeature>
    <pFeature>GevSCPSPacketSize</pFeature>
    <pFeature>GevSCPSFireTestPacket</pFeature>
    <pFeature>GevSCPD</pFeature>
    <pFeature>GevHeartbeatTimeout</pFeature>
    <pFeature>GevTimestampTickFrequency</pFeature>
  </Category>
  <Integer Name="TLParamsLocked" NameSpace="Standard">
    <Visibility>Invisible</Visibility>
    <pValue>TLParamsLockedReg</pValue><Min>0</Min><Max>1</Max>
  </Integer>
  <IntReg Name="TLParamsLockedReg">
    <Address>0x10040</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevSCPSPacketSize" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>GevSCPSPacketSizeReg</pValue><Min>576</Min><Max>65000</Max><Inc>4</Inc>
  </Integer>
  <IntReg Name="GevSCPSPacketSizeReg">
    <Address>0x10064</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="GevSCPSFireTestPacket" NameSpace="Standard">
    <pValue>GevSCPSFireTestPacketReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <MaskedIntReg Name="GevSCPSFireTestPacketReg">
    <Address>0xD04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Bit>0</Bit><Endianess>BigEndian</Endianess>
  </MaskedIntReg>
  <Integer Name="GevSCPD" NameSpace="Standard">
    <pValue>GevSCPDReg</pValue><Min>0</Min><Max>1000000</Max>
  </Integer>
  <IntReg Name="GevSCPDReg">
    <Address>0xD08</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevHeartbeatTimeout" NameSpace="Standard">
    <pValue>GevHeartbeatTimeoutReg</pValue><Min>500</Min><Max>600000</Max><Unit>ms</Unit>
  </Integer>
  <IntReg Name="GevHeartbeatTimeoutReg">
    <Address>0x938</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevTimestampTickFrequency" NameSpace="Standard">
    <pValue>GevTimestampTickFrequencyReg</pValue>
  </Integer>
  <IntReg Name="GevTimestampTickFrequencyReg">
    <Address>0x93C</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>

  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)xml";

}  // namespace

const Feature *features(size_t *count) {
    *count = sizeof kFeatures / sizeof kFeatures[0];
    return kFeatures;
}
const char *featureXml() { return kXml; }
const char *featureXmlName() { return "zyApi.xml"; }

}  // namespace gev
