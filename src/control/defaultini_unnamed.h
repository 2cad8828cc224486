// While some sections are read, their control-file errors name no module:
// the object's name is empty for the lifetime of this guard.
#pragma once

#include <string>
#include <utility>

namespace torva {

class UnnamedWhileReading {
 public:
  explicit UnnamedWhileReading(std::string& name) : name_(name), saved_(std::exchange(name, {})) {}
  ~UnnamedWhileReading() { name_ = std::move(saved_); }
  UnnamedWhileReading(const UnnamedWhileReading&) = delete;
  UnnamedWhileReading& operator=(const UnnamedWhileReading&) = delete;

 private:
  std::string& name_;
  std::string saved_;
};

}  // namespace torva
