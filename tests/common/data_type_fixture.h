// Builders of struct types for the type tests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/data_type.h"

namespace halvane::common::testing {

// A STRUCT with the given fields in order; the field types are shared.
inline DataTypePtr Struct(std::vector<std::pair<std::string, DataTypePtr>> fields) {
  auto t = NewDataType(DataTypeStruct);
  for (auto& [name, type] : fields) {
    auto f = std::make_shared<StructType>();
    f->Name = name;
    f->Type = type;
    t->StructTypes.push_back(f);
  }
  return t;
}

}  // namespace halvane::common::testing
