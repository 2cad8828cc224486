/*
 * Collects sampled point values row by row in memory and appends them in blocks to a tab-separated
 * text file. The constructor cuts the file block into entities, sizes the buffer from their point
 * counts and sets up the file with its head. After that each Collect call fills the open row, a
 * call with sub_step_flag 0 completes it, and a full buffer or a Flush leads to WriteBuffer, which
 * merges the processes' values and lets process 0 write them. Head, buffer and ownership marks
 * share one column order: entities as read, then their points. Because writing is collective, all
 * processes must make the same calls in the same order.
 */
#include "app/special_output_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <stdexcept>

#include "app/base/keyed_blocks.h"
#include "app/special_output.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "grids/input_files.h"

namespace torva {

namespace {

// Date fields of a buffered row: year, month, day, hour.
constexpr std::size_t kDateFields = 4;
// Fields of the records that the reduction onto process 0 sums.
constexpr std::size_t kRecordFields = 5;

// Closes the file when an exception leaves a function early. The result of fclose is lost here, so
// the normal paths release the pointer and check fclose themselves.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Formats twice: the first pass only measures, on a copy, because vsnprintf uses up its argument
// list. The string grows by one extra byte for the terminating null, which the last resize cuts
// off again.
[[gnu::format(printf, 2, 3)]] void AppendFormatted(std::string& text, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    const std::size_t start = text.size();
    text.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data() + start, static_cast<std::size_t>(length) + 1, format, args);
    text.resize(start + static_cast<std::size_t>(length));
  }
  va_end(args);
}

// Process 0 knows whether its file operation worked: every process learns
// it, so that all of them end together.
void ShareStatus(DiagStream& diag, int& status) {
  par::Broadcast(diag, std::span<int>(&status, 1));
}

}  // namespace

// With 10 columns a row takes 8 * 11 + 32 = 120 bytes, so 2097152 / 120 gives 17476 rows. A table
// too wide for the buffer size still gets one row.
long SpecialOutputCapacity(int columns) {
  const std::uint64_t row_bytes =
      8 * (static_cast<std::uint64_t>(columns) + 1) + 8 * static_cast<std::uint64_t>(kDateFields);
  const auto rows = static_cast<long>(kSpecialOutputBufferBytes / row_bytes);
  return rows < 1 ? 1 : rows;
}

SpecialOutputFile::SpecialOutputFile(const SpecialOutputContext& context, SpecialOutputClass& owner,
                                     std::string_view block)
    : context_(&context) {
  std::string name;
  ReadBlockString(block, "header", header_);
  ReadBlockString(block, "filename", name);
  file_name_ = owner.PrependDirectory(owner.settings().output_directory, name);

  // The first cut starts at the file's own '{', so the first entity's text
  // also holds the file's entries before it.
  std::string rest(block);
  // Each pass must shorten the rest; otherwise the same text would be found again and the loop
  // would not end.
  while (rest.find("entity") != std::string::npos) {
    std::string entity;
    const std::size_t before = rest.size();
    BlockFromBrace(entity, rest);
    if (rest.size() >= before) throw std::out_of_range("special output: entity without '}'");
    entities_.push_back(std::make_unique<SpecialOutputEntity>(context, entity, file_name_));
    columns_ += entities_.back()->points();
  }

  capacity_ = SpecialOutputCapacity(columns_);
  // Slot 0 of each row stays unused, so that columns count from 1.
  const auto width = static_cast<std::size_t>(columns_) + 1;
  dates_.assign(kDateFields * static_cast<std::size_t>(capacity_), 0);
  values_.assign(width * static_cast<std::size_t>(capacity_), 0.0);
  combined_.assign(width, kNoData);
  owned_.assign(width, 0);
  std::size_t k = 1;
  for (const auto& e : entities_)
    for (int i = 0; i < e->points(); ++i) owned_[k++] = e->owned(i);
  // Needed only where CombineRow gets as far as the reduction.
  if (par::IsParallelBuild()) records_.assign(kRecordFields * width, 0.0);

  CreateFile();
}

