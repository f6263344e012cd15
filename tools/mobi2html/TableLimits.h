// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the book's tables cheap to lay out. A renderer builds a grid of every row and column
// a table's cells cover, so cells that span hundreds of rows or columns (or a table of very
// many cells) can keep it busy for minutes. Each table is measured once, before its cells are
// written: spans are capped, a table whose grid would still be too large loses its spans,
// and a table with too many cells (or a book whose tables hold too many) is written as
// plain blocks, which keeps its text.
#include <cstddef>
#include <map>

struct _xmlNode;

namespace mobi2html {

class TableLimits {
public:
    static constexpr int kMaxSpan = 100;
    static constexpr std::size_t kMaxGridSlots = 100'000;  // rows x columns of one table
    static constexpr std::size_t kMaxTableCells = 20'000;
    static constexpr std::size_t kMaxBookCells = 200'000;  // in all tables kept as tables

    struct Spans {
        int colspan = 1;
        int rowspan = 1;
    };

    // The spans `cell` (a td or th element) keeps.
    Spans SpansOf(_xmlNode* cell);
    // Whether the table holding `node` (a table, row group, row, cell or caption) is written
    // as plain blocks instead of a table.
    bool Flattened(_xmlNode* node);

private:
    struct Plan {
        bool flatten = false;
        bool keepSpans = true;
        std::map<const _xmlNode*, int> rowsFrom;  // per row: it and the rows after it
    };
    const Plan* PlanFor(_xmlNode* node);

    std::map<const _xmlNode*, Plan> m_plans;
    std::size_t m_cellsInTables = 0;
};

}  // namespace mobi2html
