// The network's water balance: one row per routing step with the water that
// entered the network, the water that left it, the water it holds at the
// end of the step and the residual of the three, appended to
// "routing_balance.txt" in the output directory.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "grids/input_files.h"
#include "routing/abfluss.h"

namespace torva {

namespace {
constexpr const char* kBalanceFile = "routing_balance.txt";
constexpr std::size_t kBalanceBufferBytes = 2097152;
// Ten digits: a row's balance can be checked from the printed values to
// 1e-9, while the last bits of the runoff, which follow the number of
// processes that summed it, stay out of the file.
constexpr const char* kValueFormat = "\t%.10g";
// A residual within this share of the volumes is their round-off.
constexpr double kRoundOff = 1e-12;
}  // namespace

double abflussmodellklasse::NetworkVolume() const {
  double volume = 0.0;
  for (std::size_t e = 1; e < elements_.size(); ++e) volume += elements_[e]->StoredVolume();
  // Internal inflows in m3/s that wait for the next step.
  const double step_seconds = time_interval() * 60.0;
  if (!flows_.empty())
    for (int s : waiting_sources_)
      if (std::size_t(s) < flows_[0].size()) volume += flows_[0][std::size_t(s)] * step_seconds;
  return volume;
}

void abflussmodellklasse::AddBalanceRow(const ModelDate& date, double stored_before) {
  double in = 0.0;
  double out = 0.0;
  for (std::size_t e = 1; e < elements_.size(); ++e) {
    const ElementBalance& b = elements_[e]->step_balance();
    in += b.in;
    // An element's outflow that a channel downstream takes stays in the
    // network; what is not taken (at the outlets, or withdrawn on the way)
    // leaves it.
    out += b.out + b.outflow - b.consumed;
  }
  stored_volume_ = NetworkVolume();
  double residual = stored_volume_ - stored_before - in + out;
  const double scale =
      std::fabs(stored_volume_) + std::fabs(stored_before) + std::fabs(in) + std::fabs(out);
  if (std::fabs(residual) <= kRoundOff * scale) residual = 0.0;
  if (balance_rows_.empty() && !balance_started_written_) {
    balance_rows_ = "YY\tMM\tDD\tHH\tIn[m3]\tOut[m3]\tStored[m3]\tResidual[m3]\nrouting_network";
    char start[64];
    std::snprintf(start, sizeof start, kValueFormat, stored_before);
    balance_rows_ += std::string("\tstored at the start [m3]") + start + "\n";
  }
  char row[256];
  int n =
      std::snprintf(row, sizeof row, "%d\t%d\t%d\t%d", date.year, date.month, date.day, date.hour);
  for (double v : {in, out, stored_volume_, residual})
    n += std::snprintf(row + n, sizeof row - std::size_t(n), kValueFormat, v);
  balance_rows_ += std::string(row) + "\n";
  if (balance_rows_.size() >= kBalanceBufferBytes) FlushBalance();
}

void abflussmodellklasse::NoteBalanceFile() {
  NoteOutputFile(*diag_, PrependDirectory(settings_.output_directory, kBalanceFile),
                 "water balance of the routing network");
}

void abflussmodellklasse::FlushBalance() {
  if (balance_rows_.empty()) return;
  const std::string path = PrependDirectory(settings_.output_directory, kBalanceFile);
  CtrlCGuard guard;
  // The first rows create the file, the later ones are appended.
  std::FILE* f = std::fopen(path.c_str(), balance_started_written_ ? "a" : "w");
  if (f == nullptr)
    Fatal(*diag_, kCodeWriteError,
          "error opening " + path + " for writing" + WriteFailureText(errno));
  const bool written = std::fputs(balance_rows_.c_str(), f) >= 0;
  if (std::fclose(f) != 0 || !written)
    Fatal(*diag_, kCodeWriteError, "error writing " + path + " (check disk space)");
  balance_started_written_ = true;
  balance_rows_.clear();
}

}  // namespace torva
