#pragma once
// ztv-cli's JSON documents: objects written in the order their members are
// added, and arrays of values already in JSON. Plain C++.

#include <string>
#include <vector>

namespace ztv::cli {

class JsonObject {
 public:
  // A member whose value is JSON text as it stands.
  JsonObject& Raw(const std::string& key, const std::string& json);
  JsonObject& Text(const std::string& key, const std::string& value);
  // The text, or null for an empty one.
  JsonObject& TextOrNull(const std::string& key, const std::string& value);
  JsonObject& Number(const std::string& key, long long value);
  JsonObject& Bool(const std::string& key, bool value);
  // The object: "{}" with no members.
  std::string Str() const;

 private:
  std::string text_;
};

// [item,item,...]
std::string JsonArray(const std::vector<std::string>& items);

}  // namespace ztv::cli
