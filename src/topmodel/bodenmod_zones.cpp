// The flow travel time zones of every subbasin: the travel times of the
// cells in whole steps, the records of the zones with their running sums,
// and the shares of the zones in "modell.log".
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "topmodel/bodenmod.h"
#include "topmodel/topmodel_physics.h"

namespace torva {

namespace {

// The log of the flow travel time zones, in the working directory.
constexpr const char* kZoneLog = "modell.log";
// More zones than this cannot be meant: the travel time is in seconds.
constexpr int kMaxTravelTimeZones = 1000000;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

LogFile OpenZoneLog(DiagStream& diag) {
  LogFile f(std::fopen(kZoneLog, "a"));
  if (!f) Fatal(diag, kCodeLogFileOpen, "logdatei laesst sich nicht oeffnen");
  return f;
}

}  // namespace

void bodenmodellklasse::MakeTravelTimeZones() {
  *diag_ << "looking for longest flow travel time"
         << "[end-entry]";
  travel_times_.assign(std::size_t(n_) + 1, TravelTimeZones{});
  if (flow_times_ == nullptr) {
    for (int j = 1; j <= n_; ++j) {
      TravelTimeZones& z = travel_times_[std::size_t(j)];
      z.maxzeit = 1;
      z.records.assign(2, TravelTimeRecord{});
      z.records[1].rel = 1.0;
    }
    LogFile log = OpenZoneLog(*diag_);
    std::fputs("Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n", log.get());
    return;
  }

  // Travel times in seconds become zones, in the grid itself.
  const double dt = time_interval();
  std::vector<bool> positive(std::size_t(n_) + 1, false);
  ForEachZoneCell([&](int r, int c, int j, double) {
    double& t = (*flow_times_)[r][c];
    const int zone = topmodel::TravelTimeZone(t, dt);
    if (zone > kMaxTravelTimeZones) {
      std::ostringstream text;
      text << "flow travel time " << t << " s in " << flow_times_file_ << " at row " << r
           << ", column " << c << " gives more than " << kMaxTravelTimeZones
           << " time steps (expected a travel time in seconds)";
      Fatal(*diag_, kCodeFlowTimesNoData, text.str());
    }
    if (t > 0.0) positive[std::size_t(j)] = true;
    t = zone;
    TravelTimeZones& z = travel_times_[std::size_t(j)];
    z.maxzeit = std::max(z.maxzeit, zone);
  });
  for (int j = 1; j <= n_; ++j) {
    TravelTimeZones& z = travel_times_[std::size_t(j)];
    z.records.assign(std::size_t(z.maxzeit) + 1, TravelTimeRecord{});
  }

  // The weights of the cells, one "." per row.
  const GridGeometry& g = geometry();
  const CellDomain cells(geometry(), rank(),
                         CellGrids{zones_.grid, nullptr, &zones_.zones.columns});
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      const int j = SubbasinOf((*zones_.grid)[r][c]);
      const double w = Weight(r, c);
      TravelTimeRecord& rec =
          travel_times_[std::size_t(j)].records[static_cast<std::size_t>((*flow_times_)[r][c])];
      rec.n += w;
      rec.rel_cell_sum += w;
    }
    *diag_ << ".";
  }
  *diag_ << "[end-entry]";

  WriteTravelTimeShares(positive);

  // Record k holds the sums of the zones k..maxzeit, as the step expects
  // after it has moved the records one zone on.
  for (int j = 1; j <= n_; ++j) {
    TravelTimeZones& z = travel_times_[std::size_t(j)];
    for (int k = z.maxzeit - 1; k >= 1; --k) {
      z.records[std::size_t(k)].n += z.records[std::size_t(k) + 1].n;
      z.records[std::size_t(k)].rel_cell_sum += z.records[std::size_t(k) + 1].rel_cell_sum;
    }
  }
}

void bodenmodellklasse::WriteTravelTimeShares(const std::vector<bool>& positive) {
  LogFile log = OpenZoneLog(*diag_);
  std::fputs("Fliesszeitverteilung:\n", log.get());
  char text[64];
  for (int j = 1; j <= n_; ++j) {
    TravelTimeZones& z = travel_times_[std::size_t(j)];
    const int code = codes_[std::size_t(j)];
    std::snprintf(text, sizeof text, "TG\t%4d\t(%3d\tZonen):", code, z.maxzeit);
    std::fputs(text, log.get());
    double sum = 0.0;
    for (int k = 1; k <= z.maxzeit; ++k) sum += z.records[std::size_t(k)].n;
    if (z.maxzeit < 1 || !positive[std::size_t(j)] || !(sum > 0.0)) {
      log.reset();
      Fatal(*diag_, kCodeFlowTimesNoData,
            "all cells in flow time grid " + flow_times_file_ + ", sub basin " +
                std::to_string(code) + " are NODATA!");
    }
    for (int k = 1; k <= z.maxzeit; ++k) {
      TravelTimeRecord& rec = z.records[std::size_t(k)];
      rec.rel = rec.n / sum;
      rec.zonenwert = k;
      std::snprintf(text, sizeof text, "\t%5.3f", rec.rel);
      std::fputs(text, log.get());
      if (k == 1 && !(rec.rel > 0.0)) {
        log.reset();
        Fatal(*diag_, kCodeFlowTimesFirstZoneEmpty,
              "Error in flow-travel-time grid: the first time zone of subbasin " +
                  std::to_string(j) + " has no cells!");
      }
    }
    std::fputs("\n", log.get());
  }
}

}  // namespace torva
