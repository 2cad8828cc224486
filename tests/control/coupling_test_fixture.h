// A host for the external coupling in tests: a 4 x 3 model grid with input
// and output directories in a temporary directory, a zone grid with two
// cells outside the domain, a grid "G" in the grid table, and helpers to
// write a control file and to write and read ASCII grids.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/section_reader.h"
#include "control/coupling.h"
#include "grids/zones.h"
#include "support/test_files.h"
#include "support/test_support.h"

namespace torva::test {

using Values = std::vector<std::vector<double>>;

inline constexpr double kOut = -9999.0;

struct CouplingFixture {
  CouplingFixture() : model(4, 3) {
    model.settings.input_directory = dir.file("in") + "/";
    model.settings.output_directory = dir.file("out") + "/";
    model.settings.write_ascii_grids = true;
    std::filesystem::create_directory(dir.file("in"));
    std::filesystem::create_directory(dir.file("out"));
    // Two zones; the valid columns of each row are those of the zone grid.
    zone_data.count = 2;
    zone_data.columns = {{0, -1}, {2, 3}, {1, 3}, {1, 3}, {1, 2}};
    model.settings.zones = test::Borrow(zone_data);
    host = std::make_unique<NamedModelObject>(model.settings, host_name);
    // Cells (1,1) and (4,3) lie outside the domain.
    Set(zone, {{kOut, 1, 1}, {1, 1, 2}, {2, 2, 2}, {2, 2, kOut}});
    Set(g, Values(4, std::vector<double>(3, 0.0)));
    host->RegisterGrid(kZoneGridIndex, GridSpec{.file = "zone.asc",
                                                .data = &zone,
                                                .identifier = "[zone_grid]",
                                                .rows = RowRange{1, 4}});
    host->RegisterGrid(
        2, GridSpec{.file = "g.asc", .data = &g, .identifier = "G", .rows = RowRange{1, 4}});
    coupling = std::make_unique<ExternalCoupling>(*host);
  }

  static void Set(Matrix2& m, const Values& v) {
    if (m.empty()) m = Matrix2(1, static_cast<int>(v.size()), static_cast<int>(v[0].size()), 0);
    for (std::size_t r = 0; r < v.size(); ++r)
      for (std::size_t c = 0; c < v[r].size(); ++c)
        m[static_cast<int>(r) + 1][static_cast<int>(c) + 1] = v[r][c];
  }
  static Values Get(const Matrix2& m, int nrows = 4, int ncols = 3) {
    Values v(static_cast<std::size_t>(nrows), std::vector<double>(static_cast<std::size_t>(ncols)));
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        v[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = m[r][c];
    return v;
  }

  // The grid "GWTableExtern" at entry 3, for a partner's grid to fill.
  void RegisterExternGrid() {
    Set(ext, Values(4, std::vector<double>(3, 0.0)));
    host->RegisterGrid(
        3, GridSpec{.data = &ext, .identifier = "GWTableExtern", .rows = RowRange{1, 4}});
  }

  // Writes the control file and reads [ExternalCoupling] from it.
  void Read(const std::string& text) {
    const std::string path = dir.file("control.txt");
    WriteFile(path, text);
    coupling->ReadSettings(control, path);
  }

  static void WriteAscii(const std::string& path, const Values& v) {
    std::ofstream out(path);
    out << "ncols 3\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
    for (const auto& row : v) {
      for (double x : row) out << x << ' ';
      out << '\n';
    }
  }
  // The values of an ASCII grid of this model, as rows.
  static Values ReadAscii(const std::string& path) { return ReadAsciiGridRows(path); }

  TempDir dir;
  ModelFixture model;
  ZoneData zone_data;
  std::unique_ptr<NamedModelObject> host;
  Matrix2 zone;
  Matrix2 g;
  Matrix2 ext;  // RegisterExternGrid
  // The host's control file, whose entries name the host.
  const std::string host_name = "defaults";
  SectionReader control{model.diag, host_name};
  std::unique_ptr<ExternalCoupling> coupling;
};

}  // namespace torva::test