// The first line names points by grid column and row, the third by coordinates, with the header
// text between them. A point with symbol "gw" in column 12, row 7 and level 2 is headed gw/12/7/2.
// Symbol and header are passed as arguments, not as the format, so a percent sign in them is
// copied as it is.
std::string SpecialOutputFile::HeadText() const {
  std::string text = "YY\tMM\tDD\tHH";
  for (const auto& e : entities_) {
    for (int i = 0; i < e->points(); ++i) {
      AppendFormatted(text, "\t%s/%d/%d", e->symbol().c_str(), e->column(i), e->row(i));
      if (e->has_levels()) AppendFormatted(text, "/%d", e->level(i));
    }
  }
  AppendFormatted(text, "\n%s\nYY\tMM\tDD\tHH", header_.c_str());
  for (const auto& e : entities_) {
    for (int i = 0; i < e->points(); ++i) {
      AppendFormatted(text, "\t%s/%lg/%lg", e->symbol().c_str(), e->x(i), e->y(i));
      if (e->has_levels()) AppendFormatted(text, "/%d", e->level(i));
    }
  }
  text += '\n';
  return text;
}

// Opens with "w", which empties an existing file, as WriteBuffer only ever appends. The head text
// is built at this call, so the entities must already be complete.
void SpecialOutputFile::CreateFile() const {
  DiagStream& diag = *context_->diag;
  const bool root = context_->rank == 0;
  // Held until the end of the set-up: the values it takes are copies.
  CreateOutputFile(diag, file_name_, "special output",
                   [&diag, root, path = file_name_, head = HeadText()] {
                     int status = 0;
                     if (root) {
                       CtrlCGuard guard;
                       FilePtr file(std::fopen(path.c_str(), "w"));
                       if (file == nullptr) {
                         status = 1;
                       } else {
                         // The file is closed even if the write failed. Buffered text may reach
                         // the disk only at fclose, so its result counts as well.
                         const bool written = std::fputs(head.c_str(), file.get()) >= 0;
                         if (std::fclose(file.release()) != 0 || !written) status = 1;
                       }
                     }
                     ShareStatus(diag, status);
                     if (status != 0)
                       Fatal(diag, kCodeSpecialOutputLevels,
                             "error opening file for special output of file\n" + path +
                                 "\n-> check file name, disk space or user rights");
                   });
}

// A row gets the date of its first call. With three sub-steps, the call for sub-step 1 opens the
// row, the next two go on in it, and the call with flag 0 completes it. rows_used_ counts the open
// row too, which is why CompleteRows subtracts one while new_row_ is false.
void SpecialOutputFile::Collect(const ModelDate& date, int sub_step_flag, int sub_step) {
  if (new_row_) {
    long* d = &dates_[kDateFields * static_cast<std::size_t>(rows_used_)];
    d[0] = date.year;
    d[1] = date.month;
    d[2] = date.day;
    d[3] = date.hour;
    ++rows_used_;
    new_row_ = false;
  }
  const auto width = static_cast<std::size_t>(columns_) + 1;
  double* row = &values_[width * static_cast<std::size_t>(rows_used_ - 1)];
  int k = 1;
  for (const auto& e : entities_) {
    e->Collect(row + k, sub_step_flag, sub_step);
    k += e->points();
  }
  if (sub_step_flag != 0) return;
  new_row_ = true;
  // Checked as soon as a row is complete, so the next call finds room for a new one.
  if (rows_used_ >= capacity_) WriteBuffer();
}

void SpecialOutputFile::Flush() {
  if (CompleteRows() > 0) WriteBuffer();
}

