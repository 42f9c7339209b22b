/*
 * Checks the whole description text, byte for byte, for one device with one service. It covers
 * field order, indentation, CRLF line ends, escaping, left-out optional fields and the service
 * URLs.
 */
#include "upnp/sdk/description.h"

#include <gtest/gtest.h>

#include "upnp/sdk/device_host.h"
#include "upnp/sdk/service.h"

namespace upnp::sdk {
namespace {

TEST(DescriptionTest, WritesTheFieldsInOrderWithCrLfAndAbsoluteServiceUrls) {
  DeviceDescription d;
  d.deviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";
  // The `&`, `<` and `>` must come out as `&amp;`, `&lt;` and `&gt;` in friendlyName.
  d.friendlyName = "Den & <TV>";
  d.manufacturer = "M";
  d.modelName = "N";
  // dlnaDoc is the only optional field set. So modelNumber, presentationURL and X_DLNACAP must be
  // absent, while the empty required fields still appear.
  d.dlnaDoc = "DMR-1.50";
  d.uuid = "0f2c3d4e-0000-4000-8000-000000000001";
  // The expected text pins down Service's URLs. The SCPD and control URLs come out as
  // `/T//scpd.xml` and `/T//control.xml`, and the relative `T/Other/event.xml` set below is
  // written as `/T/Other/event.xml`.
  auto service = std::make_shared<Service>(nullptr, "urn:x:service:T:1", "urn:x:serviceId:T", "T");
  service->SetEventSubURL("T/Other/event.xml");
  EXPECT_EQ(BuildDeviceDescription(d, {service}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" "
            "xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">\r\n"
            "  <specVersion>\r\n    <major>1</major>\r\n    <minor>0</minor>\r\n"
            "  </specVersion>\r\n"
            "  <device>\r\n"
            "    <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>\r\n"
            "    <friendlyName>Den &amp; &lt;TV&gt;</friendlyName>\r\n"
            "    <manufacturer>M</manufacturer>\r\n"
            "    <manufacturerURL></manufacturerURL>\r\n"
            "    <modelDescription></modelDescription>\r\n"
            "    <modelName>N</modelName>\r\n"
            "    <modelURL></modelURL>\r\n"
            "    <serialNumber></serialNumber>\r\n"
            "    <UDN>uuid:0f2c3d4e-0000-4000-8000-000000000001</UDN>\r\n"
            "    <dlna:X_DLNADOC xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">DMR-1.50"
            "</dlna:X_DLNADOC>\r\n"
            "    <serviceList>\r\n"
            "      <service>\r\n"
            "        <serviceType>urn:x:service:T:1</serviceType>\r\n"
            "        <serviceId>urn:x:serviceId:T</serviceId>\r\n"
            "        <SCPDURL>/T//scpd.xml</SCPDURL>\r\n"
            "        <controlURL>/T//control.xml</controlURL>\r\n"
            "        <eventSubURL>/T/Other/event.xml</eventSubURL>\r\n"
            "      </service>\r\n"
            "    </serviceList>\r\n"
            "  </device>\r\n"
            "</root>\r\n");
}

}  // namespace
}  // namespace upnp::sdk
