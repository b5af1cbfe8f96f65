#include "app/model/catalogue.h"

#include "utility/record/record_json.h"

namespace model {
namespace {

template <class R>
std::string JsonText(const R& r) {
    try {
        return rec::ToJson(r).dump();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::string PropsAllValues::String() const { return JsonText(*this); }
std::string SubPropsAllValues::String() const { return JsonText(*this); }

}  // namespace model
