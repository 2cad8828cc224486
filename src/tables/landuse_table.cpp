/*
 * Turns the [landuse_table] section of a control file into a vector of entries, one per land-use
 * class, with place 0 holding table-wide values. Each entry comes either from a single old-format
 * line, read word by word by Words, or from a block in braces, read key by key by BlockReader.
 * Defaults are set before optional keys are looked up, because an absent key leaves its member
 * untouched. The number of JulDays fixes the length of the lists at the fix points, so those days
 * are read first. Lists count from 1 and mostly repeat their last value at 0, for interpolation
 * over the turn of the year.
 */
#include "tables/landuse_table.h"

#include <algorithm>
#include <istream>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "app/base/keyed_blocks.h"
#include "app/base/tokens.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "tables/table_section.h"

namespace torva {

namespace {

constexpr std::string_view kSection = "[landuse_table]";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
// The position in this list is the method number, counted up from kLanduseVariableDayCount, so the
// order has to follow the method constants. OpenedMethod also searches a line for these names in
// this order.
constexpr std::string_view kMethodNames[] = {"VariableDayCount", "DynamicPhenology_1",
                                             "DynamicPhenology_2", "DynamicPhenology_3",
                                             "DynamicPhenology_4"};
constexpr int kOldFormatFixPoints = 4;
constexpr int kMonthlyValues = 14;  // December, January..December, January

// Method number of a block's method name; 0 for an unknown name.
int MethodNumber(std::string_view method_name) {
  // The first name stands for kLanduseVariableDayCount and each later one for the next higher
  // number. The old format has no name here; ParseOldFormat sets its method itself.
  int number = kLanduseVariableDayCount;
  for (std::string_view known : kMethodNames) {
    if (method_name == known) return number;
    ++number;
  }
  return 0;
}

// The methods whose season starts on a day found at run time.
bool HasDynamicStart(int method) {
  return method == kLanduseDynamicPhenology1 || method == kLanduseDynamicPhenology2 ||
         method == kLanduseDynamicPhenology4;
}

std::string EntryText(int code) { return "landuse table code " + std::to_string(code); }

// The entry that closes every fault of an entry: its code and its text.
[[noreturn]] void ReadFailure(DiagStream& diag, int code, std::string_view text) {
  Fatal(diag, kCodeTableEntry,
        EntryText(code) + ": some values could not be read\n" + std::string(text));
}

// An entry that says what is wrong, then the read failure.
[[noreturn]] void FailWith(DiagStream& diag, const std::string& first_entry, int code,
                           std::string_view text) {
  FatalEntry(diag, first_entry);
  ReadFailure(diag, code, text);
}

[[noreturn]] void ShortList(DiagStream& diag, int code, std::string_view key, int found, int needed,
                            std::string_view text) {
  FailWith(diag,
           EntryText(code) + ": too few values for \"" + std::string(key) +
               "\": " + std::to_string(needed) + " needed, " + std::to_string(found) + " read",
           code, text);
}

// A list of day numbers as an entry keeps it: elements 1..m the days,
// element 0 the last day moved into the previous year.
std::vector<int> YearDays(const std::vector<int>& days) {
  // `days` must not be empty, since back() is read; callers check this or pass a fixed count. The
  // days 105, 266, 287, 349 become -17, 105, 266, 287, 349, because 349 - 366 = -17. The shift is
  // 366 in every year.
  std::vector<int> list(days.size() + 1);
  std::copy(days.begin(), days.end(), list.begin() + 1);
  list[0] = days.back() - 366;
  return list;
}

// The white-space separated words of a text, taken one after the other.
class Words {
 public:
  // The code is held by reference because it is usually read through this very object: a fault
  // raised after the entry has stored its code shows the new one. The message is only a view, so
  // its text must outlive the object.
  Words(DiagStream& diag, std::string_view text, const int& code, std::string_view message)
      : diag_(diag), code_(code), message_(message) {
    SplitTokens(text, kWhiteSpace, words_);
  }

  bool Done() const { return next_ >= words_.size(); }

  bool Next(std::string& word) {
    if (Done()) return false;
    word = words_[next_++];
    return true;
  }

  template <typename T>
  bool Next(T& value) {
    // A word that is not accepted as a number is not consumed, so the position moves on only after
    // success.
    if (Done() || !WholeNumber(words_[next_], value)) return false;
    ++next_;
    return true;
  }

