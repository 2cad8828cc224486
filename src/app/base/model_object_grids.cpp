// Model-object operations on the shared grid table.
#include <string>

#include "app/base/model_object.h"
#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

int modelobject::FindGrid(std::string_view identifier, bool include_without_data) const {
  return grid_table().Find(identifier, include_without_data);
}

// The table search answers 0 for an identifier it does not hold. That 0 does not reach the caller:
// a miss ends in Fatal, which throws instead of returning. FindGrid serves where an absent grid is
// acceptable.
int modelobject::GridIndex(std::string_view identifier) {
  const int index = grid_table().Search(identifier);
  if (index != 0) return index;
  const std::string id(identifier);
  Fatal(*diag_, kCodeGridMissing,
        "\n---------------- !!! ERROR !!!  --------------------------\n" + id +
            " not found in memory,\nThese data are needed within " + name_ +
            " \nif they are interpolated data, please specify an interpolator for\n" + id +
            " in the control file or read it in as a standardfile,\n"
            "-----------------------------------------------------------\n");
}

void modelobject::GridsMissing(std::string_view listed) {
  const std::string ids(listed);
  std::string text = "\n---------------- !!! ERROR !!!  ------------------------------------\n";
  text += "Wether " + ids + " \nwhere found in memory,\n";
  text += "One of these data sets has to be present within " + name_ + " \n";
  text += "If the data are to be interpolated, please specify an interpolatior for\n";
  text += ids + " in the control file,\n";
  text += "or read it as a standard grid \n";
  text += "-----------------------------------------------------------------------\n";
  Fatal(*diag_, kCodeGridMissing, text);
}

// The order of the identifiers is their priority: the first one the table holds wins, even when
// later ones are present too. When none is found the call ends in GridsMissing.
int modelobject::FirstGrid(std::initializer_list<std::string_view> identifiers) {
  for (std::string_view id : identifiers)
    if (const int index = grid_table().Search(id)) return index;
  std::string listed;
  std::size_t k = 0;
  for (std::string_view id : identifiers) {
    // The last name is joined by "or", those between by commas: a, b and c give "a, b or c", and a
    // single name stands alone.
    if (k > 0) listed += k + 1 == identifiers.size() ? " or " : ", ";
    listed += id;
    ++k;
  }
  GridsMissing(listed);
}

// Fills the table entry at the index and allocates the period matrices its write code asks for.
// The entry stores the data and stack pointers of the spec, not the cells, so those matrices have
// to outlive the entry.
void modelobject::RegisterGrid(int index, const GridSpec& spec) {
  const std::string_view file_name = spec.file;
  const std::string_view identifier = spec.identifier;
  const int write_code = spec.write_code;
  // Without explicit rows the entry covers the row strip of this process.
  const RowRange rows = spec.rows.value_or(RowRange{geometry().first_row, geometry().last_row});
  const long first_row = rows.first;
  const long last_row = rows.last;
  if (index >= kGridTableFullIndex)
    Fatal(*diag_, kCodeGridTableFull,
          "no free grid in memory,(max. " + std::to_string(kGridTableFullIndex) + ")!");
  if (index < 1)
    Fatal(*diag_, kCodeGridTableFull,
          "grid table index " + std::to_string(index) + " for " + std::string(identifier) + " in " +
              name_ + " is outside 1 to " + std::to_string(kLastGridIndex));
  GridTableEntry& e = grid_table()[index];
  e.in_use = true;
  e.file_name = file_name;
  // An output name already set on the entry stays; otherwise the grid's file name serves for
  // output too.
  if (e.output_name.empty()) {
    e.output_name = file_name;
    e.output_name_owned = true;
  }
  e.identifier = identifier;
  e.owner = name_;
  e.data = spec.data;
  e.stack = spec.stack;
  e.levels = spec.levels;
  e.summed_steps = 0.0;
  e.extremes_started = 0;

  // The write code is taken apart by decimal digit: 1305 gives ones 5, tens 0, hundreds 3 and
  // thousands 1, so minimum, maximum and vegetation_sum get matrices and sum does not. Digits
  // above the thousands are dropped.
  e.ones = write_code % 10;
  e.tens = (write_code % 100) / 10;
  const int hundreds = (write_code % 1000) / 100;
  e.thousands = (write_code % 10000) / 1000;
  e.minimum_flag = hundreds == 1 || hundreds == 3;
  e.maximum_flag = hundreds == 2 || hundreds == 3;
  e.first_row = first_row;
  e.last_row = last_row;

  // The period matrices hold the same rows as the grid.
  const GridGeometry& g = geometry();
  const auto period_matrix = [&] {
    return matrix(static_cast<int>(first_row), static_cast<int>(last_row), 1, g.ncols, g.nrows);
  };
  if (e.tens != 0) {
    e.sum = period_matrix();
    e.sum_name = file_name;
  }
  if (e.minimum_flag) {
    e.minimum = period_matrix();
    e.minimum_name = file_name;
  }
  if (e.maximum_flag) {
    e.maximum = period_matrix();
    e.maximum_name = file_name;
  }
  if (e.thousands != 0) {
    e.vegetation_sum = period_matrix();
    e.vegetation_name = file_name;
  }
  // Ones digit 8: the grid is written at once as "<name>.filled".
  if (e.ones == 8) WriteGridOutputs(index, 1, false);
}

void modelobject::ReleaseGrid(int index) { grid_table().Release(index); }

GridRegistration modelobject::RegisterOwnGrid(const GridSpec& spec,
                                              std::string_view full_table_text) {
  const int index = grid_table().FirstFreeIndex();
  // The caller's text replaces the general message of RegisterGrid; with an empty text the full
  // table is reported there.
  if (index >= kGridTableFullIndex && !full_table_text.empty())
    Fatal(*diag_, kCodeGridTableFull, std::string(full_table_text));
  return RegisterOwnGridAt(index, spec);
}

// The registration is made after RegisterGrid has succeeded, so a fatal error in it leaves no
// handle behind.
GridRegistration modelobject::RegisterOwnGridAt(int index, const GridSpec& spec) {
  RegisterGrid(index, spec);
  return GridRegistration(grid_table(), index);
}

}  // namespace torva
