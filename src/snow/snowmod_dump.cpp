// Dump mode of the snow model: after its step a cell whose layered snow is
// inconsistent (a layer with ice above an empty one, or with liquid water
// but no ice) is written as raw doubles into a file of its own, up to the
// number of files the command line allows.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"
#include "tables/layered_snow_table.h"

namespace torva {

namespace {

// The first layer i (1 <= i < n) for which `bad(i)` holds; 0 for none.
template <typename Bad>
int FirstLayer(int n, Bad bad) {
  // With n = 3 layers 1 and 2 are tested, so a test that reads layer i + 1 stays within layer n.
  for (int i = 1; i < n; ++i)
    if (bad(i)) return i;
  return 0;
}

// Pads date parts to a fixed width for the file name, 3 to 03; the buffer has room for any 64-bit
// long.
std::string TwoDigits(long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%02ld", v);
  return text;
}

}  // namespace

// Only inconsistent cells reach the shared counter. The file is written before the options are
// handled, so it is already closed when -closeAfterDump aborts.
void schneemodellklasse::CheckDump(int r, int c, double air_temperature) {
  const int n = snow_types_->types[1].layerCount;
  if (n <= 1) return;
  const double* solid = (*layers_.solid)[r][c];
  const double* liquid = (*layers_.liquid)[r][c];
  // Ice of 4, 2 and 0 in layers 1 to 3 gives 2, the layer just above the empty one.
  const int solid_index =
      FirstLayer(n, [&](int i) { return solid[i] > 0.0 && solid[i + 1] <= 0.0; });
  // Looks within one layer, so both indices can be set for the same cell and both then appear in
  // the file name.
  const int liquid_index = FirstLayer(n, [&](int i) { return liquid[i] > 0.0 && solid[i] <= 0.0; });
  if (solid_index == 0 && liquid_index == 0) return;

  const long max = dump_.max_dump_files;
  // The count before this event decides whether a file is written; several
  // threads may meet inconsistent cells at once.
  const long before = dump_count_.fetch_add(1);
  const long count = before + 1;
  // A maximum of 0 means no limit. With 3, the events that find 0, 1 and 2 write a file and the
  // one that finds 3 does not.
  const bool writes = max == 0 || before < max;
  if (writes) {
    const ModelDate& d = current_date_;
    // Rank 0, ice index 2, row 5, column 7, 4 March 2020, hour 6 give
    // MPI_0_swes(2)_dump_row_5_col_7_2020030406.dmp.
    std::string file = "MPI_" + std::to_string(rank()) + "_";
    if (solid_index != 0) file += "swes(" + std::to_string(solid_index) + ")_";
    if (liquid_index != 0) file += "swel(" + std::to_string(liquid_index) + ")_";
    file += "dump_row_" + std::to_string(r) + "_col_" + std::to_string(c) + "_" +
            std::to_string(d.year) + TwoDigits(d.month) + TwoDigits(d.day) + TwoDigits(d.hour) +
            ".dmp";
    if (!WriteDumpFile(file, r, c, air_temperature))
      Fatal(*diag_, kCodeWriteError,
            "snow model: the dump file " + file + " of cell (row " + std::to_string(r) +
                ", column " + std::to_string(c) + ") cannot be written");
  }
  // Tested whether or not a file was written, so it also applies beyond the maximum.
  if (dump_.close_after_dump)
    Fatal(*diag_, kCodeCloseAfterDump,
          std::string("\n\n -------- Snowm odel: command line option -closeAfterDump active! "
                      "---------------------------------------------\n\n") +
              (writes ? " a dumpfile has been written and Torva aborts now.\n"
                      : " no dumpfile has been written (the maximum number of dump files is "
                        "reached) and Torva aborts now.\n") +
              "-------------------------------------------------------------\n\n");
  // With a maximum of 0 neither branch runs, since count is at least 1. Each event has its own
  // count, so the equality below holds once and the notice is not repeated.
  if (count < max && dump_.repair_after_dump)
    WriteFromLoop([&] {
      *diag_ << "DEBUG: \n ---- Snow model: command line option -repairAfterDump active! "
                "--------\n"
             << "nothing to here"
             << "[end-entry]";
    });
  else if (max > 0 && count == max)
    WriteFromLoop([&] {
      *diag_ << "DEBUG: \n ---- Snow model: command line option -dumpmode:<maxDumpFiles> with "
                "maxDumpFiles="
             << max << " active! --------\n"
             << "\n " << max
             << " has now be written. Continuing from now on without writing dump files for "
                "this instance and MPI-rank..."
             << "[end-entry]";
    });
}

// The file has no header and some blocks depend on the settings, so a reader must know the same
// settings and layer count to find a value. Changing the order or a condition here changes the
// format.
bool schneemodellklasse::WriteDumpFile(const std::string& file, int r, int c,
                                       double air_temperature) const {
  const int n = snow_types_->types[1].layerCount;
  std::vector<double> v;
  // Level 0 is included: with n = 3 each stack gives 4 values, the four stacks 16.
  for (const Matrix3* stack : {layers_.solid, layers_.liquid, layers_.thickness, layers_.density})
    for (int k = 0; k <= n; ++k) v.push_back((*stack)[r][c][k]);
  // An absent grid gives 0.0 instead of being left out, so the values after it keep their place.
  const auto at = [&](const Matrix2* g) { return g != nullptr ? (*g)[r][c] : 0.0; };
  v.push_back(at(layers_.upper_index));
  v.push_back(at(snow_evaporation_));
  for (SnowGrid g : {SnowGrid::kSolid, SnowGrid::kLiquid, SnowGrid::kTotal})
    v.push_back(at(grids_[Index(g)].data));
  v.push_back(air_temperature);
  v.push_back(at(albedo_));
  for (int l = 1; l <= landuse_layer_count_; ++l)
    v.push_back(at(landuse_layers_[static_cast<std::size_t>(l)]));
  v.push_back(at(elevation_));
  v.push_back(at(inputs_.precipitation));
  const snow::GlacierState* gs = glacier_.get();
  if (gs != nullptr) {
    v.push_back(at(gs->glacier));
    if (gs->solid.data != nullptr && gs->liquid.data != nullptr &&
        gs->evaporation.data != nullptr) {
      for (const OwnedGrid* g : {&gs->solid, &gs->liquid, &gs->evaporation})
        v.push_back(at(g->data));
      // Nested, so these follow only when the three glacier grids above were written too.
      if (snow_.method.energy_balance)
        for (const OwnedGrid* g : {&gs->snowtemp, &gs->surftemp, &gs->energy_balance})
          v.push_back(at(g->data));
    }
  }
  if (snow_.method.energy_balance) {
    for (SnowGrid g : {SnowGrid::kSnowTemp, SnowGrid::kSurfTemp, SnowGrid::kEnergyBalance})
      v.push_back(at(grids_[Index(g)].data));
    v.push_back(at(inputs_.humidity));
    v.push_back(at(cloudiness_));
    v.push_back(at(inputs_.radiation));
  }
  if (gs != nullptr && gs->dynamic() && gs->firn_stack.HasRow(r))
    for (int l = 0; l <= gs->firn_levels; ++l) v.push_back(gs->firn_stack[r][c][l]);
  if (lake_switch_ != 0) {
    v.push_back(at(lake_codes_));
    v.push_back(at(ponding_));
  }
  if (snow_.method.wind) v.push_back(at(inputs_.wind));
  if (radiation_ != nullptr) v.push_back(at(radiation_));
  const ModelDate& d = current_date_;
  const std::int32_t date[4] = {static_cast<std::int32_t>(d.hour), static_cast<std::int32_t>(d.day),
                                static_cast<std::int32_t>(d.month),
                                static_cast<std::int32_t>(d.year)};

  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
  ok = std::fwrite(date, sizeof(std::int32_t), 4, f) == 4 && ok;
  // Closing comes first so that it happens after a failed write too; its result counts because
  // buffered data may be written only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace torva
