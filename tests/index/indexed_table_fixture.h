// An indexed table whose records are written and read as texts.

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fields/binary/binary_fields.h"
#include "fields/boolean/boolean_field.h"
#include "fields/numeric/pointer_fields.h"
#include "fields/text/text_field.h"
#include "fields/text/varchar_field.h"
#include "index/table/indexed_table.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"
#include "tests/fields/stub_expression.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel::test {

// Nothing stands for NULL.
using Cell = std::optional<std::string>;
using Records = std::vector<RecID>;

class IndexedTable : public TestTable {
 public:
  explicit IndexedTable(KRN_ByteOrder order = KRN_ByteOrder::Native)
      : TestTable({.order = order, .make = MakeTable<KRN_IndexedTable>}) {}

  KRN_IndexedTable* operator->() const { return &static_cast<KRN_IndexedTable&>(**this); }

  // Assigns the cells to the first fields, and adds the record.
  RecID Append(const std::vector<Cell>& cells);
  // One record for each cell, which goes to the first field.
  void AppendEach(const std::vector<Cell>& cells);
  void Update(RecID record, KRN_BaseField& field, const Cell& cell);
  void Erase(RecID record);

  // Whether every index is there, current, and lists the records as a scan of its column orders
  // them. Not for an index by words.
  testing::AssertionResult IndexesAgreeWithScan();
};

// Adds a method field with a formula of the stub language.
template <class Field>
Field& AddMethod(TestTable& table, std::string_view name, std::string_view formula,
                 KRN_FieldFlags flags = KRN_FieldFlags::None) {
  auto field = std::make_unique<Field>(name);
  MakeStubMethod(*field, formula);
  auto& added = static_cast<Field&>(table.Add(std::move(field)));
  added.SetFlags(flags, /*store=*/true);
  return added;
}

void Assign(KRN_BaseField& field, const Cell& cell);
Cell StoredCell(KRN_BaseField& field, RecID record);

// The members of a search's result, which must be a set.
Records Found(const std::unique_ptr<KRN_Set>& set);
Records FindEqual(KRN_BaseField& field, std::string_view value);

// A number below `limit`; or, one time in `nullOdds`, NULL.
Cell RandomCell(std::mt19937& random, uint32_t limit, uint32_t nullOdds = 0);

}  // namespace korrindel::test
