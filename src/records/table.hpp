#pragma once
// Declares the field table of a record; each record's .cpp defines it with the record engine.
#include "core/json/record.hpp"

#define PM_RECORDS_DECLARE_TABLE(T)                 \
  template <>                                       \
  struct pm::json::RecordOf<T> {                    \
    static const pm::json::Record<T>& table();      \
  }
