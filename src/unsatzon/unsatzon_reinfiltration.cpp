// Re-infiltration along the river links: the exchange record of a cell, the
// ghost row of the chain cells a process computes, the buffers, and the two
// exchanges around the solver. The messages go through the distribution
// layer (grids/distribution_channel.h).
#include <algorithm>
#include <new>
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_channel.h"
#include "grids/grid_names.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// Rows, columns and counts are int in the model but index standard containers here; the cast
// expects a value of 0 or more, since a negative one would turn into a huge index.
std::size_t At(int i) { return static_cast<std::size_t>(i); }

// Switch value from which the chains are computed in ghost rows.
constexpr int kReinfiltrationAlongLinks = 2;
// Buffers filled with these before the exchange back at set-up: a value
// that survives shows lists that do not agree between the processes.
constexpr double kSendMarker = -987654321.0;
constexpr double kReceiveMarker = 123456789.0;

}  // namespace

// Every array of the record that exists here, in record order, each once.
// The grids of the soil-temperature pre-spin-up are absent while the
// exchange can run (it ends the run before it).
void unsatzonmodellklasse::CollectRecordArrays() {
  // The place of an array in these lists is its index in grid_rows, saved_grid_rows and the stack
  // lists too, so the lists are emptied first and a repeated call builds them anew instead of
  // appending.
  ReinfiltrationExchange& x = river_chains_.exchange();
  x.grids.clear();
  x.stacks.clear();
  x.stack_levels.clear();
  const GridTable& table = grid_table();
  // Skips null and empty grids and those already in the list. A grid listed twice would break the
  // unmapping: the second entry saves the first entry's ghost block as the replaced row, and
  // UnmapGhostRow, going upwards, would put that block back last.
  const auto add = [&](const Matrix2* grid) {
    // The links point to const grids, but the exchange writes the cells back into them and swaps
    // one of their row pointers, so the list needs them mutable.
    auto* g = const_cast<Matrix2*>(grid);
    if (g == nullptr || g->empty()) return;
    if (std::find(x.grids.begin(), x.grids.end(), g) != x.grids.end()) return;
    x.grids.push_back(g);
  };
  // Looks a grid up by its identifier; an index of 0 or less counts as not found and yields null,
  // which add passes over.
  const auto named = [&](std::string_view id) {
    const int index = table.Search(id);
    return index > 0 ? table[index].data : nullptr;
  };
  UnsatzonOwnGrids& o = own_;
  const UnsatzonLinks& l = links_;
  // Some lists of layer grids may be shorter than the number of vegetation layers; an index past
  // the end yields null and adds nothing.
  const auto layer = [](const auto& grids, int i) {
    return At(i) < grids.size() ? grids[At(i)] : nullptr;
  };
  // The buffers carry no tags, only doubles one after the other, so this order has to be the same
  // on every process. A grid added on one process alone shifts all values behind it.
  add(l.albedo);
  add(l.clay_depth);
  add(&o.baseflow);
  add(l.drainage_distance);
  add(&o.drainage_level);
  add(named(kSnowEnergyBalanceId));
  add(l.etr2etp);
  add(l.pot_evaporation);
  add(l.real_evaporation);
  add(&o.frozen_soil_in_gw);
  add(l.flow_times);
  add(l.colmation);
  add(l.colmation_frozen);
  add(l.colmation_unfrozen);
  add(&rivers_.exfiltration);
  add(&rivers_.infiltration);
  for (Matrix2* g : {&o.groundwater_level, &o.groundwater_recharge, &o.groundwater_distance,
                     &o.theta_in_gwlevel})
    add(g);
  add(units_.units());
  add(units_.masters());
  add(l.glacier);
  add(l.glacier_old);
  for (Matrix2* g : {&o.infiltration_excess, &o.total_infiltration, &o.irrigation_amounts}) add(g);
  add(l.irrigation_codes);
  add(rivers_.kolmation);
  add(l.lake_codes);
  add(&o.macropore_infiltration);
  add(l.max_ponding_storage);
  add(&o.max_pumping);
  add(named(kOwnerGridId));
  add(water_input_);
  add(&o.percolation);
  add(&o.ponding_storage);
  add(named(kRainFractionId));
  add(&o.drainage_flow);
  add(l.silting_up);
  add(l.silting_up_storage_added);
  add(&o.directflow);
  add(&o.interflow);
  add(l.lower_heat_flux);
  add(named(kSnowCoverMeltId));
  add(rivers_.depth);
  add(rivers_.links);
  add(rivers_.width);
  add(&o.root);
  add(l.evaporation_resistance);
  add(weighting_grid());
  add(l.gw_storage_coeff);
  for (Matrix2* g : {&o.infiltration_saturation, &o.sb_high, &o.sb1, &o.sb2}) add(g);
  add(named(kSnowStorageLiquidId));
  add(l.slope_angle);
  add(l.snow_solid);
  add(l.soil_types);
  add(named(kSnowStorageTotalId));
  add(&o.substeps);
  add(named(kSnowSurfaceTemperatureId));
  add(l.temperature);
  add(&o.tangens_beta);
  add(&o.thaw_depth);
  add(&o.mean_theta_root);
  add(l.lower_temperature);
  add(&o.capillary_uprise);
  add(table[kElevationGridIndex].data);
  add(rivers_.aquifer_thickness);
  add(&o.q_down_grid);
  add(&o.q_down_ext);
  // Without the stack of the layer heights, what they are computed from.
  add(&o.height_surface);
  add(&o.height_soil);
  add(table[kZoneGridIndex].data);
  add(layer(l.pot_transpiration, 0));
  add(layer(l.real_transpiration, 0));
  // Layer 0 has entries for the two transpiration grids only; each further layer offers nine. With
  // 3 layers this makes at most 2 + 3 x 9 = 29 grids.
  for (int i = 1; i <= vegetation_layers_; ++i) {
    add(layer(l.landuse, i));
    add(layer(l.pot_transpiration, i));
    add(layer(l.real_transpiration, i));
    add(layer(l.vegetation_cover, i));
    add(layer(l.root_depth, i));
    add(layer(l.leaf_area_index, i));
    add(layer(l.canopy_resistance, i));
    add(layer(l.interception_resistance, i));
    add(layer(l.roughness, i));
  }
  // The pond water a lake cell exchanged in the step, the permafrost thaw
  // depth and the layered snow of the cell, which the column reads and
  // writes like its own state.
  add(&o.lake_exchange);
  add(&o.lake_evaporation);
  add(&o.lake_water_input);
  add(heat_.thaw_depth());
  UnsatzonSnowGrids& sg = o.snow;
  // A grid that one of the identifiers above already brought into the list is dropped here by add
  // and keeps its earlier place.
  for (Matrix2* g : {sg.surftemp, sg.energy_balance, sg.rain_fraction, sg.solid_storage,
                     sg.liquid_storage, sg.total_storage, sg.melt, &sg.upper_index, &sg.release})
    add(g);
  CollectRecordStacks();
}

