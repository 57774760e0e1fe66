// Block grouping: equations grouped by their smallest integral id.
#pragma once

#include <functional>
#include <iterator>
#include <map>
#include <utility>

#include "containers.hpp"

namespace veldra {

namespace detail {

// Groups keyed by block key, largest key first; equations keep their order of arrival.
template <class C>
using BlockMap = std::map<IntegralId, EquationSystem<C>, std::greater<>>;

// Appends the equation to the group of its smallest id; an equation without entries belongs to
// no group and is dropped.
template <class C, class E>
void add_to_group(BlockMap<C>& groups, E&& equation) {
    if (equation.empty()) return;
    groups[equation.begin()->first].push_back(std::forward<E>(equation));
}

template <class C>
BlockList<C> to_block_list(BlockMap<C>&& groups) {
    BlockList<C> blocks;
    blocks.reserve(groups.size());
    for (auto& [key, equations] : groups) blocks.emplace_back(key, std::move(equations));
    return blocks;
}

} // namespace detail

// Returns one block per distinct smallest id, in descending key order; each block holds copies
// of its equations in input order. Equations without entries are left out.
template <class C>
BlockList<C> ibps_to_blocks(const EquationSystem<C>& system) {
    detail::BlockMap<C> groups;
    for (const auto& equation : system) detail::add_to_group(groups, equation);
    return detail::to_block_list(std::move(groups));
}

} // namespace veldra
