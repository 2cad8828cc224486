// Station files: the four header rows, the search of the start date and the
// records read after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model_date.h"
#include "fuzz_support.h"
#include "meteo/station_file.h"

namespace torva {
// The model object's time key orders dates; the reader only compares keys,
// so any key of the same order stands in for it here.
long TimeKey(const ModelDate& date) {
  return ((date.year * 13L + date.month) * 32L + date.day) * 25L + date.hour;
}
}  // namespace torva

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::QuietDiag q;
  const std::string path = torva::fuzz::WriteScratch(data, size, ".txt");
  torva::fuzz::Refusable([&] {
    torva::StationFile file(q.diag, "fuzz", path, size > 0 ? data[0] % 3 : 0, 9000.0);
    file.ReadStationDescription();
    torva::ModelDate start;
    start.year = 2020;
    start.month = 5;
    start.day = 1;
    start.hour = 1;
    file.SeekStationStart(start);
    torva::ModelDate end = start;
    end.month = 12;
    end.day = 31;
    end.hour = 24;
    for (int k = 0; k < 100 && !file.NextStationRow(torva::TimeKey(end)); ++k) {
    }
    file.Rewind(start);
    file.NextStationRow(torva::TimeKey(end));
  });
  return 0;
}
