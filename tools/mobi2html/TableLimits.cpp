// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mobi2html/TableLimits.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include <libxml/tree.h>

namespace mobi2html {

namespace {

bool Named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool IsCell(const xmlNode* node) { return Named(node, "td") || Named(node, "th"); }

// The span an attribute asks for, within 1..kMaxSpan.
int SpanAttribute(xmlNode* cell, const char* name) {
    xmlChar* value = xmlGetProp(cell, reinterpret_cast<const xmlChar*>(name));
    int n = 1;
    if (value != nullptr) {
        const char* text = reinterpret_cast<const char*>(value);
        if (std::from_chars(text, text + std::strlen(text), n).ec != std::errc()) n = 1;
        xmlFree(value);
    }
    return std::clamp(n, 1, TableLimits::kMaxSpan);
}

// The rows of `table` in order, without those of tables nested in its cells.
void CollectRows(xmlNode* parent, std::vector<xmlNode*>& rows) {
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (Named(child, "tr"))
            rows.push_back(child);
        else if (child->type == XML_ELEMENT_NODE && !Named(child, "table") && !IsCell(child))
            CollectRows(child, rows);
    }
}

std::vector<xmlNode*> CellsOf(xmlNode* row) {
    std::vector<xmlNode*> cells;
    for (xmlNode* child = row->children; child != nullptr; child = child->next) {
        if (IsCell(child)) cells.push_back(child);
    }
    return cells;
}

// Whether the grid the cells cover, placed as a renderer places them (each cell in the first
// column left free by the rows above), stays within kMaxGridSlots. Stops as soon as it would
// not, so the work is bounded by the limit too.
bool GridFits(const std::vector<xmlNode*>& rows) {
    std::vector<int> covered;  // per column: rows still covered by a cell from above
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int rowsLeft = static_cast<int>(rows.size() - r);
        std::size_t column = 0;
        for (xmlNode* cell : CellsOf(rows[r])) {
            while (column < covered.size() && covered[column] > 0) ++column;
            const std::size_t colspan = static_cast<std::size_t>(SpanAttribute(cell, "colspan"));
            const int rowspan = std::min(SpanAttribute(cell, "rowspan"), rowsLeft);
            if ((column + colspan) * (r + 1) > TableLimits::kMaxGridSlots) return false;
            if (covered.size() < column + colspan) covered.resize(column + colspan, 0);
            for (std::size_t c = column; c < column + colspan; ++c) covered[c] = std::max(covered[c], rowspan);
            column += colspan;
        }
        if (covered.size() * (r + 1) > TableLimits::kMaxGridSlots) return false;
        for (int& left : covered) left = std::max(0, left - 1);
    }
    return true;
}

}  // namespace

const TableLimits::Plan* TableLimits::PlanFor(xmlNode* node) {
    xmlNode* table = node;
    while (table != nullptr && !Named(table, "table")) table = table->parent;
    if (table == nullptr) return nullptr;
    if (const auto found = m_plans.find(table); found != m_plans.end()) return &found->second;

    Plan plan;
    std::vector<xmlNode*> rows;
    CollectRows(table, rows);
    std::size_t cells = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        plan.rowsFrom[rows[r]] = static_cast<int>(rows.size() - r);
        cells += CellsOf(rows[r]).size();
    }
    plan.flatten = cells > kMaxTableCells || m_cellsInTables + cells > kMaxBookCells;
    if (!plan.flatten) {
        m_cellsInTables += cells;
        plan.keepSpans = GridFits(rows);
    }
    return &m_plans.emplace(table, std::move(plan)).first->second;
}

TableLimits::Spans TableLimits::SpansOf(xmlNode* cell) {
    const Plan* plan = PlanFor(cell);
    if (plan != nullptr && !plan->keepSpans) return {};
    Spans spans{SpanAttribute(cell, "colspan"), SpanAttribute(cell, "rowspan")};
    if (plan != nullptr && cell->parent != nullptr) {
        // A cell never reaches below the last row of its table.
        if (const auto row = plan->rowsFrom.find(cell->parent); row != plan->rowsFrom.end())
            spans.rowspan = std::min(spans.rowspan, row->second);
    }
    return spans;
}

bool TableLimits::Flattened(xmlNode* node) {
    const Plan* plan = PlanFor(node);
    return plan != nullptr && plan->flatten;
}

}  // namespace mobi2html
