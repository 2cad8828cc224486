/*
 * Implements the parts of the model object that need no grid layout: date keys, the log,
 * fatal-error texts, running statistics and path building. Statistics run as reset, add, get: the
 * adds only accumulate weighted sums, and the summary derives mean and deviation from them without
 * clearing anything. Binary grid writes feed the same accumulators, so such a write replaces
 * whatever a caller had collected.
 */
#include "app/base/model_object.h"

#include <cmath>
#include <ctime>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution.h"

namespace torva {

namespace {
// The weights nest: 93000 = 12 * 7750 and 7750 = 31 * 250, so keys sort like valid dates. In one
// year 31 January, hour 23 adds 15523 and 1 February, hour 0 adds 15750. Differences of keys are
// not elapsed hours.
constexpr long kYearWeight = 93000;
constexpr long kMonthWeight = 7750;
constexpr long kDayWeight = 250;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

long TimeKey(const ModelDate& date) {
  return kYearWeight * date.year + kMonthWeight * date.month + kDayWeight * date.day + date.hour;
}

modelobject::modelobject(const ModelSettings& settings)
    : memory_handling(*settings.diag),
      settings_(settings),
      min_to_int_end_hours_(settings.min_to_int_end / 60.0),
      write_date_(settings.end),
      write_key_(TimeKey(settings.end)),
      report_interval_(settings.report_interval),
      rank_(par::Rank()),
      size_(par::Size()),
      netcdf_writer_(std::make_unique<NetcdfGridWriter>(*settings.diag)),
      netcdf_reader_(std::make_unique<NetcdfGridReader>(*settings.diag)) {}

void modelobject::WriteLog(std::string_view text) const {
  if (rank_ != 0) return;
  const std::string name = "modell_" + std::to_string(rank_) + ".log";
  const std::unique_ptr<std::FILE, FileCloser> log(std::fopen(name.c_str(), "a"));
  if (!log) return;
  const std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  ctime_r(&now, stamp);  // ends with a line break
  std::fprintf(log.get(), "%s: %.*s\n", stamp, static_cast<int>(text.size()), text.data());
}

// Date and key change together, since the write codes compare against the key alone.
void modelobject::SetWriteDate(const ModelDate& date) {
  write_date_ = date;
  write_key_ = TimeKey(date);
}

void modelobject::ControlFileError(std::string_view what, std::string_view where) {
  torva::ControlFileError(*diag_, what, where);
}

void modelobject::WriteError(std::string_view text, int number) {
  Fatal(*diag_, kCodeWriteError,
        "write error " + std::string(text) + " ! (" + std::to_string(number) + ")");
}

void modelobject::ReadError(std::string_view text, int number) {
  Fatal(*diag_, kCodeReadError,
        "read error " + std::string(text) + " ! (" + std::to_string(number) + ")");
}

void modelobject::ResetStatistics(double threshold) {
  stat_threshold_ = threshold;
  stat_weights_ = stat_minimum_ = stat_maximum_ = stat_sum_ = stat_squares_ = 0.0;
  stat_values_ = 0;
}

void modelobject::AddToStatistics(double value, double weight) {
  // With the nodata value as threshold this leaves out -9998 and less.
  if (!(value > stat_threshold_ + 1.0)) return;
  stat_sum_ += value * weight;
  stat_weights_ += weight;
  stat_squares_ += value * value * weight;
  // The first accepted value sets both extremes; the zeros left by the reset would otherwise count
  // as data.
  if (stat_values_++ == 0) {
    stat_minimum_ = stat_maximum_ = value;
  } else if (value < stat_minimum_) {
    stat_minimum_ = value;
  } else if (value > stat_maximum_) {
    stat_maximum_ = value;
  }
}

StatisticsSummary modelobject::GetStatistics() const {
  StatisticsSummary s;
  s.count = stat_weights_;
  s.minimum = stat_minimum_;
  s.maximum = stat_maximum_;
  s.sum = stat_sum_;
  s.mean = s.count > 0.0 ? s.sum / s.count : kNoData;
  s.stddev = kNoData;
  // The count is a sum of weights, so many cells of small weight can still give no deviation.
  // Values 2, 4, 6 of weight 1 give (56 - 144 / 3) / 2 = 4, hence 2.
  if (s.count > 2.0) {
    const double variance = (stat_squares_ - s.sum * s.sum / s.count) / (s.count - 1.0);
    s.stddev = variance > 0.0 ? std::sqrt(variance) : variance;
  }
  return s;
}

// An x outside the two points extrapolates. Through (0, 10) and (4, 20), x = 1 gives 7.5 + 5 =
// 12.5.
double modelobject::InterpolateLinear(double x0, double y0, double x1, double y1, double x) {
  if (x1 == x0) return y0;
  return y0 * (x1 - x) / (x1 - x0) + y1 * (x - x0) / (x1 - x0);
}

std::string modelobject::PrependDirectory(std::string_view directory, std::string_view path) {
  std::string result;
  // No separator is inserted, so the directory must bring its own trailing '/'.
  if (!directory.empty() && (path.empty() || (path[0] != '/' && path[0] != '~')))
    result.append(directory);
  result.append(path);
  if (result.size() > kMaxPathLength)
    ControlLineTooLong(*diag_, "path in " + name_, kMaxPathLength, result);
  return result;
}

void modelobject::DeleteModule() {
  *diag_ << "DEBUG: deleting module " << name_ << "[end-entry]";
  // Closes the netCDF input files; later grid input and output goes on
  // without them.
  netcdf_reader_.reset();
  netcdf_writer_.reset();
}

void modelobject::SetImageGeoreference(double x, double y, double cellsize, const Matrix2* mask) {
  read_state_.image = ImageGeoreference{x, y, cellsize, mask};
}

}  // namespace torva
