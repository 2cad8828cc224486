/*
 * Keeps the inputs of one interpolator in step. Open places each input on its start record,
 * ReadNext moves them on by one record, and Rewind makes the start record the next one to be read.
 * The first station file sets the data date where there are station files, otherwise the first
 * regression file or the grid list does. The end flag stops the advance as soon as one input is
 * finished, and dates are compared only while none is.
 */
#include "meteo/meteo_input.h"

#include <sstream>

#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

namespace {

const std::string kRule(77, '-');

std::string DateAndHour(const ModelDate& d) {
  return DayMonthYear(d) + " " + std::to_string(d.hour);
}

const char* const kError73Head = "\n------- Error 73 in Interpolation input data ---------\n";
const char* const kError73Tail =
    "these data has to be identical in both files for interpolation method 6\n"
    "------- Program terminated due to input data error ---------\n\n";

}  // namespace

MeteoInput::MeteoInput(DiagStream& diag, std::string name, InterpolationMethod method,
                       double nodata_bound, const ModelDate& start, const ModelDate& end)
    : diag_(&diag),
      name_(std::move(name)),
      method_(method),
      nodata_bound_(nodata_bound),
      start_(start),
      end_(end),
      end_key_(DateKey(end)) {
  // The current date is the missing mark until an input is positioned.
  const int mark = -static_cast<int>(nodata_bound) - 1;
  data_date_ = ModelDate{mark, mark, mark, mark};
}

void MeteoInput::Open(const std::vector<StationFileEntry>& station_files,
                      const std::vector<std::string>& regression_files) {
  const auto named = [&](std::size_t count, std::size_t given, const char* what) {
    // The message gives the number of names present, which is the index of the first missing one
    // counted from 0: with one of two station files named it says nr. 1.
    if (given < count)
      Fatal(*diag_, kCodeMeteoFileOpen,
            std::string("error reading ") + what + " nr. " + std::to_string(given) +
                " for interpolation of " + name_);
  };
  if (UsesStationFiles(method_)) {
    const std::size_t count = static_cast<std::size_t>(StationFileCount(method_));
    named(count, station_files.size(), "station data file name");
    for (std::size_t k = 0; k < count; ++k) {
      auto file = std::make_unique<StationFile>(*diag_, name_, station_files[k].file_name,
                                                station_files[k].additional_columns, nodata_bound_);
      // Header and start record are read before the file joins stations_, so the comparison below
      // finds the headers filled.
      file->ReadStationDescription();
      file->SeekStationStart(start_);
      stations_.push_back(std::move(file));
    }
    CompareStationFiles();
    data_date_ = stations_.front()->file_date();
  }
  if (UsesRegressionFiles(method_)) {
    named(1, regression_files.size(), "regression file name");
    for (const std::string& file_name : regression_files) {
      auto file = std::make_unique<RegressionFile>(*diag_, name_, file_name);
      file->SeekRegressionStart(start_);
      regressions_.push_back(std::move(file));
    }
    // Method 3 keeps the date of its station file; only method 2 has no other source for it.
    if (method_ == InterpolationMethod::kRegression) data_date_ = regressions_.front()->date();
  }
  if (UsesGridList(method_)) {
    named(1, station_files.size(), "station data file name");
    grid_list_ = std::make_unique<GridListFile>(*diag_, name_, station_files[0].file_name,
                                                station_files[0].additional_columns);
    grid_list_->ReadStationDescription();
    grid_list_->SeekGridListStart(start_);
    data_date_ = grid_list_->file_date();
  }
}

void MeteoInput::CompareStationFiles() const {
  if (stations_.size() < 2) return;
  const StationFile& f0 = *stations_[0];
  const StationFile& f1 = *stations_[1];
  // The counts are compared first, because the loop below indexes the second header by the size of
  // the first.
  if (f0.station_count() != f1.station_count()) {
    std::ostringstream text;
    text << kError73Head << "meteorological station files " << f1.file_name() << " \nand "
         << f0.file_name() << " contain a different number of stations \n(" << f1.station_count()
         << " and " << f0.station_count() << ", resp.)\n"
         << kError73Tail;
    Fatal(*diag_, kCodeStationFilesDiffer, text.str());
  }
  const StationHeader& h0 = f0.header();
  const StationHeader& h1 = f1.header();
  // Element 0 is left out; stations are numbered from 1. The values are compared exactly, without
  // a tolerance, so both headers must give the same numbers.
  for (std::size_t i = 1; i < h0.altitude.size(); ++i) {
    if (h0.altitude[i] == h1.altitude[i] && h0.x[i] == h1.x[i] && h0.y[i] == h1.y[i]) continue;
    std::ostringstream text;
    text << kError73Head << "Altitude and/or coordinates of station " << static_cast<int>(i)
         << " are different in\nmeteorological station files " << f1.file_name()
         << "\nH: " << h1.altitude[i] << ",\tX: " << h1.x[i] << "\tY: " << h1.y[i] << "\nand\n"
         << f0.file_name() << "\nH: " << h0.altitude[i] << ",\tX: " << h0.x[i] << "\tY: " << h0.y[i]
         << "\n"
         << "These data has to be identical in both files for interpolation method 6\n"
         << "------- Program terminated due to input data error ---------\n\n";
    Fatal(*diag_, kCodeStationFilesDiffer, text.str());
  }
}

