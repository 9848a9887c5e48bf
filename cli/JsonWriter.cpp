/*
 * JsonObject keeps its members in `text_` as an open "{k:v,k:v" without the closing brace. Every
 * typed adder passes through Raw, and Str closes the text on each call without changing it.
 */
#include "JsonWriter.h"

#include "TextOutput.h"

namespace ztv::cli {

// The first member opens the brace, and each later one adds a comma. `json` goes in unchecked.
JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
  // Appended piece by piece: GCC 12's -Wrestrict misreads a literal joined
  // to a temporary string at -O2 and above.
  text_ += text_.empty() ? '{' : ',';
  text_ += JsonString(key);
  text_ += ':';
  text_ += json;
  return *this;
}

JsonObject& JsonObject::Text(const std::string& key, const std::string& value) {
  return Raw(key, JsonString(value));
}

JsonObject& JsonObject::TextOrNull(const std::string& key, const std::string& value) {
  return Raw(key, value.empty() ? "null" : JsonString(value));
}

JsonObject& JsonObject::Number(const std::string& key, long long value) {
  return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::Bool(const std::string& key, bool value) {
  return Raw(key, value ? "true" : "false");
}

std::string JsonObject::Str() const {
  return text_.empty() ? "{}" : text_ + "}";
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  // Items are joined exactly as given, so each must already be JSON text.
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

}  // namespace ztv::cli