// The result points into a buffer of this object, and the next call may overwrite it.
const double* SpecialOutputFile::CombineRow(long j) {
  const auto width = static_cast<std::size_t>(columns_) + 1;
  const double* row = &values_[width * static_cast<std::size_t>(j)];
  // One process without MPI writes its values as they are.
  if (!par::IsParallelBuild() || columns_ == 0) return row;
  // The owner of a point supplies its value and a mark; the sum over the
  // processes is then the owner's value exactly (the others add -0.0). A
  // point that no process owns, or a value below -9999, gives -9999, as
  // the maximum over all processes would with -9999 from the others.
  for (std::size_t k = 1; k < width; ++k) {
    const bool own = owned_[k] != 0;
    // Adding -0.0 leaves every value unchanged, even -0.0 itself; +0.0 would turn an owner's -0.0
    // into +0.0.
    records_[kRecordFields * k] = own ? row[k] : -0.0;
    records_[kRecordFields * k + 1] = own ? 1.0 : 0.0;
  }
  par::ReduceRecords(*context_->diag, records_.data(), columns_, false);
  for (std::size_t k = 1; k < width; ++k) {
    double value = kNoData;
    if (records_[kRecordFields * k + 1] > 0.0) value = records_[kRecordFields * k];
    // A value of -12000 becomes -9999. A NaN passes through, because the comparison is false for
    // it.
    combined_[k] = value < kNoData ? kNoData : value;
  }
  return combined_.data();
}

void SpecialOutputFile::WriteBuffer() {
  DiagStream& diag = *context_->diag;
  const bool root = context_->rank == 0;
  const long complete = CompleteRows();
  CtrlCGuard guard;

  FilePtr file;
  int status = 0;
  if (root) {
    diag << "write " << file_name_ << "[end-entry]";
    file.reset(std::fopen(file_name_.c_str(), "a"));
    if (file == nullptr) status = 1;
  }
  // Shared before the loop: if process 0 alone gave up here, the others would wait for it in the
  // reduction.
  ShareStatus(diag, status);
  if (status != 0) Fatal(diag, kCodeSpecialOutputAppend, "\nerror opening file " + file_name_);

  for (long j = 0; j < complete; ++j) {
    const double* values = CombineRow(j);
    // The other processes leave the row only after CombineRow, since the reduction needs them all.
    if (!root) continue;
    const long* d = &dates_[kDateFields * static_cast<std::size_t>(j)];
    std::fprintf(file.get(), "%ld\t%ld\t%ld\t%ld", d[0], d[1], d[2], d[3]);
    // %g keeps six significant digits: 1234567 is written as 1.23457e+06.
    for (int k = 1; k <= columns_; ++k) std::fprintf(file.get(), "\t%g", values[k]);
    std::fputc('\n', file.get());
  }

  if (root) {
    // Read before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(file.get()) != 0;
    if (std::fclose(file.release()) != 0 || failed) status = 1;
  }
  ShareStatus(diag, status);
  if (status != 0) Fatal(diag, kCodeWriteError, "\nerror writing file " + file_name_);
  if (root) {
    // Counts the fields written, without the unused slot 0: 10 columns and 17476 rows give 14 *
    // 17476 * 8 = 1957312 bytes.
    const std::uint64_t bytes =
        (static_cast<std::uint64_t>(columns_) + 4) * static_cast<std::uint64_t>(complete) * 8;
    diag << "(" << bytes << " of " << kSpecialOutputBufferBytes << " buffer-bytes)[end-entry]";
  }

  // A row still being collected (a flush between the sub-steps of a step)
  // moves to the front and goes on.
  if (complete < rows_used_) {
    // new_row_ is still false here, so the next Collect continues in row 0 with the date and the
    // partial sums kept.
    const auto width = static_cast<std::size_t>(columns_) + 1;
    const auto from = static_cast<std::size_t>(rows_used_ - 1);
    std::copy_n(&dates_[kDateFields * from], kDateFields, dates_.begin());
    std::copy_n(&values_[width * from], width, values_.begin());
    rows_used_ = 1;
  } else {
    rows_used_ = 0;
  }
}

// Drops rows not yet written, so Flush has to come first. Afterwards there is no complete row left
// and a further Flush does nothing, but Collect must not be called any more, as the buffers are
// gone.
void SpecialOutputFile::Release() {
  entities_.clear();
  dates_ = {};
  values_ = {};
  records_ = {};
  combined_ = {};
  owned_ = {};
  rows_used_ = 0;
  new_row_ = true;
}

}  // namespace torva
