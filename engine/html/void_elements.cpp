#include "engine/html/void_elements.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/html/char_class.h"

namespace html {
namespace {

constexpr std::array<std::string_view, 16> kVoidElements = {
    "area",  "base",   "br",   "col",  "command", "embed",  "hr",    "img",
    "input", "keygen", "link", "meta", "param",   "source", "track", "wbr"};

static_assert(std::is_sorted(kVoidElements.begin(), kVoidElements.end()));
static_assert(std::equal(kVoidElements.begin(), kVoidElements.end(),
                         std::begin(void_detail::kNames), std::end(void_detail::kNames)));

// The table holds exactly the list.
static_assert(std::all_of(kVoidElements.begin(), kVoidElements.end(),
                          [](std::string_view name) { return isVoidKey(packName(name)); }));
static_assert(!isVoidKey(packName("b")) && !isVoidKey(packName("div")) &&
              !isVoidKey(packName("col2")) && !isVoidKey(packName("metas")) && !isVoidKey(0));

}  // namespace

}  // namespace html
