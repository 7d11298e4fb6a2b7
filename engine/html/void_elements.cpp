/*
 * Checks at compile time that the slot table finds each of the sixteen void names and rejects near
 * misses and key 0.
 */
#include "engine/html/void_elements.h"

#include <algorithm>
#include <iterator>

#include "engine/html/char_class.h"

namespace html {
namespace {

using void_detail::kNames;

static_assert(std::size(kNames) == 16);
static_assert(std::is_sorted(std::begin(kNames), std::end(kNames)));

// The table holds exactly the list.
static_assert(std::all_of(std::begin(kNames), std::end(kNames),
                          [](std::string_view name) { return isVoidKey(packName(name)); }));
// Names one character longer than a void name, short non-void names, and key 0 (a name too long to
// pack) must all miss.
static_assert(!isVoidKey(packName("b")) && !isVoidKey(packName("div")) &&
              !isVoidKey(packName("col2")) && !isVoidKey(packName("metas")) && !isVoidKey(0));

}  // namespace

}  // namespace html