  // Reads elements 1..size-1 of `values`; fewer numbers are a fault naming `key`.
  template <typename T>
  void List(std::string_view key, std::span<T> values) {
    const int count = static_cast<int>(values.size()) - 1;
    // The size of the span says how many words to take: 5 places take 4. Element 0 is left to the
    // caller. A word that is not a number stops the list like a missing one, so a bad third word
    // is reported as 2 read.
    for (int i = 1; i <= count; ++i) {
      if (!Next(values[static_cast<std::size_t>(i)]))
        ShortList(diag_, code_, key, i - 1, count, message_);
    }
  }

 private:
  DiagStream& diag_;
  const int& code_;
  std::string_view message_;
  std::vector<std::string> words_;
  std::size_t next_ = 0;
};

void CheckName(DiagStream& diag, int code, const std::string& name, std::string_view text) {
  if (name.size() > kMaxLanduseNameLength) {
    FailWith(diag,
             EntryText(code) + ": the name is longer than " +
                 std::to_string(kMaxLanduseNameLength) + " characters",
             code, text);
  }
}

}  // namespace

// Reads the keys of one block. A key is absent when it does not occur as a
// whole key or when its value text is blank; a value that is not a number
// is a fault naming the key.
class LanduseEntry::BlockReader {
 public:
  // Block and code are kept by reference and must outlive the reader. The reader is built before
  // ReadHead stores the code, and through the reference later faults show the code that was read.
  // The message gets its opening brace back so that faults show the block as written.
  BlockReader(DiagStream& diag, const std::string& block, const int& code)
      : diag_(diag), block_(block), message_("{" + block), code_(code) {}

  DiagStream& diag() const { return diag_; }
  const std::string& message() const { return message_; }

  [[noreturn]] void Fail() const { ReadFailure(diag_, code_, message_); }
  [[noreturn]] void Fail(const std::string& first_entry) const {
    FailWith(diag_, first_entry, code_, message_);
  }

  // The first word of a text value; false when the key is absent.
  bool Text(std::string_view key, std::string& value) const {
    value.clear();
    try {
      ReadBlockString(block_, key, value);
    } catch (const std::out_of_range&) {
      return false;
    }
    return true;
  }

  // One number of `key`; false (value untouched) when absent.
  template <typename T>
  bool Find(std::string_view key, T& value) const {
    std::string word;
    // Absence is settled on the text first, so that only a value that is present reaches the
    // number conversion and can be reported as not a number.
    if (!Text(key, word) || word.empty()) return false;
    try {
      if constexpr (std::is_same_v<T, int>) {
        ReadBlockInt(block_, key, value);
      } else {
        ReadBlockDouble(block_, key, value);
      }
    } catch (const std::invalid_argument&) {
      NotANumber(key);
    }
    return true;
  }

  template <typename T>
  void Required(std::string_view key, T& value) const {
    // Fails with the closing entry alone, which shows the block but does not name the key;
    // Phenology names it first.
    if (!Find(key, value)) Fail();
  }

  // A key of the phenology methods: its absence has an entry of its own.
  template <typename T>
  void Phenology(std::string_view key, T& value) const {
    if (!Find(key, value))
      Fail("parameter \"" + std::string(key) + "\" not found for land use " +
           std::to_string(code_));
  }

  // All numbers of a list key; empty when the key is absent or blank.
  template <typename T>
  std::vector<T> Numbers(std::string_view key) const {
    std::vector<T> values;
    try {
      if constexpr (std::is_same_v<T, int>) {
        ReadBlockIntList(block_, key, values);
      } else {
        ReadBlockDoubleList(block_, key, values);
      }
    } catch (const std::invalid_argument&) {
      NotANumber(key);
    }
    return values;
  }

  // Elements 1..size-1 of `values` from the list of `key`, element 0 the
  // last of them. False (values untouched) when the key is absent; a shorter
  // list is a fault, further numbers are not used.
  bool List(std::string_view key, std::span<double> values) const {
    // An empty result is tested before the length, so an absent key keeps the defaults of the
    // caller while a list that is present but too short is a fault.
    const std::vector<double> read = Numbers<double>(key);
    if (read.empty()) return false;
    // The number of values needed comes from the size of the span, which must therefore hold at
    // least one place. Five places filled from 1, 2, 3, 4, 9 become 4, 1, 2, 3, 4.
    const auto count = values.size() - 1;
    if (read.size() < count) {
      ShortList(diag_, code_, key, static_cast<int>(read.size()), static_cast<int>(count),
                message_);
    }
    std::copy_n(read.begin(), count, values.begin() + 1);
    values[0] = values[count];
    return true;
  }

