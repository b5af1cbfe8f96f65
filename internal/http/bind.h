// Controller binding: `group.bind(&cNotice::View)` registers the method at the path and HTTP
// method of its request record's `route`, binds the request parameters into the record and
// encodes the returned record as the reply's data.
//
//   struct cNotice {
//       NoticeViewRes View(model::Context& ctx, const NoticeViewReq& req);
//   };
//   group.bind(&cNotice::View, &cNotice::List);
//
// Controllers are stateless: each controller type is default-constructed once per process.
// A handler reports failures by throwing: a coded error (xerror::Error) or a plain error
// (std::runtime_error and its kin, including a failed binding) becomes the reply's code and
// message. A request record whose fields answer a coded error of their own when they fail
// declares `static const xerror::Error* BindFailure(std::string_view field)` (none: the
// binding's message); http::ErrorWithResult carries a result along with the error. Any other exception
// (a fault such as std::logic_error or std::bad_alloc) answers status 500 with its text.
// Include this header only where routes are bound (router/): it pulls in the JSON encoder.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/model/context.h"
#include "internal/http/router.h"
#include "utility/record/bind.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace http {
namespace detail {

template <class F>
struct HandlerTraits;

template <class C, class Res, class Req>
struct HandlerTraits<Res (C::*)(model::Context&, const Req&)> {
    using Ctrl = C;
    using Request = Req;
    using Result = Res;
};
template <class C, class Res, class Req>
struct HandlerTraits<Res (C::*)(model::Context&, const Req&) const> {
    using Ctrl = C;
    using Request = Req;
    using Result = Res;
};
template <class Res, class Req>
struct HandlerTraits<Res (*)(model::Context&, const Req&)> {
    using Ctrl = void;
    using Request = Req;
    using Result = Res;
};

template <class C>
C& ControllerInstance() {
    static C instance;
    return instance;
}

// g++ 12 takes a call through a member pointer on an empty (stateless) controller for a
// read of a virtual table beyond the object and warns; the call is well-formed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
template <class F, class Tr = HandlerTraits<F>>
typename Tr::Result Invoke(F f, model::Context& ctx, const typename Tr::Request& req) {
    if constexpr (std::is_void_v<typename Tr::Ctrl>) {
        return f(ctx, req);
    } else {
        return (ControllerInstance<typename Tr::Ctrl>().*f)(ctx, req);
    }
}
#pragma GCC diagnostic pop

// "::" separates a message key from raw text; a raw text must not add another.
std::string RawDetail(std::string text);

template <class Req>
Req BindRequest(Request& r) {
    try {
        return rec::Bind<Req>(r.Params(), rec::BindOptions{r.Limits().maxListElements});
    } catch (const rec::BindError&) {
        if constexpr (requires { Req::BindFailure(std::string_view{}); }) {
            // The failure the binding stopped at is the first of all its failures.
            auto failed = rec::Validate<Req>(r.Params(), rec::BindOptions{r.Limits().maxListElements});
            if (!failed.empty())
                if (const xerror::Error* coded = Req::BindFailure(failed.front().field)) throw *coded;
        }
        throw;
    }
}

template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};

// A list longer than this is encoded piece by piece while the reply is written (tests lower it).
inline size_t listPieceRows = 1000;

// The JSON text of the list, `listPieceRows` elements per piece: no tree or text of the whole
// list is made. A number JSON cannot carry fails the piece (and so cuts the reply).
template <class V>
std::function<bool(std::string&)> ListPieces(std::shared_ptr<const V> list) {
    auto at = std::make_shared<size_t>(0);
    return [list, at](std::string& out) {
        const size_t per = std::max<size_t>(1, listPieceRows);
        if (*at == 0) out += '[';
        for (size_t end = std::min(list->size(), *at + per); *at < end; ++*at) {
            if (*at > 0) out += ',';
            Json j = rec::ToJson((*list)[*at]);
            if (const Json* bad = FindNonFinite(j))
                throw std::runtime_error("WriteJson failed: json: unsupported value: " + std::to_string(bad->get<double>()));
            out += j.dump(-1, ' ', false, Json::error_handler_t::strict);
        }
        if (*at < list->size()) return true;
        out += ']';
        return false;
    };
}

template <class F>
void RunBound(F f, Request& r) {
    using Tr = HandlerTraits<F>;
    using Req = typename Tr::Request;
    using Res = typename Tr::Result;
    model::Context* ctx = r.Context();
    if (!ctx) throw std::logic_error("no request context: the route is outside the root group");
    try {
        if (!r.ParamsError().empty())
            throw xerror::Error(
                xerror::REQUEST_PARAMETER_WRONG.Code(),
                xerror::REQUEST_PARAMETER_WRONG.Message() + "::" + RawDetail(r.ParamsError()));
        const Req req = BindRequest<Req>(r);
        if constexpr (std::is_void_v<Res>) {
            Invoke(f, *ctx, req);
        } else {
            auto value = std::make_shared<const Res>(Invoke(f, *ctx, req));
            HandlerResult result;
            if constexpr (requires { value->written; }) result.text = value->written;
            if constexpr (IsList<Res>::value) {
                if (!result.text && value->size() > listPieceRows) result.pieces = ListPieces(value);
            }
            if (!result.text && !result.pieces) result.json = std::make_shared<const Json>(rec::ToJson(*value));
            result.value = std::move(value);
            r.SetResult(std::move(result));
        }
    } catch (const RequestEnded&) {
        // The reply is already written; nothing of the handler's is added.
    } catch (const ErrorWithResult& e) {
        r.SetResult(e.Result());
        r.SetError(e.Error());
    } catch (const xerror::Error&) {
        r.SetError(std::current_exception());
    } catch (const std::runtime_error&) {
        r.SetError(std::current_exception());
    }
}

template <class F>
void BindOne(RouterGroup& g, F f) {
    using Tr = HandlerTraits<F>;
    using Req = typename Tr::Request;
    using Res = typename Tr::Result;
    static_assert(rec::Routed<Req>, "the request record must declare `static constexpr rec::Route route`");
    RouteInfo info;
    info.route = &Req::route;
    info.request = &Describe<Req>();
    if constexpr (!std::is_void_v<Res>) info.response = &Describe<Res>();
    g.Add(
        Req::route.method, Req::route.path, [f](Request& r) { RunBound(f, r); }, std::move(info));
}

}  // namespace detail

template <class... F>
void RouterGroup::bind(F... handlers) {
    (detail::BindOne(*this, handlers), ...);
}

}  // namespace http
