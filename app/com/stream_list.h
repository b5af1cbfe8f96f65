// A success reply holding a list that the data makes as long as it likes (a platform's members),
// read slice by slice and written as it is read: the process holds one slice at a time, never the
// list, its JSON tree or its text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/com/response.h"
#include "app/model/context.h"
#include "app/model/slices.h"
#include "utility/record/record_json.h"

namespace response {

// Ends the handler with the reply whose data is `open`, the rows' JSON separated by commas, and
// `close` ("{\"member_list\":[" and "]}"). `slice` answers the next rows, none after the last;
// its first slice is read before the reply starts, so that its failure is answered as any
// handler's; a later one cuts the connection (see RStream).
template <class Row>
[[noreturn]] void StreamRows(model::Context& ctx, std::string open, model::Slices<Row> slice,
                             std::string close) {
    struct State {
        std::vector<Row> rows;
        model::Slices<Row> slice;
        bool first = true;
    };
    auto st = std::make_shared<State>();
    st->rows = slice();
    st->slice = std::move(slice);
    RStream(
        ctx, std::move(open),
        [st](std::string& out) {
            if (st->rows.empty()) return false;
            for (const auto& row : st->rows) {
                if (!st->first) out += ',';
                st->first = false;
                out += rec::ToJson(row).dump(-1, ' ', false, rec::Json::error_handler_t::replace);
            }
            st->rows = st->slice();
            return !st->rows.empty();
        },
        std::move(close));
}

// Ends the handler with the reply whose data is the list's rows as a JSON array.
template <class Row>
[[noreturn]] void StreamList(model::Context& ctx, model::Slices<Row> slices) {
    StreamRows<Row>(ctx, "[", std::move(slices), "]");
}

}  // namespace response
