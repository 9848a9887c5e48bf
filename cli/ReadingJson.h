#pragma once
// A current reading as the JSON object of `read` and `log`.

#include <string>

#include "JsonWriter.h"
#include "OperationResults.h"

namespace ztv::cli {

// {"ok":true,"time":"2024-05-20T10:30:05","flowSpeed":1.5,"temperatureC":15,
//  "doseRate":1.2E-7,"line":"<the log's line>"} after the members `json` has.
std::string ReadingJson(const LoggedReading& reading, JsonObject json = {});

}  // namespace ztv::cli