// The soil's and the snow layers' stacks of the record with their levels.
void unsatzonmodellklasse::CollectRecordStacks() {
  ReinfiltrationExchange& x = river_chains_.exchange();
  UnsatzonOwnGrids& o = own_;
  UnsatzonSnowGrids& sg = o.snow;
  // Stack and level count are appended together, since the two lists are read with one index.
  // There is no search for duplicates here, so each stack may be named only once below.
  const auto stack = [&](Matrix3* s, int levels) {
    if (s->empty()) return;
    x.stacks.push_back(s);
    x.stack_levels.push_back(levels);
  };
  // Level 0 travels with the layers: 30 soil layers make 31 doubles per stack and cell, 186 for
  // the six stacks.
  for (Matrix3* s :
       {&o.theta, &o.hydraulic_heads, &o.geodetic_heads, &o.q_down, &o.temperature, &o.soil_se})
    stack(s, soil_layers_ + 1);
  for (Matrix3* s : {&sg.theta, &sg.heads, &sg.geodetic, &sg.q_down, &sg.temperature, &sg.solid,
                     &sg.liquid, &sg.density, &sg.thickness})
    stack(s, sg.layers + 1);
}

// Appends one zeroed ghost row of count cells and returns the doubles per cell it adds to the
// record, 0 or 1. A skipped grid would shift the index of all later rows; CollectRecordArrays
// lists no empty grid, so this does not happen from SizeGhostRow.
int unsatzonmodellklasse::allocateGridElementsInRow0(Matrix2* grid, int count) {
  if (grid == nullptr || grid->empty()) return 0;
  river_chains_.exchange().grid_rows.push_back(std::make_unique<double[]>(At(count)));
  return 1;
}

