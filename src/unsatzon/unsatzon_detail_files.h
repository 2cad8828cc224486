// The single-point detail files of the soil model: the header line each
// begins with and the record buffer that collects its lines until they are
// appended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unsatzon/unsatzon_settings.h"

namespace torva {

// Bytes of a detail file's record buffer.
inline constexpr long kDetailBufferBytes = 2097152;

// The header line, with its line feed, of a detail file of the control
// point (row, col) for L soil layers and v vegetation layers.
std::string DetailFileHeader(DetailFile file, int row, int col, int layers, int vegetation_layers);
// The same for the soil-temperature file of [heat_transfer].
std::string TemperatureDetailHeader(int row, int col, int layers);
// Values of one record after its date: L + 1, or 6 v + 19 for "Otherdata".
int DetailValueCount(DetailFile file, int layers, int vegetation_layers);
// Records of one buffer: kDetailBufferBytes / (8 values + 32), at least 1.
long DetailRecordCapacity(int values);

// The lines of one detail file until they are appended to it.
struct DetailBuffer {
  DetailBuffer(std::string file, int values);
  std::string path;
  int values = 0;
  long capacity = 0;
  long used = 0;
  // Year, month, day and hour of each record.
  std::vector<std::int64_t> dates;
  std::vector<double> data;
};

}  // namespace torva
