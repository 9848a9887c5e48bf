#include "DeviceAccessAdvice.h"

namespace ztv {

std::string ModeText(unsigned mode) {
  std::string text;
  for (int shift = 6; shift >= 0; shift -= 3) {
    const unsigned bits = (mode >> shift) & 7u;
    text += (bits & 4u) ? 'r' : '-';
    text += (bits & 2u) ? 'w' : '-';
    text += (bits & 1u) ? 'x' : '-';
  }
  return text;
}

std::string DeviceAccessAdvice(const DeviceAccessFacts& facts) {
  constexpr unsigned kGroupReadWrite = 0060;
  const bool groupWouldDo = (facts.mode & kGroupReadWrite) == kGroupReadWrite;
  if (groupWouldDo && !facts.processInGroup) {
    if (facts.userListedInGroup) {
      return "пользователь входит в группу " + facts.group +
             ", но этот сеанс начат раньше: войдите в систему заново";
    }
    return "пользователь должен входить в группу " + facts.group +
           ", которой принадлежит устройство";
  }
  // Joining the group would not help: its members may not read and write
  // either, or the process is in it already.
  std::string text = "устройство закрыто для чтения и записи этому пользователю (владелец ";
  text += facts.owner;
  text += ", группа ";
  text += facts.group;
  text += ", права ";
  text += ModeText(facts.mode);
  text += ")";
  return text;
}

}  // namespace ztv