// The block has stride() doubles per cell, as in the stack's own rows, although only n levels of
// them are exchanged; the solver can then step through the ghost row as through any other row.
// Returns n, or 0 for an absent stack.
int unsatzonmodellklasse::allocateStackElementsInRow0(Matrix3* stack, int count, int n) {
  if (stack == nullptr || stack->empty()) return 0;
  std::unique_ptr<double[]> block;
  try {
    block = std::make_unique<double[]>(At(count) * stack->stride());
  } catch (const std::bad_alloc&) {
    Fatal(*diag_, kCodeAllocOrInterrupt,
          "memory allocation error (3) in allocateStackElementsInRow0()");
  }
  river_chains_.exchange().stack_blocks.push_back(std::move(block));
  return n;
}

// The own cells that a chain takes out of the strip: every cell this
// process sends to the process that computes its chain (itself included).
void unsatzonmodellklasse::MarkChainCells() {
  // The flags lie row by row with ncols + 1 entries each, because rows and columns count from 1.
  // With 10 columns the cell in row 2, column 3 has index 2 x 11 + 3 = 25; SolvedInGhostRow uses
  // the same formula.
  const GridGeometry& g = geometry();
  river_chains_.exchange().solved_in_ghost_row.assign(At(g.nrows + 1) * At(g.ncols + 1), 0);
  for (const std::vector<RiverCell>& list : river_chains_.groups().by_link_owner)
    for (const RiverCell& cell : list)
      if (cell.row >= 1 && cell.row <= g.nrows && cell.col >= 1 && cell.col <= g.ncols)
        river_chains_.exchange()
            .solved_in_ghost_row[At(cell.row) * At(g.ncols + 1) + At(cell.col)] = 1;
}

// Rebuilds the lists and returns the doubles per cell: one for each grid plus the levels of each
// stack. 80 grids with stacks of 31, 31 and 5 levels give 147.
long long unsatzonmodellklasse::CollectExchangeRecord() {
  // The ghost row stands for the arrays of the record it was made for.
  UnmapGhostRow();
  KeepLayerFluxes(false);
  CollectRecordArrays();
  long long record = static_cast<long long>(river_chains_.exchange().grids.size());
  for (const int levels : river_chains_.exchange().stack_levels) record += levels;
  return record;
}

void unsatzonmodellklasse::SizeGhostRow(int count) {
  ReinfiltrationExchange& x = river_chains_.exchange();
  // The grids must get their own rows back while the old blocks and saved pointers still exist;
  // otherwise they would point into freed memory. It also has to precede the change of x.count,
  // because unmapping does nothing when the count is 0.
  UnmapGhostRow();
  x.grid_rows.clear();
  x.stack_blocks.clear();
  x.saved_grid_rows.clear();
  x.saved_stack_rows.clear();
  // A negative count is taken as 0. The process then has no ghost row, and mapping, unmapping and
  // the walk over the ghost cells return at once.
  x.count = std::max(count, 0);
  if (x.count == 0) return;
  for (Matrix2* grid : x.grids) allocateGridElementsInRow0(grid, x.count);
  for (std::size_t i = 0; i < x.stacks.size(); ++i)
    allocateStackElementsInRow0(x.stacks[i], x.count, x.stack_levels[i]);
  x.saved_grid_rows.assign(x.grids.size() + 1, nullptr);
  x.saved_stack_rows.assign(x.stacks.size() + 1, nullptr);
}

