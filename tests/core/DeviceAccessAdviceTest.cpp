// What a device refused by its permissions makes us say, from its owner,
// group and mode bits and this process's groups.
#include <gtest/gtest.h>

#include "DeviceAccessAdvice.h"

namespace ztv {
namespace {

// Advice to join the device's group is expected only when the group bits grant both read and write
// (0660, 0664) and the user is not yet in the group; read-only (0640) or write-only (0620) group
// bits, or a root group with no bits (0600), get the plain refusal that names owner, group and
// mode.
TEST(DeviceAccessAdvice, JoiningTheGroupIsSuggestedOnlyWhereItWouldLetTheUserIn) {
  const struct {
    // Printed with a failing comparison, to tell which case broke.
    const char* name;
    // The last two flags, judged by the expected advice: false then true means the user is in the
    // group but this session predates it, so logging in again is advised; both true means refused
    // despite membership.
    DeviceAccessFacts facts;
    // The exact text expected, compared in full.
    const char* advice;
  } cases[] = {
      {"a USB adapter: root:dialout rw-rw----, not in the group",
       {0660, "root", "dialout", false, false},
       "пользователь должен входить в группу dialout, которой принадлежит устройство"},
      {"the group may read and write, others too little",
       {0664, "root", "uucp", false, false},
       "пользователь должен входить в группу uucp, которой принадлежит устройство"},
      {"added to the group after this session began",
       {0660, "root", "dialout", false, true},
       "пользователь входит в группу dialout, но этот сеанс начат раньше: войдите в систему "
       "заново"},
      {"root:root rw-------: no group would help",
       {0600, "root", "root", false, false},
       "устройство закрыто для чтения и записи этому пользователю (владелец root, группа root, "
       "права rw-------)"},
      {"the group may only read",
       {0640, "root", "dialout", false, false},
       "устройство закрыто для чтения и записи этому пользователю (владелец root, группа "
       "dialout, права rw-r-----)"},
      {"the group may only write (a terminal's tty group)",
       {0620, "anna", "tty", false, false},
       "устройство закрыто для чтения и записи этому пользователю (владелец anna, группа tty, "
       "права rw--w----)"},
      {"in the group already, yet refused",
       {0660, "root", "dialout", true, true},
       "устройство закрыто для чтения и записи этому пользователю (владелец root, группа "
       "dialout, права rw-rw----)"},
      {"no bits at all; names the database lacks as numbers",
       {0000, "1001", "1002", false, false},
       "устройство закрыто для чтения и записи этому пользователю (владелец 1001, группа 1002, "
       "права ---------)"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceAccessAdvice(c.facts), c.advice) << c.name;
}

TEST(DeviceAccessAdvice, ModeBitsAreShownAsLsShowsThem) {
  // Three bits per class, owner then group then others, each shown as r, w, x or '-'; for 0755,
  // the 7 gives rwx and each 5 gives r-x.
  EXPECT_EQ(ModeText(0755), "rwxr-xr-x");
  EXPECT_EQ(ModeText(0660), "rw-rw----");
  EXPECT_EQ(ModeText(0001), "--------x");
  // A zero mode still yields all nine dashes, never an empty string.
  EXPECT_EQ(ModeText(0), "---------");
}

}  // namespace
}  // namespace ztv
