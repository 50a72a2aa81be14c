#pragma once
// The tree's search: which nodes' names hold what the operator typed, in tree order, and the
// path that tells one "Door 2" from another. Plain C++ over the window thread's index.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicetree/TreeIndex.h"

// A UTF-8 text folded for comparing without case: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals become small letters; everything else (and invalid bytes) stays as it is.
std::string TreeSearch_Fold(std::string_view utf8);

// Whether a node of this kind is searched: sites, controllers, doors, LPR units, lanes, IO
// boxes, inputs, outputs and cameras (not the category rows).
bool TreeSearch_Searchable(int kind);

// The nodes whose name holds the query (surrounding blanks ignored, case folded), in tree
// order; none for a blank query.
std::vector<uint64_t> TreeSearch_Find(const CTreeIndex& index, std::string_view query);

// "Site 12 › Controller 3 › Door 2": the names from the host down to the node, category rows
// left out.
std::string TreeSearch_Path(const CTreeIndex& index, uint64_t id);