// Sets up lists, buffers and flags, then runs one exchange there and back as a test. Returns the
// doubles per cell record, or 0 when the model is inactive or the switch is below 2. The barriers
// and the broadcast need all processes to come through here, including those that compute no
// chain.
long long unsatzonmodellklasse::prepareMPIReinfiltration() {
  KeepLayerFluxes(false);
  if (IsActive() == 0 || section_values_.reinfiltration < kReinfiltrationAlongLinks) return 0;
  ReinfiltrationExchange& x = river_chains_.exchange();
  const int size = par::Size();
  // This sum must equal the number of cells WalkGhostCells visits, as the walk numbers the ghost
  // columns from 0 without checking them against the count.
  int count = 0;
  for (const std::vector<RiverCell>& list : river_chains_.groups().by_data_owner)
    count += static_cast<int>(list.size());
  par::Barrier();
  const long long record = CollectExchangeRecord();

  SizeGhostRow(count);
  x.chains = count;
  x.receive.clear();
  if (count > 0) {
    if (tracer_count() > 0)
      Fatal(*diag_, kCodeTracersWithExchange,
            "prepareMPIReinfiltration() doesn't allow tracers yet");
    // One buffer per rank, even for ranks that own no chain cell, because the walk picks the
    // buffer directly by the cell's data owner. Three cells of a record of 147 need 441 doubles.
    x.receive.assign(At(size), {});
    for (int r = 0; r < size; ++r) {
      const std::size_t cells = r < static_cast<int>(river_chains_.groups().by_data_owner.size())
                                    ? river_chains_.groups().by_data_owner[At(r)].size()
                                    : 0;
      x.receive[At(r)].assign(cells * static_cast<std::size_t>(record), 0.0);
    }
  }
  // Every process holds the same arrays; process 0's count is the rule.
  int common = static_cast<int>(record);
  par::Broadcast(&common, 1, 0);
  // The send buffers below use this common length while the receive buffers were sized with the
  // process's own count, so the messages fit only if the two agree.
  x.record = common;
  x.send.assign(river_chains_.groups().by_link_owner.size(), {});
  for (std::size_t i = 0; i < x.send.size(); ++i)
    x.send[i].assign(
        river_chains_.groups().by_link_owner[i].size() * static_cast<std::size_t>(x.record), 0.0);
  MarkChainCells();

  par::Barrier();
  // The first half brings the present cell values into the ghost rows. The second half must then
  // overwrite all markers: one left in a receive buffer is sent to the owner, one left in a send
  // buffer is unpacked into an own cell. With matching lists the cells end up with the values they
  // had.
  ExchangeHaloBefore();
  for (std::vector<double>& buffer : x.send) std::fill(buffer.begin(), buffer.end(), kSendMarker);
  for (std::vector<double>& buffer : x.receive)
    std::fill(buffer.begin(), buffer.end(), kReceiveMarker);
  ExchangeHaloAfter();
  return x.record;
}

// Writes one cell's record from position on, grids first and then the levels of each stack, and
// returns the position behind it. Row 0 means the ghost block, with the ghost cell's number as
// column.
std::size_t unsatzonmodellklasse::PackExchangeCells(int row, int column, double* buffer,
                                                    std::size_t position) const {
  const ReinfiltrationExchange& x = river_chains_.exchange();
  for (std::size_t i = 0; i < x.grids.size(); ++i)
    buffer[position++] = river_chains_.GridRow(i, row)[column];
  for (std::size_t i = 0; i < x.stacks.size(); ++i) {
    const std::size_t levels = At(x.stack_levels[i]);
    // Points to level 0 of the cell; only the exchanged levels are copied, not the whole stride.
    const double* cell = river_chains_.StackRowOf(i, row)[column];
    std::copy_n(cell, levels, buffer + position);
    position += levels;
  }
  return position;
}

