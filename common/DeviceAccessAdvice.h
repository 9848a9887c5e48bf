#pragma once
// What to tell the user when the system refuses a serial device by its
// permissions, from what its owner, group and mode bits say: join the
// device's group where that would let the user in, else that the device is
// not open to this user at all. Plain C++: the facts are gathered per system
// (platform/DeviceAccess.h).

#include <string>

namespace ztv {

struct DeviceAccessFacts {
  unsigned mode = 0;               // the permission bits, 0777 at most
  std::string owner;               // the owning user's name (its number when it has none)
  std::string group;               // the owning group's name (its number when it has none)
  bool processInGroup = false;     // the group is among this process's groups
  bool userListedInGroup = false;  // the user belongs to the group by the group
                                   // database (a new login would have it)
};

// For a device this process may not read and write by its permissions:
// - the group may read and write, the process is not in it: "пользователь
//   должен входить в группу dialout, которой принадлежит устройство", or,
//   when the user was added after this session began, "пользователь входит в
//   группу dialout, но этот сеанс начат раньше: войдите в систему заново";
// - else (e.g. root:root with rw-------): "устройство закрыто для чтения и
//   записи этому пользователю (владелец root, группа root, права rw-------)".
std::string DeviceAccessAdvice(const DeviceAccessFacts& facts);

// The mode bits as `ls` shows them: "rw-rw----".
std::string ModeText(unsigned mode);

}  // namespace ztv
