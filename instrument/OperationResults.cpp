/*
 * Turns the exception being handled into an operation end and keeps the exception itself for a
 * later rethrow.
 */
#include "OperationResults.h"

#include "Errors.h"

namespace ztv {

OperationEnd EndedByCurrentError() {
  OperationEnd end;
  end.error = std::current_exception();
  try {
    // Rethrown only to sort it by type; an error not derived from std::exception leaves reason
    // empty.
    throw;
  } catch (const EExchangeCancelled& e) {
    end.ending = Ending::Cancelled;
    end.reason = e.what();
  } catch (const EOperationCancelled& e) {
    end.ending = Ending::Cancelled;
    end.reason = e.what();
  } catch (const std::exception& e) {
    end.ending = Ending::Failed;
    end.reason = e.what();
  } catch (...) {
    end.ending = Ending::Failed;
  }
  return end;
}

}  // namespace ztv
