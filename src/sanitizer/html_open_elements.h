// The elements of a mail that are open in the page, kept as a browser's
// tree builder keeps them.
//
// Everything the sanitiser writes is explicit: before a start tag that a
// browser would let close open elements (a block closes a p, a cell closes
// the cell before it, "<tr>" in a table gets its "<tbody>"), the end tags
// are written out here, and an end tag is written only for an element that
// is open, after the end tags of everything opened inside it. So every end
// tag closes exactly the element the browser has as its current one, the
// browser's open elements are the ones listed here, and at the end all of
// them are closed: the page's own HTML after the mail is never inside it.
// Elements below the first one (the page's) are never touched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qavo {

class HtmlOpenElements {
public:
    // Deeper nesting than this is refused (browsers flatten deep trees).
    static constexpr std::size_t kMaxDepth = 200;

    explicit HtmlOpenElements(std::string& out) : out_(out) {}

    // Before the start tag of a kept element: writes the end tags (and the
    // implied "<tbody>", "<tr>", "<colgroup>") a browser would act on, and
    // says whether the tag may be written here. False: a browser would drop
    // it or move it out of its place (table parts outside a table, content
    // directly in a table row).
    bool prepare_start(std::string_view name, unsigned flags);
    // After the start tag was written (not for void elements).
    void push(std::string_view name, unsigned flags);

    // An end tag: writes it, after the end tags of the elements opened
    // inside it, when a browser would close an open element with it.
    void end(std::string_view name, unsigned flags);

    // Before text: text that is not blank closes an open column group.
    void prepare_text(bool blank);

    void close_all();

private:
    struct Open {
        std::string name;
        unsigned flags;
    };
    void close_down_to(std::size_t index);
    void open_implied(std::string_view name, unsigned flags);
    std::string_view current() const { return open_.empty() ? std::string_view() : std::string_view(open_.back().name); }
    bool in_table_context() const;
    // Index of the nearest open element for which `match` holds, searching
    // from the current one down and stopping at an element for which `edge`
    // holds; npos when none.
    template <typename Match, typename Edge>
    std::size_t find(Match match, Edge edge) const;
    std::size_t find_in_scope(std::string_view name) const;

    std::string& out_;
    std::vector<Open> open_;
};

}  // namespace qavo
