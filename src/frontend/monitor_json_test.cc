// The monitoring records' documents take the decoded link from the record, whatever its printout
// shows.

#include "frontend/monitor_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace kvx {
namespace {

using Document = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Creates a fresh object, writes the record's fields and prints it without whitespace, so the
// expectations compare exact JSON text in field order. The object and the printed text are
// released by their unique_ptr deleters.
template <typename R>
std::string fields_of(const R& r) {
  Document object(cJSON_CreateObject(), cJSON_Delete);
  write_monitor_json(object.get(), &r);
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()),
                                                    cJSON_free);
  return text.get();
}

TEST(MonitorJson, PcieLinkFromTheRecord) {
  PcieInfoRecord gen1;
  gen1.controller = 1;
  gen1.type = 1;
  gen1.lanes = 4;
  // The expected generation and speed come from the generation and link_speed_gbps fields, not
  // from type_text.
  gen1.type_text = "PCIe Gen1     2.5Gb/s";
  gen1.generation = 1;
  gen1.link_speed_gbps = 2.5;
  EXPECT_EQ(fields_of(gen1),
            R"({"controller":1,"host_connected":true,"generation":1,"link_speed_gbps":2.5,)"
            R"("type_code":1,"lanes":4,"lanes_code":4})");
  // Type 9 with no generation set still gives host_connected true. Generation, speed and lanes
  // come out null, since lanes 0 is outside the known range.
  PcieInfoRecord unknown;
  unknown.type = 9;
  unknown.lanes = 0;
  EXPECT_EQ(fields_of(unknown),
            R"({"controller":0,"host_connected":true,"generation":null,"link_speed_gbps":null,)"
            R"("type_code":9,"lanes":null,"lanes_code":0})");
}

TEST(MonitorJson, DiskInterfaceAndLinkFromTheRecord) {
  struct Case {
    DiskInterface interface;
    std::optional<double> gbps;
    std::string fields;
  };
  const Case cases[] = {
      {DiskInterface::kSas, 12, R"("interface":"sas","link_speed_gbps":12,)"},
      {DiskInterface::kNvme, 2.5, R"("interface":"nvme","link_speed_gbps":2.5,)"},
      {DiskInterface::kSata, std::nullopt, R"("interface":"sata","link_speed_gbps":null,)"},
      {DiskInterface::kUnknown, std::nullopt, R"("interface":"unknown","link_speed_gbps":null,)"},
  };
  for (const Case& c : cases) {
    DiskInfoRecord r;
    // The type is the same in every case, so only interface and link speed differ. The search
    // spans from logical_port to type_code, which also pins the field order.
    r.type = 0x24;
    r.interface = c.interface;
    r.link_speed_gbps = c.gbps;
    const std::string json = fields_of(r);
    EXPECT_NE(json.find(R"("logical_port":0,)" + c.fields + R"("type_code":"0x24",)"),
              std::string::npos)
        << json;
  }
}

}  // namespace
}  // namespace kvx
