// Lists whose length the data decides (a shop's customers, a tag's members, ...) are bound in
// slices: MariaDB takes at most 65,535 placeholders in one statement, and a long IN list is slow
// to parse and plan long before that.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace db {

// Values bound per statement by InSlices (tests lower it to run a path over several slices).
inline size_t idsPerStatement = 1000;

// Calls `f` with consecutive slices of `values`, `per` at most each (none for an empty list).
template <class T, class F>
void InSlices(const std::vector<T>& values, F&& f, size_t per = idsPerStatement) {
    per = std::max<size_t>(1, per);
    for (size_t at = 0; at < values.size(); at += per) {
        const size_t to = std::min(values.size(), at + per);
        f(std::vector<T>(values.begin() + static_cast<std::ptrdiff_t>(at),
                         values.begin() + static_cast<std::ptrdiff_t>(to)));
    }
}

// The rows `read` answers for each slice of `values`, one slice after another.
template <class T, class Read>
auto ReadInSlices(const std::vector<T>& values, Read&& read, size_t per = idsPerStatement) {
    decltype(read(values)) out;
    InSlices(
        values,
        [&](const std::vector<T>& part) {
            auto rows = read(part);
            out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        },
        per);
    return out;
}

}  // namespace db
