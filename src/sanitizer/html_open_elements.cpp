/*
 * Keeps a stack of open tag names and appends to the output the end tags and implied start tags
 * that keep the two in step. Most methods search from the top of the stack for an index, then cut
 * the stack back to it, writing one end tag per element removed. The caller asks prepare_start,
 * writes the start tag itself when the answer is true, and then calls push unless the element is
 * void; without that push the element would get no end tag.
 */
#include "sanitizer/html_open_elements.h"

#include "sanitizer/html_element_policy.h"

namespace qavo {
namespace {

constexpr std::size_t npos = std::string::npos;

bool is_table_section(std::string_view name) {
    return name == "tbody" || name == "thead" || name == "tfoot";
}

}  // namespace

template <typename Match, typename Edge>
std::size_t HtmlOpenElements::find(Match match, Edge edge) const {
    // The match is tested before the edge, so an element that is both counts as found; an empty
    // list gives npos.
    for (std::size_t i = open_.size(); i-- > 0;) {
        if (match(open_[i])) return i;
        if (edge(open_[i])) return npos;
    }
    return npos;
}

std::size_t HtmlOpenElements::find_in_scope(std::string_view name) const {
    return find([&](const Open& o) { return o.name == name; },
                [](const Open& o) { return (o.flags & kScopeEdge) != 0; });
}

// The index becomes the new size: with table, tbody, tr and td open, 3 writes only "</td>", while
// 0 closes all four.
void HtmlOpenElements::close_down_to(std::size_t index) {
    while (open_.size() > index) {
        out_ += "</";
        out_ += open_.back().name;
        out_ += '>';
        open_.pop_back();
    }
}

void HtmlOpenElements::open_implied(std::string_view name, unsigned flags) {
    out_ += '<';
    out_ += name;
    out_ += '>';
    push(name, flags);
}

void HtmlOpenElements::push(std::string_view name, unsigned flags) {
    open_.push_back({std::string(name), flags});
}

// Cells and captions do not count, since they hold ordinary content: a div is refused directly in
// a tr but not in a td.
bool HtmlOpenElements::in_table_context() const {
    std::string_view c = current();
    return c == "table" || c == "tr" || is_table_section(c);
}

bool HtmlOpenElements::prepare_start(std::string_view name, unsigned flags) {
    // Leaves room for a cell with two implied parents: 197 open elements plus tbody, tr and td
    // make 200. The size is taken before anything is closed, so end tags written below do not turn
    // a refusal into a yes.
    bool fits = (flags & kVoid) != 0 || open_.size() + 2 < kMaxDepth;
    // A column group holds nothing but columns.
    if (current() == "colgroup" && name != "col") close_down_to(open_.size() - 1);

    if (flags & kTablePart) {
        auto never = [](const Open&) { return false; };
        auto is_table = [](const Open& o) { return o.name == "table"; };
        // The search has no edge, so it passes through cells and finds the innermost table; an
        // outer table is not touched.
        std::size_t table = find(is_table, never);
        if (table == npos) return false;  // outside a table a browser drops these
        if (name == "col") {
            if (current() != "colgroup") {
                close_down_to(table + 1);
                open_implied("colgroup", kSpecial | kTablePart);
            }
            return true;
        }
        if (name == "caption" || name == "colgroup" || is_table_section(name)) {
            close_down_to(table + 1);
            return fits;
        }
        auto is_section = [](const Open& o) { return is_table_section(o.name); };
        // A cell reuses the open row of its own table: with table, tbody, tr, td open, a new td
        // finds row 2 and closes down to 3, which ends the old cell. A tr skips this search, so
        // the section step below ends the old row as well.
        std::size_t row = name == "tr" ? npos : find([](const Open& o) { return o.name == "tr"; }, is_table);
        if (row != npos) {
            close_down_to(row + 1);
            return fits;
        }
        std::size_t section = find(is_section, is_table);
        if (section != npos) {
            close_down_to(section + 1);
        } else {
            close_down_to(table + 1);
            open_implied("tbody", kSpecial | kTablePart);
        }
        if (name != "tr") open_implied("tr", kSpecial | kTablePart);
        return fits;
    }

    if (in_table_context()) {
        if (name == "table") {
            // A table started directly in a table ends that table first.
            close_down_to(find([](const Open& o) { return o.name == "table"; },
                               [](const Open&) { return false; }));
        } else {
            // Void elements are moved before the table and change nothing;
            // anything else would be moved out of its place: refused.
            return (flags & kVoid) != 0;
        }
    }

    if (name == "li" || name == "dd" || name == "dt") {
        // Closes the open list item of its kind, searching down to the first
        // special element other than address, div and p. A search that
        // reaches the page's elements could close them: refused.
        bool definition = name != "li";
        bool stopped = false;
        for (std::size_t i = open_.size(); i-- > 0;) {
            const Open& o = open_[i];
            bool same = definition ? (o.name == "dd" || o.name == "dt") : o.name == "li";
            if (same) {
                close_down_to(i);
                stopped = true;
                break;
            }
            if ((o.flags & kSpecial) && o.name != "address" && o.name != "div" && o.name != "p") {
                stopped = true;
                break;
            }
        }
        // An empty list ends here too, so an li that starts the mail is refused.
        if (!stopped) return false;
        flags |= kClosesP;
    }
    if (flags & kClosesP) {
        // Scope edges stop this search, so a block inside a table cell leaves a p around the table
        // open.
        std::size_t p = find_in_scope("p");
        if (p != npos) close_down_to(p);
    }
    if ((flags & kHeading) && !open_.empty() && (open_.back().flags & kHeading)) {
        close_down_to(open_.size() - 1);
    }
    if (name == "a") {
        std::size_t a = find_in_scope("a");
        if (a != npos) close_down_to(a);
    }
    return fits;
}

void HtmlOpenElements::end(std::string_view name, unsigned flags) {
    if (flags & kVoid) return;
    auto scope_edge = [](const Open& o) { return (o.flags & kScopeEdge) != 0; };
    std::size_t target = npos;
    if (flags & kHeading) {
        // Any heading's end tag closes the open heading, whatever its level.
        target = find([](const Open& o) { return (o.flags & kHeading) != 0; }, scope_edge);
    } else if (name == "li") {
        target = find([](const Open& o) { return o.name == "li"; },
                      [](const Open& o) { return (o.flags & kScopeEdge) || o.name == "ol" || o.name == "ul"; });
    } else if (name == "colgroup") {
        target = current() == "colgroup" ? open_.size() - 1 : npos;
    } else if (name == "table" || (flags & kTablePart)) {
        // The end tag of a table part must not reach past its own table: "</tr>" in an inner table
        // with no open row leaves the outer row alone. For "</table>" the nearest table is itself
        // the match.
        bool is_table = name == "table";
        target = find([&](const Open& o) { return o.name == name; },
                      [&](const Open& o) { return !is_table && o.name == "table"; });
    } else if (flags & (kSpecial | kFormatting)) {
        target = find_in_scope(name);
    } else {
        // Other elements: the nearest of that name, unless a special
        // element comes first.
        target = find([&](const Open& o) { return o.name == name; },
                      [](const Open& o) { return (o.flags & kSpecial) != 0; });
    }
    if (target != npos) close_down_to(target);
}

void HtmlOpenElements::prepare_text(bool blank) {
    if (!blank && current() == "colgroup") close_down_to(open_.size() - 1);
}

void HtmlOpenElements::close_all() { close_down_to(0); }

}  // namespace qavo
