// The texts of the archive's failures (see ArchiveTexts.h).

#include "ArchiveTexts.h"

namespace ztv {

namespace {

// A kind's text in two parts: what went wrong, then what else the user
// should know of it (said right after, nothing between).
struct KindWords {
  // Both parts default to empty, so a kind with nothing more to say gives only brief, and Ok gives
  // two empty texts.
  const char* brief = "";
  const char* more = "";
};

KindWords FileWords(ArchiveStatus::Kind kind) {
  switch (kind) {
    case ArchiveStatus::Kind::Ok:
      return {};
    case ArchiveStatus::Kind::Busy:
      // With one initializer, more stays empty and ArchiveKindText gives the brief text alone.
      return {"архив занят другой программой"};
    case ArchiveStatus::Kind::DiskFull:
      return {"нет места на диске"};
    case ArchiveStatus::Kind::ReadOnly:
      return {"архив только для чтения", ": его файл или папка не для записи"};
    case ArchiveStatus::Kind::NotAnArchive:
      return {"файл — не архив ZTV", " (или архив более новой версии); он оставлен как есть"};
    case ArchiveStatus::Kind::Damaged:
      return {"файл архива повреждён", "; в него ничего не пишется"};
    case ArchiveStatus::Kind::Missing:
      return {"архива нет"};
    case ArchiveStatus::Kind::Failed:
      return {"ошибка базы данных"};
  }
  // Reached only for a value outside the enumerators, which gets the same empty text as Ok.
  return {};
}

// The server's own words follow in the message.
const char* ServerText(ArchiveStatus::Kind kind) {
  switch (kind) {
    case ArchiveStatus::Kind::Ok:
      return "";
    case ArchiveStatus::Kind::Busy:
      return "сервер архива занят";
    case ArchiveStatus::Kind::DiskFull:
      return "нет места на диске сервера";
    case ArchiveStatus::Kind::ReadOnly:
      return "у роли на сервере нет на это права";
    case ArchiveStatus::Kind::NotAnArchive:
      return "база на сервере — не архив ZTV (или архив более новой версии); она оставлена как есть";
    case ArchiveStatus::Kind::Damaged:
      return "сервер сообщил о повреждении данных";
    case ArchiveStatus::Kind::Missing:
      return "в базе на сервере нет архива (его создаёт администратор: ztv-cli archive init-server)";
    case ArchiveStatus::Kind::Failed:
      return "ошибка сервера архива";
  }
  return "";
}

}  // namespace

std::string ArchiveKindText(ArchiveStatus::Kind kind, bool server) {
  // A server's text is one piece with no brief/more split; ArchiveBriefText uses only the file's
  // words.
  if (server) return ServerText(kind);
  const KindWords words = FileWords(kind);
  // The parts are joined with no space, because more starts with its own punctuation. ReadOnly,
  // for example, gives its brief text followed directly by ": ...".
  return std::string(words.brief) + words.more;
}

std::string ArchiveBriefText(ArchiveStatus::Kind kind) {
  return FileWords(kind).brief;
}

std::string ArchiveMovedAsideNotice(const std::string& movedTo) {
  return "файл архива был повреждён; он перенесён в " + movedTo +
         ", показания сохраняются в новый архив";
}

std::string ArchiveStatusText(const ArchiveStatus& status, bool server) {
  if (status.Ok()) return "";
  std::string text = ArchiveKindText(status.kind, server);
  // The database's message follows in brackets, so a Busy with message m reads as the Busy text
  // followed by " (m)"; an empty message adds nothing.
  if (!status.message.empty()) text += " (" + status.message + ")";
  return text;
}

}  // namespace ztv
