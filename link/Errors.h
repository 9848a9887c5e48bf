#pragma once
// The error types of the tool. Every error is an exception that carries a
// message text; there are no error codes.

#include <exception>
#include <string>

namespace ztv {

// The general error type: a message and nothing else.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A malformed device address.
class EFormatError : public Exception {
 public:
  using Exception::Exception;
};

// The exchange's errors: the user's cancel and a block too short to be a frame.
class EProtocolCancel : public Exception {
 public:
  using Exception::Exception;
};

namespace text {
inline constexpr const char* kBadDeviceAddress = "Неправильно задан адрес устройства";
inline constexpr const char* kCancelledByUser = "Отменено пользователем";
inline constexpr const char* kBadPacket = "Ошибочный пакет";
}  // namespace text

}  // namespace ztv
