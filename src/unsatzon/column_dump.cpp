/*
 * Watches one column through each solver step, and records and optionally corrects it when its
 * values leave their range. AtSolverStepStart copies the column into a snapshot, and
 * AfterIteration checks the iterated column against that copy, so the first must have run before
 * the second in the same step. A finding raises the shared counter, which decides whether files
 * are written; after that the run stops, the column is repaired, or it goes on unchanged. The
 * order of the vectors in WaterVectors and HeatVectors fixes the snapshot positions that the
 * lookups, the checks and both file formats rely on. Each call goes to the next observer first, so
 * its changes are part of what is copied and checked.
 */
#include "unsatzon/column_dump.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "unsatzon/cell_heat.h"

namespace torva {

namespace {

// Water contents and temperatures at or below this mark are empty layers.
constexpr double kEmpty = -9998.9;
// Tolerance above saturation: with a theta_sat of 0.45 a content of 0.4505 passes and 0.452 is a
// finding.
constexpr double kThetaMargin = 0.001;
// Serves as both check limit and repair value; the comparisons are strict, so a baseflow set to
// exactly 10 passes the next check.
constexpr double kBaseflowLimit = 10.0;  // [m/s]
constexpr double kTemperatureLimit = 70.0;
// Widens the neighbour band on both sides, so that rounding differences do not count as findings.
constexpr double kTemperatureMargin = 0.001;

// The order is the layout of the snapshot and of the binary file. theta must stay at position 13,
// which is kDumpTheta; a vector added before it shifts every lookup behind it.
std::array<const ColumnVector*, 14> WaterVectors(const ColumnVectors& v) {
  return {&v.river_inflow_layer, &v.river_outflow_layer,
          &v.suction_old,        &v.theta_old,
          &v.theta_iter,         &v.hydraulic_heads,
          &v.geodetic_heads,     &v.q_down,
          &v.interflow_layer,    &v.theta_sat,
          &v.layer_thickness,    &v.theta_third,
          &v.theta_res,          &v.theta};
}

// The temperature must stay at position 1 (kDumpTemperature), and DumpText reads positions 0 to 4
// by plain number, so a new vector belongs at the end.
std::array<const ColumnVector*, 7> HeatVectors(const ColumnVectors& v) {
  return {&v.liquid_share,  &v.temperature, &v.thermal_conductivity, &v.liquid_share_slope,
          &v.heat_capacity, &v.heat_flux,   &v.temperature_new};
}

template <std::size_t N>
void CopyVectors(const std::array<const ColumnVector*, N>& vectors, int n,
                 std::vector<double>& out) {
  // Clearing keeps the capacity, so the buffer that is refilled at every solver step seldom has to
  // allocate.
  out.clear();
  for (const ColumnVector* vec : vectors) {
    const auto raw = vec->raw();
    // Takes the first n = L + 1 + S values of each vector, which gives all blocks the same length;
    // Water and Heat compute their positions from that.
    out.insert(out.end(), raw.begin(), raw.begin() + n);
  }
}

// The band of the comparison values of temperature index i: the old value
// and the old and new values of its neighbours, the top layer with the
// surface term in place of the layer above; neighbours below the column
// are left out.
struct Band {
  double low = 0.0, high = 0.0;
  bool Outside(double t) const {
    return t > high + kTemperatureMargin || t < low - kTemperatureMargin;
  }
};

// Compares with old and new values of the neighbours but only the old value of the layer itself.
// With an old value of 2.0, 1.0 and 1.5 above and 3.0 and 2.5 below, the band is 1.0 to 3.0:
// 3.0005 is still inside, 3.002 is outside.
Band NeighbourBand(int i, bool uppermost, double surface_term, const DumpSnapshot& old,
                   const ColumnVectors& v) {
  // Room for the largest case, an inner layer: its own old value and two values from each
  // neighbour. The uppermost layer uses at most four, and two when it is also layer L.
  double values[5];
  int n = 0;
  values[n++] = old.Heat(kDumpTemperature, i);
  if (uppermost) {
    values[n++] = surface_term;
  } else {
    values[n++] = old.Heat(kDumpTemperature, i - 1);
    values[n++] = v.temperature_new[i - 1];
  }
  if (i < v.L) {
    values[n++] = old.Heat(kDumpTemperature, i + 1);
    values[n++] = v.temperature_new[i + 1];
  }
  const auto [low, high] = std::minmax_element(values, values + n);
  return {*low, *high};
}

template <typename T>
void Put(std::vector<unsigned char>& out, T value) {
  // Copies the value in the machine's own byte order and without padding, so the file layout is
  // the sequence of Put calls and the size of each type.
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

void PutAll(std::vector<unsigned char>& out, const std::vector<double>& values) {
  for (const double x : values) Put(out, x);
}

std::string TwoDigits(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// A label line and its values, each followed by a tab.
template <typename Value>
void Line(std::ostringstream& out, const char* label, int first, int last, Value value) {
  out << label;
  for (int i = first; i <= last; ++i) out << value(i) << '\t';
  out << '\n';
}

}  // namespace

// The column index runs from -S, hence the shift by S. With S = 2 and L = 3 a block holds 6
// values, and theta (13) of layer 1 is at 13 * 6 + 1 + 2 = 81.
double DumpSnapshot::Water(int which, int i) const {
  const int n = L + 1 + S;
  return vectors[static_cast<std::size_t>(which * n + i + S)];
}

// Valid only for a snapshot taken with heat; otherwise heat_vectors is empty and there is nothing
// to index.
double DumpSnapshot::Heat(int which, int i) const {
  const int n = L + 1 + S;
  return heat_vectors[static_cast<std::size_t>(which * n + i + S)];
}

void TakeSnapshot(const SolverStepView& view, const ColumnVectors& v, const DumpHeat* heat,
                  const DumpSnow* snow, DumpSnapshot& snap) {
  const int n = v.L + 1 + v.S;
  snap.L = v.L;
  snap.S = v.S;
  snap.et_layer = view.et_layer;
  snap.suction = view.suction;
  snap.input_flux = view.input_flux;
  snap.baseflow = view.baseflow;
  // Cleared even without outputs, because the reused buffer would otherwise still hold the sums of
  // an earlier step.
  snap.real_transpiration.clear();
  if (view.outputs != nullptr)
    snap.real_transpiration.assign(view.outputs->real_transpiration.begin(),
                                   view.outputs->real_transpiration.end());
  CopyVectors(WaterVectors(v), n, snap.vectors);
  // Empty heat vectors are the mark for a snapshot without heat. snap.heat then keeps its earlier
  // values, so readers have to test the vectors first.
  snap.heat_vectors.clear();
  if (heat != nullptr) {
    CopyVectors(HeatVectors(v), n, snap.heat_vectors);
    snap.heat = *heat;
  }
  // As with heat, snap.snow is left as it was when there is no snow; only has_snow tells whether
  // it belongs to this column.
  snap.has_snow = snow != nullptr;
  if (snow != nullptr) snap.snow = *snow;
  snap.solver_steps = view.solver_steps;
  snap.dt = view.dt;
  snap.top = view.top;
}

// Each check stops at its first layer from the top, so the result names one layer even when
// several are out of range. With heat given, the snapshot must have been taken with heat too.
DumpChecks CheckColumn(const ColumnVectors& v, const DumpSnapshot& old, double baseflow, int top,
                       const DumpHeat* heat) {
  DumpChecks checks;
  checks.dgw = baseflow < -kBaseflowLimit || baseflow > kBaseflowLimit;
  for (int i = 1 - v.S; i <= v.L; ++i) {
    const double theta = v.theta[i];
    // The lower bound excludes the empty mark: -0.01 is a finding, -9999 is an empty layer.
    if ((theta < 0.0 && theta > kEmpty) || theta > v.theta_sat[i] + kThetaMargin) {
      checks.theta = i;
      break;
    }
  }
  // The check compares pairs of snow layers, so it needs at least two; i is the empty layer and i
  // - 1 the one above it that still holds water.
  if (v.S >= 2) {
    for (int i = 2 - v.S; i <= 0; ++i) {
      if (v.theta[i - 1] > 0.0 && v.theta[i] <= kEmpty) {
        checks.thetasnow = i;
        break;
      }
    }
  }
  if (heat != nullptr) {
    const double surface_term = heat->n_factor * heat->surface;
    for (int i = 1 - v.S; i <= v.L; ++i) {
      const double t = v.temperature_new[i];
      if (t <= kEmpty) continue;
      // The fixed limits come first, so the band is only built for temperatures within them. The
      // uppermost filled layer is top + 1, and the surface term stands in for its upper neighbour.
      const bool fired = t < -kTemperatureLimit || t > kTemperatureLimit ||
                         NeighbourBand(i, i == top + 1, surface_term, old, v).Outside(t);
      if (fired) {
        checks.heat = i;
        break;
      }
    }
  }
  return checks;
}

void RepairColumn(const DumpChecks& checks, const DumpSnapshot& old, const DumpHeat* heat,
                  ColumnVectors& v, double& baseflow) {
  if (checks.dgw) baseflow = baseflow < -kBaseflowLimit ? -kBaseflowLimit : kBaseflowLimit;
  // Tests whether a layer was found, not its number, so a finding in snow layer 0 counts too. The
  // check names only the first layer, hence the pass over all soil layers.
  if (checks.theta) {
    for (int i = 1; i <= v.L; ++i) {
      if (v.theta[i] < 0.0) {
        v.theta[i] = 0.0;
      } else if (v.theta[i] > v.theta_sat[i] + kThetaMargin) {
        v.theta[i] = v.theta_sat[i];
      }
    }
  }
  if (checks.heat && heat != nullptr) {
    // The top soil layer is held against the air, not the surface.
    const double air_term = heat->n_factor * heat->air;
    // Works downwards: the band of layer i uses the already repaired new value of layer i - 1 and
    // the still unrepaired one of layer i + 1, so the direction affects the result.
    for (int i = 1; i <= v.L; ++i) {
      double t = v.temperature_new[i];
      if (t < -kTemperatureLimit) {
        t = -kTemperatureLimit;
      } else if (t > kTemperatureLimit) {
        t = kTemperatureLimit;
      } else {
        // Only reached within the fixed limits; a value cut to 70 or -70 is not held against the
        // band as well. A value outside the band goes to its edge, without the margin.
        const Band band = NeighbourBand(i, i == 1, air_term, old, v);
        if (t > band.high + kTemperatureMargin) {
          t = band.high;
        } else if (t < band.low - kTemperatureMargin) {
          t = band.low;
        }
      }
      // Both vectors get the value, also for layers that needed no correction, so temperature and
      // temperature_new agree in all soil layers afterwards.
      v.temperature_new[i] = v.temperature[i] = t;
    }
  }
}

// The tags appear in the fixed order heat, theta, dgw, thetasnow. Rank 0 with a heat finding in
// layer 3 and a baseflow finding starts with "MPI_0_heat(3)_dgw_dump_row_".
std::string DumpFileName(int rank, const DumpChecks& checks, int row, int col, int step,
                         const ModelDate& date, const std::string& extension) {
  std::string name = "MPI_" + std::to_string(rank) + "_";
  if (checks.heat) name += "heat(" + std::to_string(*checks.heat) + ")_";
  if (checks.theta) name += "theta(" + std::to_string(*checks.theta) + ")_";
  if (checks.dgw) name += "dgw_";
  if (checks.thetasnow) name += "thetasnow(" + std::to_string(*checks.thetasnow) + ")_";
  return name + "dump_row_" + std::to_string(row) + "_col_" + std::to_string(col) + "_substep_" +
         std::to_string(step) + "_" + std::to_string(date.year) + TwoDigits(date.month) +
         TwoDigits(date.day) + TwoDigits(date.hour) + extension;
}

// The file holds no counts or section marks: a reader must know L, S, the number of land uses and
// whether heat and snow are present, and any change of order or type here changes the format.
std::vector<unsigned char> DumpFileBytes(const DumpSnapshot& snap,
                                         const std::vector<double>& landuse, double surface_now) {
  std::vector<unsigned char> out;
  const bool heat = !snap.heat_vectors.empty();
  Put<std::int32_t>(out, snap.et_layer);
  Put(out, snap.suction);
  Put(out, snap.input_flux);
  Put(out, snap.baseflow);
  PutAll(out, snap.real_transpiration);
  PutAll(out, snap.vectors);
  if (heat) {
    PutAll(out, snap.heat_vectors);
    Put(out, snap.heat.step_seconds);
  }
  if (snap.has_snow) {
    for (const auto* level :
         {&snap.snow.solid, &snap.snow.liquid, &snap.snow.density, &snap.snow.thickness})
      PutAll(out, *level);
    for (const double x : {snap.snow.upper_index, snap.snow.storage_solid, snap.snow.storage_liquid,
                           snap.snow.storage_total})
      Put(out, x);
  }
  Put<std::int32_t>(out, snap.soil_type);
  PutAll(out, landuse);
  for (const int part : {snap.date.hour, snap.date.day, snap.date.month, snap.date.year})
    Put<std::int32_t>(out, part);
  // The step counts go out as doubles although they are integers in the snapshot, unlike the
  // 32-bit integers around them.
  Put(out, static_cast<double>(snap.solver_steps));
  Put(out, snap.dt);
  Put<std::int32_t>(out, snap.top);
  if (heat) {
    Put(out, static_cast<double>(snap.heat.heat_steps));
    Put<std::int32_t>(out, snap.heat.per_solver_step);
    Put(out, snap.heat.air);
    // The only heat value taken at writing time; the air temperature and the step data before it
    // are those of the snapshot.
    Put(out, surface_now);
  }
  return out;
}

std::string DumpText(const DumpSnapshot& snap, const ColumnVectors& v, const DumpSnow* snow_now,
                     double surface_now) {
  std::ostringstream out;
  out << "this file contains some values in human readabel format for layered snow model and "
         "heat transfer model\n";
  const int S = v.S;
  if (snow_now != nullptr && snap.has_snow) {
    const auto level = [](const std::vector<double>& values) {
      return [&values](int i) { return values[static_cast<std::size_t>(i)]; };
    };
    // Thickness comes before density here, the reverse of the binary file; labels, now and then
    // must keep the same order because one index k runs through all three.
    const std::pair<const char*, const char*> labels[] = {{"     swes ", "dump.swes "},
                                                          {"     swel ", "dump.swel "},
                                                          {"     thickSnow ", "dump.thickSnow "},
                                                          {"     densSnow ", "dump.densSnow "}};
    const std::vector<double>* now[] = {&snow_now->solid, &snow_now->liquid, &snow_now->thickness,
                                        &snow_now->density};
    const std::vector<double>* then[] = {&snap.snow.solid, &snap.snow.liquid, &snap.snow.thickness,
                                         &snap.snow.density};
    for (int k = 0; k < 4; ++k) {
      Line(out, labels[k].first, 1, S, level(*now[k]));
      Line(out, labels[k].second, 1, S, level(*then[k]));
    }
  }
  if (v.heat && !snap.heat_vectors.empty()) {
    struct Pair {
      const char* now;
      const char* then;
      const ColumnVector* vector;
      bool heat;
      int which;
    };
    // The flag selects the snapshot block: theta is looked up among the water vectors, the others
    // among the heat vectors at the position given last.
    const Pair pairs[] = {
        {"     theta_sl ", "dump.theta_sl ", &v.theta, false, kDumpTheta},
        {"     SE_sl ", "dump.SE_sl ", &v.liquid_share, true, 0},
        {"     temper_sl ", "dump.temper_sl ", &v.temperature, true, 1},
        {"     lambda_sl ", "dump.lambda_sl ", &v.thermal_conductivity, true, 2},
        {"     dEOverdT_sl ", "dump.dEOverdT_sl ", &v.liquid_share_slope, true, 3},
        {"     heatcap_sl ", "dump.heatcap_sl ", &v.heat_capacity, true, 4}};
    for (const Pair& p : pairs) {
      Line(out, p.now, 1 - S, v.L, [&](int i) { return (*p.vector)[i]; });
      Line(out, p.then, 1 - S, v.L,
           [&](int i) { return p.heat ? snap.Heat(p.which, i) : snap.Water(p.which, i); });
    }
    out << "    Tsurf " << surface_now << '\t' << '\n';
    out << "dump.Tsurf " << snap.heat.surface << '\t' << '\n';
  }
  return out.str();
}

DumpSnow CurrentSnow(const DumpSnowCell& cell, const ColumnVectors& v) {
  const SnowLayerState& layers = *cell.layers;
  DumpSnow snow;
  snow.solid = layers.solid;
  snow.liquid = layers.liquid;
  snow.density = layers.density;
  // Gives every level the thickness of level 0; the loop below replaces levels 1 to S, so only
  // level 0 keeps it.
  snow.thickness.assign(layers.solid.size(), cell.thickness0);
  snow.upper_index = cell.upper_index;
  // Level m is column index m - S: with S = 3, level 3 is index 0 and level 1 is index -2. Going
  // from S down to 1 lets the last hit win, which is the topmost level with ice.
  for (int m = v.S; m >= 1; --m) {
    const auto i = static_cast<std::size_t>(m);
    snow.thickness[i] = v.layer_thickness[m - v.S];
    if (layers.solid[i] > 0.0) snow.upper_index = m;
  }
  snow.storage_solid = cell.storage_solid;
  snow.storage_liquid = cell.storage_liquid;
  snow.storage_total = cell.storage_total;
  return snow;
}

int ColumnDump::MatchSolverSteps(int solver_steps) {
  return next_ != nullptr ? next_->MatchSolverSteps(solver_steps) : solver_steps;
}

void ColumnDump::BeforeIteration(ColumnVectors& v) {
  if (next_ != nullptr) next_->BeforeIteration(v);
}

void ColumnDump::AfterSolverStep(const SolverStepReport& report, const ColumnVectors& v) {
  if (next_ != nullptr) next_->AfterSolverStep(report, v);
}

void ColumnDump::AtSolverStepStart(const SolverStepView& view, const ColumnVectors& v) {
  if (next_ != nullptr) next_->AtSolverStepStart(view, v);
  std::optional<DumpHeat> heat;
  if (cell_.heat != nullptr) heat = cell_.heat->DumpValues();
  std::optional<DumpSnow> snow;
  if (cell_.snow) snow = CurrentSnow(*cell_.snow, v);
  // The snapshot copies heat and snow, so the pointers to these local values need to last only for
  // this call. Soil type and date are not set there and follow below.
  TakeSnapshot(view, v, heat ? &*heat : nullptr, snow ? &*snow : nullptr, snap_);
  snap_.soil_type = cell_.soil_type;
  snap_.date = cell_.date;
}

void ColumnDump::WriteFiles(const DumpChecks& checks, int step, const ColumnVectors& v,
                            const DumpHeat* heat) const {
  const double surface = heat != nullptr ? heat->surface : 0.0;
  const auto write = [&](const std::string& name, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    bool ok = f != nullptr;
    if (f != nullptr) {
      ok = std::fwrite(data, 1, size, f) == size;
      // fclose stands before the && so that the file is closed even after a short write; a failure
      // on closing, when buffered data is flushed, counts as a write error too.
      ok = std::fclose(f) == 0 && ok;
    }
    if (!ok)
      Fatal(diag_, kCodeWriteError,
            "the dump file " + name + " of cell (row " + std::to_string(cell_.row) + ", column " +
                std::to_string(cell_.col) + ") cannot be written");
  };
  const std::string name =
      DumpFileName(cell_.rank, checks, cell_.row, cell_.col, step, cell_.date, ".dmp");
  const std::vector<unsigned char> bytes = DumpFileBytes(snap_, cell_.landuse, surface);
  write(name, bytes.data(), bytes.size());
  if (v.heat || cell_.snow) {
    std::optional<DumpSnow> snow;
    if (cell_.snow) snow = CurrentSnow(*cell_.snow, v);
    const std::string text = DumpText(snap_, v, snow ? &*snow : nullptr, surface);
    // The text file takes the binary file's name with "_asc" behind the extension, so the two sort
    // together.
    write(name + "_asc", text.data(), text.size());
  }
}

void ColumnDump::AfterIteration(const SolverStepView& view, ColumnVectors& v, double& baseflow) {
  // The snow layers take their water first: the checks see the step's end.
  if (next_ != nullptr) next_->AfterIteration(view, v, baseflow);
  std::optional<DumpHeat> current;
  if (cell_.heat != nullptr) current = cell_.heat->DumpValues();
  const DumpHeat* heat = current ? &*current : nullptr;
  const DumpChecks checks = CheckColumn(v, snap_, baseflow, view.top, heat);
  if (!checks.fired()) return;
  const DumpOptions& o = control_.options;
  const std::int64_t max = o.max_dump_files;
  // The count before this event decides whether files are written; several
  // threads may meet such columns at once.
  const std::int64_t before = control_.count.fetch_add(1);
  const std::int64_t count = before + 1;
  if (max == 0 || before < max) WriteFiles(checks, view.step, v, heat);
  if (o.close_after_dump)
    Fatal(diag_, kCodeCloseAfterDump,
          "\n\n -------- command line option -closeAfterDump active! "
          "---------------------------------------------\n\n"
          " a dumpfile has been written and Torva aborts now.\n"
          "-------------------------------------------------------------\n\n");
  // Without the repair option the solver goes on with the values as they are. With it, the repair
  // is made for every finding, also once the file limit is reached.
  if (!o.repair_after_dump) return;
  RepairColumn(checks, snap_, heat, v, baseflow);
  // Only the message is limited here: with a maximum of 2 it appears for events 1 and 2, the
  // second with the closing remark, and with 0 it never appears.
  if (max == 0 || count > max) return;
  WriteFromLoop([&] {
    diag_ << "DEBUG: \n ---- command line option -repairAfterDump active! --------\n"
          << "setting the misbehaving parameter back to what is expected of it :-)"
          << (count == max ? "\n continuing from now on without that message..." : "")
          << "[end-entry]";
  });
}

}  // namespace torva
