#pragma once
// What the console says of an operation's result: the window's own status
// texts, made from the result's values (what came back, how many, the port
// that could not be opened), not read back from a status line. Plain C++.

#include <string>

#include "OperationResults.h"

namespace ztv::cli {

// Acknowledged: "Время установленно корректно"; no answer: "От прибора нет
// ответа" with the port's failure; refused: "Ошибка при установке времени";
// the port busy: "Время не установлено (порт … занят другой программой)";
// not sent: why.
std::string ClockText(const ClockResult& result);

// "Список банков обновлён" when a bank holds data, else "Нет активных банков"
// with the port's failure; an operation that did not end Done: why.
std::string BankListText(const BankListResult& result);

// "От прибора нет ответа: 3 из 10 запросов"
std::string UnansweredText(int unanswered, int asked);

// "Предупреждение: недопустимая дата в записях: <count>", the window's count
// of records whose time fields form no date.
std::string InvalidDatesWarning(int count);

// "Не удалось прочитать данные №<number>" of the last position not answered,
// with the port's failure; empty when every position answered. A position
// not asked because the port was busy is not counted here: the export's end
// says that.
std::string LastNotReadText(const BankExportResult& result);

// The status text of a due tick: the line logged, "Не удалось прочитать
// данные для обновления в файле" with the port's failure (for a tick the
// instrument did not answer, and one a busy port kept from asking), "Нет данных по
// №<index>", "Не удалось записать данные обновления в файле", or why it
// ended; empty for a tick that was not due.
std::string TickText(const TickResult& result);

// What `read` says when its one reading fails: "Не удалось прочитать текущие
// данные" with the port's failure, not the log's words about its file; the
// other outcomes as TickText.
inline constexpr const char* kCurrentDataNotReadText = "Не удалось прочитать текущие данные";
std::string ReadText(const TickResult& result);

}  // namespace ztv::cli
