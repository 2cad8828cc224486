/*
 * Supplies what the assimilation rules have in common: reading keys from the rule's text,
 * reporting a bad key with its place, and walking through a list of dated records. StartList opens
 * the list and moves to the first record not before the model start. From then on record_ and
 * record_time_ describe the one pending record: Due compares it with the model time and NextRecord
 * replaces it. Once ended_ is set, no record is due any more.
 */
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/base/keyed_blocks.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "routing/dataassim.h"
#include "routing/dataassim_report.h"
#include "routing/dataassim_rule_text.h"
#include "routing/dataassim_rules.h"
#include "routing/dataassim_time.h"

namespace torva {

data_assimilation_entity::data_assimilation_entity(data_assimilation& owner, int number,
                                                   std::string type, std::string text,
                                                   RulePlaces places)
    : owner_(owner),
      diag_(*owner.settings().diag),
      number_(number),
      type_(std::move(type)),
      text_(std::move(text)),
      places_(std::move(places)) {}

// The dereference relies on BadKey not returning; the same holds for the key readers below, which
// would otherwise hand back their initial value.
std::string data_assimilation_entity::KeysBlock() const {
  auto block = RuleKeysBlock(text_);
  if (!block) BadKey("{", "no block of keys in braces");
  return *block;
}

std::optional<std::string> data_assimilation_entity::OptionsBlock() const {
  return RuleOptionsBlock(text_);
}

std::string data_assimilation_entity::KeyString(const std::string& block, const char* key) const {
  std::string value;
  try {
    ReadBlockString(block, key, value);
  } catch (const std::out_of_range&) {
    BadKey(key, "not found");
  }
  return value;
}

// The two exceptions tell a missing key from an unreadable one, and BadKey picks the reported
// place by that difference.
double data_assimilation_entity::KeyDouble(const std::string& block, const char* key) const {
  double value = 0.0;
  try {
    ReadBlockDouble(block, key, value);
  } catch (const std::out_of_range&) {
    BadKey(key, "not found");
  } catch (const std::invalid_argument&) {
    BadKey(key, "is not a number");
  }
  return value;
}

int data_assimilation_entity::KeyInt(const std::string& block, const char* key) const {
  int value = 0;
  try {
    ReadBlockInt(block, key, value);
  } catch (const std::out_of_range&) {
    BadKey(key, "not found");
  } catch (const std::invalid_argument&) {
    BadKey(key, "is not a number");
  }
  return value;
}

std::string data_assimilation_entity::KeyWhere(const char* key) const {
  const std::size_t at = KeyOffset(text_, key);
  return at == std::string::npos ? std::string() : places_.At(at);
}

// Names the key's own place if it is known, otherwise the place where the rule begins, and nothing
// if that is unknown too.
std::string data_assimilation_entity::KeyPlace(const char* key, bool missing) const {
  const std::string where = missing ? std::string() : KeyWhere(key);
  if (!where.empty()) return ", " + where;
  const std::string begins = places_.At(0);
  return begins.empty() ? begins : "; the rule begins on " + begins;
}

void data_assimilation_entity::BadKey(const char* key, const char* fault) const {
  // The wording of the fault acts as a switch here: the key readers must pass exactly "not found"
  // for a missing key, or its place is searched for in the rule's text.
  const bool missing = std::string_view(fault) == "not found";
  AssimilationFatal(diag_, kCodeAssimilationRule,
                    "rule " + std::to_string(number_) + " (" + type_ + "): key \"" + key + "\" " +
                        fault + " where the rule's keys are read" + KeyPlace(key, missing) +
                        std::string(kAssimilationRule));
}

std::optional<std::time_t> data_assimilation_entity::TimeOf(const ModelDate& date) const {
  return AssimilationTime(date, owner_.GetTimeInterval(), owner_.settings().min_to_int_end);
}

// Has to run after each successful Next, or record_time_ would still belong to the previous
// record. A date without a valid time ends in the error text given to StartList.
void data_assimilation_entity::SetRecordTime() {
  const auto time = TimeOf(record_.date);
  if (!time)
    AssimilationFatal(diag_, kCodeAssimilationDate, date_error_ + std::string(kAssimilationRule));
  record_time_ = *time;
}

void data_assimilation_entity::StartList(const std::string& name, ListLayout layout,
                                         const std::string& open_error,
                                         const std::string& date_error, bool report_months) {
  // Stored before any record is read, because SetRecordTime uses it.
  date_error_ = date_error;
  list_.emplace(diag_, name, layout);
  if (!list_->Open()) AssimilationFatal(diag_, kCodeAssimilationListOpen, open_error);
  const std::time_t start = TimeOf(owner_.settings().start).value_or(0);
  list_->ReadHeader();
  ended_ = !list_->Next(record_);
  if (ended_) return;
  SetRecordTime();
  int reported_month = 0;
  // Stops at the first record at or after the start, so the list has to be in ascending order:
  // with a start on day 5 and records on days 1, 3 and 7, the one of day 7 stays pending.
  while (record_time_ < start) {
    if (!list_->Next(record_)) {
      // Every record lies before the start: the rule has nothing to do.
      ended_ = true;
      break;
    }
    SetRecordTime();
    if (report_months && record_.date.month != reported_month) {
      diag_ << ".";
      reported_month = record_.date.month;
    }
  }
  if (report_months) diag_ << "[end-entry]";
}

// Only an exact match of the times counts, and the record stays pending until NextRecord is
// called. With steps at 10 and 11 h, a record time of 10:30 is passed at 11 h: the warning appears
// once and the rule stays on that record.
bool data_assimilation_entity::Due(const ModelDate& date) {
  if (ended_) return false;
  const auto now = TimeOf(date);
  if (!now) return false;
  if (*now > record_time_ && !passed_reported_) {
    passed_reported_ = true;
    const ModelDate& d = record_.date;
    diag_ << "WARNING: data assimilation: the record of " << d.day << "." << d.month << "."
          << d.year << " " << d.hour << " h in list file " << list_->name()
          << " falls between model steps and is never used; the " << type_
          << " rule assimilates nothing more[end-entry]";
  }
  return *now == record_time_;
}

void data_assimilation_entity::NextRecord() {
  if (!list_->Next(record_)) {
    ended_ = true;
    return;
  }
  SetRecordTime();
}

}  // namespace torva
