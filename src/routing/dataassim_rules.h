// The rules of data assimilation. Each keeps its list file open and reads it
// strictly forward: a record is used at the step whose model time is its
// time (dataassim_time.h), then the next record is read. Records earlier
// than the model start are passed over when the rule is built; after the
// last record the rule does nothing more.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "core/model_date.h"
#include "routing/dataassim_lists.h"
#include "routing/dataassim_rule_text.h"

namespace torva {

class DiagStream;
class SP_class;
class data_assimilation;

class data_assimilation_entity {
 public:
  virtual ~data_assimilation_entity() = default;
  data_assimilation_entity(const data_assimilation_entity&) = delete;
  data_assimilation_entity& operator=(const data_assimilation_entity&) = delete;

  // Applies the rule when the model time of the step is the time of its
  // current record and then moves the list on; returns the time of the
  // (new) current record, nothing when the list held none.
  virtual std::optional<std::time_t> Assimilate(const ModelDate& date) = 0;

  // "grid" or "reservoir".
  const std::string& type() const { return type_; }
  // The rule's number, counted from 1 in the order of the section.
  int number() const { return number_; }
  // The rule's lines as read from the control file.
  const std::string& text() const { return text_; }
  const AssimilationRecord& record() const { return record_; }
  bool list_ended() const { return ended_; }

 protected:
  data_assimilation_entity(data_assimilation& owner, int number, std::string type, std::string text,
                           RulePlaces places);

  // The text of the rule's keys, of its options block (nothing without
  // one), and single keys of such a text: a missing key or a value that is
  // no number is FATAL 1299 naming the rule, the key and where it stands
  // (a missing key: where the rule begins).
  std::string KeysBlock() const;
  std::optional<std::string> OptionsBlock() const;
  std::string KeyString(const std::string& block, const char* key) const;
  // Where `key` stands in the control file; empty when not known.
  std::string KeyWhere(const char* key) const;
  double KeyDouble(const std::string& block, const char* key) const;
  int KeyInt(const std::string& block, const char* key) const;

  // Opens the list (FATAL 1200 with `open_error` otherwise), reads its
  // header and first record and passes over the records before the model
  // start; with `report_months` a "." for every new month passed over.
  void StartList(const std::string& name, ListLayout layout, const std::string& open_error,
                 const std::string& date_error, bool report_months);
  // Whether the current record is due at the step of `date`. A record
  // whose time the model passes without a step at it stays current for the
  // rest of the run: a WARNING says so once.
  bool Due(const ModelDate& date);
  // Reads the next record; at the end of the list the rule ends.
  void NextRecord();
  std::optional<std::time_t> current_time() const {
    if (ended_) return std::nullopt;
    return record_time_;
  }

  data_assimilation& owner_;
  DiagStream& diag_;
  std::optional<AssimilationList> list_;
  AssimilationRecord record_;

 private:
  std::optional<std::time_t> TimeOf(const ModelDate& date) const;
  // ", <place of `key` in the control file>", or with `missing` (or a key
  // not found) "; the rule begins on <place>"; empty when not known.
  std::string KeyPlace(const char* key, bool missing) const;
  // The time of the current record; FATAL 1205 when it names no time.
  void SetRecordTime();

  [[noreturn]] void BadKey(const char* key, const char* fault) const;

  int number_;
  std::string type_;
  std::string text_;
  RulePlaces places_;
  std::string date_error_;
  bool ended_ = true;
  bool passed_reported_ = false;
  std::time_t record_time_ = 0;
};

// Overwrites a model grid by the grid files of its list.
class data_assimilation_grid_entity : public data_assimilation_entity {
 public:
  // Reads the keys of rule `number` (FATAL 1210 to 1216, 1299, 1200).
  data_assimilation_grid_entity(data_assimilation& owner, int number, std::string text,
                                RulePlaces places);
  std::optional<std::time_t> Assimilate(const ModelDate& date) override;

  const std::string& grid_id() const { return grid_id_; }
  bool split() const { return split_; }
  bool weighing() const { return weighing_; }
  double default_liquid_percentage() const { return default_liquid_percentage_; }

 private:
  void NoteListGrids(const std::string& list_name);
  void ReadRecordGrid();
  void SplitSnow();

  std::string grid_id_;
  int grid_index_ = 0;
  bool split_ = false;
  bool weighing_ = false;
  double default_liquid_percentage_ = 0.0;  // [%]
  int liquid_index_ = 0;
  int solid_index_ = 0;
  int glacier_total_index_ = 0;
  int glacier_solid_index_ = 0;
  int glacier_liquid_index_ = 0;
  int glacierized_index_ = 0;
};

// Sets the level and volume of a lake from observed water levels.
class data_assimilation_reservoir_entity : public data_assimilation_entity {
 public:
  // Reads the keys of rule `number` and finds the lake among the owner's
  // reservoirs (FATAL 1220, 1299, 1200, 1205).
  data_assimilation_reservoir_entity(data_assimilation& owner, int number, std::string text,
                                     RulePlaces places);
  std::optional<std::time_t> Assimilate(const ModelDate& date) override;

  int lake_id() const { return lake_id_; }
  const std::string& format() const { return format_; }
  int skiprows() const { return skiprows_; }

 private:
  int lake_id_ = 0;
  SP_class* lake_ = nullptr;
  // Read and kept; the rule does not use it.
  double average_water_table_ = 0.0;
  std::string format_ = "torva";
  int skiprows_ = 0;
};

}  // namespace torva
