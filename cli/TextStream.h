#pragma once
// Where ztv-cli's text goes: standard output or standard error, or a test's
// buffer. Plain C++.

#include <cstdio>
#include <string>
#include <string_view>

namespace ztv::cli {

class ITextStream {
 public:
  virtual ~ITextStream() = default;
  // Writes the text and flushes it; false when not all of it got through.
  virtual bool Write(std::string_view text) = 0;
};

// A stdio stream (stdout, stderr).
class StdioStream final : public ITextStream {
 public:
  explicit StdioStream(std::FILE* file) : file_(file) {}
  bool Write(std::string_view text) override {
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
           std::fflush(file_) == 0;
  }

 private:
  std::FILE* file_;
};

// The text and a line end.
inline void PrintLine(ITextStream& stream, const std::string& text) {
  stream.Write(text + "\n");
}

}  // namespace ztv::cli
