// Whether a text holds Chinese (or Japanese, Korean, full-width) characters: U+2E80 and above in
// the BMP's CJK blocks, whose UTF-8 lead bytes are E2 BA..BF and E3..EF.
#pragma once

#include <cstddef>
#include <string_view>

namespace i18ntest {

inline bool HasCjk(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]), d = static_cast<unsigned char>(text[i + 1]);
        if ((c >= 0xE3 && c <= 0xEF) || (c == 0xE2 && d >= 0xBA)) return true;
    }
    return false;
}

}  // namespace i18ntest
