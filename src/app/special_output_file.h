// One table of special output: its entities, the buffer of rows not yet
// written, and the text file that process 0 writes.
//
// Every process holds the same rows and fills the columns of the points it
// owns; writing the buffer is collective and brings every value to
// process 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/model_settings.h"
#include "app/special_output_entity.h"
#include "core/error_codes.h"

namespace torva {

class SpecialOutputClass;

// Bytes of rows a table buffers before it is appended to its file.
inline constexpr std::uint64_t kSpecialOutputBufferBytes = 2097152;

// Rows the buffer of a table with `columns` value columns holds: each row
// takes four 64-bit date fields and columns + 1 doubles; at least one.
long SpecialOutputCapacity(int columns);

class SpecialOutputFile {
 public:
  // Reads the file block: "header", "filename" (the output directory put in
  // front unless it begins with '/' or '~') and its entity blocks; sets up
  // the row buffer; process 0 creates the file with its three head lines
  // (FATAL 1007 on every process when it cannot). A missing key or an
  // entity without '{' throws a standard exception.
  SpecialOutputFile(const SpecialOutputContext& context, SpecialOutputClass& owner,
                    std::string_view block);

  // Takes a new row with the date when the last one is complete, puts the
  // values of this call into it and, at the end of a step (sub_step_flag
  // 0), completes it; a full buffer is then written.
  void Collect(const ModelDate& date, int sub_step_flag, int sub_step);
  // Writes the complete rows, if any (collective).
  void Flush();
  // Appends the complete rows to the file (collective); a row still being
  // collected stays in the buffer.
  void WriteBuffer();
  // Frees the entities and the row buffer.
  void Release();

  const std::string& file_name() const { return file_name_; }
  const std::string& header() const { return header_; }
  // Number of value columns n.
  int columns() const { return columns_; }
  long capacity() const { return capacity_; }
  long rows_used() const { return rows_used_; }
  const std::vector<std::unique_ptr<SpecialOutputEntity>>& entities() const { return entities_; }

 private:
  // Rows that are complete and may be written.
  long CompleteRows() const { return new_row_ ? rows_used_ : rows_used_ - 1; }
  // The three head lines.
  std::string HeadText() const;
  void CreateFile() const;
  // Row j as process 0 writes it: columns 1..n of the owners' values.
  // Collective in the MPI build.
  const double* CombineRow(long j);

  const SpecialOutputContext* context_;
  std::string header_;
  std::string file_name_;
  std::vector<std::unique_ptr<SpecialOutputEntity>> entities_;
  int columns_ = 0;
  long capacity_ = 1;
  long rows_used_ = 0;
  // Row j (from 0): dates_[4 j ..] year, month, day, hour; values_[(n + 1) j
  // + k] column k = 1..n.
  std::vector<long> dates_;
  std::vector<double> values_;
  // Whether this process owns the point of column k.
  std::vector<char> owned_;
  // Records of the reduction that brings a row to process 0, and the row
  // it gives.
  std::vector<double> records_;
  std::vector<double> combined_;
  bool new_row_ = true;
};

}  // namespace torva
