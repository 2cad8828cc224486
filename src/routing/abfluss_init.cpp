// The network check and the initial routing: the elements are linked to the
// routing model's tables, every intern inflow is paired with the internal
// abstraction that feeds it, the channels are filled with the current runoff
// and the network is routed as often as its slowest channels need to fill.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "routing/abfluss.h"
#include "routing/internal_connections.h"

namespace torva {

namespace {
constexpr double kMinutesPerHour = 60.0;
}  // namespace

void abflussmodellklasse::CheckConnectionsAndInitRouting() {
  if (IsActive() == 0 || flows_.empty()) return;
  const std::size_t rows = flows_.size();
  const std::size_t zones = std::size_t(zone_count_) + 1;
  const std::size_t sources = zones + std::size_t(network_.items.zl);

  // 1. The zones take the runoff of the step; the inflow entries start at 0.
  TakeRunoff();
  for (std::size_t t = 0; t < rows; ++t)
    for (std::size_t s = zones; s < sources; ++s) flows_[t][s] = 0.0;

  // 2. Every element links the tables, sets its inflows and creates the
  // delay lines of its sources (rows by source, then tracer).
  delay_lines_.assign(sources, std::vector<std::vector<double>>(rows));
  const FlowTables tables{&flows_, &sub_interval_flows_, &delay_lines_, &observed_window_,
                          &observed_column_};
  for (int e = 1; e <= element_count(); ++e) element(e).LinkFlowTables(tables);

  // 3. Every sub-interval starts with the step's flows.
  for (std::size_t t = 0; t < rows; ++t)
    for (int k = 1; k <= sub_intervals_; ++k)
      for (std::size_t s = 1; s < sources; ++s)
        sub_interval_flows_[t][std::size_t(k)][s] = flows_[t][s];

  // 4.-6. Intern inflows and internal abstractions.
  *diag_ << "DEBUG: checking connection of internal inflows and abstractions[end-entry]";
  CheckInternalConnections();

  // 7. Steady channel storages for the sources' current flows.
  for (int e = 1; e <= element_count(); ++e) element(e).InitChannelStorages();

  // 8., 9. The rounds; none when the lake state is read from grids.
  initial_rounds_ = CountInitialRounds();
  if (lake_read_grids_ != 0) {
    initial_rounds_ = 0;
    return;
  }

  // 10.-12. Each round routes the network with the date 0 (no irrigation,
  // no river-flow records) and gives the zones their runoff back; the
  // inflow entries keep what the round left.
  *diag_ << "DEBUG: routing the initialization discharges (" << initial_rounds_ << " times)"
         << "[end-entry]";
  std::vector<std::vector<double>> saved(rows, std::vector<double>(sources, 0.0));
  const ModelDate initial{0, 0, 0, 0};
  for (int round = 1; round <= initial_rounds_; ++round) {
    for (std::size_t t = 0; t < rows; ++t)
      for (std::size_t s = 1; s < sources; ++s) saved[t][s] = flows_[t][s];
    for (std::size_t t = 0; t < rows; ++t)
      for (int k = 1; k <= sub_intervals_; ++k)
        for (std::size_t s = 1; s < sources; ++s)
          sub_interval_flows_[t][std::size_t(k)][s] = saved[t][s];
    for (int e = 1; e <= element_count(); ++e) element(e).RouteTimeStep(initial);
    *diag_ << ".";
    for (std::size_t t = 0; t < rows; ++t)
      for (std::size_t i = 1; i < zones; ++i) flows_[t][i] = saved[t][i];
  }
  *diag_ << "[end-entry]";
}

void abflussmodellklasse::CheckInternalConnections() {
  std::vector<ConnectionElement> network;
  for (int e = 1; e <= element_count(); ++e) {
    const routingclass& r = element(e);
    network.push_back({r.code(), r.InternInflowNumbers(), r.InternalAbstractionTargets()});
  }
  const ConnectionResult result = PairInternalInflows(network);
  if (result.code != 0) Fatal(*diag_, result.code, result.message);
  // Each internal abstraction learns the element it feeds: its zone, the
  // zone of its first OL tributary and its area.
  waiting_sources_.clear();
  for (int e = 1; e <= element_count(); ++e) {
    const std::vector<int>& fed = result.connected_to[std::size_t(e - 1)];
    const std::vector<int> numbers = element(e).InternalAbstractionTargets();
    for (std::size_t a = 0; a < fed.size(); ++a) {
      const routingclass& r = element(fed[a]);
      // An element routed before the one that feeds it takes the water a
      // step later.
      if (fed[a] < e && a < numbers.size()) waiting_sources_.push_back(zone_count_ + numbers[a]);
      const int reference = r.counts().ol > 0 ? r.channels()[1].source : 0;
      element(e).SetAbstractionReference(int(a), r.zone(), reference, r.area());
    }
  }
}

int abflussmodellklasse::CountInitialRounds() const {
  long hours = 0;
  for (std::size_t e = 1; e < elements_.size(); ++e) hours += elements_[e]->LongestTravelHours();
  const double dt = time_interval();
  const long rounds = static_cast<long>(std::ceil(kMinutesPerHour * double(hours) / dt));
  return static_cast<int>(std::max(1L, rounds));
}

}  // namespace torva