  void RequiredList(std::string_view key, std::vector<double>& values, int count) const {
    // The list has to get its size before List is called, as List derives from it how many numbers
    // to take.
    values.assign(static_cast<std::size_t>(count) + 1, 0.0);
    if (!List(key, values)) Fail();
  }

 private:
  [[noreturn]] void NotANumber(std::string_view key) const {
    Fail(EntryText(code_) + ": a value of \"" + std::string(key) + "\" is not a number");
  }

  DiagStream& diag_;
  const std::string& block_;
  std::string message_;
  const int& code_;
};

// Has to run before any optional key is read, because Find leaves a member as it is when the key
// is absent.
void LanduseEntry::SetScalarDefaults() {
  useInternalParameters = "11111111";
  // The same setting as the text above, with all eight bits set: 128 + 64 + ... + 1 = 255.
  internalParameterMask = 255;
  LimitReduWet = 0.0;
  ETPHamonFactor = 1.0;
  StartVegetationPeriodForBalance = 0;
  StopVegetationPeriodForBalance = 0;
  // A value that is not positive makes ReadLanduseTable pass over this entry when it picks the
  // days for the whole table.
  JDVegetationResetForBalance = -1;
  JDVegetationWriteForBalance = -1;
  IntercepCap = -1.0;
  StressFactorDynPhen = 0.0;
  forcingActive = false;
  TStart = -1;
  // Only the place for element 0 exists while no tillage day is given; the count of 0 tells users
  // that no day follows.
  SoilTillage.assign(1, -9999);
  soilTillageCount = 0;
  SR_cultivation = 3;
  SR_CropDistX = 0.3;
  SR_CropDistY = 0.3;
  SR_K_ST = 10.0;
  SR_C_WR = 1.5;
  // Element 0 is a filler that keeps the coefficients at 1..3, where the getters read them.
  SR_rough_coeff1 = {0.0, 0.0198, 0.712, 0.142};
  SR_rough_coeff2 = SR_rough_coeff1;
  nf_freezing = -9999.9;
  nf_thawing = -9999.9;
}

// The sizes set here also decide how many numbers ReadSurfaceKeys demands for these lists, so `n`
// must be the final fix-point count.
void LanduseEntry::SetListDefaults(int n) {
  const auto size = static_cast<std::size_t>(n) + 1;
  rs_interception.assign(size, 20.0);
  rs_evaporation.assign(size, 200.0);
  SR_StemDiameter.assign(size, 0.01);
  SR_ResidCovrg.assign(size, 0.01);
  nFactor.assign(size, -9999.9);
}

void LanduseEntry::ReadHead(BlockReader& reader, const std::string& text, std::size_t brace) {
  DiagStream& diag = reader.diag();
  Words head(diag, std::string_view(text).substr(0, brace), code, reader.message());
  // The number goes into a local first, so that a failure here is still reported with the code the
  // entry had before, which is its number in the table.
  int read_code = 0;
  if (!head.Next(read_code)) reader.Fail();
  code = read_code;
  if (!head.Next(name)) reader.Fail();
  CheckName(diag, code, name, reader.message());
}

void LanduseEntry::ReadBalanceKeys(BlockReader& reader) {
  std::string mask_text;
  if (reader.Text("useInternalParameters", mask_text)) {
    // Anything before the first 0 or 1 is dropped; a text with neither digit is a fault.
    const std::size_t first = mask_text.find_first_of("01");
    if (first == std::string::npos) reader.Fail();
    useInternalParameters = mask_text.substr(first);
    internalParameterMask = 0;
    // The first character is the highest bit: "10100000" gives 128 + 32 = 160. A shorter text
    // leaves the remaining bits at 0, so "01" gives 64, and characters after the eighth do not
    // enter the mask.
    for (std::size_t k = 0; k < 8 && k < useInternalParameters.size(); ++k) {
      if (useInternalParameters[k] == '1') internalParameterMask += 128 >> k;
    }
  }
  reader.Find("LimitReduWet", LimitReduWet);
  reader.Find("ETPHamonFactor", ETPHamonFactor);
  reader.Required("HReduDry", HReduDry);
  reader.Find("StartVegetationPeriodForBalance", StartVegetationPeriodForBalance);
  reader.Find("StopVegetationPeriodForBalance", StopVegetationPeriodForBalance);
  reader.Find("JDVegetationResetForBalance", JDVegetationResetForBalance);
  reader.Find("JDVegetationWriteForBalance", JDVegetationWriteForBalance);
  reader.Find("IntercepCap", IntercepCap);
  reader.Find("StressFactorDynPhen", StressFactorDynPhen);
}

void LanduseEntry::ReadJulDays(BlockReader& reader) {
  const std::vector<int> days = reader.Numbers<int>("JulDays");
  if (days.empty()) reader.Fail();
  // The number of days read here sets the length that the required lists and the defaults of the
  // optional ones must match.
  fixPointCount = static_cast<int>(days.size());
  JulDays = YearDays(days);
  correctedJulDays = JulDays;
  // The other methods accept the days as read, including the negative ones that ReadPhenologyKeys
  // looks for. DynamicPhenology_3 must cover the year from 1 to 366, which makes element 0 equal
  // to 0.
  if (method != kLanduseDynamicPhenology3) return;
  const std::string head = "Error in Landuse Table (Code: " + std::to_string(code) +
                           "): for Method DynamicPhenology_3 the ";
  if (days.front() != 1) {
    reader.Fail(head + "first sample day (JulDay) must be 1 and not " +
                std::to_string(days.front()));
  }
  if (days.back() != 366) {
    reader.Fail(head + "last sample day (JulDay) must be 366 and not " +
                std::to_string(days.back()));
  }
}

// Needs the method and the days of ReadJulDays. A missing key is a fault with an entry of its own,
// except for the two offsets of DynamicPhenology_2.
void LanduseEntry::ReadPhenologyKeys(BlockReader& reader, DiagStream& diag) {
  if (HasDynamicStart(method)) reader.Phenology("F*", FStar);
  reader.Phenology("DP1_t1_dorm", DP1_t1_dorm);
  reader.Phenology("DP1_T_Bf", DP1_T_Bf);
  reader.Phenology("JDReset_TStart", JDReset_TStart);
  reader.Phenology("maxStartJDforDP1", maxStartJDforDP1);
  if (HasDynamicStart(method)) {
    // The last fix point is never the dynamic one: the fix point after it
    // counts days from the start of the season.
    for (int i = 1; i < fixPointCount; ++i) {
      // The first negative day marks the dynamic fix point: the days 1, -1, 30, 366 give 2. The
      // search leaves out element 0, which can be negative merely because it lies in the previous
      // year. Without a marker dynamicFixPoint keeps the -1 set by ParseBlock.
      if (JulDays[static_cast<std::size_t>(i)] < 0) {
        dynamicFixPoint = i;
        break;
      }
    }
  }
  if (method == kLanduseDynamicPhenology2) {
    reader.Phenology("DP2_t0_dorm", DP2_t0_dorm);
    reader.Phenology("DP2_t1_dorm", DP2_t1_dorm);
    reader.Phenology("DP2_T_Bf", DP2_T_Bf);
    reader.Phenology("DP2_T_Bc", DP2_T_Bc);
    reader.Phenology("DP2_Par_a", DP2_Par_a);
    reader.Phenology("DP2_Par_b", DP2_Par_b);
    // These two keys are optional: a missing one takes its fallback and leaves an INFO entry in
    // the diagnostics instead of ending the read.
    const struct {
      const char* key;
      double* value;
      double fallback;
    } offsets[] = {{"DP2_Offset_1", &DP2_Offset_1, -3.4}, {"DP2_Offset_2", &DP2_Offset_2, 12.0}};
    for (const auto& offset : offsets) {
      if (reader.Find(offset.key, *offset.value)) continue;
      *offset.value = offset.fallback;
      diag << "INFO: parameter \"" << offset.key << "\" not found for land use " << code
           << "; Using default of " << offset.fallback << "[end-entry]";
    }
  }
  if (method == kLanduseDynamicPhenology4) {
    reader.Phenology("DP4_t0_dorm", DP4_t0_dorm);
    reader.Phenology("DP4_t1_dorm", DP4_t1_dorm);
    reader.Phenology("DP4_T0", DP4_T0);
    reader.Phenology("DP4_T1", DP4_T1);
    reader.Phenology("DP4_Par_a", DP4_Par_a);
    reader.Phenology("DP4_Par_b", DP4_Par_b);
    reader.Phenology("DP4_T_xylstop", DP4_T_xylstop);
    reader.Phenology("DP4_t_xs1", DP4_t_xs1);
    reader.Phenology("DP4_SPSLF", DP4_SPSLF);
  }
}

void LanduseEntry::ReadSurfaceKeys(BlockReader& reader) {
  // The lists already hold their defaults in the right size, so the result of List is not needed:
  // false only means that the defaults stay.
  reader.List("rs_interception", rs_interception);
  reader.List("rs_evaporation", rs_evaporation);
  // Tillage days have a count of their own, independent of the fix points.
  const std::vector<int> tillage = reader.Numbers<int>("SoilTillage");
  if (!tillage.empty()) {
    soilTillageCount = static_cast<int>(tillage.size());
    SoilTillage = YearDays(tillage);
  }
  std::string cultivation;
  if (reader.Text("SR_cultivation", cultivation)) {
    // The tests look for parts of the word, so their order matters: "nonconserving" contains
    // "conserving" and has to be tested before it, or it would be taken as 1.
    if (cultivation.find("other") != std::string::npos) {
      SR_cultivation = 3;
    } else if (cultivation.find("nonconserving") != std::string::npos) {
      SR_cultivation = 2;
    } else if (cultivation.find("conserving") != std::string::npos) {
      SR_cultivation = 1;
    } else {
      reader.Fail("no valid value for parameter \"SR_cultivation\" for land use " +
                  std::to_string(code));
    }
  }
  reader.Find("SR_CropDistX", SR_CropDistX);
  reader.Find("SR_CropDistY", SR_CropDistY);
  reader.Find("SR_K_ST", SR_K_ST);
  reader.Find("SR_C_WR", SR_C_WR);
  // The defaults have four places, so a given list needs three numbers. Element 0 then repeats the
  // third, which the getters do not read.
  reader.List("SR_rough_coeff1", SR_rough_coeff1);
  reader.List("SR_rough_coeff2", SR_rough_coeff2);
  reader.List("SR_StemDiameter", SR_StemDiameter);
  reader.List("SR_ResidCovrg", SR_ResidCovrg);
  reader.List("n-factor", nFactor);
  reader.Find("nf_freezing", nf_freezing);
  reader.Find("nf_thawing", nf_thawing);
}

void LanduseEntry::ParseBlock(DiagStream& diag, const std::string& text,
                              std::string_view method_name) {
  const std::size_t brace = text.find('{');
  // The method comes first because the later steps branch on it, and an unknown one is reported
  // before any key is read.
  method = MethodNumber(method_name);
  if (method == 0) {
    // The block from its '{' to its '}', as every fault of a block shows it.
    const std::size_t from = brace == std::string::npos ? 0 : brace;
    // The search starts at the opening brace, so a '}' in the head does not cut the text short.
    // Without a closing brace the text is shown to its end.
    const std::size_t close = text.find('}', from);
    Fatal(diag, kCodeTableEntry,
          "landuse table method unknown " +
              text.substr(from, close == std::string::npos ? close : close + 1 - from));
  }
  SetScalarDefaults();
  if (HasDynamicStart(method)) dynamicFixPoint = -1;
  if (brace == std::string::npos) ReadFailure(diag, code, text);

  // BlockFromBrace works on a copy, as ReadHead still cuts code and name out of `text` at the
  // position `brace`.
  std::string source = text;
  std::string block;
  BlockFromBrace(block, source);
  BlockReader reader(diag, block, code);
  ReadHead(reader, text, brace);

  reader.Required("RootDist", RootDist);
  reader.Required("TReduWet", TReduWet);
  ReadBalanceKeys(reader);
  // From here the order is binding: the days give the fix-point count, the phenology keys search
  // those days, and the lists below are sized by the count.
  ReadJulDays(reader);
  const int n = fixPointCount;
  if (method != kLanduseVariableDayCount) ReadPhenologyKeys(reader, diag);
  if (method == kLanduseDynamicPhenology3)
    reader.RequiredList("ForcingThreshold", ForcingThreshold, n);
  reader.RequiredList("Albedo", Albedo, n);
  reader.RequiredList("rsc", rsc, n);
  reader.RequiredList("LAI", LAI, n);
  reader.RequiredList("Z0", Z0, n);
  reader.RequiredList("VCF", VCF, n);
  reader.RequiredList("RootDepth", RootDepth, n);
  reader.RequiredList("AltDep", AltDep, n);
  // Comes after the count is known and before ReadSurfaceKeys, which overwrites only the lists
  // whose keys are present.
  SetListDefaults(n);
  ReadSurfaceKeys(reader);
}

void LanduseEntry::ParseOldFormat(DiagStream& diag, const std::string& line,
                                  ProgramVariant variant) {
  // The words are taken strictly in sequence: code, name, albedo, 12 values of rsc, 4 days, then 4
  // values each of LAI, Z0, VCF and RootDepth. A change in the order of the reads below changes
  // the format.
  Words words(diag, line, code, line);
  int read_code = 0;
  if (!words.Next(read_code)) ReadFailure(diag, code, line);
  code = read_code;
  double albedo = 0.0;
  if (!words.Next(name) || !words.Next(albedo) || words.Done()) ReadFailure(diag, code, line);
  CheckName(diag, code, name, line);

  method = kLanduseOldFormat;
  fixPointCount = kOldFormatFixPoints;
  SetScalarDefaults();
  // Sizes the lists for four fix points; the two resistance lists among them are replaced further
  // down by monthly ones, so this call must stay ahead of them.
  SetListDefaults(kOldFormatFixPoints);
  const auto fix_points = static_cast<std::size_t>(kOldFormatFixPoints) + 1;
  // The line has one albedo for the whole year, so each fix point gets the same value.
  Albedo.assign(fix_points, albedo);

  rsc.assign(kMonthlyValues, 0.0);
  // The first 13 places make List read 12 numbers into 1..12, January to December. December is
  // then copied to 0 and January to 13, so that a date near the turn of the year has a neighbour
  // on both sides.
  words.List<double>("rsc", std::span(rsc).first(13));
  rsc[0] = rsc[12];
  rsc[13] = rsc[1];
  // The old format gives no resistances for intercepted water and the soil:
  // they take the values a block without these keys has.
  rs_interception.assign(kMonthlyValues, 20.0);
  rs_evaporation.assign(kMonthlyValues, 200.0);

  // List leaves element 0 of this vector unused, so only the four days after it go to YearDays,
  // which builds its own element 0.
  std::vector<int> days(fix_points);
  words.List<int>("JulDays", days);
  JulDays = YearDays(std::vector<int>(days.begin() + 1, days.end()));
  correctedJulDays = JulDays;
  for (auto [key, list] : {std::pair{"LAI", &LAI}, std::pair{"Z0", &Z0}, std::pair{"VCF", &VCF},
                           std::pair{"RootDepth", &RootDepth}}) {
    list->assign(fix_points, 0.0);
    words.List<double>(key, *list);
    (*list)[0] = (*list)[kOldFormatFixPoints];
  }
  // Only this variant reads the two closing values, and both are then required. Words left over at
  // the end of the line are not examined.
  if (variant == ProgramVariant::kRichards) {
    if (!words.Next(RootDist)) ShortList(diag, code, "RootDist", 0, 1, line);
    if (!words.Next(HReduDry)) ShortList(diag, code, "HReduDry", 0, 1, line);
  }
  TReduWet = 0.95;
  LimitReduWet = 0.0;
  // Element 0 equals element 4, as it belongs to the same fix point one year earlier. At an
  // altitude of 800 the factor 0.025 gives 0.025 x 400 = 10, so the first two fix points move 10
  // days later and the last two 10 days earlier.
  AltDep = {-0.025, 0.025, 0.025, -0.025, -0.025};
}

double LanduseEntry::GetForcingThreshold(int i) const {
  // Other methods and indices outside 0..fixPointCount give -1.0 instead of a fault. Index 0 is
  // valid and returns the value of the last fix point.
  if (method != kLanduseDynamicPhenology3 || i < 0 || i > fixPointCount ||
      static_cast<std::size_t>(i) >= ForcingThreshold.size())
    return -1.0;
  return ForcingThreshold[static_cast<std::size_t>(i)];
}

// The pointer shows the entry's own storage and is valid only as long as that list is unchanged.
// The days stand at 1..count, with the last one moved into the previous year at 0, so count + 1
// places can be read.
void LanduseEntry::GetSoilTillage(int& count, const int*& days) const {
  count = soilTillageCount;
  days = SoilTillage.empty() ? nullptr : SoilTillage.data();
}

void LanduseEntry::GetSR_rough_coeff1(double& c1, double& c2, double& c3) const {
  c1 = SR_rough_coeff1[1];
  c2 = SR_rough_coeff1[2];
  c3 = SR_rough_coeff1[3];
}

void LanduseEntry::GetSR_rough_coeff2(double& c1, double& c2, double& c3) const {
  c1 = SR_rough_coeff2[1];
  c2 = SR_rough_coeff2[2];
  c3 = SR_rough_coeff2[3];
}

// Stores the pointer alone, so the linked state has to outlive its use through this entry.
void LanduseEntry::SetMultipleStartTimes(const LayerStacks* links, int largest_fix_point_count) {
  multipleStartTimesState = links;
  maxFixPointCount = largest_fix_point_count;
}

namespace {

// The first method name of a line that opens a block, empty for any other
// line. A line opens a block when it holds a method name, the word "method"
// and '{'.
std::string OpenedMethod(const std::string& line) {
  if (line.find('{') == std::string::npos || line.find("method") == std::string::npos) return {};
  // A name is found anywhere in the line; if several occur, the one listed first in kMethodNames
  // is taken, not the one furthest left.
  for (std::string_view known : kMethodNames) {
    if (line.find(known) != std::string::npos) return std::string(known);
  }
  return {};
}

// The method of a block: the value of its "method" item, or the method name
// its first line holds where the block has no such item.
std::string BlockMethod(const std::string& text, const std::string& opened) {
  std::string item;
  try {
    // Called only for text whose first line holds '{', so the search finds it. The item may name
    // another method than that line and then wins; an unknown name is left for ParseBlock to
    // report.
    ReadBlockString(std::string_view(text).substr(text.find('{') + 1), "method", item);
  } catch (const std::out_of_range&) {
  }
  return item.empty() ? opened : item;
}

}  // namespace

// The result has n + 1 places: classes at 1..n, and at 0 an entry whose code is the number of
// classes and which carries the reset and write days of the table.
std::vector<LanduseEntry> ReadLanduseTable(DiagStream& diag, std::istream& in,
                                           ProgramVariant variant, const std::string& path) {
  const int n = ReadTableCount(diag, in, kSection, "number of landuse classes", kCodeTableEntry);
  // Entries are added as they are read: a count far beyond the section's
  // lines ends at its end, not in an allocation of the whole count.
  std::vector<LanduseEntry> table(1);
  table[0].SetCode(n);

  TableLines lines(diag, in, kSection, n, kCodeTableEntry);
  for (int j = 1; j <= n; ++j) {
    // Taken before the line is read, so that it marks where the entry begins.
    const auto offset = static_cast<long>(in.tellg());
    const std::string line = lines.First(j);
    // The reference holds only until the next emplace_back, which may move the entries; it is not
    // used beyond this pass of the loop.
    LanduseEntry& entry = table.emplace_back();
    // A provisional code, so that a fault before the code has been read still names the entry;
    // parsing replaces it with the one in the table.
    entry.SetCode(j);
    const std::string opened = OpenedMethod(line);
    if (opened.empty()) {
      ParseTableEntry(diag, path, kSection, j, offset,
                      [&] { entry.ParseOldFormat(diag, line, variant); });
    } else {
      const std::string text = lines.Block(j, line);
      ParseTableEntry(diag, path, kSection, j, offset,
                      [&] { entry.ParseBlock(diag, text, BlockMethod(text, opened)); });
    }
  }

  int reset_day = 1;
  int write_day = 365;
  // Runs from the last class to the first, so the lowest-numbered class with a positive day wins:
  // 60 in class 2 and 90 in class 5 give 60. Both days are picked independently, and 1 and 365
  // remain where no class sets them.
  for (int j = n; j >= 1; --j) {
    const LanduseEntry& entry = table[static_cast<std::size_t>(j)];
    if (entry.GetJDVegetationReset() > 0) reset_day = entry.GetJDVegetationReset();
    if (entry.GetJDVegetationWrite() > 0) write_day = entry.GetJDVegetationWrite();
  }
  table[0].SetJDVegetationReset(reset_day);
  table[0].SetJDVegetationWrite(write_day);
  return table;
}

}  // namespace torva
