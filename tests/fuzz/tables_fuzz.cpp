// The keyed parameter tables of the control file: the soil table (as both
// programs read it), the land-use table and the irrigation table. The first
// byte of the input chooses the table (and the program), the rest is the
// section after its header, from the entry count on.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/base/model_settings.h"
#include "core/calendar.h"
#include "fuzz_support.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  torva::fuzz::QuietDiag q;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto variant =
      (data[0] & 1) != 0 ? torva::ProgramVariant::kRichards : torva::ProgramVariant::kTopmodel;
  torva::fuzz::Refusable([&] {
    switch ((data[0] >> 1) % 3) {
      case 0: {
        // The soil table is found in the control file by its header.
        const std::string text = "[soil_table]\n" + body;
        const std::string path = torva::fuzz::WriteScratch(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), ".ctl");
        torva::ReadSoilTableFile(q.diag, path, variant);
        break;
      }
      case 1: {
        std::istringstream in(body);
        torva::ReadLanduseTable(q.diag, in, variant);
        break;
      }
      default: {
        std::istringstream in(body);
        torva::ReadIrrigationTable(q.diag, in, torva::calendar::kCommonYearMonths);
        break;
      }
    }
  });
  return 0;
}
