// Small fixture for model-object tests: a diagnostics stream that writes to
// a string, a grid table and settings for a small grid.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "app/base/model_object.h"
#include "app/base/model_settings.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_table.h"
#include "support/fatal_code.h"

namespace torva::test {

// A shared pointer to an object the test owns, for settings that share it.
template <typename T>
std::shared_ptr<const T> Borrow(const T& object) {
  return std::shared_ptr<const T>(&object, [](const T*) {});
}

// A model object with a given name.
class NamedModelObject : public modelobject {
 public:
  NamedModelObject(const ModelSettings& settings, std::string name) : modelobject(settings) {
    name_ = std::move(name);
  }
};

// A named model object whose current date the test sets.
class DatedModelObject : public NamedModelObject {
 public:
  using NamedModelObject::NamedModelObject;
  void SetDate(const ModelDate& date) { current_date_ = date; }
};

struct ModelFixture {
  explicit ModelFixture(int nrows = 4, int ncols = 3) {
    settings.geometry.nrows = nrows;
    settings.geometry.ncols = ncols;
    settings.geometry.cellsize = 100.0;
    settings.geometry.first_row = 1;
    settings.geometry.last_row = nrows;
  }
  std::ostringstream screen;
  DiagStream diag{screen};
  GridTable grids;
  ModelSettings settings{diag, grids};
};

}  // namespace torva::test
