/*
 * Turns a chain of insertions into console text and one XML line element per entry. StartEntry
 * leaves the description attribute open, later insertions append to it, and the end marker, a new
 * prefix or close() finishes it. The state carried between insertions is pending_ (no entry is
 * open), level_ and suppressed_ (the entry stays out of the XML file). Processes other than 0 keep
 * this state too but write nothing. Before open() only the console gets output.
 */
#include "core/diag_stream.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "core/fatal.h"

namespace torva {

namespace {

struct Prefix {
  std::string_view text;
  int level;
};

constexpr std::array<Prefix, 6> kPrefixes{{{"FATAL: ", 0},
                                           {"ERROR: ", 1},
                                           {"WARNING: ", 2},
                                           {"INFO: ", 3},
                                           {"DEBUG: ", 4},
                                           {"SKIP: ", 5}}};

// Same level as "DEBUG: ", so a threshold of 3 keeps texts without a prefix out of the XML file
// while the default of 4 lets them in.
constexpr int kLevelWithoutPrefix = 4;
// Serves for an empty option value and as the fallback in open(), whose warning spells the name
// out again; change both together.
constexpr const char* kDefaultXmlName = "Torva_Diag.xml";

std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

std::string RankTag(int rank) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(mpi-rank %2d) ", rank);
  return buf;
}

// The search resumes behind the inserted text. Otherwise replacing "&" by "&amp;" would find its
// own ampersand again and never end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

DiagStream::DiagStream() : screen_(&std::cout) {}
// Only the address is kept, so `screen` must outlive this object.
DiagStream::DiagStream(std::ostream& screen) : screen_(&screen) {}

DiagStream::~DiagStream() {
  if (xml_.is_open()) close();
}

int DiagStream::PrefixLevel(std::string_view text, std::size_t* prefix_length) {
  for (const Prefix& p : kPrefixes) {
    // substr clips at the end of a short text, so an empty or shorter text simply fails to match.
    // The blank after the colon is part of the prefix: "ERROR:x" gives -1.
    if (text.substr(0, p.text.size()) == p.text) {
      if (prefix_length) *prefix_length = p.text.size();
      return p.level;
    }
  }
  if (prefix_length) *prefix_length = 0;
  return -1;
}

std::string DiagStream::XmlFileName(const std::string& given, int rank, bool per_process) {
  std::string name = given.empty() ? std::string(kDefaultXmlName) : given;
  if (!per_process) return name;
  // Cut at the last '.' only when it belongs to the file name itself, so a
  // dot in a directory name never cuts the path.
  std::size_t dot = name.rfind('.');
  std::size_t slash = name.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  return name + "_" + std::to_string(rank) + ".xml";
}

std::string DiagStream::EscapeXml(std::string_view text) {
  std::string s(text);
  // Must come before the other replacements, or the ampersands of their entities would be escaped
  // again: "a<b" would end as "a&amp;lt;b".
  ReplaceAll(s, "&", "&amp;");
  for (char& c : s)
    if (c == '\n') c = ';';
  ReplaceAll(s, "<", "&lt;");
  ReplaceAll(s, ">", "&gt;");
  ReplaceAll(s, "'", "&apos;");
  ReplaceAll(s, "\"", "&quot;");
  // Takes out one dash at a time until no run of three is left, so "-----" becomes "--".
  for (std::size_t pos; (pos = s.find("---")) != std::string::npos;) s.erase(pos, 1);
  // The marker becomes the end of the XML element. It is cut by length from the end of the text,
  // so nothing may follow it.
  if (s.find(kEndEntry) != std::string::npos) {
    s.resize(s.size() - kEndEntry.size());
    s += "\"/>";
  }
  return s;
}

void DiagStream::open(const std::string& file_name, int threshold, const ProcessPlace& place) {
  pending_ = true;
  suppressed_ = false;
  level_ = 0;
  threshold_ = threshold;
  place_ = place;
  opened_ = true;
  // The other processes stop here: they have the threshold and their place, but no file and an
  // empty file_name_.
  if (place_.rank != 0) return;

  file_name_ = XmlFileName(file_name, place_.rank, place_.parallel_build);
  xml_.open(file_name_, std::ios::out | std::ios::trunc);
  if (!xml_.is_open()) {
    std::cout << RankTag(place_.rank)
              << "\n ----- Warning -----\n error opening diagnostics output file " << file_name_
              << std::endl;
    std::cout << RankTag(place_.rank)
              << "\nusing default name Torva_Diag.xml in actual working directory\n "
                 "-------------------\n\n"
              << std::endl;
    file_name_ = kDefaultXmlName;
    xml_.clear();
    xml_.open(file_name_, std::ios::out | std::ios::trunc);
    if (!xml_.is_open()) {
      std::cout << RankTag(place_.rank) << "Error opening diagnostics output file " << file_name_
                << std::endl;
      throw FatalError{kCodeDiagFileOpen};
    }
  }
  xml_ << "<?xml version='1.0' encoding='UTF-8'?>\n"
       << "<Diag version=\"1.2\" xmlns=\"http://www.wldelft.nl/fews/PI\" \n"
       << "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" \n"
       << "xsi:schemaLocation=\"http://www.wldelft.nl/fews/PI "
          "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd\">\n"
       << "\t<line level=\"3\" description= \"Torva start at " << LocalTimeStamp() << "\"/>\n";
  xml_.flush();
}

void DiagStream::close() {
  if (XmlUsable()) {
    // An entry still open has an unfinished attribute, which must be closed before the finish line
    // can follow.
    if (!pending_ && !suppressed_) xml_ << "\"/>\n";
    xml_ << "\t<line level=\"3\" description= \"Torva finished at " << LocalTimeStamp() << "\"/>\n"
         << "</Diag>\n";
  }
  if (xml_.is_open()) xml_.close();
  pending_ = true;
  suppressed_ = false;
}

// After a failed write good() stays false, so XML output stops while the console carries on.
bool DiagStream::XmlUsable() const { return place_.rank == 0 && xml_.is_open() && xml_.good(); }

void DiagStream::StartEntry(int level) {
  level_ = level;
  // Threshold 3 admits levels 0 to 3. This must be set before the test below reads it.
  suppressed_ = threshold_ < level_;
  pending_ = false;
  if (XmlUsable() && !suppressed_) xml_ << "\t<line level=\"" << level_ << "\" description= \"";
}

void DiagStream::EndXmlLine() {
  if (XmlUsable() && !suppressed_) xml_ << "\"/>\n";
}

void DiagStream::EndEntry() {
  if (place_.rank == 0) {
    *screen_ << '\n';
    screen_->flush();
    // The tag is written ahead, so that it stands at the start of the next entry's console line.
    if (place_.parallel_build) *screen_ << RankTag(place_.rank);
    if (XmlUsable() && !suppressed_) {
      // Only the line break is missing here, since EscapeXml has already turned the marker into
      // the closing quote and bracket.
      xml_ << '\n';
      xml_.flush();
    }
  }
  pending_ = true;
  suppressed_ = false;
}

// Without this overload a literal would convert to const void* and print as an address. The
// pointer must not be null.
DiagStream& DiagStream::operator<<(const char* text) { return *this << std::string(text); }

DiagStream& DiagStream::operator<<(const std::string& text) {
  std::string_view rest(text);
  const bool ends = rest.find(kEndEntry) != std::string_view::npos;
  std::string_view screen = rest;
  if (ends) screen.remove_suffix(std::min(screen.size(), kEndEntry.size()));

  std::size_t prefix_length = 0;
  const int prefix_level = PrefixLevel(rest, &prefix_length);
  screen.remove_prefix(std::min(prefix_length, screen.size()));
  if (place_.rank == 0 && !screen.empty()) *screen_ << screen;

  if (prefix_level >= 0) {
    // A prefix inside an open entry starts a new one, so the old XML line is finished first.
    if (!pending_) EndXmlLine();
    StartEntry(prefix_level);
  } else if (pending_) {
    StartEntry(kLevelWithoutPrefix);
  } else {
    suppressed_ = threshold_ < level_;
  }

  rest.remove_prefix(prefix_length);
  xml_text_ = EscapeXml(rest);
  if (XmlUsable() && !suppressed_) xml_ << xml_text_;
  if (ends) EndEntry();
  return *this;
}

void DiagStream::EntryForValue() {
  if (pending_)
    StartEntry(kLevelWithoutPrefix);
  else
    suppressed_ = threshold_ < level_;
  xml_text_.clear();
}

template <typename T>
DiagStream& DiagStream::InsertValue(const T& value) {
  if (place_.rank == 0) *screen_ << value;
  EntryForValue();
  if (XmlUsable() && !suppressed_) xml_ << value;
  return *this;
}

DiagStream& DiagStream::operator<<(char value) { return InsertValue(value); }
DiagStream& DiagStream::operator<<(int value) { return InsertValue(value); }
DiagStream& DiagStream::operator<<(unsigned int value) { return InsertValue(value); }
DiagStream& DiagStream::operator<<(long value) { return InsertValue(value); }
DiagStream& DiagStream::operator<<(unsigned long value) { return InsertValue(value); }
DiagStream& DiagStream::operator<<(long long value) { return InsertValue(value); }
DiagStream& DiagStream::operator<<(float value) { return InsertValue(value); }
DiagStream& DiagStream::operator<<(double value) { return InsertValue(value); }
DiagStream& DiagStream::operator<<(const void* value) { return InsertValue(value); }

DiagStream& DiagStream::operator<<(decltype(std::setw(0)) width) {
  if (place_.rank == 0) *screen_ << width;
  // While no entry is open the width goes to the console only; in the XML file it would be used up
  // by the opening tag that StartEntry writes.
  if (XmlUsable() && !suppressed_ && !pending_) xml_ << width;
  return *this;
}

}  // namespace torva