// Mirror of PackExchangeCells. The order of arrays and levels must stay the same in both, or
// values land in the wrong arrays without an error.
std::size_t unsatzonmodellklasse::UnpackExchangeCells(int row, int column, const double* buffer,
                                                      std::size_t position) {
  const ReinfiltrationExchange& x = river_chains_.exchange();
  for (std::size_t i = 0; i < x.grids.size(); ++i)
    river_chains_.GridRow(i, row)[column] = buffer[position++];
  for (std::size_t i = 0; i < x.stacks.size(); ++i) {
    const std::size_t levels = At(x.stack_levels[i]);
    double* cell = river_chains_.StackRowOf(i, row)[column];
    std::copy_n(buffer + position, levels, cell);
    position += levels;
  }
  return position;
}

// Strings the records together in list order, with nothing to identify a cell; the receiver has to
// go through the same cells in the same order.
std::size_t unsatzonmodellklasse::PackCellList(const std::vector<RiverCell>& list, double* buffer,
                                               std::size_t position) const {
  for (const RiverCell& cell : list)
    position = PackExchangeCells(cell.row, cell.col, buffer, position);
  return position;
}

namespace {

// The messages of non-empty lists, each to or from the partner named by the
// first cell of its list.
std::vector<par::DoubleMessage> Messages(std::vector<std::vector<double>>& buffers,
                                         const std::vector<std::vector<RiverCell>>& lists,
                                         bool to_link_owner) {
  // The messages hold pointers into the buffers, which therefore must not be resized before the
  // exchange is done. Empty lists give no message, so both partners must agree that there is
  // nothing to send.
  std::vector<par::DoubleMessage> messages;
  for (std::size_t i = 0; i < buffers.size() && i < lists.size(); ++i) {
    if (buffers[i].empty() || lists[i].empty()) continue;
    const RiverCell& first = lists[i].front();
    messages.push_back({buffers[i].data(), static_cast<long long>(buffers[i].size()),
                        to_link_owner ? first.link_owner : first.data_owner});
  }
  return messages;
}

}  // namespace

// move(k, buffer, position) for ghost cell k = 0, 1, ... in the order of the
// chains this process computes, each at its place in the receive buffer of
// its owner; move returns the position after the cell.
template <typename Move>
void unsatzonmodellklasse::WalkGhostCells(Move&& move) {
  ReinfiltrationExchange& x = river_chains_.exchange();
  if (x.count == 0) return;
  // A chain can pass through cells of several owners, so each owner's buffer has its own position.
  // With a record of 100 and owners 0, 1, 0, the cells k = 0, 1, 2 lie at 0 in buffer 0, at 0 in
  // buffer 1 and at 100 in buffer 0.
  std::vector<std::size_t> position(x.receive.size(), 0);
  int k = 0;
  for (const RiverLink& chain : *river_chains_.chains()) {
    // k runs on from one chain to the next, so the chains of this process lie side by side in the
    // ghost row.
    if (chain.owner != rank()) continue;
    for (const RiverCell& cell : chain.GetCells()) {
      const std::size_t owner = At(cell.data_owner);
      position[owner] = move(k++, x.receive[owner].data(), position[owner]);
    }
  }
}

// Packs the own chain cells by computing process, exchanges, fills the ghost blocks and only then
// maps them, so that the solver finds complete cells in the ghost row.
void unsatzonmodellklasse::ExchangeHaloBefore() {
  ReinfiltrationExchange& x = river_chains_.exchange();
  const RiverGroups& groups = river_chains_.groups();
  for (std::size_t i = 0; i < x.send.size(); ++i)
    PackCellList(groups.by_link_owner[i], x.send[i].data(), 0);
  par::ExchangeMessages(*diag_, Messages(x.send, groups.by_link_owner, true),
                        Messages(x.receive, groups.by_data_owner, false));
  // Row 0 addresses the blocks directly, which is why they can be filled before they are mapped.
  WalkGhostCells([&](int k, double* buffer, std::size_t position) {
    return UnpackExchangeCells(0, k, buffer, position);
  });
  MapGhostRow();
}

