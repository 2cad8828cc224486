// The diagnostics stream: every report of the system goes through it.
// Insertions form entries; an entry takes its level from the prefix of its
// first text ("FATAL: " ... "SKIP: ") and ends with the marker "[end-entry]".
// Process 0 shows every entry on the console and writes the entries whose
// level does not exceed the threshold, escaped, to the XML diagnostics file.
#pragma once

#include <fstream>
#include <iomanip>
#include <iosfwd>
#include <string>
#include <string_view>

namespace torva {

// Where the stream runs: the process number and count, and whether the
// program runs as several processes (entries carry the process tag on the
// console and every process has its own XML file name).
struct ProcessPlace {
  int rank = 0;
  int size = 1;
  bool parallel_build = false;
};

class DiagStream {
 public:
  // A stream that has not been opened acts as opened with an empty name and
  // threshold 4, except that it writes no XML file.
  DiagStream();
  // Console output goes to `screen` (standard output by default).
  explicit DiagStream(std::ostream& screen);
  ~DiagStream();
  DiagStream(const DiagStream&) = delete;
  DiagStream& operator=(const DiagStream&) = delete;

  // Takes the place of the process, and on process 0 opens the XML file and
  // writes its head. Throws FatalError{320} when neither the given name nor
  // the fallback name can be opened.
  void open(const std::string& file_name, int threshold, const ProcessPlace& place = {});
  // Ends an open entry in the XML file, writes the finish line and closes it.
  void close();

  DiagStream& operator<<(const char* text);
  DiagStream& operator<<(const std::string& text);
  DiagStream& operator<<(char value);
  DiagStream& operator<<(int value);
  DiagStream& operator<<(unsigned int value);
  DiagStream& operator<<(long value);
  DiagStream& operator<<(unsigned long value);
  DiagStream& operator<<(long long value);
  DiagStream& operator<<(float value);
  DiagStream& operator<<(double value);
  DiagStream& operator<<(const void* value);
  DiagStream& operator<<(decltype(std::setw(0)) width);

  int rank() const { return place_.rank; }
  int size() const { return place_.size; }
  int threshold() const { return threshold_; }
  int level() const { return level_; }
  bool entry_pending() const { return pending_; }
  bool suppressed() const { return suppressed_; }
  // The name the XML file was finally opened under (process 0).
  const std::string& file_name() const { return file_name_; }
  // The escaped form of the latest text insertion.
  const std::string& xml_text() const { return xml_text_; }

  // The XML file name for a given option value on a given process.
  static std::string XmlFileName(const std::string& given, int rank, bool per_process);
  // Escapes a prefix-free text for the XML file.
  static std::string EscapeXml(std::string_view text);
  // Level of a text by its prefix and the prefix's length; -1 without prefix.
  static int PrefixLevel(std::string_view text, std::size_t* prefix_length);

 private:
  bool XmlUsable() const;
  void StartEntry(int level);
  void EndXmlLine();
  void EntryForValue();
  void EndEntry();
  template <typename T>
  DiagStream& InsertValue(const T& value);

  ProcessPlace place_;
  std::ofstream xml_;
  std::ostream* screen_;
  bool pending_ = true;
  bool suppressed_ = false;
  int level_ = 0;
  std::string xml_text_;
  std::string file_name_;
  int threshold_ = 4;
  bool opened_ = false;
};

inline constexpr std::string_view kEndEntry = "[end-entry]";

}  // namespace torva
