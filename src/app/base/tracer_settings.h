// Substance-transport settings: the [substance_transport] section of the
// control file gives the number of tracers and one line of keywords per
// tracer, read here into a table of TracerDescription records that the
// sub-models and the discharge routing share.
#pragma once

#include <string>
#include <vector>

#include "app/base/model_object.h"
#include "app/base/model_settings.h"
#include "core/error_codes.h"

namespace torva {

class DiagStream;

inline constexpr int kMaxTracers = 9;

struct TracerDescription {
  std::string name;     // first three characters of the line's first word, lower-cased,
                        // padded with '_'
  int radioactive = 0;  // 1: radioactive, 0: not
  int evaporating = 0;  // 1: evaporating, 0: not
  double min_conc = 0.0;
  double max_conc = 0.0;
  double half_time = 0.0;     // [d]; -9999 for a tracer that is not radioactive
  double gwini = 0.0;         // initial concentration in the groundwater
  double soilini = 0.0;       // initial concentration in the soil
  double decay_factor = 0.0;  // [1/step]; set by each sub-model's tracer set-up
  std::string path;           // put in front of the tracer's output file names
  std::string statext;        // extension of the tracer's statistics files
  std::string gridext;        // extension of the tracer's grid files
  int statcode = 0;
  int gridcode = 0;
};

// The section as read: the count as written, and the table of count + 1
// records (record 0 empty, records 1..count in line order); no table when the
// count is 0 or less.
struct TracerSettings {
  int count = 0;
  std::vector<TracerDescription> table;
};

// Parses the line of tracer `number` (from 1) of `count`; `table` holds the
// records 0..number-1 read before it. Errors are FATAL 59 (a short name that
// an earlier tracer has) and 56 (every other fault of the line).
TracerDescription ParseTracerLine(DiagStream& diag, const std::string& line, int number, int count,
                                  const std::vector<TracerDescription>& table);

// Reads [substance_transport] from the (preprocessed) control file. Errors are
// FATAL: 28 and 11 when the file cannot be opened or closed, 17 when the
// section or the count is missing, 58 for more than nine tracers, 56 and 59
// for faults of the tracer lines and 56 when the file ends before them.
TracerSettings ReadTracerSettings(DiagStream& diag, const std::string& control_file);

// The substance-transport settings object of an application: reads the
// section of the control file named in the settings at construction and
// keeps the count and the table. A failure throws its FATAL code (103 for
// any other error).
class tracer_ini_class : public modelobject {
 public:
  explicit tracer_ini_class(const ModelSettings& settings);

  int count() const { return tracers_.count; }
  const std::vector<TracerDescription>& table() const { return tracers_.table; }

  // Releases the table, then the model-object part.
  void DeleteModule() override;

 private:
  TracerSettings tracers_;
};

}  // namespace torva