void MeteoInput::ReadNext() {
  // Once set, the end stays set and further calls change nothing until Rewind clears it.
  if (end_of_data_) return;
  if (UsesStationFiles(method_)) {
    // The loop stops at the first file that has ended, so the second file is then not advanced.
    for (std::size_t k = 0; k < stations_.size() && !end_of_data_; ++k) {
      end_of_data_ = stations_[k]->NextStationRow(end_key_);
      if (k == 0) data_date_ = stations_[0]->file_date();
      if (end_of_data_) NoteEnd(stations_[k]->file_name(), stations_[k]->file_date());
    }
    // Skipped at the end of the data, when one file may have moved on and the other not, so their
    // dates need not agree.
    if (!end_of_data_) CheckStationDates();
  }
  if (UsesRegressionFiles(method_) && !end_of_data_) {
    // Copied before data_date_ can be replaced below. Only method 3 uses the copy as its
    // reference.
    const ModelDate station_date = data_date_;
    const bool method3 = method_ == InterpolationMethod::kIdwRegression;
    for (std::size_t l = 0; l < regressions_.size() && !end_of_data_; ++l)
      if ((end_of_data_ = regressions_[l]->NextRegressionRecord(end_key_, l == 0 && !method3)))
        NoteEnd(regressions_[l]->file_name(), regressions_[l]->date());
    if (!method3) data_date_ = regressions_.front()->date();
    if (!end_of_data_) CheckRegressionDates(station_date);
  }
  if (UsesGridList(method_)) {
    // Assigned without a test of the earlier flag, because a grid list is the only input of its
    // method and the blocks above were not entered.
    end_of_data_ = grid_list_->NextGridListRow(end_key_);
    data_date_ = grid_list_->file_date();
    if (end_of_data_) NoteEnd(grid_list_->file_name(), grid_list_->file_date());
  }
}

void MeteoInput::CheckStationDates() const {
  bool agree = true;
  for (const auto& file : stations_) agree = agree && SameDate(file->file_date(), data_date_);
  if (agree) return;
  // The entry is written piece by piece to list the date of every file, so the error is thrown by
  // hand at the end.
  FatalEntry(*diag_, "error reading date from stationfiles:");
  for (const auto& file : stations_) {
    const ModelDate& d = file->file_date();
    *diag_ << "file " << file->file_name() << ": YYYY=" << d.year << ", MM=" << d.month
           << ", DD=" << d.day << ", HH=" << d.hour << "[end-entry]";
  }
  *diag_ << "[end-entry]";
  throw FatalError{kCodeStationFilesDiffer};
}

void MeteoInput::CheckRegressionDates(const ModelDate& station_date) const {
  const bool method3 = method_ == InterpolationMethod::kIdwRegression;
  // Under method 2 region 1 is compared with itself and passes, so in effect only the further
  // regions are tested.
  const ModelDate reference = method3 ? station_date : regressions_.front()->date();
  const std::string& reference_file =
      method3 ? stations_.front()->file_name() : regressions_.front()->file_name();
  for (const auto& file : regressions_) {
    if (SameDate(file->date(), reference)) continue;
    Fatal(*diag_, kCodeRegressionDate,
          kRule + "\nerror in date column of " + name_ +
              " for IDW*Regress \n\nDate from station/regress file " + reference_file + ":\n" +
              DateAndHour(reference) + " h\n\nbut date from regres file " + file->file_name() +
              ":\n" + DateAndHour(file->date()) + " h\n\n" + kRule + "\n");
  }
}

void MeteoInput::NoteEnd(const std::string& file, const ModelDate& last) {
  // Data that reach the end of the period are complete. If the period ends on 31.12. and the last
  // record is of 30.12., the file is noted as short.
  if (DateKey(last) >= end_key_) return;
  short_input_ = file;
  short_date_ = last;
}

// The end of the period is not restored: if SetWriteDateToCurrent has shortened it, the repeated
// run ends there too.
void MeteoInput::Rewind() {
  end_of_data_ = false;
  for (auto& file : stations_) file->Rewind(start_);
  for (auto& file : regressions_) file->Rewind(start_);
  if (grid_list_) grid_list_->Rewind(start_);
  // Set ahead of the read: until the next ReadNext the start date is shown although the start
  // record has not been read again.
  data_date_ = start_;
}

void MeteoInput::SetWriteDateToCurrent() {
  end_ = data_date_;
  // The key has to follow the date, because the inputs are tested against the key. The current
  // record now lies exactly on it, so for a grid list the next ReadNext reports the end, and
  // NoteEnd does not count the list as short.
  end_key_ = DateKey(end_);
}

void MeteoInput::CheckDataDate(const ModelDate& model_date) const {
  // All four fields must agree, including the hour; a model date that is merely close is an error.
  if (SameDate(model_date, data_date_)) return;
  Fatal(*diag_, kCodeRegressionDate,
        kRule + "\nerror in date columns of " + name_ +
            "\n\nfirst Meteo data set (this is the set from which data is get:\n" +
            DateAndHour(model_date) + ". h\n\nbut in " + name_ + ":\n" + DateAndHour(data_date_) +
            ". h\n\n" + kRule + "\n");
}

}  // namespace torva
