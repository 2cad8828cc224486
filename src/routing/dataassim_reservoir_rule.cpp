/*
 * Sets a lake to observed water levels from a list. The constructor finds the lake among the
 * owner's reservoirs, chooses the list layout and starts the list, so Assimilate can rely on lake_
 * being a lake. At a due record Assimilate turns the level into a volume, stores both in the lake,
 * passes over the rows to skip and reads the next record.
 */
#include <utility>
#include <vector>

#include "core/error_codes.h"
#include "grids/input_files.h"
#include "routing/dataassim.h"
#include "routing/dataassim_report.h"
#include "routing/dataassim_rules.h"
#include "routing/reservoir.h"

namespace torva {

data_assimilation_reservoir_entity::data_assimilation_reservoir_entity(data_assimilation& owner,
                                                                       int number, std::string text,
                                                                       RulePlaces places)
    : data_assimilation_entity(owner, number, "reservoir", std::move(text), std::move(places)) {
  const std::string keys = KeysBlock();
  lake_id_ = KeyInt(keys, "lake-ID");
  const std::string who = std::to_string(lake_id_);
  for (SP_class* element : owner_.reservoirs())
    if (element->number() == lake_id_) {
      lake_ = element;
      break;
    }
  if (lake_ == nullptr)
    AssimilationFatal(diag_, kCodeAssimilationReservoir,
                      "reservoir " + who +
                          " as defined for data assimilation not found in the actual model "
                          "configuration" +
                          std::string(kAssimilationRule));
  // A reservoir without level table would get the volume 0 from any level.
  if (!lake_->IsLake())
    AssimilationFatal(diag_, kCodeAssimilationReservoir,
                      "reservoir " + who +
                          " as defined for data assimilation is no lake of the lake model: only "
                          "lakes have the level table that turns a level into a volume" +
                          std::string(kAssimilationRule));
  // The key must be present and numeric, since KeyDouble ends the run otherwise.
  average_water_table_ = KeyDouble(keys, "AverageWaterTable");
  const std::string list_name = KeyString(keys, "listfilename");
  // Without an options block the format stays "torva" and no rows are skipped; with one, both keys
  // are required.
  if (const auto options = OptionsBlock()) {
    format_ = KeyString(*options, "format");
    if (format_.find("torva") == std::string::npos && format_.find("fedo") == std::string::npos)
      AssimilationFatal(diag_, kCodeAssimilationReservoir,
                        "for reservoir " + who + ": format " + format_ + "not defined " +
                            std::string(kAssimilationRule));
    skiprows_ = KeyInt(*options, "skiprows");
  }
  // The format is matched by the text it contains, and one that holds both words is read as
  // "fedo".
  const bool fedo = format_.find("fedo") != std::string::npos;
  NoteNamedIn(list_name, KeyWhere("listfilename"));
  StartList(list_name, fedo ? ListLayout::kFedo : ListLayout::kTorvaLevel,
            "error opening input list file " + list_name + OpenFailureText(list_name) +
                " for reservoir-type data assimilation for reservoir " + who +
                std::string(kAssimilationRule),
            "error reading datetime format in " + list_name +
                " for reservoir-type data assimilation for reservoir " + who,
            true);
}

std::optional<std::time_t> data_assimilation_reservoir_entity::Assimilate(const ModelDate& date) {
  if (!Due(date)) return current_time();
  list_->RequireLevel(record_);
  const double level = record_.level;  // [m]
  // The no-data level leaves the lake as it is.
  if (level > owner_.geometry().nodata) {
    const double volume = lake_->LevelToVolume(level);  // [m3]
    // The volume goes to two places and the level to a third; they describe one state, so all
    // three are set together.
    lake_->SetVolume(volume);
    lake_->storage()[0] = volume;
    lake_->set_water_level(level);
  }
  // Skipping comes before NextRecord, while the stream stands just behind the used record, and
  // also follows a no-data level. A "fedo" line is already read whole, so skiprows 23 takes one
  // record a day from an hourly list. In "torva" the first skip only finishes the record's own
  // line.
  list_->SkipLines(skiprows_);
  NextRecord();
  return current_time();
}

}  // namespace torva
