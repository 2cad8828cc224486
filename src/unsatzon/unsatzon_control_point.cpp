// The control point: its detail files, created with their header lines by
// the process that owns the cell, and their record buffers.
#include <algorithm>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"
#include "unsatzon/unsatzon.h"
#include "unsatzon/unsatzon_detail_files.h"

namespace torva {

namespace {

// Decides which process owns the control point, creates the point's detail files there with their
// header lines, and sets up one record buffer per file. OpenDetailFiles goes through the
// DetailFile values in order and appends a buffer for each, then one more for soil temperatures
// when heat transfer is active. The flush finds a buffer by this position, so the order must stay.
// Header, value count and buffer capacity follow from the same numbers of soil and vegetation
// layers.
constexpr const char* kDateColumns = "YY\tMM\tDD\tHH\t";
// 16 names without a tab at either end: the first joins the cell name, and whatever follows brings
// its own tab.
constexpr const char* kOtherColumns =
    "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\tACT_POND\tINFEX\tGWST"
    "\tGWLEVEL\tROOT";
// Values of an "Otherdata" record besides the six of every vegetation layer.
constexpr int kOtherValues = 19;
constexpr int kValuesPerVegetationLayer = 6;

// Ends without a tab, so the first layer label joins it: theta at row 5, column 7 gives the date
// columns, then "theta[5][7][1]", then "[2]".
std::string Cell(const char* name, int row, int col) {
  return std::string(kDateColumns) + name + "[" + std::to_string(row) + "][" + std::to_string(col) +
         "]";
}

// "[k]\t" for the layers first..last.
std::string LayerColumns(int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) text += "[" + std::to_string(k) + "]\t";
  return text;
}

const char* OpenFailure(DetailFile file) {
  switch (file) {
    case kDetailOtherdata:
      return "error opening file for other detail data (single point) \n-> check disk space or "
             "user rights";
    case kDetailTheta:
      return "error opening file for soil theta (single point) \n-> check disk space or user "
             "rights";
    case kDetailEtr:
      return "error opening file for transpiration/evaporation per layer (single point) \n-> "
             "check disk space or user rights";
    case kDetailInterflow:
      return "error opening file for interflow (single point) \n-> check disk space or user "
             "rights";
    default:
      return "error opening file for hydraulic head (single point) \n-> check disk space or "
             "user rights";
  }
}

}  // namespace

std::string DetailFileHeader(DetailFile file, int row, int col, int layers, int vegetation_layers) {
  switch (file) {
    case kDetailQbottom:
      return Cell("q_bottom", row, col) + LayerColumns(1, layers) + "\n";
    case kDetailTheta:
      return Cell("theta", row, col) + LayerColumns(1, layers) + "\n";
    case kDetailHhyd:
      return Cell("hhyd", row, col) + LayerColumns(1, layers) + "\n";
    case kDetailOtherdata: {
      std::string text = Cell("otherdata", row, col) + kOtherColumns + "\tAlbedo\tRSE";
      // Each vegetation layer adds six names to the 18 before them, so two layers give 30 columns
      // after the date.
      for (int j = 1; j <= vegetation_layers; ++j) {
        const std::string k = std::to_string(j);
        text +=
            "\tLAI_" + k + "\tVCF_" + k + "\tRSC_" + k + "\tRSI_" + k + "\tROOT_" + k + "\tZ0_" + k;
      }
      return text + "\n";
    }
    case kDetailEtr:
      // The only file whose layer columns start at 0, which makes L + 1 of them instead of L.
      return Cell("etr", row, col) + "(etr[0] is evaporation from first layer)" +
             LayerColumns(0, layers) + "\n";
    case kDetailInterflow:
      return Cell("interflow_per_layer", row, col) + LayerColumns(1, layers) + "\n";
    case kDetailFileCount:
      break;
  }
  // Reached for the count value only, which names no file and gets an empty header.
  return {};
}

std::string TemperatureDetailHeader(int row, int col, int layers) {
  return Cell("temper", row, col) + LayerColumns(1, layers) + "\n";
}

int DetailValueCount(DetailFile file, int layers, int vegetation_layers) {
  if (file == kDetailOtherdata) return kValuesPerVegetationLayer * vegetation_layers + kOtherValues;
  return layers + 1;
}

long DetailRecordCapacity(int values) {
  // A record takes 8 bytes per value and 32 for its four date numbers: 21 values make 200 bytes,
  // so 10485 records fit. The lower limit of 1 holds even for a record larger than the buffer.
  return std::max(1L, kDetailBufferBytes / (8L * values + 32L));
}

DetailBuffer::DetailBuffer(std::string file, int value_count)
    : path(std::move(file)), values(value_count), capacity(DetailRecordCapacity(value_count)) {
  // Only reserves memory for a full buffer; both vectors stay empty and used stays 0.
  dates.reserve(static_cast<std::size_t>(capacity) * 4);
  data.reserve(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(values));
}

bool unsatzonmodellklasse::OwnsControlPoint() const {
  const UnsatzonSection& s = section_values_;
  if (!s.HasControlPoint()) return false;
  const int owners = FindGrid(kOwnerGridId, false);
  // Without a partition the one process owns every cell.
  if (owners == 0 || grid_table()[owners].data == nullptr) return rank() == 0;
  const Matrix2& grid = *grid_table()[owners].data;
  const GridGeometry& g = geometry();
  // The row must lie in this process's range and exist in its part of the grid before the owner
  // value is read; otherwise the point belongs to another process.
  if (s.control_row < g.first_row || s.control_row > g.last_row || !grid.HasRow(s.control_row))
    return false;
  return static_cast<int>(grid[s.control_row][s.control_col]) == rank();
}

void unsatzonmodellklasse::OpenDetailFiles() {
  if (!OwnsControlPoint()) return;
  const UnsatzonSection& s = section_values_;
  for (int k = 0; k < kDetailFileCount; ++k) {
    const auto file = static_cast<DetailFile>(k);
    const std::string& path = s.detail_files[std::size_t(k)];
    CreateOutputText(
        *diag_, path, "detail file of the control point",
        DetailFileHeader(file, s.control_row, s.control_col, soil_layers_, vegetation_layers_),
        OpenFailure(file), kCodeDetailFileOpen, kCodeDetailFileOpen);
    // The buffer's index equals the DetailFile value k, which FlushDetailFiles relies on to choose
    // the range of values.
    detail_buffers_.emplace_back(path, DetailValueCount(file, soil_layers_, vegetation_layers_));
  }
  if (heat_.active()) {
    CreateOutputText(*diag_, heat_.temperature_detail_file, "detail file of the control point",
                     TemperatureDetailHeader(s.control_row, s.control_col, soil_layers_),
                     "error opening file for soil temperatures (single point details) \n-> check "
                     "disk space or user rights",
                     kCodeDetailFileOpen, kCodeDetailFileOpen);
    // Comes after the loop, so its index is kDetailFileCount, where the flush looks for it.
    detail_buffers_.emplace_back(heat_.temperature_detail_file, soil_layers_ + 1);
  }
}

}  // namespace torva
