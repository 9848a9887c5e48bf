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

// The user's cancel of a waiting exchange (Escape held down): an
// EProtocolCancel "Отменено пользователем", told apart by its type.
class EExchangeCancelled : public EProtocolCancel {
 public:
  EExchangeCancelled();
};

// The user's cancel of a bank list or bank export between requests (Esc in
// the progress window): "Обмен прерван пользователем".
class EOperationCancelled : public Exception {
 public:
  EOperationCancelled();
};

namespace text {
inline constexpr const char* kBadDeviceAddress = "Неправильно задан адрес устройства";
inline constexpr const char* kCancelledByUser = "Отменено пользователем";
inline constexpr const char* kBadPacket = "Ошибочный пакет";
inline constexpr const char* kExchangeAborted = "Обмен прерван пользователем";
}  // namespace text

inline EExchangeCancelled::EExchangeCancelled() : EProtocolCancel(text::kCancelledByUser) {}
inline EOperationCancelled::EOperationCancelled() : Exception(text::kExchangeAborted) {}

}  // namespace ztv
