// The reply acceptance rules on any received block: they never read outside
// the block, and what they accept is the whole block with a good header
// checksum and, for a payload, the right length and payload checksum.
#include <algorithm>

#include "Errors.h"
#include "FrameTransport.h"
#include "FuzzCheck.h"

using namespace ztv;

namespace {

bool FieldMatches(const Bytes& block, std::size_t from, std::size_t count, std::size_t at) {
  const auto field = ChecksumField(block.data() + from, count);
  return std::equal(field.begin(), field.end(), block.begin() + static_cast<long>(at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes block(data, data + size);
  Bytes reply;
  try {
    reply = AcceptReply(block);
  } catch (const EProtocolCancel& error) {
    FUZZ_CHECK(size >= 1 && size <= 13, "bad packet for %zu bytes", size);
    FUZZ_CHECK(error.Message() == text::kBadPacket, "message %s", error.what());
    return 0;
  }
  FUZZ_CHECK(size == 0 || size >= kMinFrameSize, "no error for %zu bytes", size);
  if (size == 0) {
    FUZZ_CHECK(reply.empty(), "a reply from nothing");
    return 0;
  }
  // The rules, stated once more from the frame layout.
  const bool headerGood = FieldMatches(block, 0, kHeaderSize, kHeaderSize);
  const std::size_t length = block[8] + 256u * block[9];
  const bool whole =
      length == 0 || (size == length + 18 && FieldMatches(block, kMinFrameSize, length, size - 4));
  if (headerGood && whole) {
    FUZZ_CHECK(reply == block, "a good %zu-byte block was not taken whole", size);
  } else {
    FUZZ_CHECK(reply.empty(), "a bad %zu-byte block was taken", size);
  }

  // Cut by one byte, a frame with a payload is no reply any more.
  if (!reply.empty() && length > 0) {
    const Bytes cut(block.begin(), block.end() - 1);
    Bytes cutReply;
    try {
      cutReply = AcceptReply(cut);
    } catch (const EProtocolCancel&) {
    }
    FUZZ_CHECK(cutReply.empty(), "a cut frame was taken");
  }
  return 0;
}
