/*
 * Reads the output tables from their control file section and passes the calls of the run on to
 * them. The constructor fills a shared context and builds one table object per block; Collect,
 * Flush and DeleteModule then loop over these objects. Without an active section the list stays
 * empty and those loops do nothing.
 */
#include "app/special_output.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "app/base/keyed_blocks.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

namespace {

constexpr std::string_view kSection = "special_output";

// The next line of the section, whatever its length; the end of the file
// within the section is a set-up failure.
std::string NextLine(SectionReader& section) {
  std::string line;
  if (!section.ReadLongLine(line))
    throw std::out_of_range("special output: end of the control file");
  return line;
}

}  // namespace

SpecialOutputClass::SpecialOutputClass(const ModelSettings& settings, StatisticsList& statistics,
                                       int sub_steps)
    : SpecialOutputClass(settings, statistics, kSection, sub_steps) {}

SpecialOutputClass::SpecialOutputClass(const ModelSettings& settings,
                                       StatisticsList& /*statistics*/,
                                       std::string_view section_name, int sub_steps)
    : teilmodellklasse(settings, section_name, sub_steps, SectionUse::kOptional) {
  if (IsActive() == 0) return;
  *diag_ << "file teilmod, compiled at " << CompiledAt() << "[end-entry]";
  // Whatever escapes the reading, such as the early end of the file thrown by NextLine, leaves as
  // a fatal error with the set-up code.
  try {
    ReadFiles(sub_steps);
  } catch (...) {
    RethrowAsFatal(kCodeSpecialOutputSetup);
  }
  section().Close();
}

SpecialOutputClass::~SpecialOutputClass() = default;

void SpecialOutputClass::ReadFiles(int sub_steps) {
  // Filled before any block is read, because each table is constructed with this context.
  context_.diag = diag_;
  context_.grids = &grid_table();
  context_.geometry = geometry();
  context_.rank = rank();
  context_.sub_steps = sub_steps;
  if (const int owners = FindGrid(kOwnerGridId, true)) context_.owners = grid_table()[owners].data;

  SectionReader& reader = section();
  // A value that is not one number is named with the line of its block.
  const auto named = [&](const std::string& where, const std::function<void()>& read) {
    try {
      read();
    } catch (const std::invalid_argument& e) {
      Fatal(*diag_, kCodeSpecialOutputSetup,
            "error in control file, [special_output], block on " + where + ": the " + e.what());
    }
  };
  // Taken before the line is read, so that a message names the start of the block.
  const std::string count_where = reader.Where();
  named(count_where, [&] { ReadBlockInt(NextLine(reader), "numfiles", numfiles_); });
  for (int i = 0; i < numfiles_; ++i) {
    const std::string where = reader.Where();
    // The first line opens the block; its braces are not counted.
    std::string block = NextLine(reader);
    // The opening line counts as depth 1. An inner "{" raises it to 2, its "}" returns it to 1,
    // and the next "}" ends the block at 0. A line with both braces leaves the depth unchanged.
    int depth = 1;
    do {
      const std::string line = NextLine(reader);
      if (line.find('{') != std::string::npos) ++depth;
      if (line.find('}') != std::string::npos) --depth;
      block += '\n';
      block += line;
    } while (depth > 0 || block.find('}') == std::string::npos);
    named(where,
          [&] { files_.push_back(std::make_unique<SpecialOutputFile>(context_, *this, block)); });
  }
}

void SpecialOutputClass::Collect(const ModelDate& date, int sub_step_flag, int sub_step) {
  for (auto& file : files_) file->Collect(date, sub_step_flag, sub_step);
}

void SpecialOutputClass::SumRateAsMillimetres(std::string_view id, double sub_step_seconds) {
  const int index = SpecialOutputEntity::FindGridIndex(grid_table(), id);
  if (IsActive() == 0 || index == 0) return;
  // The context holds one rate grid: a later call with another grid replaces it.
  context_.rate_grid = grid_table()[index].data;
  context_.rate_sub_step_seconds = sub_step_seconds;
}

// Stacks are compared by address, so a copy with equal values does not match.
bool SpecialOutputClass::SamplesLevelsOf(const Matrix3& stack) const {
  for (const auto& file : files_)
    for (const auto& entity : file->entities())
      if (entity->has_levels() && entity->grid_index() != 0 &&
          grid_table()[entity->grid_index()].stack == &stack)
        return true;
  return false;
}

void SpecialOutputClass::Flush() {
  for (auto& file : files_) file->Flush();
}

void SpecialOutputClass::DeleteModule() {
  for (auto& file : files_) {
    // Pending rows must be written before the release, and the tables go before the base class
    // teardown.
    file->Flush();
    file->Release();
  }
  files_.clear();
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
