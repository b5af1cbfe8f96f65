// A list that the data makes as long as it likes, read a slice at a time: each call answers the
// next rows, none after the last (see response::StreamRows, which writes it as it is read).
#pragma once

#include <functional>
#include <vector>

namespace model {

template <class Row>
using Slices = std::function<std::vector<Row>()>;

// The list without rows.
template <class Row>
Slices<Row> NoSlices() {
    return [] { return std::vector<Row>{}; };
}

}  // namespace model