// The way back uses the same buffers with exchanged roles: the receive buffers are sent and the
// send buffers are filled. Afterwards each owner holds the solved state of its cells again.
void unsatzonmodellklasse::ExchangeHaloAfter() {
  ReinfiltrationExchange& x = river_chains_.exchange();
  const RiverGroups& groups = river_chains_.groups();
  WalkGhostCells([&](int k, double* buffer, std::size_t position) {
    return PackExchangeCells(0, k, buffer, position);
  });
  par::ExchangeMessages(*diag_, Messages(x.receive, groups.by_data_owner, false),
                        Messages(x.send, groups.by_link_owner, true));
  for (std::size_t i = 0; i < x.send.size(); ++i) {
    std::size_t position = 0;
    for (const RiverCell& cell : groups.by_link_owner[i])
      position = UnpackExchangeCells(cell.row, cell.col, x.send[i].data(), position);
  }
  // Puts back the row above the strip, then books the river exchange of the sub-step. The booking
  // runs on processes without chains as well.
  UnmapGhostRow();
  AccumulateRiverExchange();
}

void unsatzonmodellklasse::MapGhostRow() { river_chains_.MapGhostRow(ghost_row()); }

void unsatzonmodellklasse::UnmapGhostRow() { river_chains_.UnmapGhostRow(ghost_row()); }

// Tells the strip's solver loop to leave out a cell. Without flags the answer is false and the
// strip solves all its cells; c has to lie within 0..ncols, or the index falls into another row.
bool SoilRiverLinkChains::SolvedInGhostRow(int r, int c, int ncols) const {
  const std::vector<char>& flags = exchange_.solved_in_ghost_row;
  if (flags.empty()) return false;
  const std::size_t i = At(r) * At(ncols + 1) + At(c);
  return i < flags.size() && flags[i] != 0;
}

// Row 0 is the ghost block whether mapped or not, so the grid's own row 0 cannot be reached this
// way.
double* SoilRiverLinkChains::GridRow(std::size_t i, int row) const {
  if (row == 0) return exchange_.grid_rows[i].get();
  return (*exchange_.grids[i])[row];
}

StackRow SoilRiverLinkChains::StackRowOf(std::size_t i, int row) const {
  Matrix3& stack = *exchange_.stacks[i];
  if (row == 0) return {exchange_.stack_blocks[i].get(), stack.stride()};
  return stack[row];
}

void SoilRiverLinkChains::MapGhostRow(int ghost_row) {
  ReinfiltrationExchange& x = exchange_;
  // A second mapping would save the ghost blocks as the replaced rows and lose the real ones; the
  // flag prevents this.
  if (x.count == 0 || x.mapped) return;
  const auto g = At(ghost_row);
  for (std::size_t i = 0; i < x.grids.size(); ++i) {
    // Only row pointers are swapped, no values are copied: code that reads row ghost_row of the
    // grid now sees the chain cells.
    double** rows = x.grids[i]->rows();
    x.saved_grid_rows[i] = rows[g];
    rows[g] = x.grid_rows[i].get();
  }
  for (std::size_t i = 0; i < x.stacks.size(); ++i)
    x.saved_stack_rows[i] = x.stacks[i]->ReplaceRow(ghost_row, x.stack_blocks[i].get());
  x.mapped = true;
}

void SoilRiverLinkChains::UnmapGhostRow(int ghost_row) {
  ReinfiltrationExchange& x = exchange_;
  // Without a mapping there is nothing to restore, so CollectExchangeRecord and SizeGhostRow can
  // call this at any time.
  if (x.count == 0 || !x.mapped) return;
  const auto g = At(ghost_row);
  for (std::size_t i = 0; i < x.grids.size(); ++i) x.grids[i]->rows()[g] = x.saved_grid_rows[i];
  for (std::size_t i = 0; i < x.stacks.size(); ++i)
    x.stacks[i]->ReplaceRow(ghost_row, x.saved_stack_rows[i]);
  x.mapped = false;
}

}  // namespace torva
