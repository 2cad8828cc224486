// The reader of [evapotranspiration] after its header: 31 lines, and the
// checks of the values read (codes 10, 17, 44, 45 and the warning for the
// single-layer methods at sub-daily steps). The file is closed at the end.
#pragma once

#include <string>
#include <string_view>

#include "app/base/section_reader.h"
#include "evapo/etpetr.h"

namespace torva {

class DiagStream;

class EtSectionReader {
 public:
  EtSectionReader(SectionReader& reader, DiagStream& diag, const std::string& name,
                  const std::string& control_file, double interval, int layers)
      : reader_(&reader),
        diag_(&diag),
        name_(name),
        control_file_(control_file),
        interval_(interval),
        layers_(layers) {}
  EtSection Read();

 private:
  SectionReader& section() { return *reader_; }
  double time_interval() const { return interval_; }
  void ReadMonthlyStream();
  void ReadCoefficientLine(int line, double* values, int count, std::string_view what);
  void ReadTrailingLines();
  void CheckValues();
  TableOutput ReadStatisticsLine(std::string_view what);

  SectionReader* reader_;
  DiagStream* diag_;
  const std::string& name_;
  const std::string& control_file_;
  double interval_;
  int layers_;
  EtSection values_;
};

}  // namespace torva
